// The in-game menu: cursor rules and the stick gate, selection through the item handlers,
// going back, the confirmation pages, a controller holding the menu, page switches, resume,
// and a page without items.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "music_player_watch.h"
#include "sound/music_player_layout.h"
#include "support/console_fixture.h"

namespace pause_menu_test {

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

// Holds the number of the open page, 1 to 6. With 0, no page number is set and the close and
// toggle helpers do nothing.
constexpr uint32_t current_page = 0x80159684;
// One record address per page, page k's at +4 k. The fixture fills entries 1 to 6 and leaves entry
// 0 alone.
constexpr uint32_t page_table = 0x800AA688;
constexpr uint32_t selection_sound = 0x800AA6A4;
// 1 while the gate is open. A move by the stick shuts it, and only a stick reading of exactly zero
// opens it again.
constexpr uint32_t stick_gate = 0x800AA6A8;
// An integer that the stick must exceed: with 40 planted, 41 moves the cursor and 40 does not.
constexpr uint32_t stick_threshold = 0x8009BC20;
constexpr uint32_t ownership_flag = 0x800A8AD0;
constexpr uint32_t owner_index = 0x800A8AD2;
constexpr uint32_t status_list_open = 0x80164170;
constexpr uint32_t resumed = 0x800AB2AC;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t next_level = 0x800B9818;
constexpr uint32_t sound_volume = 0x80163EDC;
constexpr uint32_t music_volume = 0x80164034;
constexpr uint32_t clock_2_stopped = 0x8016B550 + 2 * 20;
constexpr uint32_t dynamic_light_table = 0x801640B0;
constexpr uint32_t object_list_heads[] = {0x801642F0, 0x801642FC, 0x80164182, 0x801642F2};

// The 0x200 stride leaves room for six items: their 24-byte entries start at +0x1C and end at
// +0xAC.
constexpr uint32_t records = 0x80200000;  // page k's record at records + 0x200 k
constexpr uint32_t input = 0x80210000;

constexpr uint16_t button_a = 0x8000;
constexpr uint16_t button_b = 0x4000;
constexpr uint16_t button_start = 0x1000;
constexpr uint16_t pad_up = 0x0800;
constexpr uint16_t pad_down = 0x0004;  // the second down bit
constexpr uint16_t pad_left = 0x0200;
constexpr uint16_t pad_right = 0x0001;  // the second right bit

// The item handlers are the level jumps: item i jumps to level i.
constexpr uint32_t level_jumps[] = {0x80044DC0, 0x80044DD8, 0x80044DF4, 0x80044E10, 0x80044E2C, 0x80044E48};

uint32_t record(uint32_t page) {
    return records + 0x200 * page;
}

// Each test sets the page records and game words, runs the real routines through `navigate` or a
// direct call, and reads the result back from console memory. State persists between calls within
// a test, so the stick gate, the open words and the cursors carry over from one `navigate` to the
// next.
class PauseMenu : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});  // the item handlers are reached through the function lookup
        generated_test::plant_watched_music_player(log, rdram, &ctx);
        // What the end-level action's reset walks: no objects, a dynamic-light table.
        for (uint32_t head : object_list_heads) {
            // 0xFFFF marks an empty list, so the reset finds no object to visit.
            store_u16(rdram, head, 0xFFFF);
        }
        store_u32(rdram, dynamic_light_table, 0x80230000);
        store_u32(rdram, stick_threshold, 40);
        // The log prints effect numbers in hexadecimal, so this appears as "effect 33".
        store_u16(rdram, selection_sound, 0x33);
        for (uint32_t page = 1; page <= 6; ++page) {
            store_u32(rdram, page_table + 4 * page, record(page));
            // Page 1 is the top page, with parent 0; the other five go back to page 1.
            make_page(page, 6, page == 1 ? 0 : 1);
        }
        store_u32(rdram, current_page, 1);
        // Has to follow the loop, because `make_page` clears the open word of the record it
        // writes.
        store_u32(rdram, record(1), 1);
        // 99 lies outside the jump levels 0 to 5, so even a jump to level 0 can be told from no
        // jump.
        store_u32(rdram, next_level, 99);
        store_u32(rdram, game_mode, 3);
        store_u32(rdram, stick_gate, 1);
    }

    // Writes a closed page with its cursor on item 0. In the record, +0x00 is the open word, +0x08
    // the cursor, +0x0C the parent page and +0x10 the item count; the items follow from +0x1C, 24
    // bytes each, with the handler at +4.
    void make_page(uint32_t page, uint32_t items, uint32_t parent) {
        uint32_t r = record(page);
        store_u32(rdram, r + 0x00, 0);
        store_u32(rdram, r + 0x08, 0);
        store_u32(rdram, r + 0x0C, parent);
        store_u32(rdram, r + 0x10, items);
        // Six handlers are written whatever `items` says, so a selection beyond the count would
        // reach a real level jump and show up in `selected`.
        for (uint32_t i = 0; i < 6; ++i) {
            store_u32(rdram, r + 0x1C + 24 * i + 4, level_jumps[i]);
        }
    }

    // One navigation call on page `page` with `pressed`, the stick at `stick` and controller
    // `controller`.
    void navigate(uint32_t page, uint16_t pressed, float stick = 0.0f, uint32_t controller = 0) {
        store_u16(rdram, input + 0x00, pressed);
        store_f32(rdram, input + 0x18, stick);
        store_u32(rdram, input + 0x24, controller);
        // The routine gets the record directly, so `page` need not be the current page; tests that
        // go back set `current_page` themselves.
        call(func_80045240, {record(page), input});
    }
    uint32_t cursor(uint32_t page) const {
        return load_u32(rdram, record(page) + 0x08);
    }
    void set_cursor(uint32_t page, uint32_t value) {
        store_u32(rdram, record(page) + 0x08, value);
    }
    uint32_t open(uint32_t page) const {
        return load_u32(rdram, record(page));
    }
    // The item handler that ran (the level it jumped to), 99 when none did.
    uint32_t selected() const {
        return load_u32(rdram, next_level);
    }

    CallLog log;
    // The sound effects started on the music player.
    Lines sounds() const {
        // Keeps only the effect lines, so other logged music player calls do not disturb the
        // comparisons.
        return generated_test::effect_lines(log.lines());
    }
};

