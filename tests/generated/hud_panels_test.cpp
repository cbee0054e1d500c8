// The HUD's fixed screens: the panel image loaded once into the shared buffer and drawn in
// chunks, the two-line panels, and the status list with its entries' coloured status lines,
// printed by the real text routines and read back through the text reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "memory_file_device.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "text_fixture.h"

namespace hud_panels_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u32;
using recomp::store_u8;
using test_support::Command;
using Commands = std::vector<Command>;
using Lines = std::vector<std::string>;

// Runs the built HUD screen routines on emulated console memory after planting the strings, layout
// numbers and globals they read. A test points the display list head at a list, calls a routine,
// and decodes the commands between the start of the list and the head the routine has moved,
// either raw or as printed text lines. The head is shared state, so it has to be rewound before a
// call whose output is to be read by itself. The status list fixture builds on the basic one,
// adding its own strings, layout constants and table of entries.
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t screen_scale_x = 0x800A5DC8;
constexpr uint32_t screen_scale_y = 0x800A5DCC;
constexpr uint32_t hud_image_buffer = 0x80164174;
constexpr uint32_t hud_image_id = 0x80164178;
constexpr uint32_t status_list_table = 0x8014D948;
constexpr uint32_t status_list_count = 0x8014D96C;
constexpr uint32_t subtitle_pointer = 0x801596A4;

constexpr uint32_t fonts_at = 0x80220000;
constexpr uint32_t sprites_at = 0x80230000;
constexpr uint32_t list = 0x80240000;
constexpr uint32_t reference_list = 0x80248000;
constexpr uint32_t image_buffer = 0x80250000;
constexpr uint32_t subtitle = 0x80260000;
constexpr uint32_t entries = 0x80261000;

