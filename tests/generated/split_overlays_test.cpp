// The split-screen player overlays: each overlay's display list is compared with the list that
// the expected sequence writes: the overlay's own commands as words, the rectangles, scope and
// texts through direct calls of the built rectangle, tiled image and text routines (from the
// same text state). Positions are worked out by hand from the layout constants below and the
// scale (1.5, 0.75) on a 320 × 240 screen. Each player has records of its own (weapon number
// 5 + p, colour entry p + 1, its own message), so the entries' areas and slots show in what
// their builder draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "hud_commands.h"
#include "math_fixture.h"
#include "memory_file_device.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "support/test_clock.h"
#include "text_fixture.h"

namespace split_overlays_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using recomp::Word64;
using test_support::Command;
using Commands = std::vector<Command>;
using Lines = std::vector<std::string>;

// The console word that holds the address where the next display list command goes. The drawing
// routines get this word's address, so each one continues where the last stopped.
constexpr uint32_t head_word = 0x801013E8;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t screen_height = 0x8015FCCC;
constexpr uint32_t split_horizontal = 0x800B04C0;
constexpr uint32_t controller_wait_flags = 0x800B9A10;
constexpr uint32_t match_winner = 0x80168F10;
constexpr uint32_t hud_scale_x = 0x80163DC4;
constexpr uint32_t hud_scale_y = 0x80163DC8;
constexpr uint32_t hud_icon_file = 0x80163DD0;
constexpr uint32_t scope_image = 0x80164174;
constexpr uint32_t scope_image_kind = 0x80164178;
constexpr uint32_t crosshair_image = 0x800A6118;
constexpr uint32_t hud_colour_table = 0x800A8368;
constexpr uint32_t weapon_icon_table = 0x800A5DD4;
constexpr uint32_t scope_file_name = 0x80097F78;
constexpr uint32_t weapon_14_label = 0x80097F8C;
// These strings are planted close together in console memory: other_line starts 8 bytes after
// winner_line and 8 bytes before the first layout constant, so either text has room for seven
// characters and its zero.
constexpr uint32_t prompt_lines[] = {0x8009806C, 0x80098080};
constexpr uint32_t winner_line = 0x80098098;
constexpr uint32_t other_line = 0x800980A0;
// The block of text settings that SetUp snapshots and written_by puts back before each drawing.
constexpr uint32_t text_state_start = 0x8016A0C0;
constexpr uint32_t text_state_size = 0x40;

constexpr uint32_t fonts_at = 0x80220000;
constexpr uint32_t sprites_at = 0x80230000;
// The builder under test writes at list and the expected sequence at reference_list. The 0x10000
// bytes between them hold 8192 commands of 8 bytes.
constexpr uint32_t list = 0x80400000;
constexpr uint32_t reference_list = 0x80410000;
constexpr uint32_t icons = 0x80430000;
constexpr uint32_t scope_buffer = 0x80440000;
constexpr uint32_t crosshair_texels = 0x80450000;
constexpr uint32_t crosshair_palette = 0x80450400;

// Player p's records.
constexpr uint32_t control(uint32_t p) {
    // One 0x1000 byte block for each player, with the other records at steps of 0x200 inside it.
    // The highest offset used in a record is below 0x200, so the records do not overlap; player
    // 1's unit is at 0x80461200.
    return 0x80460000 + 0x1000 * p;
}
constexpr uint32_t unit(uint32_t p) {
    return control(p) + 0x200;
}
constexpr uint32_t camera(uint32_t p) {
    return control(p) + 0x400;
}
constexpr uint32_t weapon(uint32_t p) {
    return control(p) + 0x600;
}
constexpr uint32_t message(uint32_t p) {
    return control(p) + 0x800;
}
constexpr uint32_t weapon_number(uint32_t p) {
    // The players' numbers run from 5 to 8 and so stay clear of 12 and 14, which the overlays
    // treat specially.
    return 5 + p;
}

// The icon file's offset of icon entry e; weapon n's icon is entry 0x40 + n.
constexpr uint32_t icon_offset(uint32_t e) {
    // The images start at 0x1000, beyond the offset table of 0x60 words (0x180 bytes) at the start
    // of the same file. Entry 5 is at 0x1140, entry 0x45 at 0x2140.
    return 0x1000 + 0x40 * e;
}
constexpr uint32_t icon_image(uint32_t e) {
    // The table holds offsets from the start of the file, so the address in the image command is
    // their sum: entry 5 gives 0x80431140.
    return icons + icon_offset(e);
}
constexpr uint32_t weapon_icon_entry(uint32_t n) {
    return 0x40 + n;
}
// Colour entry k: red, green, blue 0x10k, 0x20k, 0x30k (its fourth byte is not read).
constexpr uint32_t colour_rgb(uint32_t k) {
    // Entry 1 is 0x112131. All three channels differ, so swapped channels would show in the
    // compared words.
    return (0x10 + k) << 16 | (0x20 + k) << 8 | (0x30 + k);
}

// The layout constants: floats unless a double.
struct Constant {
    // A double needs an address divisible by 8 and takes two words, which is why the next constant
    // follows it 8 bytes on.
    uint32_t address;
    double value;
    bool is_double = false;
};
// Most of these are positions and lengths before scaling: x values are multiplied by 1.5 and y
// values by 0.75. The bar's left edge 20 becomes pixel 30, its top 100 becomes 75.
const Constant layout[] = {
    // Two players.
    {0x800980A8, 40},
    {0x800980B0, 2.0, true},
    {0x800980B8, 160},
    {0x800980BC, 200},
    {0x800980C0, 1.0, true},
    {0x800980C8, 0.5},
    {0x800980CC, 20},
    {0x800980D0, 64},
    {0x800980D4, 100},
    {0x800980D8, 1.5, true},
    {0x800980E0, 16},
    {0x800980E4, 96},
    {0x800980E8, 200},
    {0x800980EC, 90},
    {0x800980F0, 180},
    {0x800980F4, 88},
    {0x800980F8, 280},
    {0x800980FC, 100},
    // Three and four players.
    {0x80098100, 1.0, true},
    {0x80098108, 4.0, true},
    {0x80098110, 120},
    {0x80098114, 100},
    {0x80098118, 1.0, true},
    {0x80098120, 0.25},
    {0x80098124, 40},
    {0x80098128, 80},
    {0x80098130, 2.0, true},
    {0x80098138, 60},
    {0x8009813C, 90},
    {0x80098140, 70},
    {0x80098144, 130},
    {0x80098148, 150},
    {0x8009814C, 85},
};