// A sideways step is half the item count, rounded down, and is taken only from the matching half.
// With 5 items the step is 2: right from 1 gives 3, left from 4 gives 2, but right from 2 stays,
// as 2 is not below the half. A positive stick moves up, a negative one down.
TEST_F(PauseMenu, CursorMovesWrapAndStepSidewaysByHalfTheItems) {
    struct Case {
        uint32_t items;
        uint32_t from;
        uint16_t pressed;
        float stick;
        uint32_t to;
    };
    const Case cases[] = {
        {6, 5, pad_down, 0.0f, 0},  {6, 0, pad_up, 0.0f, 5},   {6, 1, pad_right, 0.0f, 4}, {6, 4, pad_left, 0.0f, 1},
        {6, 3, pad_right, 0.0f, 3}, {6, 1, pad_left, 0.0f, 1}, {5, 2, pad_right, 0.0f, 2}, {5, 4, pad_left, 0.0f, 2},
        {5, 1, pad_right, 0.0f, 3}, {6, 2, 0, 41.0f, 1},       {6, 2, 0, -41.0f, 3},       {6, 2, 0, 40.0f, 2},
    };
    for (const Case& c : cases) {
        make_page(2, c.items, 1);
        set_cursor(2, c.from);
        // The stick rows shut the gate, which would block the row after them.
        store_u32(rdram, stick_gate, 1);
        navigate(2, c.pressed, c.stick);
        EXPECT_EQ(cursor(2), c.to) << c.items << " items from " << c.from << " pressed " << c.pressed << " stick "
                                   << c.stick;
        EXPECT_EQ(load_u32(rdram, input + 0x20), 0u) << "the move state is cleared at the end";
    }
}

TEST_F(PauseMenu, AfterAStickMoveTheStickMustReturnToExactlyZero) {
    navigate(1, 0, -50.0f);
    EXPECT_EQ(cursor(1), 1u);
    navigate(1, 0, -50.0f);
    navigate(1, 0, -0.001f);
    navigate(1, pad_down, -0.001f);
    EXPECT_EQ(cursor(1), 1u) << "no move, not even by the pad, while the gate is shut";
    // This call only opens the gate; the next one makes the move from 1 to 2.
    navigate(1, 0, 0.0f);
    navigate(1, 0, -50.0f);
    EXPECT_EQ(cursor(1), 2u);
}

TEST_F(PauseMenu, SelectionRunsTheItemsHandlerWithTheSelectionSound) {
    set_cursor(1, 3);
    navigate(1, button_start);
    EXPECT_EQ(selected(), 3u);
    EXPECT_EQ(load_u32(rdram, game_mode), 6u);
    // 33 is the planted selection sound; the mode 6 above comes from the level jump itself.
    EXPECT_EQ(sounds(), Lines{"effect 33 of 80703000 handle 1 volume 80 pan 80 priority 0"});
    EXPECT_EQ(open(1), 1u);
}

// The move wins: the cursor goes from 2 to 3, and neither item's handler nor the sound runs.
TEST_F(PauseMenu, AMoveAndASelectionNeverHappenInOneCall) {
    set_cursor(1, 2);
    navigate(1, button_a | pad_down);
    EXPECT_EQ(cursor(1), 3u);
    EXPECT_EQ(selected(), 99u);
    EXPECT_TRUE(sounds().empty());
}

