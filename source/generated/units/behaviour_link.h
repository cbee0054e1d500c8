#pragma once
// What the behaviour routines and the movement steps keep in a unit's link record: its words
// reached for a unit that may have none, and the behaviour selectors packed in its word +0x00
// (the mode in bits 30-31 and three (row, column) cells of unit_kind_params of four bits each:
// the current routine's, mode 0's and mode 1's).
#include <cstdint>
#include <optional>

#include "recomp/memory.h"
#include "units/unit_layout.h"

namespace generated::units {

// A unit without a link record (its creation found every record taken) reads its link words as
// 0 and drops what would be written to them: the game's code reaches them at address 0 + offset.
inline uint32_t link_word(const uint8_t* rdram, uint32_t unit, uint32_t offset) {
    std::optional<uint32_t> link = link_record_of(rdram, unit);
    return link ? recomp::load_u32(rdram, *link + offset) : 0;
}
inline void set_link_word(uint8_t* rdram, uint32_t unit, uint32_t offset, uint32_t value) {
    if (std::optional<uint32_t> link = link_record_of(rdram, unit)) {
        recomp::store_u32(rdram, *link + offset, value);
    }
}

}  // namespace generated::units

namespace generated::units::selectors {

inline constexpr uint32_t mode_shift = 30;
inline constexpr uint32_t detour_mode = 2;  // a detour round a box is under way
inline constexpr uint32_t without_mode = 0x3FFFFFFF;

// Bit positions of the four-bit fields.
inline constexpr uint32_t current_row = 26;
inline constexpr uint32_t current_column = 22;
inline constexpr uint32_t mode_0_row = 18;
inline constexpr uint32_t mode_0_column = 14;
inline constexpr uint32_t mode_1_row = 10;
inline constexpr uint32_t mode_1_column = 6;

inline uint32_t mode(uint32_t word) {
    return word >> mode_shift;
}
inline uint32_t field(uint32_t word, uint32_t shift) {
    return (word >> shift) & 0xF;
}
inline uint32_t with_field(uint32_t word, uint32_t shift, uint32_t value) {
    return (word & ~(0xFu << shift)) | ((value & 0xF) << shift);
}

}  // namespace generated::units::selectors
