// The 2D text printer: its state and initialisation, the glyph, digit, sprite and render-state
// commands word for word, and what the print routines print (through the text reader of
// text_fixture.h), with escapes, alignment, lines, numbers and clocks.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "formatter_data.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "heap_fixture.h"
#include "memory_file_device.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "text_fixture.h"

namespace text_printer_test {

namespace {

using namespace generated_test;
using test_support::Command;
using Commands = std::vector<Command>;
using Lines = std::vector<std::string>;
using recomp::load_f32;
using recomp::load_s32;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;

// Addresses inside the state block that starts at 0x8016A0C0. The glyph counter and the
// fixed-advance switch are neighbouring single bytes, so a word store to the counter would
// overwrite the switch as well.
constexpr uint32_t cursor_x = 0x8016A0C8;
constexpr uint32_t cursor_y = 0x8016A0CC;
constexpr uint32_t scale_x = 0x8016A0D0;
constexpr uint32_t scale_y = 0x8016A0D4;
constexpr uint32_t direction = 0x8016A0E8;
constexpr uint32_t colour = 0x8016A0EC;
constexpr uint32_t glyph_counter = 0x8016A0F0;
constexpr uint32_t fixed_advance_on = 0x8016A0F1;
constexpr uint32_t font_index = 0x8016A0C4;
constexpr uint32_t current_font = 0x8016A0D8;

// The regions lie 0x10000 bytes apart, so a font file larger than that would run into the sprites.
constexpr uint32_t fonts_at = 0x80200000;
constexpr uint32_t sprites_at = 0x80210000;
// Routines are given the address of this word, not the list itself. They write at the address it
// holds and move it on, so its value marks the end of what was written.
constexpr uint32_t pointer = 0x80220000;  // the display-list pointer word
constexpr uint32_t list = 0x80230000;
constexpr uint32_t texts = 0x80240000;

// Logs the button-prompt hooks' calls while installed.
struct PromptHookLog {
    // The hooks are lambdas without captures and find their log through the static pointer, so
    // only one log may exist at a time. A second would take over the pointer, and its destructor
    // would remove the hooks for both.
    PromptHookLog() {
        active = this;
        generated::install_button_prompt_hooks({
            .on_textures_loaded =
                [](uint8_t*, recomp_context* ctx) {
                    active->lines.push_back("loaded a0=" + std::to_string(static_cast<uint32_t>(ctx->r4)));
                },
            .apply =
                [](uint8_t*) {
                    active->lines.push_back("apply");
                },
            .fix_sprite =
                [](uint8_t* rdram, recomp_context* ctx) {
                    // The hook runs while the sprite routine's frame is open and reads the
                    // outgoing arguments there. Argument n, counted from zero, lies at sp + 4 * n,
                    // so 0x10 is the texture width, 0x14 its height, and 0x38 and 0x3C the two
                    // steps.
                    uint32_t sp = static_cast<uint32_t>(ctx->r29);
                    active->lines.push_back("fix id " + std::to_string(ctx->r24) + " width " +
                                            std::to_string(load_u32(rdram, sp + 0x10)));
                    if (active->enlarge) {
                        store_u32(rdram, sp + 0x10, 32);
                        store_u32(rdram, sp + 0x14, 32);
                        // The bits of the float 3.5555556, which is 32 / 9: the step that fits 32
                        // texels into a rectangle 9 pixels wide.
                        store_u32(rdram, sp + 0x38, 0x40638E39);
                        store_u32(rdram, sp + 0x3C, 0x40638E39);
                    }
                },
        });
    }
    ~PromptHookLog() {
        // The hooks go before the pointer is cleared, so none can run with a null log.
        generated::install_button_prompt_hooks({});
        active = nullptr;
    }
    Lines lines;
    bool enlarge = false;
    static inline PromptHookLog* active = nullptr;
};

class TextPrinter : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});  // the formatted print reaches its output routine by address
        plant_formatter_data(rdram);
        // Three fonts make 0 to 2 the valid indices, which the font selection test relies on.
        text::install_text(rdram, fonts_at, 3, sprites_at);
        store_u32(rdram, pointer, list);
    }

    // Reads from the fixed start of the list up to the current pointer, so it returns everything
    // since the last restart_list, not just the latest call.
    Commands written() const {
        return test_support::commands_between(rdram, list, load_u32(rdram, pointer));
    }
    Lines printed() const {
        return text::describe(written(), fonts_at, sprites_at);
    }
    // Copies the terminating zero too. A second text placed at the default address replaces the
    // first.
    uint32_t place(const std::string& text, uint32_t at = texts) {
        recomp::copy_to_console(rdram, at, text.c_str(), static_cast<uint32_t>(text.size() + 1));
        return at;
    }
    void at(int32_t x, int32_t y) {
        call(func_8005E2CC, {static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
    }
    void restart_list() {
        store_u32(rdram, pointer, list);
    }
    int32_t x() const {
        return load_s32(rdram, cursor_x);
    }
    // A font record holds 128 glyph numbers from 0x18, then four-byte glyph entries from 0x98 that
    // begin with s, t and width. This indexes the entries by the code itself, so it reaches the
    // right glyph only where the font's number for a code equals the code. The cast keeps codes
    // above 127 from becoming negative offsets.
    void set_glyph(uint32_t font, char code, uint8_t s, uint8_t t, uint8_t width) {
        uint32_t glyph = text::font_record(fonts_at, font) + 0x98 + 4 * static_cast<uint8_t>(code);
        store_u8(rdram, glyph, s);
        store_u8(rdram, glyph + 1, t);
        store_u8(rdram, glyph + 2, width);
    }
    void set_scale(float x_scale, float y_scale) {
        call_with(func_8005E2E0, x_scale, y_scale);
    }

    // Built with the fixture, so the hooks are in place before SetUp runs, and each test starts
    // with an empty log and enlarging off.
    PromptHookLog hooks;
};

// --- state -------------------------------------------------------------------------------------

TEST_F(TextPrinter, SettersChangeTheirFieldsAndAFontBeyondTheFileSelectsFontZero) {
    call(func_8005E348, {0x112, 0x34, 0x56, 0x78});
    EXPECT_EQ(load_u32(rdram, colour), 0x12345678u);  // red first, the low bytes
    at(-5, 7);
    EXPECT_EQ(x(), -5);
    EXPECT_EQ(load_s32(rdram, cursor_y), 7);
    set_scale(1.5f, 0.5f);
    EXPECT_EQ(load_f32(rdram, scale_x), 1.5f);
    EXPECT_EQ(load_f32(rdram, scale_y), 0.5f);

    struct Case {
        uint32_t requested, selected;
    };
    // With three fonts, 2 is the last valid index and 3 the first beyond the file. 0xFFFFFFFF
    // would pass an upper limit compared as signed, so its result of 0 shows that such a value is
    // refused too.
    for (Case c : {Case{2, 2}, Case{1, 1}, Case{3, 0}, Case{0xFFFFFFFF, 0}}) {
        call(func_8005E284, {c.requested});
        EXPECT_EQ(load_u32(rdram, font_index), c.selected) << c.requested;
        EXPECT_EQ(load_u32(rdram, current_font), text::font_record(fonts_at, c.selected)) << c.requested;
    }
}

// The reference size is 320 by 240, so 640 gives 2.0 and -240 gives -1.0.
TEST_F(TextPrinter, TheScreenScaleIsTheScreenSizeOverTheReferenceSize) {
    store_u32(rdram, 0x8015FBF8, 640);
    store_u32(rdram, 0x8015FCCC, 0xFFFFFF10);  // read as signed: -240
    call(func_8005E2F4);
    EXPECT_EQ(load_f32(rdram, scale_x), 2.0f);
    EXPECT_EQ(load_f32(rdram, scale_y), -1.0f);
}

// Starts without installed fonts: the routine under test has to find the file names, load the
// files into a real heap and set the state itself.
class TextInitialisation : public heap_testing::HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        // The heap has to exist before anything is loaded, and a failure here ends the set-up at
        // once.
        ASSERT_EQ(create(0x80000), 1u);
        device.install(rdram, &ctx);
        text::plant_text_data(rdram);
        recomp::copy_to_console(rdram, 0x80290000, "fonts/menu.fnt", 15);
        recomp::copy_to_console(rdram, 0x80290040, "fonts/play.fnt", 15);
        // One name pointer for each set, four bytes apart. The two files differ in their number of
        // fonts, 3 and 1, so the font count alone tells which set was loaded.
        store_u32(rdram, 0x800AF8D0, 0x80290040);  // set 0
        store_u32(rdram, 0x800AF8D4, 0x80290000);  // set 1
        recomp::copy_to_console(rdram, 0x8009A360, "gamebuttons.ari", 16);
        device.add_file("fonts/menu.fnt", text::font_file(3));
        device.add_file("fonts/play.fnt", text::font_file(1));
        // The sprite file is stored packed, unlike the fonts, while the test compares memory with
        // the unpacked bytes.
        device.add_file("gamebuttons.ari", packed_game_file(text::sprite_file()));
    }
    MemoryFileDevice device;
};

