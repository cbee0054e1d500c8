// The single view's HUD: each frame's whole display list is compared with the list that the
// expected sequence writes: the HUD's own commands as words, the rectangles and texts through
// direct calls of the built rectangle and text routines (from the same text state). Positions are
// worked out by hand from the layout constants below, the view's scale (1.5, 0.75) and margins
// (8, 12: three quarters of 12 is 9). The printed lines are read back where a text is chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "hud_commands.h"
#include "math_fixture.h"
#include "memory_file_device.h"
#include "recomp/arithmetic.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "support/test_clock.h"
#include "text_fixture.h"

namespace hud_builder_test {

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

// Holds the address where the next display list command goes. The drawing routines take the
// address of this word, so the test's own commands and theirs extend one list by moving it
// forward.
constexpr uint32_t head_word = 0x801013E8;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t first_view = 0x80101510;
constexpr uint32_t mission_outcome = 0x80141E44;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t screen_height = 0x8015FCCC;
constexpr uint32_t hud_scale_x = 0x80163DC4;
constexpr uint32_t hud_scale_y = 0x80163DC8;
constexpr uint32_t view_margin_x = 0x800A5DC0;
constexpr uint32_t view_margin_y = 0x800A5DC4;
constexpr uint32_t hud_icon_file = 0x80163DD0;
constexpr uint32_t scope_image = 0x80164174;
constexpr uint32_t scope_image_kind = 0x80164178;
constexpr uint32_t screen_format_setting = 0x800A729C;
constexpr uint32_t crosshair_image = 0x800A6118;
constexpr uint32_t hud_colour_table = 0x800A8368;
constexpr uint32_t weapon_icon_table = 0x800A5DD4;
// Indexed by mission outcome minus one: outcome 1 is the first line, 2 the second, 3 the third.
constexpr uint32_t outcome_lines[] = {0x800A58C0, 0x800A58D4, 0x800A58E4};
constexpr uint32_t scope_file_name = 0x80097F78;
constexpr uint32_t weapon_14_label = 0x80097F8C;
constexpr uint32_t debug_readout = 0x801599E4;
constexpr uint32_t readout_ratio = 0x8016714C;
constexpr uint32_t slot_records = 0x801671BC;  // 236 bytes per unit slot
constexpr uint32_t text_state_start = 0x8016A0C0;
constexpr uint32_t text_state_size = 0x40;

constexpr uint32_t fonts_at = 0x80220000;
constexpr uint32_t sprites_at = 0x80230000;
// The HUD under test writes at list and the expected sequence at reference_list, 64 KB apart, so
// both can be read back after either has run.
constexpr uint32_t list = 0x80400000;
constexpr uint32_t reference_list = 0x80410000;
constexpr uint32_t control = 0x80420000;
constexpr uint32_t unit = 0x80420200;
constexpr uint32_t camera = 0x80420400;
constexpr uint32_t weapon = 0x80420600;
constexpr uint32_t message = 0x80420800;
constexpr uint32_t view = 0x80420A00;
constexpr uint32_t icons = 0x80430000;
constexpr uint32_t scope_buffer = 0x80440000;
constexpr uint32_t crosshair_texels = 0x80450000;
constexpr uint32_t crosshair_palette = 0x80450400;

// The icon file's offset of icon entry e.
constexpr uint32_t icon_offset(uint32_t e) {
    // The offsets begin at 0x1000, past the table of 0x60 words at the start of the file. Entry
    // 17, for example, lies at 0x1000 + 0x440 = 0x1440.
    return 0x1000 + 0x40 * e;
}

// The layout constants: floats unless a double.
struct Constant {
    uint32_t address;
    double value;
    // Chooses an eight-byte store. A double's slot filled with a four-byte float would be read as
    // a different number.
    bool is_double = false;
};
// SetUp plants these in console memory. The positions in the expected sequences are worked out
// from the same numbers, so changing a value here means working out the coordinates that depend on
// it again.
const Constant layout[] = {
    {0x80097F98, 320},
    {0x80097F9C, 240},
    {0x80097FA0, 2},
    {0x80097FA4, 0.5},
    {0x80097FA8, 240},
    {0x80097FAC, 160},
    {0x80097FB0, 1.0, true},
    {0x80097FB8, 300},
    {0x80097FBC, 220},
    {0x80097FC0, 10},
    {0x80097FC4, 40},
    {0x80097FC8, 1536},
    {0x80097FCC, 4},
    {0x80097FD0, 20},
    {0x80097FD4, 200},
    {0x80097FD8, 40},
    {0x80097FDC, 768},
    {0x80097FE0, 1.0, true},
    {0x80097FE8, 0.5},
    {0x80097FEC, 30},
    {0x80097FF0, 100},
    {0x80097FF4, 220},
    {0x80097FF8, 4},
    {0x80097FFC, 60},
    {0x80098000, 64},
    {0x80098004, 8},
    {0x80098008, 250},
    {0x8009800C, 210},
    {0x80098010, 240},
    {0x80098014, 200},
    {0x80098018, 300},
    {0x8009801C, 230},
    {0x80098020, 160},
    {0x80098024, 16},
    {0x80098028, 65536.0 / 360.0, true},
    {0x80098030, 2147483648.0, true},
    {0x80098038, 20},
    {0x8009803C, 40},
    {0x80098040, 10},
    {0x80098044, 20},
    {0x80098048, 360.0 / 65536.0, true},
    {0x80098050, 30},
    {0x80098054, 40},
    {0x80098058, 50},
    {0x8009805C, 60},
    {0x80098060, 70},
    {0x80098064, 80},
    {0x80098068, 90},
};

// The step words of the crosshair (1536 texels per reference pixel) and of the icons (768).
constexpr uint32_t crosshair_steps = 0x04000800;
// Each half is the texel count divided by the view's scale: 768 / 1.5 = 512 = 0x200 across and 768
// / 0.75 = 1024 = 0x400 down. The crosshair's 1536 gives 0x400 and 0x800 in the same way.
constexpr uint32_t icon_steps = 0x02000400;

const Commands& state_block = hud_state_block;
const Commands icon_block = {{0xE3001001, 0}, {0xE200001C, 0x00504240}, {0xFC119623, 0xFF2FFFFF}};

// The three command words that differ between icons of different dimensions. They are packed like
// those of the crosshair size cases: the bar frame's load and size words equal those of the 64 × 8
// crosshair.
struct IconShape {
    uint32_t load, tile, size;
};
constexpr IconShape health_icon{0x0713F400, 0xF5600400, 0x0007C09C};
constexpr IconShape bar_frame{0x0707F200, 0xF5600800, 0x000FC01C};
constexpr IconShape weapon_icon{0x071FF200, 0xF5600800, 0x000FC07C};

// Builds the full command run for one icon. The state is repeated in front of each icon, because
// the HUD writes it again for every one. The rectangle is given by its left, top, right and bottom
// edges in screen pixels, with the margins already added.
Commands icon(uint32_t entry, const IconShape& shape, uint32_t colour, uint32_t xl, uint32_t yl, uint32_t xh,
              uint32_t yh) {
    Commands c = state_block + icon_block;
    c = c + Commands{{0xFD700000, icons + icon_offset(entry)},
                     {0xF5700000, 0x07000200},
                     {0xE6000000, 0},
                     {0xF3000000, shape.load},
                     {0xE7000000, 0},
                     {shape.tile, 0x00000200},
                     {0xF2000000, shape.size},
                     {0xFA000101, colour},
                     texture_rectangle(xl, yl, xh, yh),
                     {0xE1000000, 0},
                     {0xF1000000, icon_steps}};
    return c;
}

// A 16 × 16 crosshair centred at (160 + 8, 120): 24 × 12 pixels at the view's scale.
Commands crosshair() {
    // Half of the 24 × 12 pixels is taken from the centre (168, 120), giving the corner (156,
    // 114); adding the full size gives (180, 126).
    return crosshair_commands(crosshair_texels, crosshair_palette, texture_rectangle(156, 114, 180, 126),
                              crosshair_steps);
}

// Colours of the HUD colour table: entry 0 tints the health icon and the bar frame, entry 3 (the
// unit's colour index) the weapon icon.
constexpr uint32_t entry_0_tint = 0x102030C4;
// The red, green and blue come from the table words that SetUp plants, and the low byte is C4
// where the table has FF. Entry 3 is the word at offset 12 of the table.
constexpr uint32_t entry_3_tint = 0x405060C4;

// Runs the HUD routine and an expected sequence over the same planted memory and returns both as
// command lists. SetUp describes an ordinary playing frame, and each test changes just the words
// its case is about before calling hud().
class HudBuilder : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        text::install_text(rdram, fonts_at, 2, sprites_at);
        device.install(rdram, &ctx);
        for (const Constant& c : layout) {
            // The flag decides how many bytes are written, so it must agree with the width at
            // which the routine reads that address.
            if (c.is_double) {
                store_f64(rdram, c.address, c.value);
            } else {
                store_f32(rdram, c.address, static_cast<float>(c.value));
            }
        }
        put(outcome_lines[0], "WON");
        put(outcome_lines[1], "LOST");
        put(outcome_lines[2], "FAILED");
        put(scope_file_name, "scope2.img");
        put(weapon_14_label, "LBL");
        // The scope file is 0x80 bytes of one value, so a later look at the buffer's last byte can
        // tell whether the whole file arrived.
        device.add_file("scope2.img", std::vector<uint8_t>(0x80, 0x5A));
        // The screen, the view's scale and margins.
        store_u32(rdram, screen_width, 320);
        store_u32(rdram, screen_height, 240);
        store_f32(rdram, hud_scale_x, 1.5f);
        store_f32(rdram, hud_scale_y, 0.75f);
        store_u32(rdram, view_margin_x, 8);
        store_u32(rdram, view_margin_y, 12);
        store_u32(rdram, player_count, 1);
        store_u32(rdram, game_mode, 0);
        store_u32(rdram, current_level, 3);
        // The icon file, the colours and the weapon icons; the crosshair; the scope buffer.
        store_u32(rdram, hud_icon_file, icons);
        // 0x60 entries reach past the weapon icons, which take entries 0x40 to 0x4F.
        for (uint32_t e = 0; e < 0x60; ++e) {
            store_u32(rdram, icons + 4 * e, icon_offset(e));
        }
        store_u32(rdram, hud_colour_table + 0, 0x102030FF);
        store_u32(rdram, hud_colour_table + 12, 0x405060FF);
        for (uint32_t n = 0; n < 16; ++n) {
            // Weapon n uses icon 0x40 + n, so weapon 5 is expected as entry 0x45 and weapon 12 as
            // 0x4C.
            store_u32(rdram, weapon_icon_table + 4 * n, 0x40 + n);
        }
        store_u32(rdram, crosshair_image + 0x0, crosshair_texels);
        store_u32(rdram, crosshair_image + 0x4, crosshair_palette);
        crosshair_size(16, 16);
        store_u32(rdram, scope_image, scope_buffer);
        // Kind 2 means that the buffer already holds the scope image, so aiming reads no file by
        // default. A test that wants the read stores 1 first.
        store_u8(rdram, scope_image_kind, 2);
        // The player: 60 of 100 hit points, weapon 5 with 6 rounds loaded and 24 in reserve, a
        // camera not aiming, a message that ends far in the future, no timer.
        store_u32(rdram, player_objects, control);
        store_u32(rdram, control + 0x18, unit);
        store_u32(rdram, control + 0x20, camera);
        store_u16(rdram, control + 0x6C, 100);
        // The reserve rounds are halfwords indexed by weapon number. Weapons 12 and 14 get
        // different amounts from weapon 5, so a count taken from the wrong entry would show.
        store_u16(rdram, control + 0x4C + 2 * 5, 24);
        store_u16(rdram, control + 0x4C + 2 * 12, 7);
        store_u16(rdram, control + 0x4C + 2 * 14, 3);
        store_u32(rdram, control + 0x78, message);
        // This is the high word of the 64-bit end time; the low word follows at 0x84.
        store_u32(rdram, control + 0x80, 0xFFFFFFFF);
        put(message, "GO NOW");
        store_u16(rdram, unit + 0x8A, 60);
        // The weapon number in the unit picks the icon, the reserve entry and the label. The kind
        // at 0x38 of the weapon record picks scope or crosshair. They are separate words, and
        // tests change one without the other.
        store_u32(rdram, unit + 0x4C, 5);
        store_u32(rdram, unit + 0x50, weapon);
        store_u32(rdram, unit + 0x78, 3);
        store_u32(rdram, weapon + 0x38, 5);
        store_u32(rdram, weapon + 0x3C, 6);
        store_u32(rdram, first_view, view);
        // Taken last, once the fonts are installed, so that every run can start from this copy.
        // Text drawn in one frame would otherwise carry its font, colour and position into the
        // next comparison.
        text_before_.resize(text_state_size);
        recomp::copy_from_console(text_before_.data(), rdram, text_state_start, text_state_size);
    }
    void TearDown() override {
        // The installed hooks outlive the test object, so an empty set is put back here; otherwise
        // the widescreen answer of one test would reach the tests after it.
        generated::install_frame_enhancement_hooks({});
        ConsoleTest::TearDown();
    }
    uint32_t put(uint32_t address, const char* text) {
        // The length includes the terminating zero, so a shorter text ends properly over a longer
        // one. An empty text changes just the first byte.
        recomp::copy_to_console(rdram, address, text, static_cast<uint32_t>(std::strlen(text) + 1));
        return address;
    }
    void crosshair_size(uint16_t w, uint16_t h) {
        store_u16(rdram, crosshair_image + 0x8, w);
        store_u16(rdram, crosshair_image + 0xA, h);
    }
    // Camera mode 4 is the aiming mode. Only the weapon record's kind changes, so the icon and the
    // round count stay those of weapon 5.
    void aim(uint32_t weapon_kind) {
        store_u32(rdram, camera + 0x64, 4);
        store_u32(rdram, weapon + 0x38, weapon_kind);
    }

    // One frame's HUD, from the text state as set up.
    Commands hud() {
        // Both hud() and expected() restore the text state and set the head word themselves. The
        // result therefore does not depend on which operand of EXPECT_EQ is evaluated first, an
        // order the language leaves open.
        recomp::copy_to_console(rdram, text_state_start, text_before_.data(), text_state_size);
        store_u32(rdram, head_word, list);
        call(func_8002FFC4);
        // The routine leaves the head word just past its last command, which marks the end of the
        // list to read.
        return test_support::commands_between(rdram, list, load_u32(rdram, head_word));
    }
    // The text lines: the text states and the printed runs.
    Lines printed(const Commands& commands) const {
        Lines lines;
        for (const std::string& line : text::describe(commands, fonts_at, sprites_at)) {
            // Keeps lines that begin with "font" and the exact line "text state". Rectangles and
            // other commands are dropped, so a test can compare the texts alone.
            if (line.rfind("font", 0) == 0 || line == "text state") {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // What `draw` writes, from the text state as set up; the message keeps its first byte.
    Commands expected(const std::function<void()>& draw) {
        // The message is console memory shared with the HUD run, so its first byte is put back
        // after drawing. Checks and frames that follow then see what hud() left there.
        uint8_t first = load_u8(rdram, message);
        recomp::copy_to_console(rdram, text_state_start, text_before_.data(), text_state_size);
        store_u32(rdram, head_word, reference_list);
        draw();
        store_u8(rdram, message, first);
        return test_support::commands_between(rdram, reference_list, load_u32(rdram, head_word));
    }
    // The expected sequence's pieces.
    void commands(const Commands& c) {
        // Appends raw commands of two words, eight bytes each, and stores the new head. The store
        // at the end is what lets a built routine called next continue behind them.
        uint32_t at = load_u32(rdram, head_word);
        for (const Command& command : c) {
            store_u32(rdram, at, command.w0);
            store_u32(rdram, at + 4, command.w1);
            at += 8;
        }
        store_u32(rdram, head_word, at);
    }
    void flat(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t r, uint32_t g, uint32_t b) {
        // Takes a corner and a size in pixels, unlike the texture rectangles, which take two
        // corners.
        call_with(func_8000315C, head_word, x, y, w, h, r, g, b, 255u);
    }
    void text_state() {
        call(func_8005FAAC, {head_word});
    }
    void at(uint32_t x, uint32_t y) {
        call(func_8005E2CC, {x, y});
    }
    void font_0() {
        call(func_8005E284, {0});
    }
    void centred(uint32_t text, uint32_t left, uint32_t right) {
        // The text is centred between the two bounds, so the x given to at() beforehand does not
        // decide where it appears. Bounds 8 and 328 put the middle at 168.
        call(func_8005EA70, {head_word, text, left, right});
    }
    void large(int64_t value) {
        // The value goes in as a 64-bit word with its sign extended, so a negative number such as
        // the -2 of the debug read-out keeps its value.
        call_with(func_8005E628, head_word, Word64{static_cast<uint64_t>(value)});
    }
    void start() {
        // The text set-up of a frame: font 0 and opaque white, which the printed lines show as
        // FFFFFFFF. It comes before the scope and the rest of the HUD, but after any mode screen.
        font_0();
        call(func_8005E348, {255, 255, 255, 255});
    }
    void message_line() {
        text_state();
        at(0, 9 + 120);
        font_0();
        centred(message, 8, 8 + 320);
    }
    void ammunition(int64_t rounds) {
        text_state();
        font_0();
        at(8 + 450, 9 + 172);  // (8 + 1.5 × 300, 9 + 0.75 × 230)
        // The number ends at the position set above. For 30 the position is x 458, the 0 is
        // printed at 450 and the 3 at 442, eight pixels to a digit.
        large(rounds);
    }
    // The health icon, the bar and its frame: 60 of 100 hit points are health level 3 (icon 17)
    // and a bar 1.5 × 60 pixels long.
    void health(uint32_t icon_entry = 17, uint32_t bar = 90) {
        // The corner is (8 + 1.5 × 20, 9 + 0.75 × 200) = (38, 159), and the size 1.5 × 20 by 0.75
        // × 40, or 30 × 30 pixels.
        commands(icon(icon_entry, health_icon, entry_0_tint, 38, 159, 68, 189));
        // Placed at (8 + 1.5 × 30, 9 + 0.75 × 220), with a height of 0.75 × 4 = 3. The bar
        // parameter is the width in screen pixels, already scaled.
        flat(8 + 45, 9 + 165, bar, 3, 127, 0, 0);
        // The frame follows the bar in the list, so it is drawn over it. It begins at 8 + 1.5 × 60
        // = 98 and measures 1.5 × 64 by 0.75 × 8 pixels.
        commands(icon(5, bar_frame, entry_0_tint, 98, 159, 194, 165));
    }
    void weapon_5_icon() {
        // The corner is (8 + 1.5 × 240, 9 + 0.75 × 200) = (368, 159), and the size 1.5 × 64 by
        // 0.75 × 20, or 96 × 15 pixels.
        commands(icon(0x45, weapon_icon, entry_3_tint, 368, 159, 464, 174));
    }
    // Everything after the scope: the 2D state, the message, the health, the weapon (5) and its
    // 30 rounds.
    void status(const std::function<void()>& after_message = [] {}) {
        commands(state_block);
        message_line();
        after_message();
        health();
        weapon_5_icon();
        // The count is the 6 rounds loaded plus the 24 in reserve.
        ammunition(30);
    }

    MemoryFileDevice device;
    std::vector<uint8_t> text_before_;
};

// Looks for the part as one unbroken run of commands in the same order; the same commands
// scattered through the list do not match.
bool contains(const Commands& list, const Commands& part) {
    return std::search(list.begin(), list.end(), part.begin(), part.end()) != list.end();
}
// The quotes around the text make it match a whole printed run: "9" is not found in a run that
// reads '19'.
bool shows(const Lines& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("'" + text + "'") != std::string::npos;
    });
}