TEST_F(PauseMenu, BGoesBackToTheParentWithItsCursorAsItWas) {
    store_u32(rdram, current_page, 2);
    store_u32(rdram, record(2), 1);
    set_cursor(2, 4);
    set_cursor(1, 3);
    // Closed beforehand, so that finding it open afterwards shows that going back opened it.
    store_u32(rdram, record(1), 0);
    navigate(2, button_b);
    EXPECT_EQ(load_u32(rdram, current_page), 1u);
    EXPECT_EQ(open(1), 1u);
    EXPECT_EQ(cursor(1), 3u);
    EXPECT_EQ(open(2), 0u);
    EXPECT_EQ(cursor(2), 0u);

    navigate(1, button_b);  // the top page has no parent
    EXPECT_EQ(load_u32(rdram, current_page), 1u);
    EXPECT_EQ(open(1), 1u);
}

TEST_F(PauseMenu, OnTheStatusListPageAnyButtonGoesBack) {
    call(func_8004603C);
    EXPECT_EQ(load_u32(rdram, current_page), 4u);
    EXPECT_EQ(load_u8(rdram, status_list_open), 1u);
    // Start would select on an item page. Here it only goes back, although the record holds six
    // items with handlers.
    navigate(4, button_start);
    EXPECT_EQ(load_u32(rdram, current_page), 1u);
    EXPECT_EQ(open(4), 0u);
    EXPECT_EQ(load_u8(rdram, status_list_open), 0u);
    EXPECT_EQ(selected(), 99u);
}

TEST_F(PauseMenu, TheConfirmationPagesEndOrRestartTheLevelOnA) {
    call(func_80045F70);
    navigate(6, button_a);
    EXPECT_EQ(load_u32(rdram, game_mode), 4u);
    EXPECT_EQ(sounds(), Lines{"effect 15 of 80703000 handle 1 volume 80 pan 80 priority 0"});  // sound 21

    log.clear();
    // The restart left mode 4; 3 is put back so that the next mode change is visible.
    store_u32(rdram, game_mode, 3);
    call(func_80045F2C);
    EXPECT_EQ(load_u32(rdram, current_page), 5u);
    navigate(5, button_a);
    EXPECT_EQ(load_u32(rdram, game_mode), 7u) << "the end-level action leaves the level loop";
    EXPECT_EQ(load_u32(rdram, current_page), 1u) << "its reset makes the top page current";
    EXPECT_EQ(open(5), 0u);
    // The handle is 2 because clearing the log does not reset the music player's own handle count.
    EXPECT_EQ(sounds(), Lines{"effect 15 of 80703000 handle 2 volume 80 pan 80 priority 0"});

    log.clear();
    store_u32(rdram, game_mode, 3);
    call(func_80045F2C);
    navigate(5, button_b);
    EXPECT_EQ(load_u32(rdram, current_page), 1u) << "B goes back";
    EXPECT_EQ(load_u32(rdram, game_mode), 3u);
    EXPECT_TRUE(sounds().empty());
}

// With controller 1 as owner the cursor moves for neither controller, though the owner can still
// select. With controller 0 as owner, that controller moves it as usual.
TEST_F(PauseMenu, AHeldMenuMovesForNoOneAndSelectsOnlyForItsOwner) {
    store_u16(rdram, ownership_flag, 1);
    store_u16(rdram, owner_index, 1);
    set_cursor(1, 2);
    for (uint32_t controller : {0u, 1u}) {
        navigate(1, pad_down, 0.0f, controller);
        EXPECT_EQ(cursor(1), 2u) << controller;
    }
    // The other controller goes first, while the level word still holds 99.
    navigate(1, button_a, 0.0f, 0);
    EXPECT_EQ(selected(), 99u);
    navigate(1, button_a, 0.0f, 1);
    EXPECT_EQ(selected(), 2u);

    store_u16(rdram, owner_index, 0);  // held by controller 0: only it moves
    navigate(1, pad_down, 0.0f, 1);
    EXPECT_EQ(cursor(1), 2u);
    navigate(1, pad_down, 0.0f, 0);
    EXPECT_EQ(cursor(1), 3u);
}

// With a count of 0 there is no item to wrap to, so the cursor has to stay at 0 for every
// direction.
TEST_F(PauseMenu, APageWithoutItemsMovesNoCursorAndSelectsNothingButGoesBack) {
    make_page(2, 0, 1);
    store_u32(rdram, current_page, 2);
    store_u32(rdram, record(2), 1);
    for (uint16_t pressed : {pad_up, pad_down, pad_left, pad_right, button_a}) {
        store_u32(rdram, stick_gate, 1);
        navigate(2, pressed);
        EXPECT_EQ(cursor(2), 0u) << pressed;
    }
    EXPECT_EQ(selected(), 99u) << "no handler is taken from outside the items";
    EXPECT_TRUE(sounds().empty());
    navigate(2, button_b);
    EXPECT_EQ(load_u32(rdram, current_page), 1u);
}