TEST_F(TextInitialisation, LoadsTheSetsFontFileAndTheSpritesResetsTheStateThenCallsTheHook) {
    PromptHookLog hooks;
    // Every field set here differs from its initial value, so the checks below fail if the routine
    // leaves one alone.
    store_u32(rdram, cursor_x, 99);
    store_u32(rdram, direction, static_cast<uint32_t>(-1));
    store_u32(rdram, colour, 0);
    store_u8(rdram, fixed_advance_on, 1);
    store_u32(rdram, font_index, 2);
    call(func_8005E140, {0x101});  // the set is a byte: 1

    uint32_t fonts = load_u32(rdram, 0x8016A0E0);
    ASSERT_NE(fonts, 0u);
    std::vector<uint8_t> expected_fonts = text::font_file(3);
    EXPECT_EQ(snapshot(fonts, static_cast<uint32_t>(expected_fonts.size())), expected_fonts);
    EXPECT_EQ(fonts % 64, 0u);
    EXPECT_EQ(load_u32(rdram, 0x8016A0DC), fonts);
    EXPECT_EQ(load_u32(rdram, 0x8016A0C0), 3u);
    EXPECT_EQ(load_u32(rdram, current_font), fonts + text::font_record_offset);
    uint32_t sprites = load_u32(rdram, 0x8016A0E4);
    std::vector<uint8_t> expected_sprites = text::sprite_file();
    EXPECT_EQ(snapshot(sprites, static_cast<uint32_t>(expected_sprites.size())), expected_sprites);
    EXPECT_EQ(device.open_files(), 0u);

    EXPECT_EQ(load_u32(rdram, cursor_x), 0u);
    EXPECT_EQ(load_u32(rdram, cursor_y), 0u);
    EXPECT_EQ(load_u32(rdram, font_index), 0u);
    EXPECT_EQ(load_s32(rdram, direction), 1);
    EXPECT_EQ(load_u32(rdram, colour), 0xFFFFFFFFu);
    EXPECT_EQ(load_u8(rdram, fixed_advance_on), 0u);
    EXPECT_EQ(load_u32(rdram, 0x8016A0F4), 8u);
    EXPECT_EQ(load_f32(rdram, scale_x), 1.0f);
    EXPECT_EQ(load_f32(rdram, scale_y), 1.0f);
    // The hook comes last; a0 is whatever the loading left (the game does not set it).
    ASSERT_EQ(hooks.lines.size(), 1u);
    // Compares only the start of the line, since the number after it is not fixed.
    EXPECT_EQ(hooks.lines[0].rfind("loaded", 0), 0u);

    call(func_8005E140, {0});
    EXPECT_EQ(load_u32(rdram, 0x8016A0C0), 1u);  // the other set's file
}