TEST_F(HudBuilder, APlayingFrameDrawsTheMessageHealthWeaponAndRounds) {
    Commands written = hud();
    EXPECT_EQ(written, expected([&] {
                  start();
                  status();
              }));
    // The message centred on the screen's middle row; 6 loaded and 24 in reserve in the large
    // digits, last digit first, ending at the count's position.
    EXPECT_EQ(printed(written), (Lines{"text state", "font 0 FFFFFFFF (154,129) 'GO NOW'", "text state",
                                       "font 0 FFFFFFFF (450,181) '0'", "font 0 FFFFFFFF (442,181) '3'"}));
    // Without aiming the scope is not needed, so the kind stays as planted and the file device
    // sees no read.
    EXPECT_EQ(load_u8(rdram, scope_image_kind), 2u);
    EXPECT_TRUE(device.reads().empty());
}

// Modes 1, 4, 5, 6 and 8 give a black screen and nothing more from level 25 up. In the lower
// levels a fill mode is green when the outcome is 1, and the HUD follows in either case. Mode 1
// also prints the outcome line, except at level 0.
TEST_F(HudBuilder, ModeScreensFillTheScreenAndFromLevel25NothingElseIsDrawn) {
    struct Case {
        uint32_t mode;
        int32_t level;
        uint32_t outcome;
        enum {
            black,
            green_then_hud,
            hud_only
        } screen;
        // An empty string differs from nullptr: the text state and the position are still written,
        // but no text follows.
        const char* outcome_line;  // nullptr: none
    };
    const Case cases[] = {
        {1, 25, 1, Case::black, nullptr},
        {4, 25, 0, Case::black, nullptr},
        {5, 30, 0, Case::black, nullptr},
        {6, 99, 2, Case::black, nullptr},
        {8, 25, 0, Case::black, nullptr},
        {1, 3, 1, Case::green_then_hud, "WON"},
        {1, 24, 1, Case::green_then_hud, "WON"},
        {1, 0, 1, Case::green_then_hud, nullptr},
        {1, 3, 2, Case::hud_only, "LOST"},
        {1, 3, 3, Case::hud_only, "FAILED"},
        {1, 3, 4, Case::hud_only, ""},  // no string: the text state and position only
        {4, 3, 1, Case::green_then_hud, nullptr},
        {2, 30, 1, Case::hud_only, nullptr},  // not a fill mode: the level is not consulted
        {1, -1, 0, Case::hud_only, ""},       // levels compare signed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " level " << c.level << " outcome " << c.outcome);
        store_u32(rdram, game_mode, c.mode);
        // The cast keeps the bits, so level -1 is stored as 0xFFFFFFFF. An unsigned comparison
        // would put it above 25 and give the black screen.
        store_u32(rdram, current_level, static_cast<uint32_t>(c.level));
        store_u32(rdram, mission_outcome, c.outcome);
        Commands written = hud();
        EXPECT_EQ(written, expected([&] {
                      if (c.screen == Case::black) {
                          commands(state_block);
                          flat(0, 0, 320, 240, 0, 0, 0);
                          // The list ends right after the fill: not even the font and colour are
                          // set.
                          return;
                      }
                      bool fill_mode = c.mode != 2;
                      if (fill_mode) {
                          // A fill mode writes the state even when no rectangle follows, as with
                          // the outcomes LOST and FAILED. The HUD writes it again after the text
                          // set-up, so the block appears twice.
                          commands(state_block);
                      }
                      if (c.screen == Case::green_then_hud) {
                          flat(0, 0, 320, 240, 12, 61, 6);
                      }
                      start();
                      commands(state_block);
                      if (c.outcome_line != nullptr) {
                          text_state();
                          at(8 + 15, 9 + 30);  // (8 + 1.5 × 10, 9 + 0.75 × 40)
                          if (*c.outcome_line != '\0') {
                              // The outcome is centred over the full screen width, 0 to 320,
                              // without the margin that shifts the message to 8 to 328.
                              centred(outcome_lines[c.outcome - 1], 0, 320);
                          }
                      }
                      message_line();
                      health();
                      weapon_5_icon();
                      ammunition(30);
                  }));
        if (c.outcome_line != nullptr && *c.outcome_line != '\0') {
            // The comparison above passes a string address, so this reads the letters back and
            // shows that the address leads to the intended word.
            EXPECT_TRUE(shows(printed(written), c.outcome_line));
        }
    }
}

