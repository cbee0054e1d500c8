/*
 * Generates a folder of mods whose files declare or expand to far more data than they store, or
 * whose manifests hold unusable names. deflate_run and zstd_run build the compressed bytes by
 * repetition, write_hostile_archive wraps them in a zip with a declared size, and
 * write_hostile_mods lays out the folder and returns each name with its expected refusal text.
 * Those texts quote exact byte counts, so they must change together with the sizes. zlib failures
 * are thrown as exceptions.
 */
#include "support/hostile_mods.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "zip_builder.h"

namespace test_support {

namespace {

constexpr uint64_t mebibyte = uint64_t{1} << 20;
constexpr uint64_t zstd_block_size = uint64_t{128} << 10;

// Compresses `input` into the stream with `flush`, returning what came out.
std::string deflate_step(z_stream& stream, const std::string& input, int flush) {
    std::string output;
    std::string buffer(64 * 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    // A full output buffer means deflate may hold more, so it is called again with the same flush
    // until space is left over. Z_BUF_ERROR is let through because it only reports that there was
    // nothing to do.
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        if (deflate(&stream, flush) == Z_STREAM_ERROR) {
            throw std::runtime_error("deflate failed");
        }
        output.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
    return output;
}

void append_zstd_block_header(std::string& frame, bool last, uint32_t type, uint64_t size) {
    // Bit 0 marks the last block, bits 1 and 2 hold the type and the size starts at bit 3, stored
    // low byte first. A run-length block of 131072 that is not the last gives 0x100002, written as
    // 02 00 10.
    uint32_t header = (last ? 1u : 0u) | type << 1 | static_cast<uint32_t>(size) << 3;
    frame += static_cast<char>(header);
    frame += static_cast<char>(header >> 8);
    frame += static_cast<char>(header >> 16);
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // write_sparse_file resizes the file.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

void write_hostile_archive(const std::filesystem::path& path, const std::string& manifest, const std::string& member,
                           uint16_t method, const std::string& data, uint64_t size) {
    // The manifest is passed as plain content, the other member as ready-made compressed bytes
    // with the caller's size. A caller supplying its own mod.json passes an empty manifest, so
    // that the archive does not get two.
    std::vector<test_zip::Member> members;
    if (!manifest.empty()) {
        members.push_back({.name = "mod.json", .content = manifest, .method = 8, .data = {}, .recordedSize = {}});
    }
    if (!member.empty()) {
        members.push_back({.name = member, .content = "", .method = method, .data = data, .recordedSize = size});
    }
    write_file(path, test_zip::buildZip(members).bytes);
}

std::string deflate_run(const std::string& prefix, char filler, uint64_t size, const std::string& suffix) {
    // `size` must be at least the prefix and suffix together, or this unsigned subtraction wraps
    // around.
    const uint64_t run = size - prefix.size() - suffix.size();
    const std::string chunk(mebibyte, filler);
    z_stream stream{};
    // Negative window bits give raw deflate without the zlib header and trailer, which is the form
    // a zip member holds.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // Once the window holds nothing but filler, the stream of one more MiB of it decodes to the
    // same MiB wherever it is repeated.
    std::string output = deflate_step(stream, prefix + std::string(run % mebibyte, filler), Z_SYNC_FLUSH);
    // The odd remainder went out with the prefix, so whole MiB are left. The first chunk fills the
    // window with filler and the second yields the repeatable piece; sync flushes end on byte
    // boundaries, so pieces can be joined. For 511 MiB with an 8-byte prefix, that is 1048568
    // bytes of filler, one chunk and 509 repeats.
    if (run >= mebibyte) {
        output += deflate_step(stream, chunk, Z_SYNC_FLUSH);
        const std::string repeated = deflate_step(stream, chunk, Z_SYNC_FLUSH);
        for (uint64_t done = 2 * mebibyte; done <= run; done += mebibyte) {
            output += repeated;
        }
    }
    // Needed even when the suffix is empty, since Z_FINISH writes the final block that ends the
    // stream.
    output += deflate_step(stream, suffix, Z_FINISH);
    deflateEnd(&stream);
    return output;
}

std::string zstd_run(const std::string& prefix, char filler, uint64_t size, const std::string& suffix) {
    // Magic number; a frame header of no content size and a window of 128 KiB.
    std::string frame = {'\x28', '\xB5', '\x2F', '\xFD', '\x00', '\x38'};
    append_zstd_block_header(frame, false, 0, prefix.size());
    frame += prefix;
    // Each run-length block stores one filler byte behind its header, whatever length it stands
    // for. 511 MiB less an 8-byte prefix takes 4088 blocks, the last one 131064 long, or 16352
    // bytes. The prefix and suffix each go into a single raw block, so neither may exceed 128 KiB.
    for (uint64_t left = size - prefix.size() - suffix.size(); left > 0;) {
        uint64_t block = std::min(left, zstd_block_size);
        append_zstd_block_header(frame, false, 1, block);
        frame += filler;
        left -= block;
    }
    // Written even for an empty suffix, because this block carries the flag that ends the frame.
    append_zstd_block_header(frame, true, 0, suffix.size());
    frame += suffix;
    return frame;
}

std::string hostile_manifest(const std::string& mod_id, const std::string& extra) {
    // Both arguments are inserted without JSON escaping, so `extra` must bring its own leading
    // comma. The closing brace comes last, which lets write_hostile_mods cut it off to get an open
    // manifest.
    return R"({"game_id": "korvel", "id": ")" + mod_id + R"(", "display_name": "Hostile )" + mod_id +
           R"(", "version": "1.0.0", "authors": ["Nobody"], "minimum_recomp_version": "0.1.0")" + extra + "}";
}

void write_sparse_file(const std::filesystem::path& path, const std::string& head, uint64_t size) {
    write_text(path, head);
    std::filesystem::resize_file(path, size);
}

std::vector<HostileMod> write_hostile_mods(const std::filesystem::path& mods_folder) {
    constexpr uint64_t manifest_size = 500 * mebibyte;
    constexpr uint64_t thumbnail_size = 511 * mebibyte;
    std::vector<HostileMod> mods;

    // mod.json: a valid manifest followed by 500 MiB of white space before its closing brace.
    const std::string open_manifest = hostile_manifest("bomb").substr(0, hostile_manifest("bomb").size() - 1);
    write_hostile_archive(mods_folder / "manifest_deflate.ztk", "", "mod.json", 8,
                          deflate_run(open_manifest, ' ', manifest_size, "}"), manifest_size);
    write_hostile_archive(mods_folder / "manifest_zstd.ztk", "", "mod.json", 93,
                          zstd_run(open_manifest, ' ', manifest_size, "}"), manifest_size);
    mods.push_back({"manifest_deflate.ztk", "mod.json: 524288000 bytes, more than the "});
    mods.push_back({"manifest_zstd.ztk", "mod.json: 524288000 bytes, more than the "});

    // Thumbnails: a PNG signature and then zeros.
    const std::string png_signature = "\x89PNG\r\n\x1A\n";
    // Both streams are built once and shared by the archives below, which differ only in file name
    // and manifest.
    const std::string deflated_thumbnail = deflate_run(png_signature, '\0', thumbnail_size, "");
    const std::string zstd_thumbnail = zstd_run(png_signature, '\0', thumbnail_size, "");
    for (int index = 0; index < 4; ++index) {
        std::string id = "thumb_deflate_" + std::to_string(index);
        write_hostile_archive(mods_folder / (id + ".ztk"), hostile_manifest(id), "thumb.png", 8, deflated_thumbnail,
                              thumbnail_size);
        mods.push_back({id + ".ztk", ""});
    }
    for (int index = 0; index < 8; ++index) {
        std::string id = "thumb_zstd_" + std::to_string(index);
        write_hostile_archive(mods_folder / (id + ".ztk"), hostile_manifest(id), "thumb.png", 93, zstd_thumbnail,
                              thumbnail_size);
        mods.push_back({id + ".ztk", ""});
    }

    // Folder mods with sparse files.
    write_sparse_file(mods_folder / "sparse_manifest" / "mod.json", open_manifest, 300 * mebibyte);
    // The brace is never closed and NUL bytes follow, so this is no valid JSON either; the
    // expected text is nevertheless the one about size, 300 * 1048576 bytes.
    mods.push_back({"sparse_manifest", "mod.json: 314572800 bytes, more than the "});
    for (uint64_t gibibytes : {3, 8}) {
        std::string id = "sparse_thumb_" + std::to_string(gibibytes);
        write_text(mods_folder / id / "mod.json", hostile_manifest(id));
        // The 64-bit type matters here: 8 << 30 is 8589934592, which does not fit in 32 bits.
        write_sparse_file(mods_folder / id / "thumb.png", png_signature, gibibytes << 30);
        mods.push_back({id, ""});
    }

    // Ids that cannot name a configuration file, and a library name with a NUL.
    const std::vector<std::pair<std::string, std::string>> bad_ids = {
        {"id_parent", ".."}, {"id_absolute", "/tmp/korvel-escape"}, {"id_empty", ""}};
    // The odd id goes only into the manifest; the archive takes its file name from `name` and so
    // stays inside the mods folder.
    for (const auto& [name, id] : bad_ids) {
        write_hostile_archive(mods_folder / (name + ".ztk"), hostile_manifest(id), "", 0, "", 0);
        mods.push_back({name + ".ztk", "Incorrect type for field in mod.json (id)"});
    }
    write_hostile_archive(mods_folder / "library_nul.ztk",
                          hostile_manifest("library_nul", R"(, "native_libraries": {"lib\u0000hidden": ["f"]})"), "", 0,
                          "", 0);
    mods.push_back({"library_nul.ztk", "Incorrect type for field in mod.json (native_libraries)"});

    write_text(mods_folder / "empty.ztk", "");
    mods.push_back({"empty.ztk", "Mod is an invalid zip file"});
    return mods;
}

}  // namespace test_support