// --- commands ----------------------------------------------------------------------------------

TEST_F(TextPrinter, TheRenderStateIsElevenCommands) {
    call(func_8005FAAC, {pointer});
    EXPECT_EQ(written(), text::render_state);
}

TEST_F(TextPrinter, AGlyphIsElevenCommandsWordForWordAndMovesTheCursorByItsScaledWidth) {
    call(func_8005E348, {0x11, 0x22, 0x33, 0x44});
    set_glyph(0, 'A', 24, 40, 5);  // s 24, t 40, width 5; height 9 in font 0
    at(10, 20);
    call(func_8005EF28, {pointer, 'A'});
    uint32_t font = text::font_record(fonts_at, 0);
    // Texture corners and rectangle corners are in quarter units. The rectangle runs from (10, 20)
    // to (15, 29), hence 40 and 80 in its second word and 60 and 116 in its first. Texture starts
    // are multiplied by 32, and a step of 1024 is one texel per pixel.
    Commands expected = {
        {0xFA000000, 0x11223344},
        {0xFD680000 | (text::font_texture_width - 1), font + text::font_texture_offset},
        {0xF5680200, 0x07080200},  // (5 + 8) × 64 without its low nine bits: line 1
        {0xE6000000, 0},
        {0xF4000000 | 24 << 14 | 40 << 2, 0x07000000 | 29 << 14 | 49 * 4},
        {0xE7000000, 0},
        {0xF5680200, 0x00080200},
        {0xF2000000 | 24 << 14 | 40 << 2, 29 << 14 | 49 * 4},
        {0xE403C074, 0x00028050},
        {0xE1000000, (24 * 32) << 16 | 40 * 32},
        {0xF1000000, 1024 << 16 | 1024},
    };
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(x(), 15);
}

