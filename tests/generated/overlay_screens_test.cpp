// The game-mode 8 overlay screens: each one's display list is compared with the list that the
// expected sequence of 2D routine calls writes (dimming rectangle, overlay image, text state,
// then the lines from the game's texts, values and layout), and the printed lines are read back
// to show which texts were chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "formatter_data.h"
#include "game_runtime.h"
#include "recomp/arithmetic.h"
#include "text_fixture.h"

namespace overlay_screens_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

// SetUp plants every text, layout value, scale factor, player value and level record that the
// tests count on, then saves the text state. A test draws each screen twice through written_by,
// once with the game's routine and once with the expected_ sequence, and both runs start from the
// same text state and write pointer, so the two command lists can be compared word for word. The
// layout table feeds both sides: it is stored in console memory and read by x_of and y_of. A
// second check, through printed and shows, works on the drawn characters alone and does not depend
// on the expected_ sequences.
constexpr uint32_t fonts_at = 0x80200000;
constexpr uint32_t sprites_at = 0x80210000;
// The drawing routines take the address of this word, not the pointer it holds, so written_by can
// rewind the list by storing an earlier pointer here.
constexpr uint32_t head_word = frame_globals::display_list_head;
constexpr uint32_t canary = 0x5AFE5AFE;

// The single-player overlay's data.
constexpr float sx = 1.5f, sy = 0.75f;
constexpr uint32_t level_selector = 0x80141E44;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t player_record = 0x80290000;
constexpr uint32_t level_records = 0x80291000;
constexpr uint32_t level_names = 0x80292000;
// One planted layout value and its address; x_of and y_of use the position in the table as their
// index, so reordering the entries changes what the expected calls draw.
struct Layout {
    uint32_t address;
    float value;
};
constexpr Layout layout[] = {{0x80097C28, 20},  {0x80097C2C, 10},  {0x80097C30, 200},  {0x80097C34, 30},
                             {0x80097C38, 190}, {0x80097C3C, 20},  {0x80097C40, 60},   {0x80097C44, 150},
                             {0x80097C48, 80},  {0x80097C4C, 200}, {0x80097C50, 1.25f}};
// Scales in single precision and cuts the fraction off: entry 5 gives x = 1.5 * 20 = 30, and entry
// 6 gives y = 0.75 * 60 = 45.
uint32_t scaled(float factor, float value) {
    return static_cast<uint32_t>(recomp::trunc_w_s(factor * value));
}
uint32_t x_of(uint32_t index) {
    return scaled(sx, layout[index].value);
}
uint32_t y_of(uint32_t index) {
    return scaled(sy, layout[index].value);
}
// 0.75 * 134 is 100.5, cut to 100. The other positions the expected calls use come out whole, so
// this row alone shows truncation instead of rounding up.
const uint32_t level_row = scaled(sy, 134.0f);