// The 2D state that opens every icon sequence. It is also written once on its own in each overlay,
// after the scope if there is one and before the texts.
const Commands& state_block = hud_state_block;

// The icon sequence: icon image `image` of R texel rows tinted `rgb`, 38 pixels wide and 4 (8
// rows) or 19 (32 rows) high at (xl, yl).
Commands icon(uint32_t image, uint32_t rgb, uint32_t rows, int32_t xl, int32_t yl) {
    // The last index of the 16-bit units loaded. A row of 64 texels of 4 bits is 32 bytes, so 8
    // rows are 256 bytes or 128 units, and 32 rows are 1024 bytes or 512 units.
    uint32_t lrs = rows == 8 ? 127 : 511;
    int32_t height = rows == 8 ? 4 : 19;
    // The image is loaded as 16-bit texels and then described again as 4-bit ones for drawing. The
    // primitive colour is written twice; the second, with alpha 0xC4, is in force when the
    // rectangle is drawn. The tile's lower edge is in quarter texels: (8 - 1) * 4 = 0x1C.
    return state_block + Commands{{0xE3001001, 0},
                                  {0xE200001C, 0x00504240},
                                  {0xFC119623, 0xFF2FFFFF},
                                  {0xFA000101, rgb << 8 | 0xFF},
                                  {0xFD700000, image},
                                  {0xF5700000, 0x07000200},
                                  {0xE6000000, 0},
                                  {0xF3000000, 0x07000200 | lrs << 12},
                                  {0xE7000000, 0},
                                  {0xF5600800, 0x00000200},
                                  {0xF2000000, 0x000FC000 | (rows - 1) * 4},
                                  {0xFA000101, rgb << 8 | 0xC4},
                                  texture_rectangle(xl, yl, xl + 38, yl + height),
                                  {0xE1000000, 0},
                                  {0xF1000000, 0x06AA06AA}};
}

// The 16 × 16 crosshair at (xl, yl), one texel a pixel.
Commands crosshair(int32_t xl, int32_t yl) {
    // Both texture steps are 0x0400, which is 1.0 with ten fraction bits.
    return crosshair_commands(crosshair_texels, crosshair_palette, texture_rectangle(xl, yl, xl + 16, yl + 16),
                              0x04000400);
}

// A builder's seven arguments.
struct Area {
    // The area's corner and size in pixels, the player, and d, a vertical shift. The crosshair and
    // scope use y as it stands; texts and status parts use top().
    int32_t x, y, w, h;
    uint32_t p;
    int32_t d;
    // Selects the left or right column of status positions in the split builder. The two-player
    // builder takes no such argument, so its areas leave it at 0.
    uint32_t left = 0;
    // For the lower half of a two-player screen this is 120 - 10 = 110.
    int32_t top() const {
        return y + d;
    }
};

// True only if the commands of part follow one another without a gap, so this also checks their
// order.
bool contains(const Commands& list, const Commands& part) {
    return std::search(list.begin(), list.end(), part.begin(), part.end()) != list.end();
}
// The quotes are part of the search, so the text must be a whole quoted run in one line. Numbers
// are printed digit by digit and cannot be found as one text.
bool shows(const Lines& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("'" + text + "'") != std::string::npos;
    });
}