// The field is (width + 8) * 64 with the low nine bits cleared. Width 7 gives 960, cut to 0x200,
// while width 8 gives exactly 0x400. Width 255 gives 0x41C0, cut to 0x4000.
TEST_F(TextPrinter, TheTileLineFieldCountsWholeWordsOfTheGlyphWidthPlusEight) {
    struct Case {
        uint8_t width;
        uint32_t line;
    };
    for (Case c : {Case{7, 0x200}, Case{8, 0x400}, Case{0, 0x200}, Case{255, 0x4000}}) {
        restart_list();
        set_glyph(0, 'B', 0, 0, c.width);
        call(func_8005EF28, {pointer, 'B'});
        Commands commands = written();
        ASSERT_EQ(commands.size(), 11u);
        // The line size appears in two commands of the group, and both have to agree.
        EXPECT_EQ(commands[2].w0, 0xF5680000 | c.line) << int{c.width};
        EXPECT_EQ(commands[6].w0, 0xF5680000 | c.line) << int{c.width};
    }
}

TEST_F(TextPrinter, TheRectangleAndItsStepsFollowTheScaleAndTheCartridgesFactors) {
    set_scale(2.0f, 0.5f);
    // Factors of their own for the glyph row, to show which row of constants is read.
    recomp::store_f64(rdram, 0x8009A448, 4.0);
    recomp::store_f64(rdram, 0x8009A458, 2.0);
    store_f32(rdram, 0x8009A468, 512.0f);
    store_f32(rdram, 0x8009A470, 256.0f);
    set_glyph(0, 'C', 10, 20, 6);
    at(3, 4);
    call(func_8005EF28, {pointer, 'C'});
    Commands commands = written();
    ASSERT_EQ(commands.size(), 11u);
    // W = 12, H = (int)(9 × 0.5) = 4.
    EXPECT_EQ(commands[8], (Command{0xE4000000 | 60 << 12 | 32, 12 << 12 | 16}));
    // S starts at 10 * 4 and T at 20 * 2, so both are 40. The steps divide by the scale: 512 / 2 =
    // 256 for S and 256 / 0.5 = 512 for T.
    EXPECT_EQ(commands[9], (Command{0xE1000000, 40 << 16 | 40}));
    EXPECT_EQ(commands[10], (Command{0xF1000000, 256 << 16 | 512}));
    EXPECT_EQ(x(), 15);
}

// S is 20 * 1.0, at or above the planted limit of 16, so 16 is taken off and bit 31 is set on the
// remaining 4. T keeps its own factor of 32 and its own limit, and comes out as a plain 96.
TEST_F(TextPrinter, ValuesFromTheUnsignedLimitUpAreReducedAndGetBitThirtyOne) {
    recomp::store_f64(rdram, 0x8009A448, 1.0);
    recomp::store_f64(rdram, 0x8009A450, 16.0);  // the S limit
    set_glyph(0, 'D', 20, 3, 5);
    call(func_8005EF28, {pointer, 'D'});
    Commands commands = written();
    ASSERT_EQ(commands.size(), 11u);
    EXPECT_EQ(commands[9].w1, (0x80000000u | 4) << 16 | 3 * 32);  // only the low half survives the shift
}

TEST_F(TextPrinter, EqualsIsTheMinusGlyphTwiceTwoPixelsApartAndAdvancesOnce) {
    set_glyph(0, '-', 8, 30, 6);
    // The '=' entry gets a position and width unlike those of '-', so any use of it would show in
    // the coordinates or in the advance.
    set_glyph(0, '=', 0, 0, 2);
    recomp::store_f64(rdram, 0x8009A478, 64.0);  // the second rectangle's S factor
    at(10, 20);
    call(func_8005EF28, {pointer, '='});
    Commands commands = written();
    ASSERT_EQ(commands.size(), 14u);
    EXPECT_EQ(commands[4].w0, 0xF4000000u | 8 << 14 | 30 << 2);
    EXPECT_EQ(commands[8], (Command{0xE4000000 | 64 << 12 | 116, 40 << 12 | 80}));
    // Only the rows differ from the first rectangle: 88 - 80 = 8 quarter pixels, which is 2 pixels
    // lower.
    EXPECT_EQ(commands[11], (Command{0xE4000000 | 64 << 12 | 124, 40 << 12 | 88}));
    EXPECT_EQ(commands[12], (Command{0xE1000000, (8 * 64) << 16 | 30 * 32}));
    EXPECT_EQ(commands[13], (Command{0xF1000000, 1024 << 16 | 1024}));
    // 10 + 6: the width of '-' is added once, although two rectangles were drawn.
    EXPECT_EQ(x(), 16);
}

