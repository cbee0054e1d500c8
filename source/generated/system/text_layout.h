#pragma once
// The 2D text printer's records: the one text state, the font file with its font records, and
// the button-sprite file, as the printing routines and the glyph and sprite command writers
// read them.
#include <cstdint>

#include "recomp/arithmetic.h"
#include "recomp/memory.h"

namespace generated::system {

// TextState, the printer's one state record.
namespace text_state {
inline constexpr uint32_t font_count = 0x8016A0C0;
inline constexpr uint32_t font_index = 0x8016A0C4;
inline constexpr uint32_t cursor_x = 0x8016A0C8;  // int32 pixels
inline constexpr uint32_t cursor_y = 0x8016A0CC;  // int32 pixels
inline constexpr uint32_t scale_x = 0x8016A0D0;   // float
inline constexpr uint32_t scale_y = 0x8016A0D4;   // float
inline constexpr uint32_t font_record = 0x8016A0D8;
inline constexpr uint32_t font_table = 0x8016A0DC;  // the font file, read for its offset table
inline constexpr uint32_t font_file = 0x8016A0E0;   // the font file, the base of the offsets
inline constexpr uint32_t sprite_file = 0x8016A0E4;
inline constexpr uint32_t direction = 0x8016A0E8;  // int32: +1 left to right, -1 right to left
inline constexpr uint32_t red = 0x8016A0EC;        // then green, blue and alpha bytes
inline constexpr uint32_t green = 0x8016A0ED;
inline constexpr uint32_t blue = 0x8016A0EE;
inline constexpr uint32_t alpha = 0x8016A0EF;
inline constexpr uint32_t glyph_counter = 0x8016A0F0;     // byte, wraps at 256
inline constexpr uint32_t fixed_advance_on = 0x8016A0F1;  // byte
inline constexpr uint32_t fixed_advance = 0x8016A0F4;     // int32 unscaled pixels
}  // namespace text_state

// FontRecord: the fields the printer reads.
namespace font_record {
inline constexpr uint32_t glyph_height = 0x04;
inline constexpr uint32_t texture_width = 0x0C;
inline constexpr uint32_t texture_offset = 0x14;  // from the record's start; IA 8-bit texels
inline constexpr uint32_t glyph_numbers = 0x18;   // one byte per character code 0..127
inline constexpr uint32_t glyphs = 0x98;          // 4 bytes per glyph: s, t, width, unused
inline constexpr uint32_t glyph_size = 4;
inline constexpr uint8_t no_glyph = 255;
}  // namespace font_record

inline constexpr uint8_t space_code = 32;
inline constexpr int32_t space_width = 3;

// One glyph of the current font: its texel column and row and its width.
struct Glyph {
    uint32_t s;
    uint32_t t;
    uint32_t width;
};

// The glyph number of character `code` in the font record `font` (no_glyph: none).
inline uint8_t glyph_number(const uint8_t* rdram, uint32_t font, uint8_t code) {
    return recomp::load_u8(rdram, font + font_record::glyph_numbers + code);
}

inline Glyph glyph_of(const uint8_t* rdram, uint32_t font, uint8_t number) {
    uint32_t entry = font + font_record::glyphs + font_record::glyph_size * number;
    return {recomp::load_u8(rdram, entry), recomp::load_u8(rdram, entry + 1), recomp::load_u8(rdram, entry + 2)};
}

// `pixels` scaled by scale x, truncated toward zero as the game converts it.
inline int32_t scaled_x(const uint8_t* rdram, int32_t pixels) {
    return recomp::trunc_w_s(recomp::cvt_s_w(pixels) * recomp::load_f32(rdram, text_state::scale_x));
}

// How far the cursor moves for `pixels` in the current direction.
inline int32_t advance(const uint8_t* rdram, int32_t pixels) {
    int32_t direction = recomp::load_s32(rdram, text_state::direction);
    return scaled_x(rdram, static_cast<int32_t>(static_cast<uint32_t>(pixels) * static_cast<uint32_t>(direction)));
}

inline void move_cursor_x(uint8_t* rdram, int32_t pixels) {
    uint32_t x = recomp::load_u32(rdram, text_state::cursor_x);
    recomp::store_u32(rdram, text_state::cursor_x, x + static_cast<uint32_t>(pixels));
}

inline void set_colour(uint8_t* rdram, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    recomp::store_u8(rdram, text_state::red, red);
    recomp::store_u8(rdram, text_state::green, green);
    recomp::store_u8(rdram, text_state::blue, blue);
    recomp::store_u8(rdram, text_state::alpha, alpha);
}

}  // namespace generated::system