// Kinds 3 and 21 get the scope and the other kinds tried get the crosshair, in both cases only in
// camera mode 4. In camera mode 3 neither is drawn, whatever the kind.
TEST_F(HudBuilder, AimingDrawsTheScopeForScopedWeaponsAndTheCrosshairForOthers) {
    struct Case {
        uint32_t camera_mode;
        uint32_t weapon_kind;
        bool scope, crosshair;
    };
    const Case cases[] = {
        {4, 3, true, false}, {4, 21, true, false}, {4, 5, false, true},
        {4, 0, false, true}, {3, 3, false, false}, {3, 5, false, false},
    };
    const Command scope_texels{0xFD68009F, scope_buffer};  // 160 bytes a row, loaded as 8-bit texels
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera mode " << c.camera_mode << ", weapon kind " << c.weapon_kind);
        store_u32(rdram, camera + 0x64, c.camera_mode);
        store_u32(rdram, weapon + 0x38, c.weapon_kind);
        Commands written = hud();
        // The command holds the buffer's address, so another image's load cannot be mistaken for
        // the scope's.
        EXPECT_EQ(std::find(written.begin(), written.end(), scope_texels) != written.end(), c.scope);
        EXPECT_EQ(contains(written, crosshair()), c.crosshair);
    }
}