// The space is 3 wide here. At scale 1.5 that is 4.5, truncated toward zero, so it moves 4 to the
// right or 4 to the left. A glyph number of 255 marks a code without a glyph, which moves nothing.
TEST_F(TextPrinter, ASpaceAndACodeWithoutGlyphWriteNothingButAreCounted) {
    struct Case {
        uint8_t code;
        float scale;
        int32_t direction;
        int32_t moved;
    };
    const Case cases[] = {
        {' ', 1.0f, 1, 3}, {' ', 1.5f, 1, 4}, {' ', 1.5f, -1, -4}, {127, 1.0f, 1, 0}, {0xC8, 1.0f, 1, 0},
    };
    for (const Case& c : cases) {
        for (recomp_func_t* drawer : {func_8005EF28, func_8005F5C0}) {
            restart_list();
            // Starting from the largest byte value, a single count brings the counter to 0, so the
            // check proves both that the code was counted and that the counter is one byte.
            store_u8(rdram, glyph_counter, 255);
            store_u32(rdram, direction, static_cast<uint32_t>(c.direction));
            set_scale(c.scale, 1.0f);
            at(100, 0);
            // Code 0xC8 reads past the 128 glyph numbers into the glyph entries: 255 there.
            store_u8(rdram, text::font_record(fonts_at, 0) + 0x18 + 0xC8, 255);
            call(drawer, {pointer, c.code});
            EXPECT_EQ(written(), Commands{}) << int{c.code};
            EXPECT_EQ(x(), 100 + c.moved) << int{c.code} << " at " << c.scale;
            EXPECT_EQ(load_u8(rdram, glyph_counter), 0u);  // wrapped
        }
    }
}

// With a fixed advance the step is 8 * 1.5 = 12, otherwise the glyph width of 5 times the scale.
// Leftwards, 100 - 12 = 88 is both where the digit is drawn and where the cursor ends. Rightwards
// the digit stays at 100 and only the cursor moves.
TEST_F(TextPrinter, TheDigitDrawerMovesBeforeDrawingRightToLeftAndAfterLeftToRight) {
    struct Case {
        int32_t direction;
        bool fixed;
        float scale;
        int32_t drawn_at;
        int32_t after;
    };
    const Case cases[] = {
        {-1, true, 1.5f, 88, 88},   // −8 × 1.5 before, whatever the width
        {-1, false, 1.0f, 95, 95},  // the glyph's own width 5
        {1, true, 1.5f, 100, 112}, {1, false, 2.0f, 100, 110}, {0, true, 1.0f, 100, 100},  // no direction: no movement
    };
    recomp::store_f64(rdram, 0x8009A4A8, 8.0);  // the digit row's S factor
    for (const Case& c : cases) {
        restart_list();
        store_u32(rdram, direction, static_cast<uint32_t>(c.direction));
        store_u8(rdram, fixed_advance_on, c.fixed ? 1 : 0);
        set_scale(c.scale, 1.0f);
        at(100, 0);
        call(func_8005F5C0, {pointer, '7'});
        Commands commands = written();
        ASSERT_EQ(commands.size(), 11u);
        EXPECT_EQ(commands[8].w1 >> 12, static_cast<uint32_t>(c.drawn_at) * 4) << c.direction << c.fixed;
        // '7' is code 55, column 7 of its row in the font, so s is 56 and the start is 56 * 8.
        EXPECT_EQ(commands[9].w1 >> 16, 8u * 7 * 8) << "the digit row's factors";
        EXPECT_EQ(x(), c.after) << c.direction << c.fixed;
    }
    // No '=' substitution: '=' is its own glyph.
    restart_list();
    // The last case left the direction at 0. The length of 11 tells this drawer from the other,
    // which writes 14 commands for '='.
    store_u32(rdram, direction, 1);
    call(func_8005F5C0, {pointer, '='});
    EXPECT_EQ(written().size(), 11u);
}

