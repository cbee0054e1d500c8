#pragma once
// 2D text without the cartridge: synthetic font and button-sprite files, the text state as the
// printer's initialisation leaves it, and a reader that turns the display-list commands text
// routines wrote back into readable lines ("text state", "font 0 FFFFFFFF (10,20) 'AB'",
// "sprite 6 (10,20)"), so tests of anything that prints can check what was printed.
#include <cstdint>
#include <string>
#include <vector>

#include "support/display_list_reader.h"
#include "support/game_data_files.h"

namespace generated_test::text {

// The synthetic fonts and button sprites of the game-data cartridge (see game_data_files.h).
using test_support::game_data::font_file;
using test_support::game_data::font_record_offset;
using test_support::game_data::font_record_size;
using test_support::game_data::font_texture_offset;
using test_support::game_data::font_texture_width;
using test_support::game_data::glyph_height;
using test_support::game_data::glyph_width;
using test_support::game_data::sprite_count;
using test_support::game_data::sprite_file;
using test_support::game_data::sprite_header_size;
using test_support::game_data::sprite_image_size;

// The cartridge data the text routines read, as the game-data cartridge holds it: the initial
// scale 1.0, the reference screen 320 × 240, the sprite step 1.0, the rectangle factors and
// limits (32 for the texture starts, 1024 for the steps, 2^31 as every limit) and the clock's
// formats.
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