TEST_F(PauseMenu, PageSwitchesCloseTheCurrentPageAndOpenTheirOwnOnItsFirstItem) {
    struct Case {
        recomp_func_t* handler;
        uint32_t page;
    };
    for (Case c : {Case{func_80045FF8, 2}, Case{func_80045FB4, 3}, Case{func_8004603C, 4}, Case{func_80045F2C, 5},
                   Case{func_80045F70, 6}}) {
        // The previous case left its own page current and page 1 closed, so the start state is
        // rebuilt each time.
        store_u32(rdram, current_page, 1);
        store_u32(rdram, record(1), 1);
        set_cursor(1, 2);
        // A stale cursor, so that the 0 expected below shows a reset.
        set_cursor(c.page, 5);
        call(c.handler);
        EXPECT_EQ(load_u32(rdram, current_page), c.page);
        EXPECT_EQ(open(c.page), 1u);
        EXPECT_EQ(cursor(c.page), 0u);
        EXPECT_EQ(open(1), 0u);
        EXPECT_EQ(cursor(1), 0u);
    }
}

TEST_F(PauseMenu, ResumeClosesTheMenuRestartsTheClockAndRestoresTheVolumes) {
    call(func_80045FF8);
    set_cursor(1, 4);
    // The page switch above closed page 1. Opening it again by hand gives resume two open pages to
    // close.
    store_u32(rdram, record(1), 1);
    store_u32(rdram, clock_2_stopped, 1);
    store_u32(rdram, sound_volume, 10);
    store_u32(rdram, music_volume, 6);
    // Static so that the hook below can reach it without a capture; it therefore outlives the test
    // and is cleared before use.
    static Lines music_settings;
    music_settings.clear();
    generated::install_game_music_hooks({.volume_setting = [](uint8_t* memory, recomp_context* context) {
        music_settings.push_back(hex(recomp::argument(memory, context, 0)));
    }});
    store_u16(rdram, ownership_flag, 1);
    store_u16(rdram, owner_index, 2);
    call(func_80046088);
    EXPECT_EQ(load_u32(rdram, current_page), 1u);
    // The OR is 0 only if both pages are closed and the cursor is back on item 0.
    EXPECT_EQ(open(1) | open(2) | cursor(1), 0u);
    EXPECT_EQ(load_u32(rdram, clock_2_stopped), 0u);
    // Removes the hook so that it does not stay installed for later tests.
    generated::install_game_music_hooks({});
    EXPECT_EQ(recomp::load_u16(rdram, generated::sound::music_player::effect_master_volume), 0x7FFFu)
        << "effects at setting 10";
    EXPECT_EQ(music_settings, Lines{"6"});
    EXPECT_EQ(load_u8(rdram, resumed), 1u);
    EXPECT_EQ(load_u16(rdram, ownership_flag), 0u);
    EXPECT_EQ(load_u16(rdram, owner_index), 0u);
}

TEST_F(PauseMenu, CloseAndToggleHelpersActOnlyWhileAPageNumberIsSet) {
    constexpr uint32_t word = 0x80220000;
    struct Case {
        uint32_t mode;
        uint32_t page;
        uint32_t after;
    };
    // The word becomes 1 only in mode 3 with a page number set; page 0 or mode 4 leaves it at 0.
    for (Case c : {Case{3, 1, 1}, Case{3, 0, 0}, Case{4, 1, 0}}) {
        store_u32(rdram, game_mode, c.mode);
        store_u32(rdram, current_page, c.page);
        store_u32(rdram, word, 0);
        call(func_80045160, {word});
        EXPECT_EQ(load_u32(rdram, word), c.after) << c.mode << " " << c.page;
    }
    // With page number 0 both close helpers leave page 2 open.
    store_u32(rdram, current_page, 0);
    store_u32(rdram, record(2), 1);
    call(func_80045120, {record(2)});
    call(func_800450E4);
    EXPECT_EQ(open(2), 1u);
    // Any nonzero number will do: page 3 is current, yet the helper closes the record it is given,
    // page 2's.
    store_u32(rdram, current_page, 3);
    call(func_80045120, {record(2)});
    EXPECT_EQ(open(2), 0u);

    // These two routines each point page 1's table entry at a different fixed record, so the top
    // page itself can be swapped.
    call(func_8004690C);
    EXPECT_EQ(load_u32(rdram, page_table + 4), 0x800A8C3Cu);
    call(func_80046920);
    EXPECT_EQ(load_u32(rdram, page_table + 4), 0x800A8F28u);
}

}  // namespace

}  // namespace pause_menu_test
