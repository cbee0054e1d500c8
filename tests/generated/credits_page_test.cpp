// The credits page: its set-up, the scroll of one pixel every second frame down to below -1300
// (3,102 frames), the way out to the main menu by the end or a button, the final credits that
// stop on their message and ignore the buttons, and the lines drawn with their shadows while
// they are on the screen (y -9 to 249) over the page background.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "front_end_fixture.h"
#include "generated/routines.h"

namespace credits_page_test {

namespace {

using namespace generated_test;
using recomp::load_s32;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t credits_scroll = 0x80164050;
constexpr uint32_t credits_step = 0x80164054;
constexpr uint32_t credits_finished = 0x800A7258;
constexpr uint32_t credits_final = 0x8009B9E0;
constexpr uint32_t credits_lines = 0x800A7788;
constexpr uint32_t line_texts = 0x80290000;

class CreditsPage : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        store_u8(rdram, credits_final, 0);
        store_u32(rdram, front_end::main_menu_screen, 2);
        for (uint32_t i = 0; i < 101; ++i) {
            uint32_t line = credits_lines + 12 * i;
            store_u32(rdram, line, i % 3);
            store_u8(rdram, line + 4, static_cast<uint8_t>(i));
            store_u8(rdram, line + 5, static_cast<uint8_t>(2 * i));
            store_u8(rdram, line + 6, static_cast<uint8_t>(3 * i));
            store_u8(rdram, line + 7, 0xFF);
            store_u32(rdram, line + 8, place_text(text(i), line_text(i)));
        }
        // The page background's image.
        store_u32(rdram, front_end::bundle, 0x80280000);
        store_u32(rdram, 0x80280000 + 4 * 11, 0x400);
    }
    static uint32_t text(uint32_t line) {
        return line_texts + 0x20 * line;
    }
    static std::string line_text(uint32_t line) {
        return "L" + std::to_string(line);
    }
    // Line i at y, with its shadow first, as the text reader shows them.
    static Lines credits_line(uint32_t i, int32_t y) {
        uint32_t font = i % 3;
        std::string x = std::to_string(centred_x(line_text(i), font));
        char colour[9];
        std::snprintf(colour, sizeof colour, "%02X%02X%02XFF", i & 0xFF, (2 * i) & 0xFF, (3 * i) & 0xFF);
        std::string shown = " '" + line_text(i) + "'";
        return {"font " + std::to_string(font) + " 00000000 (" + x + "," + std::to_string(y + 1) + ")" + shown,
                "font " + std::to_string(font) + " " + colour + " (" + x + "," + std::to_string(y) + ")" + shown};
    }

    Lines run(recomp_func_t* routine) {
        log.clear();
        call(routine, {front_end::display_list_head});
        note_cleared_edges();
        return log.lines();
    }
    // Runs the first update `frames` times; the lines logged.
    Lines scroll(uint32_t frames) {
        log.clear();
        for (uint32_t n = 0; n < frames; ++n) {
            call(func_80038398);
        }
        note_cleared_edges();
        return log.lines();
    }
    std::string enter_main_menu() const {
        return "enter 5 a0=" + hex(record(5));
    }
    Commands background() {
        store_u32(rdram, front_end::display_list_head, 0x80370000);
        call(func_80037328);
        Commands commands = written_since(0x80370000);
        store_u32(rdram, front_end::display_list_head, scratch_list);
        return commands;
    }
};

TEST_F(CreditsPage, TheScrollTakes3102FramesThenReturnsToTheMainMenusFirstScreen) {
    store_u32(rdram, credits_scroll, 7);
    store_u32(rdram, credits_step, 5);
    store_u8(rdram, credits_finished, 1);
    EXPECT_EQ(run(func_80037E5C), Lines{});
    EXPECT_EQ(load_s32(rdram, credits_scroll), 250);
    EXPECT_EQ(load_u32(rdram, credits_step), 0u);
    EXPECT_EQ(load_u8(rdram, credits_finished), 0u);
    call(func_800881F0);
    EXPECT_EQ(load_u32(rdram, front_end::page_time_high), static_cast<uint32_t>(ctx.r2));
    EXPECT_EQ(load_u32(rdram, front_end::page_time_low), static_cast<uint32_t>(ctx.r3));

    EXPECT_EQ(scroll(1), Lines{});
    EXPECT_EQ(load_s32(rdram, credits_scroll), 250);  // every second frame
    EXPECT_EQ(scroll(1), Lines{});
    EXPECT_EQ(load_s32(rdram, credits_scroll), 249);
    EXPECT_EQ(scroll(3099), Lines{});
    EXPECT_EQ(load_s32(rdram, credits_scroll), -1300);
    EXPECT_EQ(scroll(1), (Lines{"button edges cleared", enter_main_menu()}));
    EXPECT_EQ(load_s32(rdram, credits_scroll), -1301);
    EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), 0u);
    EXPECT_EQ(load_u32(rdram, front_end::page), 5u);
}