TEST_F(HudBuilder, TheCrosshairFollowsItsImagesSizeAndIsCentredWithoutTheTopMargin) {
    aim(5);
    EXPECT_EQ(hud(), expected([&] {
                  start();
                  commands(state_block);
                  message_line();
                  // The crosshair comes after the message, whereas the scope is drawn before the
                  // 2D state and the message.
                  commands(crosshair());
                  health();
                  weapon_5_icon();
                  ammunition(30);
              }));

    struct Case {
        uint16_t w, h;
        uint32_t load, render_tile, size;
    };
    // The load word holds the last 16-bit word's index and the dxt, four texels to a word. For 32
    // × 32 that is 1024 / 4 - 1 = 0xFF, and two 64-bit words a row give 0x800 / 2 = 0x400. The
    // size word holds four times the last column and row: 31 × 4 = 0x7C for both.
    const Case cases[] = {
        {16, 16, 0x0703F800, 0xF5400200, 0x0003C03C},
        {8, 8, 0x0700F800, 0xF5400200, 0x0001C01C},    // below 16 texels a row: dxt 0x800
        {12, 12, 0x07023800, 0xF5400200, 0x0002C02C},  // 144 texels: 36 words
        {32, 32, 0x070FF400, 0xF5400400, 0x0007C07C},
        {64, 8, 0x0707F200, 0xF5400800, 0x000FC01C},
        {128, 128, 0x077FF100, 0xF5401000, 0x001FC1FC},  // 4096 words: the last index stays 0x7FF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        crosshair_size(c.w, c.h);
        Commands written = hud();
        // Only the words that depend on the image's size are looked for; the run stops before the
        // rectangle, whose corners also change with the size.
        EXPECT_TRUE(contains(
            written, {{0xF3000000, c.load}, {0xE7000000, 0}, {c.render_tile, 0x00000200}, {0xF2000000, c.size}}));
    }
    // 32 × 8: (160 − 16 × 1.5 + 8, 120 − 4 × 0.75) to 48 × 6 pixels further.
    crosshair_size(32, 8);
    Commands written = hud();
    EXPECT_TRUE(contains(written, {texture_rectangle(144, 117, 192, 123), {0xE1000000, 0}}));
}

