// The two level list pages: the selection's wrapping (list A over the reached levels, list B
// over 8), A with B held, B freeing the image once, entering each page, the confirmations, the
// highlight's pulse over time and the drawing of the selected entry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace level_lists_test {

namespace {

using namespace generated_test;
using namespace std::chrono_literals;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// Runs two menu pages through the same checks by describing each one as a ListPage: its routines
// to call and the console addresses of the variables they use. The fixture seeds both entry
// tables, the reached-level count and a heap image; a test then overwrites what it cares about,
// runs one routine through press with a button mask, and compares the returned lines and the
// console memory afterwards. The pages share the pulse byte and the image pointer, so loops over
// both pages put back whatever the previous pass consumed. The drawing test instead builds the
// expected display list and compares it command by command.
struct ListPage {
    const char* name;
    recomp_func_t* enter;
    recomp_func_t* draw;
    recomp_func_t* input;
    recomp_func_t* pulse;
    uint32_t selection;
    uint32_t entries;
    uint32_t pulse_scale;
    uint32_t pulse_offset;
    uint32_t draw_scale;
};
// The initialisers are positional and must follow the order of ListPage's fields. The four
// routines share one type and the addresses another, so two swapped values would still compile and
// only show up as failing tests.
const ListPage list_a{"list A",   func_8003DB04, func_8003D490, func_8003D94C, func_8003DA68,
                      0x80164048, 0x800A8420,    0x80098E58,    0x80098E5C,    0x80098E54};
const ListPage list_b{"list B",   func_8003D458, func_8003DC64, func_8003DB44, func_8003E0E4,
                      0x800A8520, 0x800A8524,    0x80098E8C,    0x80098E90,    0x80098E88};

constexpr uint32_t image_path = 0x80098E40;
// One byte serves both pages: each pulse routine writes it, and the draw test plants it to fix the
// tint.
constexpr uint32_t list_pulse = 0x800A841E;
constexpr uint32_t sine_table = 0x800A8660;
constexpr uint32_t sine_step_scale = 0x800990D8;
constexpr uint32_t screen_width = 0x8015FBF8;

class LevelLists : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        store_u32(rdram, menu::chosen_level, 5);  // list A's entries: the levels reached
        // An entry takes 16 bytes: the name's address at +0, the level number at +4, and from +6
        // five halfwords that only the draw test fills. The level numbers start at 20 for list A
        // and 40 for list B, so a confirmed level tells both the list and the index it came from:
        // 22 is entry 2 of A, 46 is entry 6 of B.
        for (const ListPage* list : {&list_a, &list_b}) {
            for (uint32_t i = 0; i < 8; ++i) {
                uint32_t entry = list->entries + 16 * i;
                store_u32(rdram, entry, 0x80291000 + 0x20 * i);  // the name
                store_u16(rdram, entry + 4, static_cast<uint16_t>(list == &list_a ? 20 + i : 40 + i));
            }
        }
        // One frame is left pending so that leaving a page has something to wait for; the B test
        // checks that the count drops to 0.
        recomp::store_u16(rdram, front_end::pending_frames, 1);
        // The image has to be a real heap block, because the tests ask is_free whether a page
        // released it.
        image = heap_block();
        store_u32(rdram, menu::front_end_image, image);
    }
    void select(const ListPage& list, uint32_t selection) {
        store_u32(rdram, list.selection, selection);
    }
    uint32_t selection(const ListPage& list) const {
        return load_u32(rdram, list.selection);
    }

    // Address of the block planted as the front end's image. A test that replaces it must also
    // store the new address at menu::front_end_image, or the routines and the checks would look at
    // different blocks.
    uint32_t image = 0;
};

