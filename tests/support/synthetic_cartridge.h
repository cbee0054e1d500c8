#pragma once
// Synthetic cartridge images for tests: the console's byte-order mark, a chosen header name
// and deterministic content, written in any of the three dump byte orders, with the digest
// a game entry must expect for them.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace test_support {

enum class CartridgeByteOrder {
    z64,  // big-endian, as the console reads it
    v64,  // the two bytes of every halfword swapped
    n64,  // the four bytes of every word reversed
};

inline constexpr std::size_t cartridge_size = 8 * 1024 * 1024;
inline constexpr std::size_t cartridge_name_offset = 0x20;
inline constexpr std::size_t cartridge_name_length = 20;

// A big-endian image of `size` bytes: 80 37 12 40 first, `header_name` at 0x20 padded with
// spaces to 20 bytes (cut to what fits in a smaller image), pseudo-random bytes from `seed`
// everywhere else. The same name and seed always give the same image.
std::vector<uint8_t> make_cartridge_image(const std::string& header_name, uint32_t seed,
                                          std::size_t size = cartridge_size);

// The image as a dump of that byte order would hold it. The swapped orders are built from the
// image padded with zero bytes to a multiple of 4.
std::vector<uint8_t> in_byte_order(std::span<const uint8_t> big_endian, CartridgeByteOrder order);

// Writes the image to `path` in that byte order (creating or replacing the file).
void write_cartridge(const std::filesystem::path& path, std::span<const uint8_t> big_endian, CartridgeByteOrder order);

// The digest a game entry expects for the image: XXH3-64 (seed 0) of the big-endian image
// padded with zero bytes to a multiple of 4.
uint64_t expected_cartridge_digest(std::span<const uint8_t> big_endian);

}  // namespace test_support