TEST_F(HudBuilder, TheScopeImageIsReadOnceAndDrawnCentredWithBarsOrStretched) {
    aim(3);
    // Any kind other than the scope's would have to be replaced before drawing; kind 1 makes the
    // first frame read the file, and the frames after it find kind 2.
    store_u8(rdram, scope_image_kind, 1);  // another overlay's image is in the buffer
    store_u8(rdram, screen_format_setting, 1);
    Commands scope_state = state_block + Commands{{0xE3001001, 0}, {0xE200001C, 0x00504240}, {0xFA000101, 0xFFFFFFFF}};
    auto scope_at = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h, float texels_x, float texels_y) {
        commands(scope_state);
        // The last two arguments are texels per pixel: 320 texels over 240 pixels is 2 / 1.5, and
        // 240 over 90 is 2 / 0.75.
        call_with(func_80002D6C, head_word, scope_buffer, 0u, 320u, 240u, 32u, 32u, x, y, w, h, 0u, 0u, texels_x,
                  texels_y);
    };
    // Centred: 320 × 1.5 ÷ 2 by 240 × 0.75 ÷ 2 at half the space left; bars 40 wide, 180 high at
    // y 30, at the screen's left and right.
    auto centred_scope = [&] {
        // The width is 320 × 1.5 / 2 = 240, leaving (320 - 240) / 2 = 40 on each side. The height
        // is 240 × 0.75 / 2 = 90, leaving 75 above and below.
        scope_at(40, 75, 240, 90, 2.0f / 1.5f, 2.0f / 0.75f);
        flat(0, 30, 40, 180, 0, 0, 0);
        flat(280, 30, 40, 180, 0, 0, 0);
    };
    // Stretched: at the margins, 300 × 1.5 by 220 × 0.75.
    auto stretched_scope = [&] {
        scope_at(8, 9, 450, 165, static_cast<float>(1.0 / 1.5), static_cast<float>(1.0 / 0.75));
    };
    EXPECT_EQ(hud(), expected([&] {
                  start();
                  centred_scope();
                  status();
              }));
    // An assertion that stops the test, because the next lines index the first read.
    ASSERT_EQ(device.reads().size(), 1u);
    EXPECT_EQ(device.reads()[0].path, "scope2.img");
    EXPECT_EQ(device.reads()[0].destination, scope_buffer);
    EXPECT_EQ(device.open_files(), 0u);
    EXPECT_EQ(load_u8(rdram, scope_image_kind), 2u);
    EXPECT_EQ(load_u8(rdram, scope_buffer + 0x7F), 0x5Au);

    struct Case {
        const char* name;
        int8_t setting;
        bool widescreen;
        uint32_t players;
        bool centred;
    };
    // The centred form needs a nonzero setting, no widescreen frame and a single player. Each of
    // the other rows breaks one of these conditions, except the negative setting, which still
    // counts as on.
    const Case cases[] = {
        {"the setting on", 1, false, 1, true},        {"the setting off", 0, false, 1, false},
        {"a negative setting", -1, false, 1, true},   {"the widescreen frame", 1, true, 1, false},
        {"more than one player", 1, false, 2, false},
    };
    // Static, so the lambda can read it without a capture and the loop can change the answer after
    // the hooks are installed.
    static bool widescreen = false;
    generated::FrameEnhancementHooks hooks;
    hooks.widescreen_applied = [] {
        return widescreen;
    };
    generated::install_frame_enhancement_hooks(hooks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u8(rdram, screen_format_setting, static_cast<uint8_t>(c.setting));
        widescreen = c.widescreen;
        store_u32(rdram, player_count, c.players);
        Commands written = hud();
        EXPECT_EQ(written, expected([&] {
                      start();
                      if (c.centred) {
                          centred_scope();
                      } else {
                          stretched_scope();
                      }
                      status();
                  }));
    }
    EXPECT_EQ(device.reads().size(), 1u) << "the buffer holds the scope: not read again";
}