TEST_F(LevelLists, LeftAndRightMoveTheSelectionAroundTheList) {
    struct Case {
        const ListPage& list;
        uint32_t count;  // list A's reached levels
        uint32_t from;
        uint16_t pressed;
        uint32_t to;
    };
    // Right from 4 with 5 levels would give 5, which equals the count, so it wraps to 0; with 16
    // levels the same press gives 5, which shows that list A reads the count. List B wraps from 7
    // to 0 with that word at 5 and still moves from 4 to 5 with it at 16, so the word does not
    // affect it.
    const Case cases[] = {
        {list_a, 5, 4, buttons::right, 0},
        {list_a, 5, 0, buttons::left, 4},
        {list_a, 5, 2, buttons::c_right, 3},
        {list_a, 5, 1, buttons::c_left, 0},
        {list_a, 16, 15, buttons::right, 0},
        {list_a, 16, 4, buttons::right, 5},
        {list_a, 3, 4, 0, 0},  // a selection past the count is brought back
        {list_b, 5, 7, buttons::right, 0},
        {list_b, 5, 0, buttons::left, 7},
        {list_b, 16, 4, buttons::right, 5},
        {list_b, 5, 3, buttons::up | buttons::down, 3},
    };
    for (const Case& c : cases) {
        store_u32(rdram, menu::chosen_level, c.count);
        select(c.list, c.from);
        Lines lines = without_sound(press(c.list.input, c.pressed));
        EXPECT_EQ(selection(c.list), c.to) << c.list.name << " " << c.from << " " << std::hex << c.pressed;
        EXPECT_EQ(lines, Lines{}) << c.list.name;
        EXPECT_EQ(load_u8(rdram, front_end::done), 0u);
    }
}

TEST_F(LevelLists, AConfirmsTheSelectedLevelEvenWithBHeld) {
    // List A ends the front end at once.
    for (uint16_t pressed : {buttons::a, static_cast<uint16_t>(buttons::a | buttons::b)}) {
        // The first pass leaves done at 1 and the current level at 22, so these are reset;
        // otherwise the second pass could succeed on stale values.
        select(list_a, 2);
        store_u8(rdram, front_end::done, 0);
        store_u32(rdram, menu::current_level, 0);
        Lines lines = press(list_a.input, pressed);
        EXPECT_EQ(effects(lines), std::vector<uint32_t>{21});
        EXPECT_EQ(without_sound(lines), Lines{});
        EXPECT_EQ(load_u8(rdram, front_end::done), 1u);
        EXPECT_EQ(load_u32(rdram, menu::current_level), 22u);
        // List A leaves with the image still allocated, unlike list B below.
        EXPECT_FALSE(is_free(image));
    }
    // List B frees its image and goes on to page 8.
    select(list_b, 6);
    store_u8(rdram, front_end::done, 0);
    Lines lines = press(list_b.input, buttons::a | buttons::b);
    EXPECT_EQ(without_sound(lines), (Lines{"button edges cleared", enter_line(8)}));
    EXPECT_EQ(load_u32(rdram, menu::current_level), 46u);
    EXPECT_EQ(load_u8(rdram, front_end::done), 0u);
    EXPECT_TRUE(is_free(image));
    EXPECT_EQ(recomp::load_u16(rdram, front_end::frame_skip_request), 1u);
}

TEST_F(LevelLists, BAloneFreesTheImageOnceAndReturnsToTheMainMenu) {
    for (const ListPage* list : {&list_a, &list_b}) {
        // Each pass needs a fresh block and a new pending frame, since the previous pass freed the
        // one and used up the other.
        image = heap_block();
        store_u32(rdram, menu::front_end_image, image);
        recomp::store_u16(rdram, front_end::pending_frames, 1);
        store_u32(rdram, front_end::main_menu_screen, 2);
        // No entry holds level 9, so finding it unchanged shows that B confirmed nothing.
        store_u32(rdram, menu::current_level, 9);
        select(*list, 1);
        Lines lines = press(list->input, buttons::b);
        EXPECT_EQ(without_sound(lines), (Lines{"button edges cleared", enter_line(5)})) << list->name;
        EXPECT_TRUE(is_free(image)) << list->name;
        EXPECT_EQ(recomp::load_s16(rdram, front_end::pending_frames), 0) << list->name;  // waited once
        EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), 0u) << list->name;
        EXPECT_EQ(load_u32(rdram, menu::current_level), 9u) << list->name;
        EXPECT_EQ(load_u8(rdram, front_end::done), 0u) << list->name;
    }
}