// Each test starts from the memory planted by SetUp and changes only the words its case needs. It
// then compares what a builder writes with what expected() writes from the helper pieces below,
// which must be called in the builder's own drawing order.
class SplitOverlays : public test_support::ConsoleTest {
protected:
    // The base set-up comes first because everything after it writes to rdram. The text state is
    // copied last, once the text data is installed.
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        text::install_text(rdram, fonts_at, 2, sprites_at);
        device.install(rdram, &ctx);
        // The width has to match what the overlay code loads: a float stored where a double is
        // read would give another number.
        for (const Constant& c : layout) {
            if (c.is_double) {
                store_f64(rdram, c.address, c.value);
            } else {
                store_f32(rdram, c.address, static_cast<float>(c.value));
            }
        }
        // The texts differ from each other, so a test can tell from the printed runs which line
        // was drawn.
        put(prompt_lines[0], "PRESS A");
        put(prompt_lines[1], "TO GO ON");
        put(winner_line, "WIN");
        put(other_line, "LOSE");
        put(scope_file_name, "scope2.img");
        put(weapon_14_label, "LBL");
        // The fill byte 0x5A tells a loaded buffer from an untouched one, which reads as 0.
        device.add_file("scope2.img", std::vector<uint8_t>(0x80, 0x5A));
        store_u32(rdram, screen_width, 320);
        store_u32(rdram, screen_height, 240);
        // The two scales differ, so a position scaled on the wrong axis would not match.
        store_f32(rdram, hud_scale_x, 1.5f);
        store_f32(rdram, hud_scale_y, 0.75f);
        store_u32(rdram, player_count, 2);
        // Mode 3 shows no controller prompt; the tests that want one set mode 9.
        store_u32(rdram, game_mode, 3);
        // 0xFF is -1 as a signed byte: no winner yet, so no result line is drawn.
        store_u8(rdram, match_winner, 0xFF);
        store_u32(rdram, hud_icon_file, icons);
        // 0x60 entries reach past the highest weapon icon, entry 0x4F for weapon 15.
        for (uint32_t e = 0; e < 0x60; ++e) {
            store_u32(rdram, icons + 4 * e, icon_offset(e));
        }
        for (uint32_t k = 0; k < 6; ++k) {
            // The low byte 0x77 must not turn up in the output: the icons are tinted with alpha
            // 0xFF and 0xC4.
            store_u32(rdram, hud_colour_table + 4 * k, colour_rgb(k) << 8 | 0x77);
        }
        for (uint32_t n = 0; n < 16; ++n) {
            store_u32(rdram, weapon_icon_table + 4 * n, weapon_icon_entry(n));
        }
        // The crosshair's record: texel address, palette address, then width and height as
        // halfwords.
        store_u32(rdram, crosshair_image + 0x0, crosshair_texels);
        store_u32(rdram, crosshair_image + 0x4, crosshair_palette);
        store_u16(rdram, crosshair_image + 0x8, 16);
        store_u16(rdram, crosshair_image + 0xA, 16);
        store_u32(rdram, scope_image, scope_buffer);
        // Kind 2 says that the buffer already holds this scope, so nothing is read. Tests that
        // want the file read store 1 first.
        store_u8(rdram, scope_image_kind, 2);
        // Each player: 100 of 100 hit points, weapon 5 + p (kind 5) with 6 rounds loaded and 24
        // in reserve, colour entry p + 1, a camera not aiming, a message ending far ahead.
        for (uint32_t p = 0; p < 4; ++p) {
            store_u32(rdram, player_objects + 4 * p, control(p));
            store_u32(rdram, control(p) + 0x18, unit(p));
            store_u32(rdram, control(p) + 0x20, camera(p));
            // The starting hit points, by which the current ones at unit + 0x8A are divided to get
            // the bar's length.
            store_u16(rdram, control(p) + 0x6C, 100);
            // Reserve rounds are halfwords indexed by weapon number: weapon 5's are at control +
            // 0x56.
            store_u16(rdram, control(p) + 0x4C + 2 * weapon_number(p), 24);
            // Weapon 14 gets a reserve of its own, 3, so its count is 6 + 3 = 9 and cannot be
            // mistaken for the usual 30.
            store_u16(rdram, control(p) + 0x4C + 2 * 14, 3);
            store_u32(rdram, control(p) + 0x78, message(p));
            // The high word of a 64-bit end time whose low word is at + 0x84. With all its bits
            // set the message has not ended, whatever the low word holds.
            store_u32(rdram, control(p) + 0x80, 0xFFFFFFFF);
            put(message(p), ("P" + std::to_string(p) + " GO").c_str());
            store_u16(rdram, unit(p) + 0x8A, 100);
            // The weapon number, which picks the icon and the reserve. The kind in the weapon
            // record is a separate value that picks scope or crosshair.
            store_u32(rdram, unit(p) + 0x4C, weapon_number(p));
            store_u32(rdram, unit(p) + 0x50, weapon(p));
            store_u32(rdram, unit(p) + 0x78, p + 1);
            store_u32(rdram, weapon(p) + 0x38, 5);
            store_u32(rdram, weapon(p) + 0x3C, 6);
        }
        // The starting point for every drawing. Without it the reference would begin with the
        // font, colour and position that the overlay left behind.
        text_before_.resize(text_state_size);
        recomp::copy_from_console(text_before_.data(), rdram, text_state_start, text_state_size);
    }

    uint32_t put(uint32_t address, const char* text) {
        // The length includes the terminating zero, so a shorter text ends correctly over a longer
        // one.
        recomp::copy_to_console(rdram, address, text, static_cast<uint32_t>(std::strlen(text) + 1));
        return address;
    }
    // Camera mode 4 is the aiming one. Kind 3 then gives the scope and the other kinds tested give
    // the crosshair. The kind goes into the player's planted weapon record, even if a test later
    // clears the unit's pointer to it.
    void aim(uint32_t p, uint32_t weapon_kind) {
        store_u32(rdram, camera(p) + 0x64, 4);
        store_u32(rdram, weapon(p) + 0x38, weapon_kind);
    }

    // What `draw` writes from the text state as set up, at `at`.
    Commands written_by(const std::function<void()>& draw, uint32_t at = list) {
        // Both sides of a comparison start from the same text state and an empty list. The routine
        // moves the head word forward, and the commands from `at` up to the new head are the
        // result.
        recomp::copy_to_console(rdram, text_state_start, text_before_.data(), text_state_size);
        store_u32(rdram, head_word, at);
        draw();
        return test_support::commands_between(rdram, at, load_u32(rdram, head_word));
    }
    // The entries take no arguments; they work out the area from the player count, the split
    // direction and the screen size in memory.
    Commands entry(recomp_func_t* routine) {
        return written_by([&] {
            call(routine);
        });
    }
    // Negative values go through as 32-bit two's complement, so a d of -10 is passed as
    // 0xFFFFFFF6.
    Commands two_player(const Area& a) {
        return written_by([&] {
            call(func_80032398, {uint32_t(a.x), uint32_t(a.y), uint32_t(a.w), uint32_t(a.h), a.p, uint32_t(a.d)});
        });
    }
    // The same order of arguments as the two-player builder, with left as the seventh.
    Commands split(const Area& a) {
        return written_by([&] {
            call(func_80033A30,
                 {uint32_t(a.x), uint32_t(a.y), uint32_t(a.w), uint32_t(a.h), a.p, uint32_t(a.d), a.left});
        });
    }
    // What the expected sequence writes; the players' messages keep their first bytes.
    Commands expected(const std::function<void()>& draw) {
        // The first bytes are what an overlay clears to empty a message. They are kept and written
        // back, so drawing the reference leaves each message as it was for the next builder call.
        uint8_t first[4];
        for (uint32_t p = 0; p < 4; ++p) {
            first[p] = load_u8(rdram, message(p));
        }
        Commands c = written_by(draw, reference_list);
        for (uint32_t p = 0; p < 4; ++p) {
            store_u8(rdram, message(p), first[p]);
        }
        return c;
    }
    // Keeps the descriptions of printed text and drops the rest. rfind with position 0 matches
    // only at the start of a line.
    Lines printed(const Commands& commands) const {
        Lines lines;
        for (const std::string& line : text::describe(commands, fonts_at, sprites_at)) {
            if (line.rfind("font", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The expected sequence's pieces.
    void commands(const Commands& c) {
        // Appends ready-made commands at the head word, two words each, and moves the head past
        // them, so direct words and routine calls can be mixed in one list.
        uint32_t at = load_u32(rdram, head_word);
        for (const Command& command : c) {
            store_u32(rdram, at, command.w0);
            store_u32(rdram, at + 4, command.w1);
            at += 8;
        }
        store_u32(rdram, head_word, at);
    }
    // Only red is given; green and blue are 0 and alpha is 255. The health bars use red 0x7F.
    void flat(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t r) {
        call_with(func_8000315C, head_word, x, y, w, h, r, 0u, 0u, 255u);
    }
    // Writes the text drawing state to the list. It comes before each text block because the
    // commands in between, such as the icons, set other states.
    void text_state() {
        call(func_8005FAAC, {head_word});
    }
    void at(int32_t x, int32_t y) {
        call(func_8005E2CC, {uint32_t(x), uint32_t(y)});
    }
    void font_0() {
        call(func_8005E284, {0});
    }
    void white() {
        call(func_8005E348, {255, 255, 255, 255});
    }
    // Centres between two x values. Its callers set the row with at() first and pass 0 for x
    // there.
    void centred(uint32_t text, int32_t left, int32_t right) {
        call(func_8005EA70, {head_word, text, uint32_t(left), uint32_t(right)});
    }
    // The number is passed as one 64-bit argument, which Word64 marks for call_with.
    void large(int64_t value) {
        call_with(func_8005E628, head_word, Word64{static_cast<uint64_t>(value)});
    }
    // Goes first in every expected sequence. message_line and result set no colour of their own,
    // so they depend on the white chosen here.
    void start() {
        font_0();
        white();
    }
    // The row is the area's middle moved by d: 110 + 60 = 170 for the lower half of two.
    void message_line(const Area& a) {
        text_state();
        at(0, a.top() + a.h / 2);
        font_0();
        centred(message(a.p), a.x, a.x + a.w);
    }
    // Both lines share one text state and are 15 pixels apart. The second is on the row that
    // result also uses.
    void prompt(const Area& a) {
        text_state();
        at(0, a.top() + a.h / 2);
        font_0();
        white();
        centred(prompt_lines[0], a.x, a.x + a.w);
        at(0, a.top() + a.h / 2 + 15);
        centred(prompt_lines[1], a.x, a.x + a.w);
    }
    // The caller picks the winner's or the other line; the placing is the same for both.
    void result(const Area& a, uint32_t line) {
        text_state();
        at(0, a.top() + a.h / 2 + 15);
        font_0();
        centred(line, a.x, a.x + a.w);
    }
    // Half the 16 pixel size is taken off the area's centre, and d is left out: the lower half
    // gives (152, 172), not row 162.
    void centred_crosshair(const Area& a) {
        commands(crosshair(a.x + a.w / 2 - 8, a.y + a.h / 2 - 8));
    }
    // Two players: the bar at (x + 1.5 × 20, Y + 0.75 × 100), 1.5 × trunc(64 × ratio) long; the
    // bar frame at (x + 1.5 × 16, Y + 0.75 × 96); the weapon icon at (x + 1.5 × 180, Y + 0.75 ×
    // 88); the count at (x + 1.5 × 280, Y + 0.75 × 100).
    void two_player_bar(const Area& a, int32_t length = 96) {
        // The default 96 is a full bar, 1.5 × 64. Left edge and row do not depend on the length.
        flat(a.x + 30, a.top() + 75, length, 3, 0x7F);
    }
    // The frame has colour entry 0 for every player, unlike the weapon icon. Only the two-player
    // status has it.
    void bar_frame(const Area& a) {
        commands(icon(icon_image(5), colour_rgb(0), 8, a.x + 24, a.top() + 72));
    }
    // The number picks the image and the player picks the tint, so a test can change the weapon
    // without changing the colour.
    void two_player_icon(const Area& a, uint32_t number) {
        commands(icon(icon_image(weapon_icon_entry(number)), colour_rgb(a.p + 1), 32, a.x + 270, a.top() + 66));
    }
    // The default 30 is the 6 rounds loaded plus the 24 in reserve.
    void two_player_count(const Area& a, int64_t rounds = 30) {
        text_state();
        font_0();
        at(a.x + 420, a.top() + 75);
        large(rounds);
    }
    // The order matters, since whole lists are compared: bar, frame, icon, count.
    void two_player_status(const Area& a) {
        two_player_bar(a);
        bar_frame(a);
        two_player_icon(a, weapon_number(a.p));
        two_player_count(a);
    }
    // Three and four players: the bar at x + trunc(1.5 × 49) or trunc(1.5 × 201), Y + 0.75 × 80,
    // 2 × trunc(40 × ratio) long; the icon at x + 1.5 × 60 or 90, Y + 0.75 × 70; the count at
    // x + 1.5 × 130 or 150, Y + 0.75 × 85.
    void split_bar(const Area& a, int32_t length = 80) {
        // The fractions are dropped: 73.5 becomes 73 and 301.5 becomes 301. A full bar is 2 × 40 =
        // 80 long.
        flat(a.x + (a.left ? 73 : 301), a.top() + 60, length, 3, 0x7F);
    }
    void split_icon(const Area& a, uint32_t number) {
        // The row is 0.75 × 70 = 52.5, cut to 52.
        commands(icon(icon_image(weapon_icon_entry(number)), colour_rgb(a.p + 1), 32, a.x + (a.left ? 90 : 135),
                      a.top() + 52));
    }
    void split_count(const Area& a, int64_t rounds = 30) {
        text_state();
        font_0();
        // The row is 0.75 × 85 = 63.75, cut to 63.
        at(a.x + (a.left ? 195 : 225), a.top() + 63);
        large(rounds);
    }
    void split_status(const Area& a) {
        split_bar(a);
        split_icon(a, weapon_number(a.p));
        split_count(a);
    }
    // The scope as the tiled image routine draws it after the 2D and scope states.
    void scope(int32_t x, int32_t y, int32_t w, int32_t h, double n) {
        // The primitive colour is full white before the image is drawn. n is the layout's factor,
        // divided by the HUD scale on each axis: 2.0 gives steps of about 1.33 across and 2.67
        // down.
        commands(state_block + Commands{{0xE3001001, 0}, {0xE200001C, 0x00504240}, {0xFA000101, 0xFFFFFFFF}});
        call_with(func_80002D6C, head_word, scope_buffer, 0u, 320u, 240u, 32u, 32u, x, y, w, h, 0u, 0u,
                  static_cast<float>(n / 1.5), static_cast<float>(n / 0.75));
    }
    void scope_bars(int32_t y) {
        // Two black rectangles, each a quarter of the 320 pixel width and half the screen's
        // height, leaving x 80 to 239 open between them.
        call_with(func_8000315C, head_word, 0, y, 80, 120, 0u, 0u, 0u, 255u);
        call_with(func_8000315C, head_word, 240, y, 80, 120, 0u, 0u, 0u, 255u);
    }

    // Where the first printed run starts.
    struct Place {
        int x, y;
    };
    // A list without text records a failure and returns the place as it stands, because the fatal
    // assertions cannot be used in a function that returns a value.
    Place first_text_place(const Commands& written) const {
        Lines lines = printed(written);
        Place place{-1, -1};
        if (lines.empty() || std::sscanf(lines[0].c_str() + lines[0].find('('), "(%d,%d)", &place.x, &place.y) != 2) {
            ADD_FAILURE() << "nothing printed";
        }
        return place;
    }

    // Serves the scope file and keeps a record of reads, from which the tests see whether and
    // where the file was loaded.
    MemoryFileDevice device;
    std::vector<uint8_t> text_before_;
};

// The areas of the entry table (W = 320, H = 240).
constexpr Area top_half{0, 0, 320, 120, 0, 0};
// The lower half is shifted up by 10, so its message row is 170 rather than 180.
constexpr Area lower_half{0, 120, 320, 120, 1, -10};

// Runs each entry and then its builder with the area expected for that player count and split, and
// compares the two lists.
TEST_F(SplitOverlays, EachEntryGivesItsBuilderThePlayersArea) {
    struct Case {
        const char* name;
        recomp_func_t* routine;
        uint32_t players;
        uint8_t horizontal;
        bool two_player_builder;
        Area area;
    };
    // Areas are x, y, w, h, p, d, left. With three players the first has the whole top half and
    // the others the lower quarters; with four they go left to right, top to bottom. In these
    // views the top ones have d = 10 and those at x = 0 have left = 1.
    const Case cases[] = {
        {"two players, player 0", func_80034DA0, 2, 1, true, {0, 0, 320, 120, 0, 0}},
        {"two players side by side, player 0", func_80034DA0, 2, 0, true, {0, 0, 320, 120, 0, 0}},
        {"two players one above the other, player 1", func_80034DE4, 2, 1, true, {0, 120, 320, 120, 1, -10}},
        {"two players side by side, player 1", func_80034DE4, 2, 0, true, {160, 0, 320, 120, 1, 0}},
        {"three players, player 0", func_80034E7C, 3, 1, false, {0, 0, 320, 120, 0, 10, 1}},
        {"four players, player 0", func_80034E7C, 4, 1, false, {0, 0, 160, 120, 0, 10, 1}},
        {"three players, player 1", func_80034F18, 3, 1, false, {0, 120, 160, 120, 1, 0, 1}},
        {"four players, player 1", func_80034F18, 4, 1, false, {160, 0, 160, 120, 1, 10, 0}},
        {"three players, player 2", func_80034FCC, 3, 1, false, {160, 120, 160, 120, 2, 0, 0}},
        {"four players, player 2", func_80034FCC, 4, 1, false, {0, 120, 160, 120, 2, 0, 1}},
        {"four players, player 3", func_80035078, 4, 1, false, {160, 120, 160, 120, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, player_count, c.players);
        store_u8(rdram, split_horizontal, c.horizontal);
        aim(c.area.p, 5);  // the crosshair shows the area's own corner and size
        Commands written = entry(c.routine);
        // Two empty lists would compare equal, so an entry that draws nothing has to fail here.
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written, c.two_player_builder ? two_player(c.area) : split(c.area));
        // The crosshair centred in the area, the message on its middle row with d.
        EXPECT_TRUE(contains(written, crosshair(c.area.x + c.area.w / 2 - 8, c.area.y + c.area.h / 2 - 8)));
        // The text names the player, so an entry that passed the wrong player number would fail.
        std::string text = "P" + std::to_string(c.area.p) + " GO";
        EXPECT_TRUE(shows(printed(written), text));
    }
}

TEST_F(SplitOverlays, TheEntriesPlaceTheMessageInTheirAreas) {
    // Player 1's message one above the other: the lower half's middle row less 10; side by side:
    // the top half's middle row, centred 160 pixels further right (on x = W).
    store_u8(rdram, split_horizontal, 1);
    Place above = first_text_place(entry(func_80034DE4));
    store_u8(rdram, split_horizontal, 0);
    Place beside = first_text_place(entry(func_80034DE4));
    // The x of a centred text depends on its width, so the places can only be compared when both
    // players' texts are equal.
    put(message(0), "P1 GO");  // the same text for player 0
    Place top = first_text_place(entry(func_80034DA0));
    // The rows are 120 + 60 - 10 = 170 and 60.
    EXPECT_EQ(above.y - top.y, 120 - 10);
    EXPECT_EQ(above.x, top.x);
    EXPECT_EQ(beside.y, top.y);
    // The centres are 160 + 320 / 2 = 320 and 160.
    EXPECT_EQ(beside.x - top.x, 160);
}

// Switches on crosshair, message, prompt and result together, so the whole drawing order is
// compared in one list. Player 1 is the winner and gets the winner's line.
TEST_F(SplitOverlays, TheTwoPlayerOverlayDrawsTheCrosshairBeforeTheMessage) {
    aim(1, 5);
    store_u32(rdram, game_mode, 9);
    store_u8(rdram, controller_wait_flags + 1, 1);
    store_u8(rdram, match_winner, 1);
    const Area a = lower_half;
    Commands written = two_player(a);
    EXPECT_EQ(written, expected([&] {
                  start();
                  commands(state_block);
                  centred_crosshair(a);
                  message_line(a);
                  prompt(a);
                  result(a, winner_line);
                  two_player_status(a);
              }));
    Lines lines = printed(written);
    EXPECT_TRUE(shows(lines, "P1 GO") && shows(lines, "PRESS A") && shows(lines, "TO GO ON") && shows(lines, "WIN"));
    EXPECT_EQ(load_u8(rdram, message(1)), 'P') << "the two-player overlay keeps the message";
}

TEST_F(SplitOverlays, TheSplitOverlayDrawsMessagePromptAndResultBeforeTheCrosshair) {
    store_u32(rdram, player_count, 4);
    aim(2, 5);
    store_u32(rdram, game_mode, 9);
    store_u8(rdram, controller_wait_flags + 2, 1);
    store_u8(rdram, match_winner, 0);
    const Area a{0, 120, 160, 120, 2, 0, 1};
    // This has to be drawn before split(a) runs: the builder empties the message, and a reference
    // drawn afterwards would have no text in it.
    Commands with_message = expected([&] {
        start();
        commands(state_block);
        message_line(a);
        prompt(a);
        result(a, other_line);
        centred_crosshair(a);
        split_status(a);
    });
    Commands written = split(a);
    EXPECT_EQ(written, with_message);
    EXPECT_TRUE(shows(printed(written), "LOSE"));
    // Only the first byte is set to 0; the rest of the text stays in memory, as the next check
    // shows.
    EXPECT_EQ(load_u8(rdram, message(2)), 0u) << "a decided match empties the message";
    EXPECT_EQ(load_u8(rdram, message(2) + 1), '2');
    // The next frame shows the result only.
    Commands next = split(a);
    EXPECT_EQ(next, expected([&] {
                  start();
                  commands(state_block);
                  prompt(a);
                  result(a, other_line);
                  centred_crosshair(a);
                  split_status(a);
              }));
}

// Spells out both icon sequences as words and also checks the icon() helper against them, since
// the other tests rely on it.
TEST_F(SplitOverlays, TheIconSequenceIsWordExact) {
    // Player 0's bar frame (colour entry 0, icon entry 5, 8 rows) at (24, 72) and its weapon
    // icon (colour entry 1, weapon 5's entry, 32 rows) at (270, 66).
    const Commands state = state_block + Commands{{0xE3001001, 0}, {0xE200001C, 0x00504240}, {0xFC119623, 0xFF2FFFFF}};
    // The rectangle's corners are in quarter pixels: (24 + 38) × 4 = 0xF8 and (72 + 4) × 4 = 0x130
    // at the lower right, 24 × 4 = 0x60 and 72 × 4 = 0x120 at the upper left.
    const Commands frame = state + Commands{{0xFA000101, 0x102030FF},
                                            {0xFD700000, icons + 0x1000 + 0x40 * 5},
                                            {0xF5700000, 0x07000200},
                                            {0xE6000000, 0},
                                            {0xF3000000, 0x0707F200},  // lrs 127
                                            {0xE7000000, 0},
                                            {0xF5600800, 0x00000200},
                                            {0xF2000000, 0x000FC01C},
                                            {0xFA000101, 0x102030C4},
                                            {0xE4000000 | 0x0F8 << 12 | 0x130, 0x060 << 12 | 0x120},  // 38 × 4
                                            {0xE1000000, 0},
                                            {0xF1000000, 0x06AA06AA}};
    // Here the corners are (270 + 38) × 4 = 0x4D0, (66 + 19) × 4 = 0x154, 270 × 4 = 0x438 and 66 ×
    // 4 = 0x108. The tile's lower edge is 31 × 4 = 0x7C.
    const Commands weapon_5 = state + Commands{{0xFA000101, 0x112131FF},
                                               {0xFD700000, icons + 0x1000 + 0x40 * 0x45},
                                               {0xF5700000, 0x07000200},
                                               {0xE6000000, 0},
                                               {0xF3000000, 0x071FF200},  // lrs 511
                                               {0xE7000000, 0},
                                               {0xF5600800, 0x00000200},
                                               {0xF2000000, 0x000FC07C},
                                               {0xFA000101, 0x112131C4},
                                               {0xE4000000 | 0x4D0 << 12 | 0x154, 0x438 << 12 | 0x108},  // 38 × 19
                                               {0xE1000000, 0},
                                               {0xF1000000, 0x06AA06AA}};
    ASSERT_EQ(frame.size(), 24u);
    ASSERT_EQ(weapon_5.size(), 24u);
    Commands written = two_player(top_half);
    // Searching for the two joined together also shows that the weapon icon follows the frame
    // directly.
    EXPECT_TRUE(contains(written, frame + weapon_5));
    EXPECT_EQ(icon(icon_image(5), colour_rgb(0), 8, 24, 72), frame);
    EXPECT_EQ(icon(icon_image(weapon_icon_entry(5)), colour_rgb(1), 32, 270, 66), weapon_5);
}

TEST_F(SplitOverlays, TheHealthBarIsTheShareOfTheStartValue) {
    struct Case {
        int16_t hit_points, start;
        int32_t two_player_length, split_length;
    };
    // The share is cut to whole units before it is scaled, which matters for 33 of 100: scaling
    // first would give trunc(31.68) and trunc(26.4). A value above the start one does not give a
    // longer bar but a fixed share.
    const Case cases[] = {
        {50, 100, 48, 40},                       // trunc(trunc(0.5 × 64) × 1.5); trunc(trunc(0.5 × 40) × 2.0)
        {-5, 100, 0, 0},                         // below zero counts as zero: a rectangle of width 0
        {0, 100, 0, 0},     {100, 100, 96, 80},  // a ratio of exactly the limit is kept
        {101, 100, 48, 20},                      // above the limit: 0.5 (two players) or 0.25
        {33, 100, 31, 26},                       // trunc(0.33 × 64) = 21 → 31.5; trunc(0.33 × 40) = 13 → 26
    };
    const Area split_area{160, 0, 160, 120, 1, 10, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hit_points << " of " << c.start);
        // Both players get the values because top_half shows player 0 and split_area player 1.
        for (uint32_t p : {0u, 1u}) {
            // -5 is stored as 0xFFFB; it gives an empty bar only if the halfword is read as
            // signed.
            store_u16(rdram, unit(p) + 0x8A, static_cast<uint16_t>(c.hit_points));
            store_u16(rdram, control(p) + 0x6C, static_cast<uint16_t>(c.start));
        }
        EXPECT_EQ(two_player(top_half), expected([&] {
                      start();
                      commands(state_block);
                      message_line(top_half);
                      two_player_bar(top_half, c.two_player_length);
                      bar_frame(top_half);
                      two_player_icon(top_half, 5);
                      two_player_count(top_half);
                  }));
        EXPECT_EQ(split(split_area), expected([&] {
                      start();
                      commands(state_block);
                      message_line(split_area);
                      split_bar(split_area, c.split_length);
                      split_icon(split_area, 6);
                      split_count(split_area);
                  }));
    }
}

TEST_F(SplitOverlays, TheCountAddsTheReserveAndWeapons12And14AreSpecial) {
    // 6 loaded and 24 in reserve print 30, last digit first.
    Commands written = two_player(top_half);
    Lines lines = printed(written);
    ASSERT_GE(lines.size(), 3u);
    // The count is the last thing drawn, so its digits are the last two runs: '0' and then '3'.
    EXPECT_NE(lines[lines.size() - 2].find("'0'"), std::string::npos);
    EXPECT_NE(lines.back().find("'3'"), std::string::npos);

    const Area right{160, 0, 160, 120, 0, 10, 0};
    store_u32(rdram, player_count, 4);
    // Weapon 12 has an icon but no count. Weapon 14 has a count, and the two-player overlay prints
    // a label in place of its icon, while the split overlay draws the icon as usual.
    for (uint32_t number : {12u, 14u}) {
        store_u32(rdram, unit(0) + 0x4C, number);
        SCOPED_TRACE(number);
        bool counted = number != 12;
        EXPECT_EQ(two_player(top_half), expected([&] {
                      start();
                      commands(state_block);
                      message_line(top_half);
                      two_player_bar(top_half);
                      bar_frame(top_half);
                      if (number == 14) {
                          text_state();
                          // The row 67.5 is cut to 67.
                          at(300, 67);  // (1.5 × 200, 0.75 × 90)
                          call(func_8005E44C, {head_word, weapon_14_label});
                      } else {
                          two_player_icon(top_half, number);
                      }
                      if (counted) {
                          two_player_count(top_half, 6 + 3);
                      }
                  }));
        EXPECT_EQ(split(right), expected([&] {
                      start();
                      commands(state_block);
                      message_line(right);
                      split_bar(right);
                      split_icon(right, number);
                      if (counted) {
                          split_count(right, 6 + 3);
                      }
                  }));
    }
    // The loop ended with weapon 14, so player 0's label is still shown here.
    EXPECT_TRUE(shows(printed(two_player(top_half)), "LBL"));
}

TEST_F(SplitOverlays, TheMessageStaysThroughTheMicrosecondItEndsAndIsThenEmptied) {
    // 5000 seconds are 5,000,000,000 microseconds, more than 32 bits hold, so the high word of the
    // time is not 0.
    test_support::TestClock clock{std::chrono::seconds(5000)};
    call(func_800881F0);
    // Turns the clock's count into microseconds: 64 / 3000 of a microsecond a tick, which is
    // 46.875 ticks each, rounded down.
    uint64_t now = (recomp::result_u64(&ctx) << 6) / 3000;
    // One case takes 1 from the high word, which would wrap around if it were 0.
    ASSERT_GT(now >> 32, 0u);
    struct Case {
        const char* name;
        uint64_t end;
        bool kept;
    };
    // The last two cases have a low word that points the other way from the high word, so they
    // fail if the low words are compared on their own.
    const Case cases[] = {
        {"ends this microsecond", now, true},
        {"ended a microsecond ago", now - 1, false},
        {"ended with a larger low word", ((now >> 32) - 1) << 32 | 0xFFFFFFF0u, false},
        {"ends with a smaller low word", (now & 0xFFFFFFFF00000000u) + 0x100000000u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool two : {true, false}) {
            // Planted again for each run, since the run before may have emptied it.
            put(message(0), "P0 GO");
            store_u32(rdram, control(0) + 0x80, static_cast<uint32_t>(c.end >> 32));
            store_u32(rdram, control(0) + 0x84, static_cast<uint32_t>(c.end));
            Commands written = two ? two_player(top_half) : split({0, 0, 160, 120, 0, 10, 1});
            EXPECT_TRUE(shows(printed(written), "P0 GO")) << "shown in the frame in which it ends";
            // The message is drawn first and the end checked for the next frame, so an ended
            // message still appears once.
            EXPECT_EQ(load_u8(rdram, message(0)), c.kept ? 'P' : 0);
            EXPECT_EQ(load_u8(rdram, message(0) + 1), '0') << "only the first byte is cleared";
        }
    }
    // Once the clock's microsecond is one past it, the message that ended at `now` is emptied.
    put(message(0), "P0 GO");
    store_u32(rdram, control(0) + 0x80, static_cast<uint32_t>(now >> 32));
    store_u32(rdram, control(0) + 0x84, static_cast<uint32_t>(now));
    // Two microseconds are 93.75 ticks, and 93 whole ticks convert back to 1.98, so the rounded
    // time moves on by exactly 1.
    clock.advance(std::chrono::microseconds(2));
    call(func_800881F0);
    ASSERT_EQ((recomp::result_u64(&ctx) << 6) / 3000, now + 1);
    two_player(top_half);
    EXPECT_EQ(load_u8(rdram, message(0)), 0u);
}

TEST_F(SplitOverlays, TheResultGoesToTheWinnerAndTheOtherLineToTheRest) {
    struct Case {
        int8_t winner;
        const char* player_0_sees;  // nullptr: no result line
        const char* player_1_sees;
    };
    // Winner 3 is neither of the two players looked at, so both see the other line. -1 is stored
    // as 0xFF and gives no line at all.
    const Case cases[] = {{-1, nullptr, nullptr}, {0, "WIN", "LOSE"}, {1, "LOSE", "WIN"}, {3, "LOSE", "LOSE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.winner));
        store_u8(rdram, match_winner, static_cast<uint8_t>(c.winner));
        for (uint32_t p : {0u, 1u}) {
            const char* sees = p == 0 ? c.player_0_sees : c.player_1_sees;
            Lines two = printed(two_player(p == 0 ? top_half : lower_half));
            // The left quarters of a split screen, the upper one for player 0 and the lower one
            // for player 1.
            Lines several = printed(split({0, 120 * int32_t(p), 160, 120, p, 0, 1}));
            for (const Lines* lines : {&two, &several}) {
                EXPECT_EQ(shows(*lines, "WIN"), sees != nullptr && std::string(sees) == "WIN");
                EXPECT_EQ(shows(*lines, "LOSE"), sees != nullptr && std::string(sees) == "LOSE");
            }
            // The split overlay empties the message once there is a winner, so it is planted again
            // for the next case.
            put(message(p), ("P" + std::to_string(p) + " GO").c_str());
        }
    }
}

TEST_F(SplitOverlays, OnlyAPlayerStillWaitedForSeesThePromptAndOnlyInTheControllerPause) {
    struct Case {
        uint32_t mode;
        uint8_t flag;
        bool prompt;
    };
    // The prompt needs both mode 9 and the player's own flag; each of the other cases lacks one of
    // them.
    const Case cases[] = {{9, 1, true}, {9, 0, false}, {3, 1, false}, {8, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flag " << int(c.flag));
        store_u32(rdram, game_mode, c.mode);
        store_u8(rdram, controller_wait_flags + 1, c.flag);
        // An overlay that looked at player 0's flag, or at any flag set, would show the prompt in
        // the case with mode 9 and flag 0.
        store_u8(rdram, controller_wait_flags + 0, 1);  // another player is still waited for
        for (bool two : {true, false}) {
            Lines lines = printed(two ? two_player(lower_half) : split({160, 0, 160, 120, 1, 10, 0}));
            EXPECT_EQ(shows(lines, "PRESS A"), c.prompt);
            EXPECT_EQ(shows(lines, "TO GO ON"), c.prompt);
        }
    }
}

TEST_F(SplitOverlays, AimingDrawsTheScopeForKind3AndTheCrosshairForOtherKinds) {
    struct Case {
        uint32_t camera_mode, kind;
        bool scope, crosshair;
    };
    const Case cases[] = {
        {4, 3, true, false}, {4, 5, false, true}, {4, 21, false, true}, {3, 3, false, false}, {3, 5, false, false}};
    // The low bits 0x09F are the row width less one: 160 bytes hold a row of 320 texels of 4 bits.
    const Command scope_texels{0xFD68009F, scope_buffer};  // 160 bytes a row, loaded as 8-bit texels
    const Area right{160, 0, 160, 120, 1, 10, 0};
    store_u32(rdram, player_count, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera mode " << c.camera_mode << ", kind " << c.kind);
        // The two-player view shows player 0 and the split view player 1, so both need the same
        // camera mode and kind.
        for (uint32_t p : {0u, 1u}) {
            store_u32(rdram, camera(p) + 0x64, c.camera_mode);
            store_u32(rdram, weapon(p) + 0x38, c.kind);
        }
        Commands two = two_player(top_half);
        Commands several = split(right);
        for (const Commands* written : {&two, &several}) {
            EXPECT_EQ(std::find(written->begin(), written->end(), scope_texels) != written->end(), c.scope);
        }
        // The area's centre less 8: 160 - 8 = 152 here and 160 + 80 - 8 = 232 in the right
        // quarter, both on row 60 - 8 = 52.
        EXPECT_EQ(contains(two, crosshair(152, 52)), c.crosshair);
        EXPECT_EQ(contains(several, crosshair(232, 52)), c.crosshair);
    }
}

TEST_F(SplitOverlays, TheScopeIsReadOnceAndPlacedByTheLayout) {
    store_u8(rdram, scope_image_kind, 1);  // another overlay's image is in the buffer
    aim(1, 3);
    // Two players: at (1.5 × 40, y), 1.5 × 160 by 0.75 × 200, with the bars over the screen's
    // outer quarters from the area's top (not moved by d).
    EXPECT_EQ(two_player(lower_half), expected([&] {
                  start();
                  scope(60, 120, 240, 150, 2.0);
                  scope_bars(120);
                  commands(state_block);
                  message_line(lower_half);
                  two_player_status(lower_half);
              }));
    // One read, although the two-player overlay is only the first of four to draw the scope here:
    // the kind it sets to 2 stops the later ones from loading again.
    ASSERT_EQ(device.reads().size(), 1u);
    EXPECT_EQ(device.reads()[0].path, "scope2.img");
    EXPECT_EQ(device.reads()[0].destination, scope_buffer);
    EXPECT_EQ(load_u8(rdram, scope_image_kind), 2u);
    // The last of the file's 0x80 bytes, so the whole file has arrived.
    EXPECT_EQ(load_u8(rdram, scope_buffer + 0x7F), 0x5Au);

    // Three players' top view: the middle half of the screen with the bars; every other view at
    // its own corner, 1.5 × 120 by 0.75 × 100, without bars.
    store_u32(rdram, player_count, 3);
    aim(0, 3);
    const Area full{0, 0, 320, 120, 0, 10, 1};
    EXPECT_EQ(split(full), expected([&] {
                  start();
                  scope(80, 0, 160, 120, 1.0);
                  scope_bars(0);
                  commands(state_block);
                  message_line(full);
                  split_status(full);
              }));
    const Area corner{0, 120, 160, 120, 1, 0, 1};
    EXPECT_EQ(split(corner), expected([&] {
                  start();
                  // 1.5 × 120 = 180 wide and 0.75 × 100 = 75 high, with the layout's factor 4.0.
                  scope(0, 120, 180, 75, 4.0);
                  commands(state_block);
                  message_line(corner);
                  split_status(corner);
              }));
    // With four players the first one has an ordinary quarter, so its scope loses the bars and
    // takes the corner size.
    store_u32(rdram, player_count, 4);
    EXPECT_EQ(split({0, 0, 160, 120, 0, 10, 1}), expected([&] {
                  const Area quarter{0, 0, 160, 120, 0, 10, 1};
                  start();
                  scope(0, 0, 180, 75, 4.0);
                  commands(state_block);
                  message_line(quarter);
                  split_status(quarter);
              }));
    EXPECT_EQ(device.reads().size(), 1u) << "the buffer holds the scope: not read again";
}

TEST_F(SplitOverlays, AUnitWithoutAWeaponRecordGetsNoScopeCrosshairOrCount) {
    store_u8(rdram, scope_image_kind, 1);
    const Area split_area{160, 120, 160, 120, 1, 0, 0};
    for (uint32_t kind : {3u, 5u}) {
        SCOPED_TRACE(kind);
        aim(1, kind);
        // The pointer is cleared after aim(), which has set the camera to aiming. The missing
        // record is therefore all that holds back scope and crosshair.
        store_u32(rdram, unit(1) + 0x50, 0);
        EXPECT_EQ(two_player(lower_half), expected([&] {
                      start();
                      commands(state_block);
                      message_line(lower_half);
                      two_player_bar(lower_half);
                      bar_frame(lower_half);
                      // The icon stays because the weapon number is kept in the unit, not in the
                      // weapon record.
                      two_player_icon(lower_half, 6);
                  }));
        EXPECT_EQ(split(split_area), expected([&] {
                      start();
                      commands(state_block);
                      message_line(split_area);
                      split_bar(split_area);
                      split_icon(split_area, 6);
                  }));
    }
    // The scope is skipped before the file is touched: no read, and the kind keeps its value 1.
    EXPECT_TRUE(device.reads().empty());
    EXPECT_EQ(load_u8(rdram, scope_image_kind), 1u);
}

TEST_F(SplitOverlays, WithoutAScopeBufferTheKindStillChangesAndNoScopeStateOrBarsAreWritten) {
    store_u8(rdram, scope_image_kind, 1);
    // With address 0 for the buffer the scope, its state and its bars are all left out, but the
    // rest of the overlay is unchanged.
    store_u32(rdram, scope_image, 0);
    aim(0, 3);
    EXPECT_EQ(two_player(top_half), expected([&] {
                  start();
                  commands(state_block);
                  message_line(top_half);
                  two_player_status(top_half);
              }));
    EXPECT_TRUE(device.reads().empty()) << "nothing is read into buffer 0";
    EXPECT_EQ(load_u8(rdram, scope_image_kind), 2u);
    // Set back to 1 so that the check at the end shows the split overlay changing the kind itself.
    store_u8(rdram, scope_image_kind, 1);
    store_u32(rdram, player_count, 3);
    const Area full{0, 0, 320, 120, 0, 10, 1};
    EXPECT_EQ(split(full), expected([&] {
                  start();
                  commands(state_block);
                  message_line(full);
                  split_status(full);
              }));
    EXPECT_EQ(load_u8(rdram, scope_image_kind), 2u);
}

TEST_F(SplitOverlays, AnUnopenableScopeFileStillSetsTheKindAndDrawsTheBuffer) {
    // No file of this name was added to the device, so opening it fails.
    put(scope_file_name, "none.img");
    store_u8(rdram, scope_image_kind, 1);
    aim(0, 3);
    // The scope and its bars are drawn all the same, from whatever the buffer holds. As the kind
    // becomes 2, the next frame counts the buffer as loaded.
    EXPECT_EQ(two_player(top_half), expected([&] {
                  start();
                  scope(60, 0, 240, 150, 2.0);
                  scope_bars(0);
                  commands(state_block);
                  message_line(top_half);
                  two_player_status(top_half);
              }));
    EXPECT_EQ(load_u8(rdram, scope_image_kind), 2u);
    EXPECT_EQ(load_u8(rdram, scope_buffer), 0u) << "nothing was read";
}

}  // namespace

}  // namespace split_overlays_test
