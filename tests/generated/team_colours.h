#pragma once
// The team colour tables the model-draw colours (func_8005A6E8) read, planted so that every colour
// it sets names the entry it was given: with fog off the colours are taken unblended, and word k
// of the tables (table k / 4, entry k % 4; larger entries read on into the next tables) is
// 0x7E0000FF | k << 8. The entry of the last colours set then reads back from the first draw
// colour word.
#include <cstdint>
#include <optional>

#include "recomp/memory.h"

namespace generated_test {

inline constexpr uint32_t team_colour_tables = 0x800AC2A0;
inline constexpr uint32_t team_colour_words = 72;  // up to the unit type table
inline constexpr uint32_t first_draw_colour = 0x80163D14;
inline constexpr uint32_t draw_colour_words[4] = {first_draw_colour, 0x80163D18, 0x80163CE0, 0x80163CE4};

inline uint32_t team_colour_marker(uint32_t k) {
    return 0x7E0000FFu | k << 8;
}

inline void clear_draw_colours(uint8_t* rdram) {
    for (uint32_t word : draw_colour_words) {
        recomp::store_u32(rdram, word, 0);
    }
}

// Plants the tables, turns fog off and clears the draw colour words.
inline void plant_team_colours(uint8_t* rdram) {
    for (uint32_t k = 0; k < team_colour_words; ++k) {
        recomp::store_u32(rdram, team_colour_tables + 4 * k, team_colour_marker(k));
    }
    recomp::store_u32(rdram, 0x80141E24, 0);  // fog off
    clear_draw_colours(rdram);
}

// The entry of the colours set since the words were cleared; none when none were set.
inline std::optional<uint32_t> colour_entry_set(const uint8_t* rdram) {
    uint32_t word = recomp::load_u32(rdram, first_draw_colour);
    if (word == 0) {
        return std::nullopt;
    }
    return (word >> 8) & 0xFFFF;
}

// Whether any draw colour word holds a planted team colour.
inline bool team_colours_set(const uint8_t* rdram) {
    for (uint32_t word : draw_colour_words) {
        if ((recomp::load_u32(rdram, word) & 0xFF0000FFu) == 0x7E0000FFu) {
            return true;
        }
    }
    return false;
}

}  // namespace generated_test