TEST_F(LevelLists, EnteringListAResetsItsSelectionAndListBKeepsIt) {
    const std::vector<uint8_t> content = bundle_content(12, 0x19);
    add_file(image_path, "pictures/levels.bun", content);
    struct Case {
        const ListPage& list;
        uint32_t selection_after;
    };
    // Every value planted in the loop differs from the expected result: selection 3 against list
    // A's 0, help shown, no image, and font 2 against font 0. A routine that left one of them
    // alone would therefore be noticed, while list B's 3 has to survive.
    for (Case c : {Case{list_a, 0}, Case{list_b, 3}}) {
        select(c.list, 3);
        store_u8(rdram, front_end::help_shown, 1);
        store_u32(rdram, menu::front_end_image, 0);
        call(func_8005E284, {2});
        EXPECT_EQ(press(c.list.enter, 0), Lines{}) << c.list.name;
        EXPECT_EQ(text_font(), 0u) << c.list.name;  // the list's text in font 0
        EXPECT_TRUE(holds(load_u32(rdram, menu::front_end_image), content)) << c.list.name;
        EXPECT_EQ(load_u8(rdram, front_end::help_shown), 0u) << c.list.name;
        EXPECT_EQ(selection(c.list), c.selection_after) << c.list.name;
    }
    // Nothing is checked after this call; it only has to return.
    func_8003D450(rdram, &ctx);  // the group's empty routine
}

TEST_F(LevelLists, ThePulseFollowsTheSineOfTheTimeIn750TickUnits) {
    // A sine table whose entry i is i: the sine of angle a is then a / 256.
    for (uint32_t i = 0; i <= 256; ++i) {
        store_f32(rdram, sine_table + 4 * i, static_cast<float>(i));
    }
    recomp::store_f64(rdram, sine_step_scale, 1.0 / 256.0);
    for (const ListPage* list : {&list_a, &list_b}) {
        store_f32(rdram, list->pulse_scale, 1.0f);
        store_f32(rdram, list->pulse_offset, 0.0f);
        call(func_800881F0);
        uint64_t now = recomp::result_u64(&ctx);
        // The time in 750-tick units is the angle, and its bits above the low 8 select the table
        // entry. For example, 1,500,000 ticks make 2000 units, and 2000 >> 8 is 7. The mask
        // matches the single byte in which the pulse is kept.
        uint32_t step = static_cast<uint32_t>((now / 750) >> 8) & 0xFF;
        press(list->pulse, 0);
        EXPECT_EQ(load_u8(rdram, list_pulse), step) << list->name;
        // 256 angle units of 750 ticks at 46.875 ticks per microsecond: one step of the table.
        clock.advance(4096us);
        press(list->pulse, 0);
        EXPECT_EQ(load_u8(rdram, list_pulse), (step + 1) & 0xFF) << list->name;
        // A whole turn later the pulse is the same.
        clock.advance(1048576us);
        press(list->pulse, 0);
        EXPECT_EQ(load_u8(rdram, list_pulse), (step + 1) & 0xFF) << list->name;
    }
}

TEST_F(LevelLists, ThePulseScalesTheSineAddsItsOffsetAndKeepsTheLowByte) {
    // With every entry at 0.5 the sine is 0.5 at any time, so the result depends on scale and
    // offset alone: 100 x 0.5 + 20 = 70, and 254 x 0.5 + 0.9 = 127.9, cut to 127. An offset of 300
    // keeps only 300 - 256 = 44.
    for (uint32_t i = 0; i <= 256; ++i) {
        store_f32(rdram, sine_table + 4 * i, 0.5f);
    }
    struct Case {
        float scale;
        float offset;
        uint8_t pulse;
    };
    const Case cases[] = {
        {100.0f, 20.0f, 70},         {254.0f, 0.9f, 127},
        {0.0f, 300.0f, 44},          {0.0f, -2.0f, 0xFE},  // a negative value's low byte
        {0.0f, 3000000000.0f, 0x00},                       // from 2^31 up, converted as an unsigned value
    };
    for (const ListPage* list : {&list_a, &list_b}) {
        for (const Case& c : cases) {
            store_f32(rdram, list->pulse_scale, c.scale);
            store_f32(rdram, list->pulse_offset, c.offset);
            press(list->pulse, 0);
            EXPECT_EQ(load_u8(rdram, list_pulse), c.pulse) << list->name << " " << c.scale << " " << c.offset;
        }
    }
}

