#pragma once
// Mods made to cost memory or to escape, for the tests of mod scanning and of a whole run with
// them in the mods folder. Everything is generated at test time in a few milliseconds: the
// compressed members that claim hundreds of MiB are built from one compressed stretch repeated,
// never from their whole output, and the large folder files are sparse.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A raw deflate stream (zip method 8) of `prefix`, `size` - prefix - suffix bytes of `filler`,
// then `suffix`: about 1 KiB of stream per MiB of filler.
std::string deflate_run(const std::string& prefix, char filler, uint64_t size, const std::string& suffix);
// A zstd frame (zip method 93) of the same bytes: a raw block, run-length blocks of 128 KiB
// (4 bytes each) and a last raw block.
std::string zstd_run(const std::string& prefix, char filler, uint64_t size, const std::string& suffix);

// Writes a mod archive at `path`: a deflated mod.json holding `manifest` (none when empty) and,
// when `member` is not empty, that member with `data` as its compressed bytes (zip `method`) and
// `size` as its declared size.
void write_hostile_archive(const std::filesystem::path& path, const std::string& manifest, const std::string& member,
                           uint16_t method, const std::string& data, uint64_t size);

// A valid mod.json of mod `mod_id` for the game "korvel"; `extra` is spliced in as further
// members (",\"native_libraries\": {...}").
std::string hostile_manifest(const std::string& mod_id, const std::string& extra = "");

// One hostile mod in a mods folder: its file or folder name, and a text that the line refusing
// it must hold (empty for mods that open and keep only a refused thumbnail).
struct HostileMod {
    std::string name;
    std::string refusal;
};

// Writes the hostile mods into `mods_folder` (created): a deflated and a zstd mod.json that
// inflate to 500 MiB, four deflated and eight zstd thumbnails of 511 MiB (each on a mod that
// otherwise opens), folder mods with a sparse 300 MiB mod.json and sparse thumbnails of 3 and
// 8 GiB, mod ids "..", an absolute path and "", a native library named with a NUL, and an empty
// archive. About 3 MB on disk.
std::vector<HostileMod> write_hostile_mods(const std::filesystem::path& mods_folder);

// Writes `size` bytes at `path` as a sparse file: `head` and then zeros, which take no disk space.
void write_sparse_file(const std::filesystem::path& path, const std::string& head, uint64_t size);

}  // namespace test_support