TEST_F(TextPrinter, ASpriteIsSeventeenCommandsThenItsNineByNineRectangle) {
    // Each sprite image begins with its palette. The texels follow 512 bytes later, which is why
    // the reference call below passes palette + 512.
    uint32_t palette = sprites_at + text::sprite_header_size + text::sprite_image_size * 6;
    call(func_8005DED0, {pointer, 0x106, 40, 50});  // the id is the low byte
    Commands commands = written();
    // Has to hold before the list is split, because an iterator past the end would be undefined
    // behaviour.
    ASSERT_GE(commands.size(), 17u);
    Commands state(commands.begin(), commands.begin() + 17);
    Commands expected_state = {
        {0xE7000000, 0},          {0xE3000A01, 0},          {0xFCFFFFFF, 0xFFFCF279}, {0xE200001C, 0x0F0A4000},
        {0xE3000C00, 0},          {0xE3000F00, 0},          {0xE3001201, 0},          {0xE3001402, 0x00000C00},
        {0xE3001001, 0x00008000}, {0xE3001001, 0x00008000}, {0xE200001C, 0x00504240}, {0xFD100000, palette},
        {0xE8000000, 0},          {0xF5000100, 0x07000000}, {0xE6000000, 0},          {0xF0000000, 0x073FC000},
        {0xE7000000, 0},
    };
    EXPECT_EQ(state, expected_state);
    // The rest is the tiled image routine's rectangle with the game's arguments.
    uint32_t reference_pointer = 0x80250000, reference_list = 0x80260000;
    store_u32(rdram, reference_pointer, reference_list);
    float step = load_f32(rdram, 0x8009A35C);
    // Runs the tiled image routine on a second list with the arguments the sprite should pass: a 9
    // by 9 texture in tiles of 32, drawn at (40, 50) with the step from the cartridge data. The
    // two lists must match word for word.
    call_with(func_80002920, reference_pointer, palette + 512, 2u, 1u, 9u, 9u, 32u, 32u, 40u, 50u, 9u, 9u, 0u, 0u, step,
              step);
    Commands rectangle(commands.begin() + 17, commands.end());
    EXPECT_EQ(rectangle, test_support::commands_between(rdram, reference_list, load_u32(rdram, reference_pointer)));
    EXPECT_FALSE(rectangle.empty());
    EXPECT_EQ(hooks.lines, Lines{"fix id 6 width 9"});
    EXPECT_EQ(static_cast<uint32_t>(ctx.r29), stack_top);  // the frame is closed

    // Id 0 writes nothing and does not reach the hook.
    restart_list();
    hooks.lines.clear();
    // The low byte of 0x100 is 0, so this is id 0 although the argument is not zero.
    call(func_8005DED0, {pointer, 0x100, 40, 50});
    EXPECT_EQ(written(), Commands{});
    EXPECT_EQ(hooks.lines, Lines{});
}

TEST_F(TextPrinter, TheSpriteHookCanEnlargeTheTextureTheRectangleIsDrawnFrom) {
    hooks.enlarge = true;
    call(func_8005DED0, {pointer, 3, 40, 50});
    EXPECT_EQ(printed(), Lines{"sprite 3 (40,50) 32x32"});
    Commands commands = written();
    // 32 / 9 * 1024 is 3640.9, truncated to 3640 in both halves.
    EXPECT_EQ(commands.back().w1, 3640u << 16 | 3640);  // 3.5555556 texels per pixel
}

// --- printing ----------------------------------------------------------------------------------

TEST_F(TextPrinter, PrintingHandlesCaretEscapesSpritesAndColours) {
    struct Case {
        const char* text;
        Lines printed;
        int32_t end_x;
    };
    const Case cases[] = {
        {"AB", {"font 0 FFFFFFFF (10,20) 'AB'"}, 20},
        {"A^^B", {"font 0 FFFFFFFF (10,20) 'A^B'"}, 25},
        {"AB^", {"font 0 FFFFFFFF (10,20) 'AB'"}, 20},  // a lone '^' at the end ends the text
        {"^5A", {"sprite 6 (10,20)", "text state", "font 0 FFFFFFFF (19,20) 'A'"}, 24},
        {"^0^9", {"sprite 1 (10,20)", "text state", "sprite 10 (19,20)", "text state"}, 28},
        {"^RA^GB^BC^TD^WE",
         {"font 0 FF0000FF (10,20) 'A'", "font 0 00FF00FF (15,20) 'B'", "font 0 7F7FFFFF (20,20) 'C'",
          "font 0 FFE682FF (25,20) 'D'", "font 0 FFFFFFFF (30,20) 'E'"},
         35},
        {"A^xB^(C", {"font 0 FFFFFFFF (10,20) 'ABC'"}, 25},  // unknown escapes do nothing
        {"A B", {"font 0 FFFFFFFF (10,20) 'A B'"}, 23},
    };
    for (const Case& c : cases) {
        restart_list();
        // A colour escape outlasts the print call, so each case begins by setting white again.
        call(func_8005E348, {255, 255, 255, 255});
        at(10, 20);
        hooks.lines.clear();
        call(func_8005E44C, {pointer, place(c.text)});
        EXPECT_EQ(printed(), c.printed) << c.text;
        EXPECT_EQ(x(), c.end_x) << c.text;
    }
}

TEST_F(TextPrinter, EveryEscapeBringsThePromptsUpToDateFirstEvenAnUnknownOne) {
    call(func_8005E44C, {pointer, place("^x^5^R")});
    EXPECT_EQ(hooks.lines, (Lines{"apply", "apply", "fix id 6 width 9", "apply"}));
    hooks.lines.clear();
    // Calls the escape handler directly with one code. ':' follows '9' in the character set, so it
    // tests the upper end of the digit range.
    call(func_8005E36C, {pointer, 0x13A});  // a byte: ':' is no escape
    EXPECT_EQ(hooks.lines, Lines{"apply"});
}