class OverlayScreens : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        install_function_map({});  // the formatted print reaches its output routine by address
        plant_formatter_data(rdram);
        text::install_text(rdram, fonts_at, 1, sprites_at);
        set_capacities(2000, 100);
        start_frame(0, 0);
        // A replacement text has to end before the next address: PLAYER with its terminator takes
        // seven of the eight bytes between 0x80097BCC and 0x80097BD4.
        const std::pair<uint32_t, const char*> texts[] = {
            {0x80097BA0, "LEVEL TITLE"}, {0x80097BB4, "PLAIN TITLE"}, {0x80097BCC, "PLAYER"}, {0x80097BD4, "TIME"},
            {0x80097BDC, "LEVEL"},       {0x80097BE4, "LAST"},        {0x80097BF0, "NEXT"},   {0x80097C14, "SHORT"},
            {0x80097C54, "SPLIT"},       {0x80097C68, "ROUND %d"},    {0x80097C78, "UPPER"},  {0x80097C84, "LOWER"},
            {0x80097C8C, "SECOND"},      {0x80097C98, "GAME %d"},     {0x80097CA4, "THIRD"},
        };
        for (auto [address, text] : texts) {
            put_text(rdram, address, text);
        }
        for (const Layout& l : layout) {
            store_f32(rdram, l.address, l.value);
        }
        store_f32(rdram, 0x800A5DC8, sx);
        store_f32(rdram, 0x800A5DCC, sy);
        store_u32(rdram, 0x801643D0, player_record);
        store_u8(rdram, player_record + 0x88, 7);
        store_u32(rdram, 0x801643EC, 3725);  // 1:02:05
        // A table of pointers leads to 16-byte records whose first word points to the name. Levels
        // 0 and 17 get names too, so a missing AREA0 or AREA17 on the screen comes from the range
        // test and not from missing data.
        for (uint32_t level = 0; level <= 17; ++level) {
            store_u32(rdram, 0x800A7E28 + 4 * level, level_records + 16 * level);
            store_u32(rdram, level_records + 16 * level, level_names + 32 * level);
            put_text(rdram, level_names + 32 * level, "AREA" + std::to_string(level));
        }
        // Both bytes hold 3, so ROUND 4 and GAME 3 differ only through the one that the first
        // split-screen overlay adds.
        store_u8(rdram, 0x80168F10, 3);
        store_u8(rdram, 0x801640A4, 3);
        // Saved last, after the text setup and the frame start, because written_by puts this state
        // back before each draw.
        state_before_.resize(text_state_size);
        recomp::copy_from_console(state_before_.data(), rdram, text_state_start, text_state_size);
    }

    // Runs `draw` from the current write pointer with the text state as set up; the commands.
    Commands written_by(const std::function<void()>& draw) {
        // A draw leaves its font, colour, cursor and scale behind; without this copy the second
        // run of a pair would start from what the first one left.
        recomp::copy_to_console(rdram, text_state_start, state_before_.data(), text_state_size);
        uint32_t start = head();
        draw();
        Commands commands = written_since(start);
        // The next run writes over the same part of the list, so the commands have to be read out
        // before the pointer goes back.
        store_u32(rdram, head_word, start);
        return commands;
    }
    Lines printed(const Commands& commands) const {
        return text::describe(commands, fonts_at, sprites_at);
    }
    // Whether a printed run ends with `text` (a value or name printed so that it ends at the
    // cursor joins the label before it on its row).
    static bool shows(const Lines& lines, const std::string& text) {
        for (const std::string& line : lines) {
            // The closing quote ties the match to the end of the run: AREA1 is not found in a run
            // ending in AREA16. The start is left open, so a label may stand before the text.
            if (line.find(text + "'") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void at(uint32_t x, uint32_t y) {
        call(func_8005E2CC, {x, y});
    }
    void print(uint32_t text) {
        call(func_8005E44C, {head_word, text});
    }
    void opening() {
        call_with(func_8000315C, head_word, 0u, 0u, 320u, 240u, 0u, 0u, 0u, 0x80u);
        call(func_800461D4);
        call(func_8005FAAC, {head_word});
    }
    void white_font_0() {
        call(func_8005E284, {0});
        call(func_8005E348, {255, 255, 255, 255});
    }

    // The single-player overlay as the expected calls draw it.
    void expected_single(bool with_level, uint32_t level) {
        opening();
        call_with(func_8005E2E0, sx, sy);
        white_font_0();
        at(0, y_of(0));
        // The title depends on the selector alone; a level outside 1 to 16 still gets the level
        // title, but then the short last line.
        if (with_level) {
            call(func_8005EA70, {head_word, 0x80097BA0, x_of(1), x_of(2)});
        } else {
            call(func_8005EA70, {head_word, 0x80097BB4, x_of(3), x_of(4)});
        }
        at(x_of(5), y_of(6));
        print(0x80097BCC);
        at(x_of(7), y_of(6));
        call_with(func_8005E628, head_word, recomp::Word64{7});
        at(x_of(5), y_of(8));
        print(0x80097BD4);
        at(x_of(7), y_of(8));
        call_with(func_8005E900, head_word, recomp::Word64{3725});
        // For levels 1 to 16 the label and the name share row 100 and the closing text goes to row
        // 150, with level 16 getting its own text. Otherwise a single text takes row 100 and row
        // 150 stays empty.
        if (with_level && level >= 1 && level <= 16) {
            at(x_of(5), level_row);
            print(0x80097BDC);
            call(func_8005EE2C, {head_word, level_names + 32 * level, x_of(7), level_row});
            at(x_of(5), y_of(9));
            print(level == 16 ? 0x80097BE4 : 0x80097BF0);
        } else {
            at(x_of(5), level_row);
            print(0x80097C14);
        }
        call_with(func_8005E2E0, 1.25f, 1.25f);
        call(func_8005E284, {0});
    }

    // A split-screen overlay as the expected calls draw it, the formatted line built at `line`.
    void expected_split(uint32_t title, uint32_t format, uint32_t upper, uint32_t lower, uint32_t value) {
        // Scratch memory behind the level names, which end at 0x80292000 + 18 * 32 = 0x80292240.
        constexpr uint32_t line = 0x80293000;
        opening();
        // No scale is set here, unlike in expected_single, so the lines depend on the scale in the
        // saved text state.
        white_font_0();
        at(0, 79);
        call(func_8005EA70, {head_word, title, 71, 210});
        at(0, 94);
        call_with(func_800934C0, line, format, value);
        call(func_8005EA70, {head_word, line, 71, 210});
        at(81, 119);
        print(upper);
        at(81, 134);
        print(lower);
        call(func_8005E284, {0});
    }

    static constexpr uint32_t text_state_start = 0x8016A0C0;
    static constexpr uint32_t text_state_size = 0x40;
    std::vector<uint8_t> state_before_;
};

TEST_F(OverlayScreens, TheSinglePlayerOverlayChoosesItsLinesByTheSelectorAndTheLevel) {
    struct Case {
        uint32_t selector;
        uint32_t level;
        const char* title;
        const char* last_line;
    };
    // Levels 1, 15 and 16 are the edges of the named range, and 0 and 17 lie just outside it. The
    // last two cases pair a valid level with selectors 0 and 2, so only selector 1 may bring the
    // level in.
    const Case cases[] = {
        {1, 5, "LEVEL TITLE", "NEXT"},  {1, 1, "LEVEL TITLE", "NEXT"},   {1, 15, "LEVEL TITLE", "NEXT"},
        {1, 16, "LEVEL TITLE", "LAST"}, {1, 0, "LEVEL TITLE", "SHORT"},  {1, 17, "LEVEL TITLE", "SHORT"},
        {0, 5, "PLAIN TITLE", "SHORT"}, {2, 16, "PLAIN TITLE", "SHORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << c.selector << " level " << c.level);
        store_u32(rdram, level_selector, c.selector);
        store_u32(rdram, current_level, c.level);
        Commands drawn = written_by([&] {
            call(func_800280A0);
        });
        Commands expected = written_by([&] {
            expected_single(c.selector == 1, c.level);
        });
        EXPECT_EQ(drawn, expected);
        Lines lines = printed(drawn);
        EXPECT_TRUE(shows(lines, c.title));
        EXPECT_TRUE(shows(lines, c.last_line));
        // Compared as a value, so the name must be absent whenever the selector or the level rules
        // it out.
        bool named = c.selector == 1 && c.level >= 1 && c.level <= 16;
        EXPECT_EQ(shows(lines, "AREA" + std::to_string(c.level)), named);
        EXPECT_EQ(recomp::load_f32(rdram, 0x8016A0D0), 1.25f) << "the scale restored";
    }
    // The opening: a half-transparent black rectangle over the whole screen.
    store_u32(rdram, level_selector, 0);
    Commands drawn = written_by([&] {
        call(func_800280A0);
    });
    Commands rectangle = written_by([&] {
        call_with(func_8000315C, head_word, 0u, 0u, 320u, 240u, 0u, 0u, 0u, 0x80u);
    });
    // Stops the test before the iterator below could run past the end of a shorter list.
    ASSERT_GE(drawn.size(), rectangle.size());
    EXPECT_EQ(Commands(drawn.begin(), drawn.begin() + static_cast<long>(rectangle.size())), rectangle);
    // The second word is red, green, blue and alpha, one byte each: black with alpha 0x80, which
    // is 128 of 255.
    EXPECT_NE(std::find(rectangle.begin(), rectangle.end(), Command{0xFA000101, 0x00000080}), rectangle.end());
}

TEST_F(OverlayScreens, TheSplitScreenOverlaysPrintTheirTextsAndTheirByte) {
    Commands first = written_by([&] {
        call(func_80028498);
    });
    EXPECT_EQ(first, written_by([&] {
                  expected_split(0x80097C54, 0x80097C68, 0x80097C78, 0x80097C84, 4);
              }));
    Lines lines = printed(first);
    for (const char* text : {"SPLIT", "UPPER", "LOWER"}) {
        EXPECT_TRUE(shows(lines, text)) << text;
    }
    EXPECT_TRUE(shows(lines, "ROUND 4")) << "the byte plus one";

    Commands second = written_by([&] {
        call(func_800285C0);
    });
    EXPECT_EQ(second, written_by([&] {
                  // The last line is the same text at 0x80097C84 that the first overlay uses; only
                  // the title, the format and the upper line change.
                  expected_split(0x80097C8C, 0x80097C98, 0x80097CA4, 0x80097C84, 3);
              }));
    lines = printed(second);
    for (const char* text : {"SECOND", "THIRD"}) {
        EXPECT_TRUE(shows(lines, text)) << text;
    }
    EXPECT_TRUE(shows(lines, "GAME 3")) << "the byte as it is";
}

TEST_F(OverlayScreens, ALongFormattedLineStaysInsideItsBuffer) {
    const std::string format = "THIS FORMAT TEXT IS FAR LONGER THAN THE GAME'S OWN %d";
    // The 53 characters run from 0x80097C68 over the UPPER and LOWER texts at 0x80097C78 and
    // 0x80097C84, so only the formatted line is looked for afterwards.
    put_text(rdram, 0x80097C68, format);
    // The largest byte value: plus one it must print as 256 and not wrap to 0.
    store_u8(rdram, 0x80168F10, 255);
    const uint32_t sp = static_cast<uint32_t>(ctx.r29);
    // The stack grows down, so the overlay's frame lies below sp and a line running past the top
    // of that frame would change these words.
    for (uint32_t offset = 0; offset < 0x100; offset += 4) {
        store_u32(rdram, sp + offset, canary);
    }
    Commands drawn = written_by([&] {
        call(func_80028498);
    });
    for (uint32_t offset = 0; offset < 0x100; offset += 4) {
        ASSERT_EQ(load_u32(rdram, sp + offset), canary) << "caller's stack +" << offset;
    }
    EXPECT_TRUE(shows(printed(drawn), "THIS FORMAT TEXT IS FAR LONGER THAN THE GAME'S OWN 256"));
}

}  // namespace

}  // namespace overlay_screens_test
