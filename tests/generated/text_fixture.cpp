/*
 * Puts a synthetic text setup into console memory and turns the display-list commands that text
 * routines write back into short readable lines. The install step copies the font and sprite files
 * in and then writes the state words that point at them, so the reader must be given the same two
 * addresses. The reader walks the commands from the front, tries the text state, a glyph and a
 * sprite in that order, and steps over the whole group it recognised. A command that starts no
 * known group becomes a line of its own.
 */
#include "text_fixture.h"

#include <cstdio>

#include "recomp/memory.h"
#include "support/game_data_cartridge.h"

namespace generated_test::text {

using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;
using test_support::Command;

namespace {

std::string hex_word(uint32_t value) {
    // Eight hexadecimal digits and the closing zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Only four of the eleven commands are tested, those that mark the group. The length test comes
// first because it guards the indexing behind it.
bool is_glyph(const std::vector<Command>& commands, std::size_t at) {
    return at + 11 <= commands.size() && commands[at].w0 == 0xFA000000 && (commands[at + 1].w0 >> 16) == 0xFD68 &&
           (commands[at + 4].w0 >> 24) == 0xF4 && (commands[at + 8].w0 >> 24) == 0xE4;
}

// A sprite of the sprite file at `sprites_at` (other images drawn the same way are not).
bool is_sprite(const std::vector<Command>& commands, std::size_t at, uint32_t sprites_at) {
    // The 27 commands are 17 of state and 10 for the rectangle, so at + 17 is the first command of
    // the rectangle part.
    if (at + 27 > commands.size() || commands[at].w0 != 0xE7000000 || commands[at + 2].w0 != 0xFCFFFFFF ||
        commands[at + 11].w0 != 0xFD100000 || (commands[at + 17].w0 >> 24) != 0xFD ||
        (commands[at + 24].w0 >> 24) != 0xE4) {
        return false;
    }
    // The subtraction is unsigned: an image address below the first sprite wraps to a huge offset
    // instead of going negative.
    uint32_t offset = commands[at + 11].w1 - sprites_at - sprite_header_size;
    return offset % sprite_image_size == 0 && offset / sprite_image_size < sprite_count;
}

bool is_render_state(const std::vector<Command>& commands, std::size_t at) {
    if (at + render_state.size() > commands.size()) {
        return false;
    }
    for (std::size_t n = 0; n < render_state.size(); ++n) {
        if (!(commands[at + n] == render_state[n])) {
            return false;
        }
    }
    return true;
}

// A 12-bit field of 10.2 fixed point read as signed: negative rows above the screen.
int32_t pixels(uint32_t field) {
    // The mask lets callers pass a word whose higher bits still hold other fields. For example
    // 0xFEC is 4076, which becomes -20 and so pixel -5.
    int32_t value = static_cast<int32_t>(field & 0xFFF);
    return (value >= 0x800 ? value - 0x1000 : value) / 4;
}

std::string position(uint32_t rectangle_w1) {
    return "(" + std::to_string(pixels(rectangle_w1 >> 12)) + "," + std::to_string(pixels(rectangle_w1)) + ")";
}

}  // namespace

// Both the order and the words matter, because the reader accepts the group only when every entry
// matches, and skips as many commands as there are entries here.
const std::vector<Command> render_state = {
    {0xE7000000, 0},          {0xE3000A01, 0},          {0xE3001801, 0x00000040}, {0xE3001A01, 0x00000020},
    {0xE200001C, 0x00504240}, {0xFC119623, 0xFF2FFFFF}, {0xD7000002, 0x10001000}, {0xE3000C00, 0},
    {0xE3000F00, 0},          {0xE3000D01, 0},          {0xE3001001, 0},
};

void plant_text_data(uint8_t* rdram) {
    test_support::game_data::plant_values(rdram, test_support::game_data::text_values());
}

void install_text(uint8_t* rdram, uint32_t fonts_at, uint32_t fonts, uint32_t sprites_at) {
    plant_text_data(rdram);
    std::vector<uint8_t> font_bytes = font_file(fonts);
    std::vector<uint8_t> sprite_bytes = sprite_file();
    recomp::copy_to_console(rdram, fonts_at, font_bytes.data(), static_cast<uint32_t>(font_bytes.size()));
    recomp::copy_to_console(rdram, sprites_at, sprite_bytes.data(), static_cast<uint32_t>(sprite_bytes.size()));
    store_u32(rdram, 0x8016A0C0, fonts);
    store_u32(rdram, 0x8016A0C4, 0);
    store_u32(rdram, 0x8016A0C8, 0);
    store_u32(rdram, 0x8016A0CC, 0);
    store_f32(rdram, 0x8016A0D0, 1.0f);
    store_f32(rdram, 0x8016A0D4, 1.0f);
    // The current font is kept as a record address besides the index above, so the two have to
    // name the same font.
    store_u32(rdram, 0x8016A0D8, font_record(fonts_at, 0));
    store_u32(rdram, 0x8016A0DC, fonts_at);
    store_u32(rdram, 0x8016A0E0, fonts_at);
    store_u32(rdram, 0x8016A0E4, sprites_at);
    store_u32(rdram, 0x8016A0E8, 1);
    store_u32(rdram, 0x8016A0EC, 0xFFFFFFFF);
    store_u8(rdram, 0x8016A0F1, 0);
    store_u32(rdram, 0x8016A0F4, 8);
}

namespace {

// describe's reader; `join_runs` false leaves every glyph on a line of its own.
std::vector<std::string> read_lines(const std::vector<Command>& commands, uint32_t fonts_at, uint32_t sprites_at,
                                    bool join_runs) {
    std::vector<std::string> lines;
    std::string run_key;  // font, colour and row of the glyph run being collected
    int32_t run_right = 0;
    std::size_t at = 0;
    while (at < commands.size()) {
        // A sprite begins with the same command as the text state. They cannot be confused,
        // because their third commands differ.
        if (is_render_state(commands, at)) {
            lines.push_back("text state");
            run_key.clear();
            at += render_state.size();
        } else if (is_glyph(commands, at)) {
            uint32_t texture = commands[at + 1].w1;
            // Undoes the address sum of a font's texture, so the division leaves the font index.
            uint32_t font = (texture - fonts_at - font_record_offset - font_texture_offset) / font_record_size;
            uint32_t s = commands[at + 4].w0 >> 14 & 0x3FF;
            uint32_t t = commands[at + 4].w0 >> 2 & 0x3FF;
            // The synthetic fonts lay codes out in cells 8 wide and 10 high, 16 to a row: s 8 and
            // t 40 give 16 * 4 + 1 = 65, 'A'.
            char code = static_cast<char>(16 * (t / 10) + s / 8);
            const Command& rectangle = commands[at + 8];
            // A second rectangle straight after the glyph means '=', which is drawn with the '-'
            // image, so the code worked out above would read as '-'.
            bool doubled = at + 12 <= commands.size() && (commands[at + 11].w0 >> 24) == 0xE4;
            if (doubled) {
                code = '=';
            }
            int32_t x = pixels(rectangle.w1 >> 12);
            std::string key = "font " + std::to_string(font) + " " + hex_word(commands[at].w1) + " row " +
                              std::to_string(pixels(rectangle.w1));
            // Text printed leftwards fails the test on x, so its glyphs stay on separate lines in
            // the order they were drawn.
            if (join_runs && key == run_key && !lines.empty() && x >= run_right) {
                std::string& line = lines.back();
                line.pop_back();  // the closing quote
                if (x != run_right) {
                    line += ' ';
                }
                line += code;
                line += '\'';
            } else {
                lines.push_back("font " + std::to_string(font) + " " + hex_word(commands[at].w1) + " " +
                                position(rectangle.w1) + " '" + code + "'");
                run_key = key;
            }
            run_right = pixels(rectangle.w0 >> 12);
            at += doubled ? 14 : 11;
        } else if (is_sprite(commands, at, sprites_at)) {
            uint32_t id = (commands[at + 11].w1 - sprites_at - sprite_header_size) / sprite_image_size;
            // The low 12 bits hold the texture width less one.
            bool enlarged = (commands[at + 17].w0 & 0xFFF) + 1 == 32;
            lines.push_back("sprite " + std::to_string(id) + " " + position(commands[at + 24].w1) +
                            (enlarged ? " 32x32" : ""));
            // Without this, a glyph after the sprite could be appended to the sprite's line.
            run_key.clear();
            at += 27;
        } else {
            lines.push_back(hex_word(commands[at].w0) + " " + hex_word(commands[at].w1));
            run_key.clear();
            ++at;
        }
    }
    return lines;
}

}  // namespace

std::vector<std::string> describe(const std::vector<Command>& commands, uint32_t fonts_at, uint32_t sprites_at) {
    return read_lines(commands, fonts_at, sprites_at, true);
}

std::vector<std::string> describe_glyphs(const std::vector<Command>& commands, uint32_t fonts_at, uint32_t sprites_at) {
    return read_lines(commands, fonts_at, sprites_at, false);
}

}  // namespace generated_test::text