TEST_F(TextPrinter, CentredTextIsPlacedByItsMeasuredWidthEvenWhenWiderThanTheArea) {
    struct Case {
        const char* text;
        int32_t left, right;
        int32_t start;
    };
    const Case cases[] = {
        {"ABCD", 0, 320, 150},      // 20 wide
        {"ABCD", 100, 110, 95},     // -10 / 2 = -5: starts left of the area
        {"ABCDEFG", 100, 110, 88},  // -25 / 2 truncates toward zero: -12
        {"A B", 0, 100, 43},        // 5 + 3 + 5
        {"^1A", 0, 100, 43},        // a sprite escape '1'..'8' measures 9
        {"^0A^9", 0, 100, 47},      // '0' and '9' measure nothing
        {"^^1A", 0, 100, 43},       // after "^^" the next byte is another code
        {"A^", 0, 100, 47},         // measure and print stop at the lone '^'
    };
    // The start is left + (right - left - width) / 2. For "^^1A" the measure counts 9 for the '1'
    // and 5 for the 'A', 14 in all, and 86 / 2 = 43, although three glyphs of 5 are printed.
    for (const Case& c : cases) {
        restart_list();
        // An x far from every expected start shows that the routine replaces it, while the row of
        // 20 is kept.
        at(999, 20);
        call(func_8005EA70, {pointer, place(c.text), static_cast<uint32_t>(c.left), static_cast<uint32_t>(c.right)});
        Lines lines = printed();
        ASSERT_FALSE(lines.empty()) << c.text;
        std::string expected_position = "(" + std::to_string(c.start) + ",20)";
        EXPECT_NE(lines[0].find(expected_position), std::string::npos) << c.text << ": " << lines[0];
    }
}

TEST_F(TextPrinter, TheCentredMeasureStopsAtTheZeroAfterAFinalCaret) {
    // Bytes after the terminator must not count: "AB^" then zero then "WXYZ".
    recomp::copy_to_console(rdram, texts, "AB^\0WXYZ", 9);
    call(func_8005EA70, {pointer, texts, 0, 100});
    EXPECT_EQ(printed(), Lines{"font 0 FFFFFFFF (45,0) 'AB'"});  // (100 - 10) / 2
}

// The text is measured first and begins at 200 - 23 = 177. '^1' is no escape in this routine: both
// characters are glyphs 5 wide.
TEST_F(TextPrinter, RightAlignedTextEndsAtTheEdgeAndPrintsCaretsAsGlyphs) {
    call(func_8005EE2C, {pointer, place("A^1 B"), 200, 30});
    // 5 + 5 + 5 + 3 + 5 = 23
    EXPECT_EQ(printed(), Lines{"font 0 FFFFFFFF (177,30) 'A^1 B'"});
    EXPECT_EQ(x(), 200);
}

TEST_F(TextPrinter, LinePrintsStopAtTheNewlineOrAtTheGlyphCap) {
    struct Case {
        const char* text;
        uint32_t cap;
        uint8_t counter;
        uint32_t result;
        const char* printed;
    };
    const Case cases[] = {
        {"ABC\nD", 0, 0, 4, "ABC"},  {"\nABC", 0, 0, 1, ""},
        {"ABCDEF\n", 5, 3, 2, "AB"},  // the counter reaches the cap after two glyphs
        {"ABC\n", 5, 5, 0, ""},       // already at the cap: nothing
        {"A B\n", 0, 250, 4, "A B"},  // no cap: the counter wraps
    };
    for (const Case& c : cases) {
        restart_list();
        at(10, 0);
        store_u8(rdram, glyph_counter, c.counter);
        // The result is the number of bytes taken, including the newline, so a caller can add it
        // to the text address to go on. Stopped by the cap, "ABCDEF" returns 2, the two glyphs
        // printed.
        EXPECT_EQ(call(func_8005E4D8, {pointer, place(c.text), c.cap}), c.result) << c.text;
        Lines expected;
        if (*c.printed) {
            expected.push_back(std::string("font 0 FFFFFFFF (10,0) '") + c.printed + "'");
        }
        EXPECT_EQ(printed(), expected) << c.text;
    }
}

TEST_F(TextPrinter, ACentredLineIsCentredByTheBytesBeforeTheNewline) {
    // Only "AB C" is measured, 5 + 5 + 3 + 5 = 18. The result of 5 includes the newline, and the
    // longer text after it has no effect on the position.
    EXPECT_EQ(call(func_8005EB90, {pointer, place("AB C\nDEFGHIJ"), 0, 100}), 5u);
    EXPECT_EQ(printed(), Lines{"font 0 FFFFFFFF (41,0) 'AB C'"});  // (100 - 18) / 2
}