// Buffer address 0 suppresses both the read and the drawing, and no crosshair takes the scope's
// place. The kind is still set to 2, as though the image had been loaded.
TEST_F(HudBuilder, WithoutAScopeBufferTheKindStillChangesAndOnlyTheOverlayIsSkipped) {
    aim(21);
    store_u8(rdram, scope_image_kind, 1);
    store_u32(rdram, scope_image, 0);
    EXPECT_EQ(hud(), expected([&] {
                  start();
                  status();
              }));
    EXPECT_TRUE(device.reads().empty()) << "nothing is read into buffer 0";
    EXPECT_EQ(load_u8(rdram, scope_image_kind), 2u);
}

TEST_F(HudBuilder, AUnitWithoutAWeaponRecordGetsNoScopeCrosshairOrCount) {
    // The icon comes from the weapon number in the unit, so it is still drawn; the kind and the
    // loaded rounds are in the record and drop out with it. The reserve of 24 is not shown alone
    // either.
    store_u32(rdram, unit + 0x50, 0);
    store_u8(rdram, scope_image_kind, 1);
    for (uint32_t kind : {3u, 5u}) {
        SCOPED_TRACE(kind);
        // This still writes the kind into the old record, but the unit no longer points there, so
        // neither kind may have an effect.
        aim(kind);
        EXPECT_EQ(hud(), expected([&] {
                      start();
                      commands(state_block);
                      message_line();
                      health();
                      weapon_5_icon();
                  }));
        EXPECT_TRUE(device.reads().empty());
    }
}

