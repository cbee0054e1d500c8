// The save pages as drawn, read back from the display list with the front-end fixture's text
// readers: the background of a level and of the front end, each page's centred lines, the
// directory listing with its names, sizes, free pages and highlighted row, and the pages' frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "save_dialog_fixture.h"
#include "support/display_list_reader.h"

namespace save_pages_test {

namespace {

using namespace generated_test;
using SavePages = SaveDialogTest;
using Lines = std::vector<std::string>;

constexpr uint32_t layout_scale = 0x800A5DC8;

// Column floats of the listing, and the x each gives at layout scale 1.5 (truncated).
struct Column {
    uint32_t address;
    float value;
    int32_t x;
};
constexpr Column title_column{0x80096BD4, 10.0f, 15};
constexpr Column free_label_column{0x80096BD8, 20.5f, 30};
constexpr Column free_pages_column{0x80096BDC, 100.0f, 150};
constexpr Column name_column{0x80096BE0, 16.0f, 24};
constexpr Column size_column{0x80096BE4, 200.3f, 300};
constexpr int32_t title_y = 51;
constexpr int32_t free_y = 210;
int32_t row_y(uint32_t row) {
    return 60 + 9 * static_cast<int32_t>(row);
}

// The game's texts of the pages' lines; each gets a text naming its address ("P800969C8").
constexpr uint32_t line_texts[] = {
    0x80096730, 0x80096750, 0x80096780, 0x800967A0, 0x800967CC, 0x800967F0, 0x80096810, 0x8009682C,
    0x80096850, 0x80096860, 0x80096888, 0x80096894, 0x800968B8, 0x800968CC, 0x800968F4, 0x8009690C,
    0x80096928, 0x80096960, 0x80096980, 0x800969A0, 0x800969C8, 0x800969EC, 0x80096A10,
};
std::string line_text(uint32_t address) {
    return "P" + hex(address);
}
// The listing's own texts (eight bytes of the game's data each).
constexpr uint32_t title_text = 0x80096BBC;
constexpr uint32_t free_text = 0x80096BC4;
constexpr uint32_t empty_row_text = 0x80096BCC;
const std::string title = "FILES";
const std::string free_label = "FREE";
const std::string empty_row = "EMPTY";

// Colours as the reader shows them: the pages' grey, the highlighted row's orange, and the
// colour a test sets before drawing.
const std::string grey = "C8C8C8FF";
const std::string orange = "FFAA00FF";
const std::string earlier = "01020304";

// The glyph reader's lines (one per glyph) for `text` printed in font 0 from (x, y) rightwards,
// each glyph its width at scale x `scale` right of the one before; a space only moves on.
Lines glyphs(const std::string& colour, int32_t x, int32_t y, const std::string& text, float scale = 1.0f) {
    Lines lines;
    for (char c : text) {
        if (c != ' ') {
            lines.push_back("font 0 " + colour + " (" + std::to_string(x) + "," + std::to_string(y) + ") '" + c + "'");
        }
        x += static_cast<int32_t>(static_cast<float>(c == ' ' ? 3 : text::glyph_width(0)) * scale);
    }
    return lines;
}
// The same for the decimal digits of `value` printed leftwards from (x, y): the last digit at x,
// each other one a glyph width left of the one after it.
Lines digits(const std::string& colour, int32_t x, int32_t y, uint32_t value) {
    Lines lines;
    do {
        lines.push_back("font 0 " + colour + " (" + std::to_string(x) + "," + std::to_string(y) + ") '" +
                        static_cast<char>('0' + value % 10) + "'");
        x -= static_cast<int32_t>(text::glyph_width(0));
        value /= 10;
    } while (value != 0);
    return lines;
}
Lines joined_lines(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class SavePagesDrawing : public SavePages {
protected:
    void SetUp() override {
        SavePages::SetUp();
        recomp::store_f32(rdram, layout_scale, 1.5f);
        for (const Column& column : {title_column, free_label_column, free_pages_column, name_column, size_column}) {
            recomp::store_f32(rdram, column.address, column.value);
        }
        for (uint32_t address : line_texts) {
            place_text(line_text(address), address);
        }
        place_text(title, title_text);
        place_text(free_label, free_text);
        place_text(empty_row, empty_row_text);
        set_word(dialog::game_state, 0);
    }
    // The page drawn with the pak state as it is; the text printed.
    Lines draw(uint32_t page) {
        set_word(save_page, page);
        set_word(dialog::display_list_head, draw_list);
        call(func_8001731C, {});
        return text_since(draw_list);
    }
    // The listing drawn after font 1 and the colour 01020304 were chosen; every glyph printed.
    Lines listing(uint32_t highlight) {
        call(func_8005E284, {1});
        call(func_8005E348, {1, 2, 3, 4});
        set_word(dialog::display_list_head, draw_list);
        call(func_80018748, {highlight});
        return FrontEndTest::glyphs_after(test_support::commands_up_to_head(rdram, draw_list), 0);
    }
    // A page's line as the reader shows it: `text` centred on row y in the pages' font, grey and
    // scale.
    static std::string page_line(int32_t y, const std::string& text, uint32_t left, uint32_t right) {
        return FrontEndTest::centred_line(0, grey, y, text, left, right, text_scale);
    }
    // The listing's title and free pages, drawn in the colour chosen before it.
    static Lines listing_head(uint32_t free_pages) {
        return joined_lines({{"text state"},
                             glyphs(earlier, title_column.x, title_y, title),
                             glyphs(earlier, free_label_column.x, free_y, free_label),
                             digits(earlier, free_pages_column.x, free_y, free_pages)});
    }
};

TEST_F(SavePagesDrawing, EachPageCentresItsLinesNarrowOrAcrossTheScreen) {
    struct Case {
        uint32_t page;
        bool narrow;
        std::vector<std::string> lines;  // at y 20, 30, 40
    };
    const std::string cursor_row = "ROW ONE";  // the display name of the cursor's row
    const Case cases[] = {
        {0, true, {line_text(0x800969C8), line_text(0x800969EC)}},
        {1, true, {line_text(0x80096A10), line_text(0x800969C8), line_text(0x800969EC)}},
        {2, false, {line_text(0x800968F4), line_text(0x8009690C), line_text(0x80096928)}},
        {3, false, {line_text(0x800968F4), line_text(0x80096960), line_text(0x80096928)}},
        {4, true, {line_text(0x80096980), cursor_row, line_text(0x800969A0)}},
        {5, true, {line_text(0x80096980), cursor_row, line_text(0x800969A0)}},
        {6, false, {line_text(0x800968B8), line_text(0x800968CC)}},
        {7, false, {line_text(0x80096888), line_text(0x80096894)}},
        {8, false, {line_text(0x80096730), line_text(0x80096750)}},
        {9, false, {line_text(0x80096780), line_text(0x800967A0), line_text(0x800967CC)}},
        {10, false, {line_text(0x800967F0), line_text(0x80096810), line_text(0x8009682C)}},
        {11, false, {line_text(0x80096850), line_text(0x80096860)}},
        {12, false, {}},
    };
    set_word(pak_port, 0);  // no listing on any page
    recomp::store_u8(rdram, directory_count, 2);
    place_text(cursor_row, display_name(1));
    set_word(cursor, 1);
    for (const Case& c : cases) {
        // The text state is chosen before the lines: font 1 and another colour and scale do not
        // show.
        call(func_8005E284, {1});
        call(func_8005E348, {1, 2, 3, 4});
        call_with(func_8005E2E0, 2.0f, 2.0f);
        Lines expected = {"text state"};
        uint32_t left = c.narrow ? 24 : 0;
        uint32_t right = c.narrow ? 296 : 320;
        for (std::size_t n = 0; n < c.lines.size(); ++n) {
            expected.push_back(page_line(20 + 10 * static_cast<int32_t>(n), c.lines[n], left, right));
        }
        EXPECT_EQ(draw(c.page), expected) << "page " << c.page;
        // Both scales are the game's: the lines' widths above show x; y shows in the state.
        EXPECT_EQ(recomp::load_f32(rdram, 0x8016A0D4), text_scale) << "page " << c.page;
    }
    // Page 12 has no lines: the cursor stays where the text set-up put it, (0, 20).
    EXPECT_EQ(word(0x8016A0C8), 0u);
    EXPECT_EQ(word(0x8016A0CC), 20u);
}

// With an empty directory the game would name row -1, the bytes before row 0's name.
TEST_F(SavePagesDrawing, TheDeletePagesNameNoRowWhileTheDirectoryIsEmpty) {
    set_word(pak_port, 0);
    recomp::store_u8(rdram, directory_count, 0);
    set_word(cursor, static_cast<uint32_t>(-1));
    place_text("ROW MINUS ONE", display_name(0) - 128);
    EXPECT_EQ(draw(4), (Lines{"text state", page_line(20, line_text(0x80096980), 24, 296),
                              page_line(40, line_text(0x800969A0), 24, 296)}));
}

TEST_F(SavePagesDrawing, AListingOfThreeFilesShowsTheirNamesSizesAndThirteenEmptyRows) {
    add_game_file(0, 0, "FIRST", 512);
    add_game_file(0, 1, "SECOND", 256);
    add_game_file(0, 2, "THIRD", 768);
    ASSERT_EQ(call(func_80018434, {}), 0u);
    ASSERT_EQ(recomp::load_u8(rdram, directory_count), 3u);
    ASSERT_EQ(listed_name(0), "FIRST");
    ASSERT_EQ(listed_name(2), "THIRD");
    set_word(cursor, 1);

    // The title and the free pages in the colour chosen before, then every row in grey, the
    // cursor's in orange: its name (the placeholder past the files) and its size in whole pages
    // (0 past the files), printed leftwards from the size column.
    const std::string names[] = {"FIRST", "SECOND", "THIRD"};
    const uint32_t pages[] = {2, 1, 3};
    Lines expected = listing_head(word(pak_free) / 255);
    for (uint32_t row = 0; row < 16; ++row) {
        const std::string& colour = row == 1 ? orange : grey;
        for (const std::string& line : glyphs(colour, name_column.x, row_y(row), row < 3 ? names[row] : empty_row)) {
            expected.push_back(line);
        }
        for (const std::string& line : digits(colour, size_column.x, row_y(row), row < 3 ? pages[row] : 0)) {
            expected.push_back(line);
        }
    }
    EXPECT_EQ(listing(1), expected);

    // A plain listing highlights no row.
    const Lines plain = listing(0);
    EXPECT_EQ(std::count_if(plain.begin(), plain.end(),
                            [&](const std::string& line) {
                                return line.find(orange) != std::string::npos;
                            }),
              0);
    EXPECT_EQ(plain.size(), expected.size());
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
        const Lines head = listing_head(c.shown);
        const Lines lines = listing(0);
        ASSERT_GE(lines.size(), head.size()) << c.free;
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(head.size())), head) << c.free;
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
        {"page 0, ready", 0, 1, 0, true},
        {"page 10, a different pak", 10, 1, 2, true},
        {"page 0, no port", 0, 0, 0, false},
        {"page 6, no port", 6, 0, 0, false},
        {"page 8, status 4", 8, 1, 4, false},
        {"page 7, status 3", 7, 1, 3, false},
        {"page 2, a listing page is not", 2, 1, 0, false},
    };
    // The listing's title in the pages' grey, at their scale.
    const std::string title_line =
        "font 0 " + grey + " (" + std::to_string(title_column.x) + "," + std::to_string(title_y) + ") '" + title + "'";
    for (const Case& c : cases) {
        set_word(pak_port, c.port);
        set_word(pak_status, c.status);
        const Lines lines = draw(c.page);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), title_line), c.listed ? 1 : 0) << c.name;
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
         [&] {
             call(func_8000315C, {dialog::display_list_head, 0, 0, 320, 240, 0, 100, 0, 255});
         }},
        {"in the front end", 0,
         [&] {
             call(func_80037328, {});
         }},
    };
    for (const Case& c : cases) {
        set_word(dialog::game_state, c.game_state);
        draw(12);
        const Commands drawn = test_support::commands_between(rdram, draw_list, word(dialog::display_list_head));

        set_word(dialog::display_list_head, reference_list);
        c.reference();
        const Commands reference =
            test_support::commands_between(rdram, reference_list, word(dialog::display_list_head));
        EXPECT_FALSE(reference.empty()) << c.name;
        // The background, then the text state of the page's (here no) lines.
        EXPECT_EQ(drawn, joined({reference, text::render_state})) << c.name;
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
    EXPECT_EQ(text_since(list_buffer), (Lines{"text state", page_line(20, line_text(0x80096730), 0, 320),
                                              page_line(30, line_text(0x80096750), 0, 320)}));
}

}  // namespace

}  // namespace save_pages_test
