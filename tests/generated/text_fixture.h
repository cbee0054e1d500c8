#pragma once
// 2D text without the cartridge: synthetic font and button-sprite files, the text state as the
// printer's initialisation leaves it, and a reader that turns the display-list commands text
// routines wrote back into readable lines ("text state", "font 0 FFFFFFFF (10,20) 'AB'",
// "sprite 6 (10,20)"), so tests of anything that prints can check what was printed.
#include <cstdint>
#include <string>
#include <vector>

#include "support/display_list_reader.h"

namespace generated_test::text {

// The synthetic fonts: character codes 33..126 have glyphs (glyph number = code), the others
// none; glyph c lies at s = 8 (c mod 16), t = 10 (c div 16); in font f every glyph is
// 5 + f texels wide and 9 + f high.
inline constexpr uint32_t font_record_offset = 0x40;
inline constexpr uint32_t font_record_size = 0x400;
inline constexpr uint32_t font_texture_offset = 0x2A0;
inline constexpr uint32_t font_texture_width = 128;
inline constexpr uint32_t glyph_width(uint32_t font) { return 5 + font; }
inline constexpr uint32_t glyph_height(uint32_t font) { return 9 + font; }

// The content of a font file of `fonts` fonts.
std::vector<uint8_t> font_file(uint32_t fonts);
// The content of a button-sprite file of sprites 0..10: the header of 11 offsets, then each
// sprite's 512-byte palette and 81 texels, every byte of sprite n a pattern naming n.
std::vector<uint8_t> sprite_file();
inline constexpr uint32_t sprite_count = 11;
inline constexpr uint32_t sprite_image_size = 512 + 81;
inline constexpr uint32_t sprite_header_size = 4 * sprite_count;

// The cartridge data the text routines read: the initial scale 1.0, the reference screen
// 320 × 240, the sprite step 1.0 and the rectangle factors and limits (32 for the texture
// starts, 1024 for the steps, 2^31 as every limit).
void plant_text_data(uint8_t* rdram);

// Places a font file of `fonts` fonts at `fonts_at` and the sprite file at `sprites_at`, and sets
// the text state as the initialisation leaves it with them: font 0, cursor (0, 0), scale 1,
// white, left to right, fixed advance 8 (off). Also plants the text data.
void install_text(uint8_t* rdram, uint32_t fonts_at, uint32_t fonts, uint32_t sprites_at);

// A font record's address: font f of the font file at `fonts_at`.
inline constexpr uint32_t font_record(uint32_t fonts_at, uint32_t font) {
    return fonts_at + font_record_offset + font_record_size * font;
}

// The text render state's eleven commands.
extern const std::vector<test_support::Command> render_state;

// Lines for the commands: the text render state as "text state"; consecutive glyphs of one
// row, font and colour, each right of the one before, as one "font F RRGGBBAA (x,y) 'text'" (a
// gap between glyphs shows as one space, '=' as its two bars); a button sprite and the rectangle that draws it as
// "sprite N (x,y)" ("sprite N (x,y) 32x32" when drawn from a 32 × 32 texture); anything else as
// "w0 w1" in hexadecimal. Fonts are recognised by the font file at `fonts_at` and sprites by
// the sprite file at `sprites_at`.
std::vector<std::string> describe(const std::vector<test_support::Command>& commands, uint32_t fonts_at,
                                  uint32_t sprites_at);
// The same with every glyph on a line of its own, so that each glyph's position shows
// ("font 2 FFFFFFFF (210,60) '1'" for a digit printed after a label on its row).
std::vector<std::string> describe_glyphs(const std::vector<test_support::Command>& commands, uint32_t fonts_at,
                                         uint32_t sprites_at);

}  // namespace generated_test::text