TEST_F(CreditsPage, FinalCreditsStopOnTheirMessageAndIgnoreTheButtons) {
    store_u8(rdram, credits_final, 1);
    call(func_80037E5C);
    set_buttons(0xFFFF);
    log.clear();
    for (uint32_t frame = 0; frame < 3102; ++frame) {
        call(func_80038398);
        call(func_80038420);
    }
    EXPECT_EQ(log.lines(), Lines{});
    EXPECT_EQ(load_u8(rdram, credits_finished), 1u);
    EXPECT_EQ(scroll(10), Lines{});  // the scroll stops with the message
    EXPECT_EQ(load_s32(rdram, credits_scroll), -1301);
    EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), 2u);
}

TEST_F(CreditsPage, AnyButtonLeavesOrdinaryCredits) {
    call(func_80037E5C);
    set_buttons(0);
    EXPECT_EQ(run(func_80038420), Lines{});
    set_buttons(0x0001);  // C right
    EXPECT_EQ(run(func_80038420), (Lines{"button edges cleared", enter_main_menu()}));
    EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), 0u);
}

TEST_F(CreditsPage, LinesFromYMinus9To249AreDrawnShadowFirst) {
    const Lines background_lines = text::describe(background(), text_fonts, text_sprites);
    // Only the last line, at y -9: its shadow at y -8 in transparent black, then the line, each
    // centred in the line's font (the x the line sets is replaced by the centring).
    store_u32(rdram, credits_scroll, static_cast<uint32_t>(-9 - 14 * 100));
    EXPECT_EQ(run(func_80037EA0), Lines{});
    Lines expected = background_lines;
    expected.push_back("text state");
    for (const std::string& line : credits_line(100, -9)) {
        expected.push_back(line);
    }
    EXPECT_EQ(printed_since(scratch_list), expected);

    struct Case {
        int32_t scroll;
        uint32_t first;  // the lines drawn, first to last
        uint32_t last;
    };
    const Case cases[] = {
        {-9, 0, 18},            // line 0 at -9, line 18 at 243, line 19 at 257
        {-10, 1, 18},           // line 0 at -10
        {249, 0, 0},            // line 1 at 263
        {250, 1, 0},            // none
        {-9 - 14 * 101, 1, 0},  // none: line 100 at -23
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.scroll);
        store_u32(rdram, credits_scroll, static_cast<uint32_t>(c.scroll));
        store_u32(rdram, front_end::display_list_head, scratch_list);
        run(func_80037EA0);
        Lines drawn;
        for (const std::string& line : printed_since(scratch_list)) {
            if (line.rfind("font ", 0) == 0) {
                drawn.push_back(line);
            }
        }
        Lines lines;
        for (uint32_t i = c.first; i <= c.last; ++i) {
            for (const std::string& line : credits_line(i, c.scroll + 14 * static_cast<int32_t>(i))) {
                lines.push_back(line);
            }
        }
        EXPECT_EQ(drawn, lines);
    }
}

TEST_F(CreditsPage, FinishedCreditsShowTheFinalMessage) {
    Lines expected = text::describe(background(), text_fonts, text_sprites);
    place_text(0x8009883C, "THE END");
    store_u8(rdram, credits_finished, 1);
    EXPECT_EQ(run(func_80037EA0), Lines{});
    expected.push_back("text state");
    expected.push_back("font 1 FFFFFFFF (" + std::to_string(centred_x("THE END", 1)) + ",110) 'THE END'");
    EXPECT_EQ(printed_since(scratch_list), expected);
}

}  // namespace

}  // namespace credits_page_test
