#pragma once
// The two ways a mod's files are read: from a zip archive (a file, or bytes in memory for an
// embedded mod) and from a folder, and the ceiling of each kind of file. A file that is missing,
// unreadable, damaged or larger than its kind allows counts as absent; nothing here writes to a
// mod.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "recomp/console_memory.h"
#include "recomp/game_start.h"
#include "recomp/mods/bps_patch.h"
#include "recomp/mods/mod_manifest.h"
#include "recomp/mods/mod_support.h"
#include "zip_reader/zip_reader.h"

namespace recomp::mods {

// The largest file of each kind a mod may carry. Every read checks the file's declared size
// (the archive's directory entry, the folder file's size) against its kind's ceiling before
// anything is read or allocated, so a small archive cannot claim gigabytes.
// mod.json: a manifest with its option schema.
inline constexpr uint64_t mod_manifest_ceiling = uint64_t{256} << 10;
// thumb.dds and thumb.png: a picture shown at thumbnail size (a 1024 x 1024 DDS takes 4 MiB).
inline constexpr uint64_t mod_thumbnail_ceiling = uint64_t{8} << 20;
// mod_binary.bin, mod_syms.bin and any other file: mod code is placed in console memory from
// mod_code_base to the end of the writable window, so no code file can be larger than that.
inline constexpr uint64_t mod_code_ceiling = console_writable_size - (mod_code_base - 0x80000000u);
// patch.bps: a patch yields at most bps_max_target_size bytes, each action yielding at least one
// byte in at least one byte of patch, and each byte it carries taking one more.
inline constexpr uint64_t mod_patch_ceiling = 2 * bps_max_target_size;

struct ModFileCeiling {
    uint64_t bytes;
    const char* kind;  // names the kind in messages: "a mod manifest", "a mod thumbnail", ...
};
ModFileCeiling mod_file_ceiling(const std::string& file_name);

// "<size> bytes, more than the <ceiling> bytes of <kind>": why the file was refused.
std::string too_large_text(const std::string& file_name, uint64_t size);

class ZipModFileHandle final : public ModFileHandle {
public:
    // Maps the archive file: FileError when it cannot be opened, InvalidZip when it is not an
    // archive (an empty file included), else Good. The handle exists in every case.
    ZipModFileHandle(const std::filesystem::path& archive_path, ModOpenError& error);
    // Reads an archive held in memory that outlives the handle, without copying it: InvalidZip
    // when it is not an archive, else Good.
    ZipModFileHandle(std::span<const uint8_t> archive_bytes, ModOpenError& error);

    // Members are found by their exact, case-sensitive whole name ("MyMod/mod.json" is not
    // "mod.json"). A member that does not come out at exactly its declared size reads as absent,
    // and so does one whose declared size its compressed data cannot yield.
    ModFileRead read_file_within(const std::string& file_name, uint64_t limit) override;
    bool file_exists(const std::string& file_name) override;
    std::string location() const override;

private:
    zip_reader::ZipReader archive;
    std::filesystem::path archive_path;  // empty for an archive in memory
};

class LooseModFileHandle final : public ModFileHandle {
public:
    // Only stores the folder: whether it exists is not checked, so `error` is always Good.
    LooseModFileHandle(const std::filesystem::path& root_path, ModOpenError& error);

    // A regular file under the folder (links followed), measured on the descriptor that is read.
    // One that cannot be opened, or that yields fewer bytes than its size, reads as absent.
    ModFileRead read_file_within(const std::string& file_name, uint64_t limit) override;
    bool file_exists(const std::string& file_name) override;
    std::string location() const override;

private:
    std::filesystem::path root_path;
};

}  // namespace recomp::mods