// The length includes the terminating zero, so a shorter string planted over a longer one still
// ends where it should.
void put_text(uint8_t* rdram, uint32_t address, const char* text) {
    recomp::copy_to_console(rdram, address, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

class HudPanels : public test_support::ConsoleTest {
protected:
    // The base set-up comes first because everything after it writes to the console memory. The
    // two scales differ, so a routine that mixed up x and y would give other positions: 40.0
    // becomes 80 across but 20 down.
    void SetUp() override {
        ConsoleTest::SetUp();
        text::install_text(rdram, fonts_at, 2, sprites_at);
        store_f32(rdram, screen_scale_x, 2.0f);
        store_f32(rdram, screen_scale_y, 0.5f);
        store_u32(rdram, display_list_head, list);
    }
    // The end is whatever the head holds at the time of the call, so the commands must be fetched
    // before the head is pointed elsewhere.
    Commands written(uint32_t from) const {
        return test_support::commands_between(rdram, from, load_u32(rdram, display_list_head));
    }
    // The printed lines, without the render and rectangle commands.
    Lines printed() const {
        // Reads from the start of `list`, so the head must have been set to `list` before the
        // routine ran. A search from position 0 that returns 0 is a prefix test.
        Lines lines;
        for (const std::string& line : text::describe(written(list), fonts_at, sprites_at)) {
            if (line.rfind("font", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

TEST_F(HudPanels, ThePanelImageIsReadOnceAndDrawnInChunksAfterItsPaletteLoad) {
    MemoryFileDevice device;
    device.install(rdram, &ctx);
    // 512 bytes of palette are followed by one byte for each of the 270 x 142 pixels. With every
    // byte 7, a single probe past the palette, at 600, shows that the pixels arrived too.
    device.add_file("menu.img", std::vector<uint8_t>(512 + 270 * 142, 7));
    put_text(rdram, 0x80099338, "menu.img");
    // With the scales 2.0 and 0.5 these give x 10 * 2 = 20, y 20 * 0.5 = 10, width 135 * 2 = 270
    // and height 284 * 0.5 = 142, the size of the image in the file.
    store_f32(rdram, 0x8009934C, 10.0f);
    store_f32(rdram, 0x80099350, 20.0f);
    store_f32(rdram, 0x80099360, 135.0f);
    store_f32(rdram, 0x80099364, 284.0f);
    store_f64(rdram, 0x80099358, 1.0);
    store_u32(rdram, hud_image_buffer, image_buffer);
    // Any load leaves 1 here, so starting from 2 makes the first call read the file and lets the
    // later check see the change.
    store_u8(rdram, hud_image_id, 2);

    call(func_800461D4);
    EXPECT_EQ(device.reads().size(), 1u);
    EXPECT_EQ(load_u8(rdram, hud_image_id), 1u);
    EXPECT_EQ(load_u8(rdram, image_buffer + 600), 7u);
    // Taken now, because the head is about to move to the reference list and would no longer mark
    // the end of this one.
    Commands drawn = written(list);

    const Commands set_up = {{0xE7000000, 0},
                             {0xE3000A01, 0},
                             {0xFCFFFFFF, 0xFFFCF279},
                             {0xE200001C, 0x0F0A4000},
                             {0xE3000C00, 0},
                             {0xE3000F00, 0},
                             {0xE3001201, 0},
                             {0xE3001402, 0x00000C00},
                             {0xE3001001, 0x00008000},
                             {0xE200001C, 0x00504240},
                             {0xFD100000, image_buffer},
                             {0xE8000000, 0},
                             {0xF5000100, 0x07000000},
                             {0xE6000000, 0},
                             {0xF0000000, 0x073FC000},
                             {0xE7000000, 0}};
    // The chunk commands are not spelled out: the chunk routine is called directly with the
    // expected arguments and writes them to a second list. The comparison therefore checks the
    // set-up commands and the arguments passed on, not how the image is cut up.
    store_u32(rdram, display_list_head, reference_list);
    // x, y, width and height scaled (2.0, 0.5), the texture steps 1.0 / scale.
    call_with(func_80002920, display_list_head, image_buffer + 512, 2u, 1u, 270u, 142u, 32u, 32u, 20u, 10u, 270u, 142u,
              0u, 0u, 0.5f, 2.0f);
    Commands expected = set_up;
    Commands chunks = written(reference_list);
    // Stops the test if the reference call wrote next to nothing, since the comparison would then
    // prove little about the drawing.
    ASSERT_GT(chunks.size(), 9u);
    expected.insert(expected.end(), chunks.begin(), chunks.end());
    EXPECT_EQ(drawn, expected);

    store_u32(rdram, display_list_head, list);
    call(func_800461D4);
    EXPECT_EQ(device.reads().size(), 1u) << "the image is still in the buffer";
    store_u8(rdram, hud_image_id, 2);  // an in-game HUD image took the buffer
    call(func_800461D4);
    EXPECT_EQ(device.reads().size(), 2u);
    EXPECT_EQ(device.open_files(), 0u);

    // The id is put back to 2 so that a read would be due; the missing buffer alone has to prevent
    // it, and the id must stay 2 because nothing was loaded.
    store_u32(rdram, hud_image_buffer, 0);
    store_u8(rdram, hud_image_id, 2);
    store_u32(rdram, display_list_head, list);
    call(func_800461D4);
    EXPECT_EQ(load_u32(rdram, display_list_head), list) << "no buffer: nothing is drawn";
    EXPECT_EQ(device.reads().size(), 2u) << "and nothing is read";
    EXPECT_EQ(load_u8(rdram, hud_image_id), 2u);
}

TEST_F(HudPanels, TwoLinePanelsCentreEachLineInTheirBox) {
    struct Case {
        recomp_func_t* routine;
        uint32_t first, second, x, first_y, second_y, width;  // constants' addresses
        Lines lines;
    };
    // A line starts at half the space left over: (200 - 10) / 2 = 95 and (200 - 20) / 2 = 90. The
    // planted x of 30 would scale to 60, but the expected positions count from 0.
    const Case cases[] = {
        // box [0, 200): "AB" 10 pixels wide at 95, "CDEF" 20 at 90
        {func_800465BC,
         0x80099368,
         0x80099370,
         0x80099384,
         0x80099388,
         0x80099390,
         0x8009938C,
         {"font 0 FFFFFFFF (95,20) 'AB'", "font 0 FFFFFFFF (90,40) 'CDEF'"}},
        {func_800466DC,
         0x80099394,
         0x800993A0,
         0x800993B8,
         0x800993BC,
         0x800993C4,
         0x800993C0,
         {"font 0 FFFFFFFF (95,20) 'AB'", "font 0 FFFFFFFF (90,40) 'CDEF'"}},
    };
    for (const Case& c : cases) {
        put_text(rdram, c.first, "AB");
        put_text(rdram, c.second, "CDEF");
        // Scaled, the rows are 40 * 0.5 = 20 and 80 * 0.5 = 40, and the width is 100 * 2 = 200.
        store_f32(rdram, c.x, 30.0f);
        store_f32(rdram, c.first_y, 40.0f);
        store_f32(rdram, c.second_y, 80.0f);
        store_f32(rdram, c.width, 100.0f);
        store_u32(rdram, display_list_head, list);
        call(c.routine);
        EXPECT_EQ(printed(), c.lines);
    }

    // The message lines: y = scale y × factor + an unscaled offset, in font 0.
    put_text(rdram, 0x800993C8, "AB");
    put_text(rdram, 0x800993DC, "CDEF");
    // The rows are 40 * 0.5 + 3.5 = 23.5 and 80 * 0.5 + 3.5 = 43.5, truncated to 23 and 43.
    // Scaling the offset as well would give 21 and 41, and rounding up would give 24 and 44.
    store_f32(rdram, 0x800993F4, 40.0f);
    store_f32(rdram, 0x80099400, 80.0f);
    store_f32(rdram, 0x800993F8, 3.5f);
    store_f32(rdram, 0x800993FC, 100.0f);
    store_u32(rdram, display_list_head, list);
    call(func_800467FC);
    EXPECT_EQ(printed(), (Lines{"font 0 FFFFFFFF (95,23) 'AB'", "font 0 FFFFFFFF (90,43) 'CDEF'"}));
}

class StatusList : public HudPanels {
protected:
    void SetUp() override {
        HudPanels::SetUp();
        put_text(rdram, 0x80099410, "TITLE");
        put_text(rdram, 0x80099424, "OFF");
        put_text(rdram, 0x80099430, "BAD");
        put_text(rdram, 0x80099438, "OK");
        put_text(rdram, 0x80099444, "END");
        store_f64(rdram, 0x80099458, 10.0);    // panel x: 20
        store_f64(rdram, 0x80099460, 100.0);   // panel width: 200
        store_f32(rdram, 0x80099468, 100.0f);  // panel height: 50
        store_f32(rdram, 0x8009946C, 40.0f);   // panel y: 20
        store_f32(rdram, 0x80099470, 40.0f);   // title y: 20
        store_f64(rdram, 0x80099478, 100.0);   // text box: 200
        store_f32(rdram, 0x80099480, 60.0f);   // subtitle y: 30
        store_f64(rdram, 0x80099488, 10.0);    // list x: 20
        store_f32(rdram, 0x80099490, 160.0f);  // list y: 80
        store_f64(rdram, 0x80099498, 50.0);    // footer x: 100
        store_f32(rdram, 0x800994A0, 400.0f);  // footer y: 200
        put_text(rdram, subtitle, "SUB");
        store_u32(rdram, subtitle_pointer, subtitle);
        store_u32(rdram, status_list_table, entries);
    }
    // An entry takes 52 bytes, with its status word first and its text from byte 4, which leaves
    // 48 bytes for the text and its terminator. `i` counts from 0, while the printed number is `i`
    // + 1.
    void entry(uint32_t i, uint32_t status, const char* text) {
        store_u32(rdram, entries + 52 * i, status);
        put_text(rdram, entries + 52 * i + 4, text);
    }
    // What every screen prints around its entries: the title (25 pixels) and subtitle (15)
    // centred between 20 and 200, the offset truncated; the footer.
    static Lines screen(const Lines& entry_lines) {
        // The space is 200 - 20 = 180 pixels. For the title (180 - 25) / 2 = 77.5 becomes 77,
        // giving 97; for the subtitle (180 - 15) / 2 = 82.5 becomes 82, giving 102.
        Lines lines = {"font 0 FFFFFFFF (97,20) 'TITLE'", "font 0 FFFFFFFF (102,30) 'SUB'"};
        lines.insert(lines.end(), entry_lines.begin(), entry_lines.end());
        lines.push_back("font 0 FFFFFFFF (100,200) 'END'");
        return lines;
    }
};

TEST_F(StatusList, WithoutEntriesOnlyThePanelTitleSubtitleAndFooterAreDrawn) {
    // The negative count is stored as its bit pattern. Read as unsigned it would be a huge number
    // of entries, so this case holds the routine to a signed comparison.
    for (int32_t count : {0, -3}) {
        store_u32(rdram, status_list_count, static_cast<uint32_t>(count));
        store_u32(rdram, display_list_head, list);
        call(func_80046940);
        EXPECT_EQ(printed(), screen({})) << count;
        Commands drawn = written(list);
        ASSERT_FALSE(drawn.empty());
    }
}

TEST_F(StatusList, EachEntryPrintsItsNumberTextAndStatusInTheStatusColourOnTwoLines) {
    entry(0, 1, "AL");
    entry(1, 0, "BE");
    entry(2, 2, "GA");
    entry(3, 3, "DE");  // no status line
    entry(4, 1, "EP");
    store_u32(rdram, status_list_count, 5);
    // Status 1 prints OK in green, 0 OFF in grey and 2 BAD in red, while 3 prints no status. Rows
    // are 13 pixels apart and an entry takes two of them even without a status line: the fourth is
    // at 158 and the fifth at 184. White must return after each coloured line.
    call(func_80046940);
    // The number at the list x, the text 10 pixels right of it on the same row (one line to
    // the reader, the gap a space), the status 15 pixels in on the next row.
    EXPECT_EQ(printed(), screen({
                             "font 0 FFFFFFFF (20,80) '1 AL'",
                             "font 0 00FF00FF (35,93) 'OK'",
                             "font 0 FFFFFFFF (20,106) '2 BE'",
                             "font 0 808080FF (35,119) 'OFF'",
                             "font 0 FFFFFFFF (20,132) '3 GA'",
                             "font 0 FF0000FF (35,145) 'BAD'",
                             "font 0 FFFFFFFF (20,158) '4 DE'",
                             "font 0 FFFFFFFF (20,184) '5 EP'",
                             "font 0 00FF00FF (35,197) 'OK'",
                         }));
}

}  // namespace

}  // namespace hud_panels_test