// The last digit is drawn at the cursor itself and each further one 5 pixels to the left, so -42
// puts '2' at 100 and '4' at 95, and leaves the cursor at 90. The third value does not fit in 32
// bits.
TEST_F(TextPrinter, NumbersArePrintedLeftwardsFromTheCursorWithoutSign) {
    struct Case {
        int64_t value;
        Lines printed;
        int32_t end_x;
    };
    const Case cases[] = {
        {0, {"font 0 FFFFFFFF (100,0) '0'"}, 95},
        {-42, {"font 0 FFFFFFFF (100,0) '2'", "font 0 FFFFFFFF (95,0) '4'"}, 90},
        {1234567890123, {}, 100 - 13 * 5},
    };
    for (const Case& c : cases) {
        restart_list();
        at(100, 0);
        call_with(func_8005E574, pointer, recomp::Word64{static_cast<uint64_t>(c.value)});
        // An empty list in a case means that only the amount is checked: 13 digits of 11 commands
        // each.
        if (!c.printed.empty()) {
            EXPECT_EQ(printed(), c.printed) << c.value;
        } else {
            EXPECT_EQ(written().size(), 13u * 11) << c.value;
        }
        EXPECT_EQ(x(), c.end_x) << c.value;
        // Printing leftwards changes the direction, which has to be back at left to right for
        // whatever is printed next.
        EXPECT_EQ(load_s32(rdram, direction), 1);
    }
}

// Unlike the plain number print, this one moves before it draws: at scale 1.5 the steps are 8 *
// 1.5 = 12, so the digits 5, 0 and 3 land at 88, 76 and 64, and the cursor stays at 64.
TEST_F(TextPrinter, DigitNumbersTakeTheFixedAdvanceEachAndSwitchItOffAgain) {
    set_scale(1.5f, 1.0f);
    at(100, 0);
    call_with(func_8005E628, pointer, recomp::Word64{static_cast<uint64_t>(-305)});
    Commands commands = written();
    ASSERT_EQ(commands.size(), 33u);
    // Each digit 12 pixels left of the one before, the first left of the start.
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(commands[11 * n + 8].w1 >> 12, (100 - 12 * (n + 1)) * 4u) << n;
    }
    Lines digits = printed();
    ASSERT_EQ(digits.size(), 3u);
    EXPECT_NE(digits[0].find("'5'"), std::string::npos);
    EXPECT_NE(digits[2].find("'3'"), std::string::npos);
    EXPECT_EQ(x(), 64);
    EXPECT_EQ(load_u8(rdram, fixed_advance_on), 0u);
    EXPECT_EQ(load_s32(rdram, direction), 1);
}

TEST_F(TextPrinter, TheClockUsesTheMinutesFormatBelowAnHourAndEndsAtTheCursor) {
    struct Case {
        uint64_t seconds;
        const char* text;
    };
    // 3599 and 3600 lie on either side of the change of format. 90061 is 25 * 3600 + 61, which
    // shows that hours run on past 24.
    const Case cases[] = {{5, "0:05"}, {3599, "59:59"}, {3600, "1:00:00"}, {90061, "25:01:01"}};
    for (const Case& c : cases) {
        restart_list();
        // Switched on beforehand, because the clock uses the setting it finds and leaves it alone,
        // unlike the digit print, which ends with it off.
        store_u8(rdram, fixed_advance_on, 1);
        at(200, 0);
        call_with(func_8005E900, pointer, recomp::Word64{c.seconds});
        std::string text = c.text;
        Lines lines = printed();
        // Printed last character first, each one fixed advance (8) left of the one before.
        ASSERT_EQ(lines.size(), text.size()) << c.text;
        for (std::size_t n = 0; n < text.size(); ++n) {
            // Line n holds the character n places from the end. For "0:05" the first line is '5'
            // at 192 and the last is '0' at 168, the colon taking a full step as well.
            std::size_t from_end = text.size() - 1 - n;
            std::string expected =
                "font 0 FFFFFFFF (" + std::to_string(200 - 8 * (n + 1)) + ",0) '" + text[from_end] + "'";
            EXPECT_EQ(lines[n], expected) << c.text;
        }
        EXPECT_EQ(x(), 200 - 8 * static_cast<int32_t>(text.size()));
        EXPECT_EQ(load_s32(rdram, direction), 1);
        EXPECT_EQ(load_u8(rdram, fixed_advance_on), 1u);  // left as it was
    }
}

}  // namespace

}  // namespace text_printer_test
