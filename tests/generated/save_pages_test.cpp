// The save pages as drawn: the background of a level and of the front end, each page's centred
// lines, the directory listing with its names, sizes, free pages and highlighted row, and the
// pages' frame, from the recorded calls of the text routines of later work and the display
// list the built drawers write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "save_dialog_fixture.h"
#include "support/display_list_reader.h"

namespace {

using namespace generated_test;
using SavePages = SaveDialogTest;
using Lines = std::vector<std::string>;

constexpr uint32_t layout_scale = 0x800A5DC8;

// Column floats of the listing, and the x each gives at layout scale 1.5 (truncated).
struct Column {
    uint32_t address;
    float value;
    uint32_t x;
};
constexpr Column title_column{0x80096BD4, 10.0f, 15};
constexpr Column free_label_column{0x80096BD8, 20.5f, 30};
constexpr Column free_pages_column{0x80096BDC, 100.0f, 150};
constexpr Column name_column{0x80096BE0, 16.0f, 24};
constexpr Column size_column{0x80096BE4, 200.3f, 300};

Lines only(const Lines& lines, const std::string& prefix) {
    Lines kept;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::string print(uint32_t text) { return "8005E44C(801013E8," + hex(text) + ")"; }
std::string number(uint32_t value) { return "8005E574(801013E8,0,0," + hex(value) + ")"; }

class SavePagesDrawing : public SavePages {
protected:
    void SetUp() override {
        SavePages::SetUp();
        recomp::store_f32(rdram, layout_scale, 1.5f);
        for (const Column& column : {title_column, free_label_column, free_pages_column, name_column, size_column}) {
            recomp::store_f32(rdram, column.address, column.value);
        }
        set_word(dialog::game_state, 0);
    }
    // The page drawn with the pak state as it is; the text calls.
    Lines draw(uint32_t page) {
        set_word(save_page, page);
        forget_text();
        call(func_8001731C, {});
        return text_calls();
    }
    Lines listing(uint32_t highlight) {
        forget_text();
        call(func_80018748, {highlight});
        return text_calls();
    }
};

const Lines text_set_up = {"8005FAAC(801013E8)", "8005E284(0)", "8005E348(C8,C8,C8,FF)",
                           "8005E2E0(3F400000,3F400000)", "8005E2CC(0,14)"};

TEST_F(SavePagesDrawing, EachPageCentresItsLinesNarrowOrAcrossTheScreen) {
    struct Case {
        uint32_t page;
        bool narrow;
        std::vector<uint32_t> lines;  // at y 20, 30, 40
    };
    constexpr uint32_t cursor_name = 0x80146FC0 + 128 * 1;
    const Case cases[] = {
        {0, true, {0x800969C8, 0x800969EC}},
        {1, true, {0x80096A10, 0x800969C8, 0x800969EC}},
        {2, false, {0x800968F4, 0x8009690C, 0x80096928}},
        {3, false, {0x800968F4, 0x80096960, 0x80096928}},
        {4, true, {0x80096980, cursor_name, 0x800969A0}},
        {5, true, {0x80096980, cursor_name, 0x800969A0}},
        {6, false, {0x800968B8, 0x800968CC}},
        {7, false, {0x80096888, 0x80096894}},
        {8, false, {0x80096730, 0x80096750}},
        {9, false, {0x80096780, 0x800967A0, 0x800967CC}},
        {10, false, {0x800967F0, 0x80096810, 0x8009682C}},
        {11, false, {0x80096850, 0x80096860}},
        {12, false, {}},
    };
    set_word(pak_port, 0);  // no listing on any page
    recomp::store_u8(rdram, directory_count, 2);
    set_word(cursor, 1);
    for (const Case& c : cases) {
        Lines expected = text_set_up;
        uint32_t left = c.narrow ? 24 : 0;
        uint32_t right = c.narrow ? 296 : 320;
        for (std::size_t n = 0; n < c.lines.size(); ++n) {
            expected.push_back("8005E2CC(" + hex(left) + "," + hex(20 + 10 * static_cast<uint32_t>(n)) + ")");
            expected.push_back("8005EA70(801013E8," + hex(c.lines[n]) + "," + hex(left) + "," + hex(right) + ")");
        }
        EXPECT_EQ(draw(c.page), expected) << "page " << c.page;
    }
}

TEST_F(SavePagesDrawing, TheDeletePagesNameNoRowWhileTheDirectoryIsEmpty) {
    set_word(pak_port, 0);
    recomp::store_u8(rdram, directory_count, 0);
    set_word(cursor, static_cast<uint32_t>(-1));
    EXPECT_EQ(only(draw(4), "8005EA70"),
              (Lines{"8005EA70(801013E8,80096980,18,128)", "8005EA70(801013E8,800969A0,18,128)"}));
}

TEST_F(SavePagesDrawing, AListingOfThreeFilesShowsTheirNamesSizesAndThirteenEmptyRows) {
    add_game_file(0, 0, "FIRST", 512);
    add_game_file(0, 1, "SECOND", 256);
    add_game_file(0, 2, "THIRD", 768);
    ASSERT_EQ(call(func_80018434, {}), 0u);
    ASSERT_EQ(recomp::load_u8(rdram, directory_count), 3u);
    set_word(cursor, 1);
    const Lines lines = listing(1);

    const Lines head = {"8005FAAC(801013E8)", "8005E284(0)",
                        "8005E2CC(" + hex(title_column.x) + ",33)", print(0x80096BBC),
                        "8005E2CC(" + hex(free_label_column.x) + ",D2)", print(0x80096BC4),
                        "8005E2CC(" + hex(free_pages_column.x) + ",D2)", number(word(pak_free) / 255)};
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + head.size()), head);

