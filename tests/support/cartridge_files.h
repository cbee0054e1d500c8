#pragma once
// The game's file directory in synthetic cartridge images: the name hash over the cartridge's
// own 31 weights, the directory image (12-byte big-endian entries, root first, each
// directory's children consecutive, a directory's first word the offset of its children) and
// files placed in the image behind it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

inline constexpr uint32_t name_hash_table_offset = 0xB3CC0;  // arrives at 0x800B30C0 with the boot segment
inline constexpr uint32_t file_directory_offset = 0x138480;
inline constexpr uint32_t file_directory_size = 0x5AC;
inline constexpr uint32_t cartridge_pi_base = 0xB0000000;

using NameHashTable = std::array<uint32_t, 31>;

// The 31 big-endian weights at name_hash_table_offset of the image.
NameHashTable name_hash_table(std::span<const uint8_t> image);

// The hash of `name`, lower-cased ("A" to "Z"), as the game computes it.
uint32_t name_hash(const NameHashTable& table, std::string_view name);

// A file of the directory. Components of `path` are separated by "/"; each is hashed as given
// (an empty component hashes to 0), and directories come from the paths.
struct DirectoryFile {
    std::string path;
    uint32_t cartridge_address = 0;  // PI address
    uint32_t size = 0;
    bool flag = false;
};

// The directory image, zero-padded to file_directory_size bytes (its entries must fit).
std::vector<uint8_t> build_file_directory(const NameHashTable& table, const std::vector<DirectoryFile>& files);

// A file with its content, stored at the image offset `offset`.
struct StoredFile {
    std::string path;
    std::vector<uint8_t> content;
    uint32_t offset = 0;
};

// Writes the files' contents and their directory into the image, hashing with the image's own
// weights; returns each file's PI address in order.
std::vector<uint32_t> add_file_directory(std::vector<uint8_t>& image, const std::vector<StoredFile>& files);

}  // namespace test_support
