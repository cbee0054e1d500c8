#pragma once
// What the disc formats share at the byte level: little-endian words, and the sync pattern that
// starts every raw 2352-byte CD sector.
#include <array>
#include <cstdint>
#include <span>

namespace host::disc_media {

inline constexpr uint32_t raw_sector_size = 2352;
inline constexpr std::array<uint8_t, 12> raw_sector_sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The little-endian word at `at` (the caller has checked that four bytes are there).
inline uint32_t little_endian_u32(std::span<const uint8_t> bytes, uint64_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace host::disc_media