TEST_F(HudBuilder, TheMessageStaysThroughTheMicrosecondItEndsAndIsThenEmptied) {
    // Over 2^32 microseconds since start, so the times have both words.
    test_support::TestClock clock{std::chrono::seconds(5000)};
    call(func_800881F0);
    uint64_t count = recomp::result_u64(&ctx);
    // Turns the console's count into microseconds: a count of 46875 gives 46875 × 64 / 3000 =
    // 1000. The cases one microsecond apart need the clock to stand still from here through the
    // frames.
    uint64_t now = (count << 6) / 3000;
    ASSERT_GT(now >> 32, 0u);
    struct Case {
        const char* name;
        uint64_t end;
        bool kept;
    };
    // The last two rows need a comparison of the full 64 bits: in one the low word is larger
    // although the time is past, in the other it is smaller although the time is still to come.
    const Case cases[] = {
        {"ends this microsecond", now, true},
        {"ends in a microsecond", now + 1, true},
        {"ended a microsecond ago", now - 1, false},
        {"ended with a larger low word", ((now >> 32) - 1) << 32 | 0xFFFFFFF0u, false},
        {"ends with a smaller low word", (now & 0xFFFFFFFF00000000u) + 0x100000000u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case, because an expired one has cleared the first byte.
        put(message, "GO NOW");
        store_u32(rdram, control + 0x80, static_cast<uint32_t>(c.end >> 32));
        store_u32(rdram, control + 0x84, static_cast<uint32_t>(c.end));
        Commands written = hud();
        EXPECT_TRUE(shows(printed(written), "GO NOW")) << "shown in the frame in which it ends";
        EXPECT_EQ(load_u8(rdram, message), c.kept ? 'G' : 0);
        EXPECT_EQ(load_u8(rdram, message + 1), 'O') << "only the first byte is cleared";
    }
}

TEST_F(HudBuilder, NoMessageOrAnEmptyOnePrintsNothing) {
    // Unlike an outcome without a string, a missing message leaves out the text state and the
    // position too: the health icon follows the 2D state directly.
    const std::function<void()> no_message = [&] {
        start();
        commands(state_block);
        health();
        weapon_5_icon();
        ammunition(30);
    };
    store_u32(rdram, control + 0x78, 0);
    EXPECT_EQ(hud(), expected(no_message)) << "no buffer";
    store_u32(rdram, control + 0x78, message);
    put(message, "");
    EXPECT_EQ(hud(), expected(no_message)) << "an empty text";
}

TEST_F(HudBuilder, HealthSelectsTheIconAndTheBarsLength) {
    struct Case {
        int16_t hit_points, start;
        uint32_t icon_entry, bar;
    };
    // The level is trunc(hit points / (start + 1) × 4) + 1, added to icon 14. The extra one in the
    // divisor keeps full health at level 4: 100 / 101 × 4 = 3.96, so icon 18. For 150 of 100 it is
    // 5.94, so icon 20, while the bar uses the ratio 0.5 and is 1.5 × 50 = 75 long.
    const Case cases[] = {
        {0, 100, 14, 0},      // no hit points: icon 14, a bar of width 0
        {-5, 100, 14, 0},     // below zero counts as zero
        {60, 100, 17, 90},    // 60 ÷ 101 × 4 = 2.4: level 3; 1.5 × 60
        {100, 100, 18, 150},  // a ratio of exactly 1.0 is kept
        {1, 100, 15, 1},      // 1.5 × trunc(100 × 0.01)
        {150, 100, 20, 75},   // a ratio above 1.0 is drawn as 0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hit_points << " of " << c.start);
        // The cast stores -5 as the halfword 0xFFFB, which the HUD must read as signed to treat it
        // as zero.
        store_u16(rdram, unit + 0x8A, static_cast<uint16_t>(c.hit_points));
        store_u16(rdram, control + 0x6C, static_cast<uint16_t>(c.start));
        EXPECT_EQ(hud(), expected([&] {
                      start();
                      commands(state_block);
                      message_line();
                      health(c.icon_entry, c.bar);
                      weapon_5_icon();
                      ammunition(30);
                  }));
    }
}

TEST_F(HudBuilder, Weapon12ShowsNoCountAndWeapon14ItsLabelWithTheCount) {
    // Weapon 12 has 7 rounds in reserve and a record with 6 loaded, so a missing count is due to
    // the weapon number and not to empty ammunition.
    store_u32(rdram, unit + 0x4C, 12);
    EXPECT_EQ(hud(), expected([&] {
                  start();
                  commands(state_block);
                  message_line();
                  health();
                  commands(icon(0x40 + 12, weapon_icon, entry_3_tint, 368, 159, 464, 174));
              }));

    store_u32(rdram, unit + 0x4C, 14);
    Commands written = hud();
    EXPECT_EQ(written, expected([&] {
                  start();
                  commands(state_block);
                  message_line();
                  health();
                  text_state();
                  at(8 + 375, 9 + 157);  // (8 + 1.5 × 250, 9 + 0.75 × 210)
                  call(func_8005E44C, {head_word, weapon_14_label});
                  // Weapon 14 draws the label where others have an icon, and adds the 6 loaded
                  // rounds to its own reserve of 3.
                  ammunition(6 + 3);
              }));
    EXPECT_TRUE(shows(printed(written), "LBL"));
    EXPECT_TRUE(shows(printed(written), "9"));

    store_u32(rdram, unit + 0x50, 0);  // the label, without a count
    EXPECT_EQ(hud(), expected([&] {
                  start();
                  commands(state_block);
                  message_line();
                  health();
                  text_state();
                  at(8 + 375, 9 + 157);
                  call(func_8005E44C, {head_word, weapon_14_label});
              }));
}

TEST_F(HudBuilder, TheTimerShowsWholeSecondsWithoutTheMargins) {
    // The timer is in milliseconds and is cut, not rounded: 3725999 gives 3725. A value of 0, as
    // set up, shows no timer.
    store_u32(rdram, control + 0x48, 3725999);  // 3725 s: 1:02:05
    EXPECT_EQ(hud(), expected([&] {
                  start();
                  status();
                  text_state();
                  font_0();
                  at(240, 12);  // (1.5 × 160, 0.75 × 16)
                  call_with(func_8005E900, head_word, Word64{3725});
              }));
    // Read as signed this would be -1; unsigned it is 4294967295 / 1000 = 4294967 whole seconds.
    store_u32(rdram, control + 0x48, 0xFFFFFFFF);  // unsigned: 4294967 s
    Commands written = hud();
    EXPECT_TRUE(contains(written, expected([&] {
                             text_state();
                             font_0();
                             at(240, 12);
                             call_with(func_8005E900, head_word, Word64{4294967});
                         })));
}

// View modes 0 and 4 show the unit's position and heading, 5 and 7 the view's. Values are cut
// toward zero, so 1.9 prints as 1 and -2.5 as -2. The heading 0x4000 is 16384 × 360 / 65536 = 90
// degrees.
TEST_F(HudBuilder, TheDebugReadOutShowsTheViewOrTheUnitAndTheSlotRecord) {
    store_u32(rdram, debug_readout, 1);
    // The unit at (1.9, -2.5, 300.7) heading a quarter turn; the view at (10, 20, 30) heading
    // -pi/2 radians (three quarters of a turn through the unsigned conversion).
    store_f32(rdram, unit + 0x0C, 1.9f);
    store_f32(rdram, unit + 0x10, -2.5f);
    store_f32(rdram, unit + 0x14, 300.7f);
    store_u16(rdram, unit + 0x3C, 0x4000);
    // The unit's slot number picks the record: slot 2 starts 2 × 236 = 472 bytes into the table.
    store_u8(rdram, unit + 0x88, 2);
    store_f32(rdram, view + 0x00, 10.0f);
    store_f32(rdram, view + 0x04, 20.0f);
    store_f32(rdram, view + 0x08, 30.0f);
    store_f32(rdram, view + 0x10, -90.0f);
    store_f32(rdram, readout_ratio, 0.0f);
    for (uint32_t k = 0; k < 6; ++k) {
        // Six consecutive floats from 100.5 to 105.5, each with a fraction, so the rows 100 to 105
        // also show that the values are cut.
        store_f32(rdram, slot_records + 236 * 2 + 4 * k, 100.5f + k);
    }
    call_with(func_800420A8, -0.0f);
    // The second angle is taken from the built routine itself, then turned into degrees and cut
    // like the first, so the test does not rest on a hand-worked angle.
    uint32_t second_angle = recomp::result(&ctx);
    int64_t second_degrees = recomp::trunc_w_d(second_angle * (360.0 / 65536.0));

    struct Case {
        uint32_t view_mode;
        int64_t x, y, z, degrees;
    };
    const Case cases[] = {
        {0, 1, -2, 300, 90},
        {4, 1, -2, 300, 90},
        {5, 10, 20, 30, 270},  // -90 × 65536 ÷ 360 wraps to 0xC000
        {7, 10, 20, 30, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view_mode);
        store_u32(rdram, view + 0x64, c.view_mode);
        EXPECT_EQ(hud(), expected([&] {
                      start();
                      status();
                      // Rows at x 1.5 × 20, y 0.75 × 40 plus their offsets.
                      const std::pair<uint32_t, int64_t> rows[] = {
                          {0, c.x},  {10, c.y}, {20, c.z}, {30, c.degrees}, {40, second_degrees}, {40, 100}, {50, 101},
                          {60, 102}, {70, 103}, {80, 104}, {90, 105},
                      };
                      for (auto [offset, value] : rows) {
                          // The row offset is added after the scaling, so the second row is at y
                          // 40 and not at 37.5. The margins are not added, and the rows continue
                          // with the text state that the count left.
                          at(30, 30 + offset);
                          large(value);
                      }
                  }));
    }
}

}  // namespace

}  // namespace hud_builder_test