    Lines prints = {print(0x80096BBC), print(0x80096BC4)};
    Lines numbers = {number(word(pak_free) / 255)};
    Lines colours;
    Lines positions;
    for (uint32_t row = 0; row < 16; ++row) {
        prints.push_back(print(row < 3 ? 0x80146FC0 + 128 * row : 0x80096BCC));
        uint32_t pages[] = {2, 1, 3};
        numbers.push_back(number(row < 3 ? pages[row] : 0));
        colours.push_back(row == 1 ? "8005E348(FF,AA,0,FF)" : "8005E348(C8,C8,C8,FF)");
        positions.push_back("8005E2CC(" + hex(name_column.x) + "," + hex(60 + 9 * row) + ")");
        positions.push_back("8005E2CC(" + hex(size_column.x) + "," + hex(60 + 9 * row) + ")");
    }
    EXPECT_EQ(only(lines, "8005E44C"), prints);
    EXPECT_EQ(only(lines, "8005E574"), numbers);
    EXPECT_EQ(only(lines, "8005E348"), colours);
    const Lines all_positions = only(lines, "8005E2CC");
    EXPECT_EQ(Lines(all_positions.begin() + 3, all_positions.end()), positions);
    EXPECT_EQ(listed_name(0), "FIRST");
    EXPECT_EQ(listed_name(2), "THIRD");

    // A plain listing highlights no row.
    EXPECT_EQ(only(listing(0), "8005E348(FF"), Lines{});
}

TEST_F(SavePagesDrawing, TheFreePagesAreTheFreeBytesOverTwoHundredFiftyFive) {
    struct Case {
        uint32_t free;
        uint32_t shown;
    };
    for (Case c : {Case{31488, 123}, Case{508, 1}, Case{254, 0}, Case{255, 1}}) {
        set_word(pak_port, 1);
        set_word(pak_status, 0);
        set_word(pak_free, c.free);
        EXPECT_EQ(only(listing(0), "8005E574").front(), number(c.shown)) << c.free;
    }
}

TEST_F(SavePagesDrawing, NoListingIsDrawnWithoutAPortOrForAPakThatIsNotUsable) {
    struct Case {
        const char* name;
        uint32_t page;
        uint32_t port;
        uint32_t status;
        bool listed;
    };
    const Case cases[] = {
        {"page 0, ready", 0, 1, 0, true},         {"page 10, a different pak", 10, 1, 2, true},
        {"page 0, no port", 0, 0, 0, false},      {"page 6, no port", 6, 0, 0, false},
        {"page 8, status 4", 8, 1, 4, false},     {"page 7, status 3", 7, 1, 3, false},
        {"page 2, a listing page is not", 2, 1, 0, false},
    };
    for (const Case& c : cases) {
        set_word(pak_port, c.port);
        set_word(pak_status, c.status);
        Lines lines = draw(c.page);
        EXPECT_EQ(only(lines, print(0x80096BBC)).size(), c.listed ? 1u : 0u) << c.name;
    }
}

TEST_F(SavePagesDrawing, ALevelGetsTheGreenFullScreenRectangleAndTheFrontEndItsBackground) {
    constexpr uint32_t reference_list = 0x80380000;
    struct Case {
        const char* name;
        uint32_t game_state;
        std::function<void()> reference;
    };
    const Case cases[] = {
        {"in a level", 1,
         [&] { call(func_8000315C, {dialog::display_list_head, 0, 0, 320, 240, 0, 100, 0, 255}); }},
        {"in the front end", 0, [&] { call(func_80037328, {}); }},
    };
    for (const Case& c : cases) {
        set_word(dialog::game_state, c.game_state);
        set_word(dialog::display_list_head, draw_list);
        draw(12);
        const Commands drawn = test_support::commands_between(rdram, draw_list, word(dialog::display_list_head));

        set_word(dialog::display_list_head, reference_list);
        c.reference();
        const Commands reference =
            test_support::commands_between(rdram, reference_list, word(dialog::display_list_head));
        EXPECT_FALSE(reference.empty()) << c.name;
        EXPECT_EQ(drawn, reference) << c.name;
    }
}

// The pages' frame, called as the pump would: a started and ended frame with the page input's
// result kept and the page drawn.
TEST_F(SavePagesDrawing, TheFrameKeepsThePageInputsResultAndDrawsThePage) {
    call(func_80018434, {});
    set_word(save_page, 8);
    recomp::store_u8(rdram, dialog::page_result, 0);
    script_presses({press::b});
    call(func_80017CD4, {});
    EXPECT_EQ(recomp::load_u8(rdram, dialog::page_result), 4u);
    EXPECT_EQ(posted_tasks(), 1u);
    EXPECT_EQ(only(text_calls(), "8005EA70"),
              (Lines{"8005EA70(801013E8,80096730,0,140)", "8005EA70(801013E8,80096750,0,140)"}));
}

}  // namespace
