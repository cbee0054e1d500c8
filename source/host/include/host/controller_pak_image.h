#pragma once
// The 32 KiB image of a controller pak as the console addresses it (byte k of the image is
// byte k of the pak), the freshly formatted image the host writes for a missing pak, and the
// identity check that decides whether an image read from a file is a pak at all.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace host {

inline constexpr uint32_t pak_image_size = 32768;
inline constexpr uint32_t pak_block_size = 32;
inline constexpr uint32_t pak_memory_blocks = pak_image_size / pak_block_size;  // 1,024
inline constexpr uint32_t pak_address_blocks = 2048;  // blocks 1,024..2,047: the accessory range above the memory

using PakImage = std::array<uint8_t, pak_image_size>;
using PakBlock = std::array<uint8_t, pak_block_size>;

// The image of a pak formatted for `port` (0..3): four copies of the ID block, the page table
// and its copy with every data page free, an empty directory.
PakImage make_formatted_pak_image(int port);

// Whether the 32-byte ID block is valid: bit 0 of byte 25 set, bank count 1, and both checksums
// over its first fourteen big-endian words right.
bool pak_id_block_valid(std::span<const uint8_t, pak_block_size> block);

// Whether any of the four ID blocks (0x20, 0x60, 0x80, 0xC0) of the image is valid.
bool pak_image_identified(const PakImage& image);

// The image held by the bytes of a pak file: exactly pak_image_size bytes with at least one
// valid ID block; nothing otherwise.
std::optional<PakImage> pak_image_from_file(std::span<const uint8_t> content);

// The 32 bytes of `block` (below pak_address_blocks): the image's for the memory blocks,
// zeros for the accessory range.
PakBlock read_pak_block(const PakImage& image, uint32_t block);

// Whether writing `data` to `block` (below pak_address_blocks) changes the pak: only memory
// blocks change, blocks 1..6 (the identity area) only when forced, and only with new data.
bool pak_block_write_changes(const PakImage& image, uint32_t block, const PakBlock& data, bool force);

}  // namespace host
