#pragma once
// Mod archives and folders for the mod-opening tests: archives are written by libzip (the tests'
// oracle), folders file by file, manifests from a few fields.
#include <zip.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ArchiveMember {
    std::string name;
    std::string content;
    bool deflated = false;
};

// Writes the members to a zip archive at `path` in the given order.
inline void write_zip(const std::filesystem::path& path, const std::vector<ArchiveMember>& members) {
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "libzip error " << error;
    for (const ArchiveMember& member : members) {
        zip_source_t* source = zip_source_buffer(archive, member.content.data(), member.content.size(), 0);
        zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                           member.deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0),
                  0);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The bytes of an archive holding the members, written through a file in `scratch`.
inline std::vector<uint8_t> zip_bytes(const std::filesystem::path& scratch, const std::vector<ArchiveMember>& members) {
    std::filesystem::path path = scratch / "scratch.zip";
    write_zip(path, members);
    std::vector<uint8_t> bytes = read_bytes(path);
    std::filesystem::remove(path);
    return bytes;
}

// A valid mod.json for one game.
inline std::string manifest_text(const std::string& mod_id, const std::string& game_id = "korvel") {
    return R"({"game_id": ")" + game_id + R"(", "id": ")" + mod_id + R"(", "display_name": "The )" + mod_id +
           R"(", "version": "1.2.3", "authors": ["Someone"], "minimum_recomp_version": "0.1.0"})";
}

// Offsets of the central directory record of the first member, from the end record.
inline std::size_t first_central_record(const std::vector<uint8_t>& archive) {
    std::size_t end_record = archive.size() - 22;
    return archive[end_record + 16] | archive[end_record + 17] << 8 | archive[end_record + 18] << 16 |
           static_cast<std::size_t>(archive[end_record + 19]) << 24;
}

inline void write32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace test_support