TEST_F(LevelLists, TheDrawShowsThePictureTheSelectedEntryTintedByThePulseTheBarAndTheName) {
    const std::vector<uint8_t> content = bundle_content(12, 0x23);
    image = allocate(static_cast<uint32_t>(content.size()));
    recomp::copy_to_console(rdram, image, content.data(), static_cast<uint32_t>(content.size()));
    store_u32(rdram, menu::front_end_image, image);
    recomp::store_f32(rdram, 0x80098200, 1.0f);
    store_u32(rdram, screen_width, 320);
    store_u8(rdram, list_pulse, 0x9C);
    // The code is reached through two pointers: the table's word for entry 2 leads to 0x80292000,
    // and the word there leads to the text.
    store_u32(rdram, menu::code_table + 4 * 2, 0x80292000);  // list A's line: the code of entry 2
    store_u32(rdram, 0x80292000, place_text(0x80292100, "CODE TWO"));
    place_text(0x80291040, "MARSH GATE");  // the selected entry's name

    // What a built routine writes for the given arguments, through a scratch pointer.
    auto written_by = [&](recomp_func_t* routine, auto... arguments) {
        constexpr uint32_t pointer = 0x80350000;
        constexpr uint32_t list = 0x80360000;
        store_u32(rdram, pointer, list);
        call_with(routine, pointer, arguments...);
        return test_support::commands_between(rdram, list, load_u32(rdram, pointer));
    };
    struct Case {
        const ListPage& list;
        float scale;
        Lines lines_after_name;
    };
    // The text comes in the font earlier text chose (1 here), in white.
    const Case cases[] = {
        {list_a, 0.5f, {centred_line(1, "FFFFFFFF", 195, "CODE TWO")}},
        {list_b, 2.0f, {}},
    };
    for (const Case& c : cases) {
        select(c.list, 2);
        uint32_t entry = c.list.entries + 16 * 2;
        const uint16_t halfwords[] = {5, 30, 40, 64, 48};  // picture 5 at (30, 40), 64 × 48
        for (uint32_t k = 0; k < 5; ++k) {
            store_u16(rdram, entry + 6 + 2 * k, halfwords[k]);
        }
        store_f32(rdram, c.list.draw_scale, c.scale);
        // The image begins with a table of offsets relative to its own start, so the base is added
        // to each: word 11 gives the palette and word 5 the picture that the entry names.
        uint32_t palette = image + load_u32(rdram, image + 4 * 11);
        uint32_t texels = image + load_u32(rdram, image + 4 * 5);
        // The order matters, as the comparison is exact: render state, palette, full-screen
        // picture, tint, the entry's picture, the bar. In the tint 0x9C9C00FF the planted pulse
        // 0x9C fills red and green, with blue at 0 and alpha at full.
        Commands expected = joined({
            {{0xE7000000, 0},
             {0xE3000A01, 0},
             {0xE3001001, 0x00008000},
             {0xE3001201, 0},
             {0xE3001402, 0x00000C00},
             {0xE3000C00, 0},
             {0xE3000F00, 0},
             {0xE200001C, 0x0F0A4000},
             {0xFCFFFFFF, 0xFFFCF279}},
            palette_load_commands(palette),
            tiled_image(palette, 0, 0, 320, 240, 1.0f),
            {{0xFC119623, 0xFF2FFFFF}, {0xFA000000, 0x9C9C00FF}},
            written_by(func_80002920, texels, 3u, 1u, 64u, 48u, 32u, 32u, 30u, 40u, 64u, 48u, 0u, 0u, c.scale, c.scale),
            written_by(func_8000315C, 52u, 202u, 216u, 20u, 0u, 0u, 0u, 178u),
        });
        // Font 1 must survive into the drawn text, while the values 1 to 4 must not: the white
        // expected below has to come from the draw routine itself.
        call(func_8005E284, {1});
        call(func_8005E348, {1, 2, 3, 4});
        // Read only after the set-up calls, so that whatever they may have written stays out of
        // the comparison.
        uint32_t start = load_u32(rdram, front_end::display_list_head);
        EXPECT_EQ(press(c.list.draw, 0), Lines{}) << c.list.name;
        Commands written = written_since(start);
        // This has to stop the test rather than merely record a failure, because the iterator
        // ranges below would run past the end of a shorter list.
        ASSERT_GE(written.size(), expected.size()) << c.list.name;
        EXPECT_EQ(Commands(written.begin(), written.begin() + static_cast<long>(expected.size())), expected)
            << c.list.name;
        // After the pictures and the bar only the text: the render state, the name centred, then
        // list A's code line.
        Lines expected_lines = {"text state", centred_line(1, "FFFFFFFF", 208, "MARSH GATE")};
        expected_lines.insert(expected_lines.end(), c.lines_after_name.begin(), c.lines_after_name.end());
        EXPECT_EQ(text::describe(Commands(written.begin() + static_cast<long>(expected.size()), written.end()),
                                 text_fonts, text_sprites),
                  expected_lines)
            << c.list.name;
    }
}

}  // namespace

}  // namespace level_lists_test
