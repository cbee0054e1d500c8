// Mission end and level transitions: the transition reset and its order, the four actions that
// end a mission, and the light-table set-up with the dynamic-light reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "heap_fixture.h"

namespace mission_transitions_test {

namespace {

using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// These are addresses in the console's memory, read and written through the load and store helpers
// on rdram. The width belongs to the helper and not to the constant, so use the same one as the
// code here: words for levels, mode and page, halfwords for the light counters, a byte for the
// status list.
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t next_level = 0x800B9818;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t view_index = 0x80101508;
constexpr uint32_t active_view = 0x80101510;
constexpr uint32_t pause_menu_page = 0x80159684;
constexpr uint32_t page_table = 0x800AA688;
constexpr uint32_t status_list_open = 0x80164170;
constexpr uint32_t transition_word = 0x8016A220;
constexpr uint32_t opening_phase = 0x801599D4;
constexpr uint32_t time_accumulator = 0x8015FBF4;
constexpr uint32_t time_limit = 0x8015FCC8;
constexpr uint32_t world_word = 0x80141E44;
// The heads are halfwords. The first and last lie two bytes apart in one word, so a word-sized
// store to either would overwrite its neighbour.
constexpr uint32_t object_list_heads[] = {0x801642F0, 0x801642FC, 0x80164182, 0x801642F2};

// The block is 0x78 bytes long and ends exactly where light_block_index begins (0x801640C0 + 0x78
// = 0x80164138), so a clear that runs too far would hit the index.
constexpr uint32_t default_light_block = 0x801640C0;
constexpr uint32_t scene_light_count = 0x80164164;
constexpr uint32_t dynamic_light_count = 0x80164166;
constexpr uint32_t light_block_pool = 0x80164160;
constexpr uint32_t light_block_index = 0x80164138;
constexpr uint32_t dynamic_light_table = 0x801640B0;
constexpr uint32_t dynamic_light_cursor = 0x801640B4;
constexpr uint32_t dynamic_light_generation = 0x801640B6;
constexpr uint32_t dynamic_light_live_count = 0x801640B8;

// The routine of later work the reset calls.
// A unit slot taken during the mission (its record's in-use flag), which the reset frees.
constexpr uint32_t taken_unit_slot_flags = 0x80167190 + 236 * 31 + 0xE8;
constexpr uint32_t unit_slot_in_use = 0x20000000;
// The update enable byte of units, one of the kinds a scene freezes.
constexpr uint32_t unit_kind_enable = 0x800AA6B4 + 2;

// Stands in for the light table of the mission being left: 16 records of 24 bytes, each with its
// generation halfword at +0x10.
constexpr uint32_t old_lights = 0x80300000;
// The menu records of pages 1 and 4, both open.
constexpr uint32_t top_page_record = 0x80300400;
constexpr uint32_t status_page_record = 0x80300600;

// The view table, whose records the reset frees (in_use), and the record after it.
constexpr uint32_t player_views = 0x80142918;
// 960 is 0x3C0, so the in-use word at 0x3BC is the last word of its record.
constexpr uint32_t view_size = 960;
constexpr uint32_t view_in_use = 0x3BC;
uint32_t in_use_word(uint32_t record) {
    return player_views + view_size * record + view_in_use;
}

// The test's log of the hook and the stood-in routines, in call order.
std::vector<std::string>* transition_log = nullptr;

class MissionTransitions : public heap_testing::HeapFixture {
protected:
    // The object lists must read as empty and the light table pointer must lead to planted memory
    // before a reset runs, because the reset works on whatever these addresses hold.
    void SetUp() override {
        HeapFixture::SetUp();
        transition_log = &log;
        for (uint32_t head : object_list_heads) {
            store_u16(rdram, head, 0xFFFF);  // no objects
        }
        store_u32(rdram, dynamic_light_table, old_lights);
        // The hook has no captures and reaches the fixture's log through transition_log. It
        // records the cursor at the moment of the call: 5 shows that the lights are still as the
        // mission left them, 0 would mean that the reset had already cleared them.
        generated::install_movie_hooks({.mission_transition_reset = [](uint8_t* memory) {
            transition_log->push_back("hook, cursor " + std::to_string(load_u16(memory, dynamic_light_cursor)));
        }});
    }

    void TearDown() override {
        // The hook has to go along with the pointer, or a reset run after this test would push
        // through a null transition_log.
        generated::install_movie_hooks({});
        transition_log = nullptr;
    }

    // A mission in progress: per-level words, dynamic lights in use, a pause-menu page open.
    void play_a_while() {
        // 0x55 differs from each value expected after the reset (20, 0 and 3000), so a word the
        // reset fails to write shows up.
        for (uint32_t word : {transition_word, opening_phase, time_accumulator, time_limit, world_word}) {
            store_u32(rdram, word, 0x55);
        }
        store_u32(rdram, pause_menu_page, 4);
        // The table holds one record pointer per page number, so page n is found at page_table + 4
        // * n.
        store_u32(rdram, page_table + 4 * 1, top_page_record);
        store_u32(rdram, page_table + 4 * 4, status_page_record);
        for (uint32_t record : {top_page_record, status_page_record}) {
            store_u32(rdram, record, 1);         // open
            store_u32(rdram, record + 0x08, 2);  // cursor
        }
        store_u8(rdram, status_list_open, 1);
        store_u16(rdram, dynamic_light_cursor, 5);
        store_u16(rdram, dynamic_light_generation, 40);
        store_u16(rdram, dynamic_light_live_count, 5);
        for (uint32_t slot = 0; slot < 16; ++slot) {
            // The generations run from 30 to 45, none of them zero, so a slot that the reset skips
            // is noticed.
            store_u16(rdram, old_lights + 24 * slot + 0x10, 30 + slot);
        }
        store_u16(rdram, light_block_index, 12);
        // The bound is inclusive on purpose: records 0 to 15 are the table and record 16 is a
        // marker just past it, which has to survive.
        for (uint32_t record = 0; record <= 16; ++record) {
            store_u32(rdram, in_use_word(record), 1);
        }
        // The top bit is set beside the in-use flag so that unit_slots_freed can tell clearing the
        // one flag from zeroing the whole word.
        store_u32(rdram, taken_unit_slot_flags, unit_slot_in_use | 0x80000000);
    }
    bool unit_slots_freed() const {
        return load_u32(rdram, taken_unit_slot_flags) == 0x80000000;
    }
    // Counts the 16 records of the table and leaves out the marker in record 16, which the caller
    // checks for itself.
    uint32_t views_in_use() const {
        uint32_t count = 0;
        for (uint32_t record = 0; record < 16; ++record) {
            count += load_u32(rdram, in_use_word(record)) != 0;
        }
        return count;
    }

    // The page current when the reset began (4) is closed, the status list with it; page 1,
    // made current after the close, keeps its state.
    bool only_the_page_current_before_was_closed() const {
        // If the reset set the page to 1 before closing, page 1's record would be the one zeroed
        // and page 4's would still hold 1 and 2, so both records are compared.
        return load_u32(rdram, status_page_record) == 0 && load_u32(rdram, status_page_record + 0x08) == 0 &&
               load_u8(rdram, status_list_open) == 0 && load_u32(rdram, top_page_record) == 1 &&
               load_u32(rdram, top_page_record + 0x08) == 2;
    }

    std::vector<std::string> log;
};

TEST_F(MissionTransitions, TheResetTellsTheHookFirstThenPutsLightsWordsViewsAndPageBack) {
    play_a_while();
    call(func_8003E668);
    // Comparing the whole log also proves that the hook is called once and not repeated.
    EXPECT_EQ(log, (std::vector<std::string>{"hook, cursor 5"}));
    EXPECT_TRUE(unit_slots_freed()) << "the unit slot pool is reset";
    EXPECT_EQ(views_in_use(), 0u);
    EXPECT_EQ(load_u32(rdram, in_use_word(16)), 1u);  // past the table: untouched
    EXPECT_TRUE(only_the_page_current_before_was_closed()) << "the page is set after its close";
    EXPECT_EQ(load_u32(rdram, transition_word), 20u);
    EXPECT_EQ(load_u32(rdram, opening_phase), 0u);
    EXPECT_EQ(load_u32(rdram, time_accumulator), 0u);
    EXPECT_EQ(load_u32(rdram, time_limit), 3000u);
    EXPECT_EQ(load_u32(rdram, world_word), 0u);
    EXPECT_EQ(load_u32(rdram, pause_menu_page), 1u);
    EXPECT_EQ(load_u16(rdram, dynamic_light_cursor), 0u);
    EXPECT_EQ(load_u16(rdram, dynamic_light_generation), 1u);
    EXPECT_EQ(load_u16(rdram, light_block_index), 0u);
    // The reset does not replace the table, so the cleared generations are read back from the
    // planted old_lights.
    for (uint32_t slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(load_u16(rdram, old_lights + 24 * slot + 0x10), 0u) << slot;
    }
}

// SetUp has already installed a hook, so it is replaced by an empty set here. The same results are
// then expected, with nothing logged.
TEST_F(MissionTransitions, TheResetRunsWithoutAHookInstalled) {
    generated::install_movie_hooks({});
    play_a_while();
    call(func_8003E668);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(unit_slots_freed());
    EXPECT_TRUE(only_the_page_current_before_was_closed());
    EXPECT_EQ(load_u32(rdram, pause_menu_page), 1u);
}

TEST_F(MissionTransitions, TheLevelActionsSetTheLevelsForTheNextStart) {
    struct Case {
        const char* what;
        recomp_func_t* action;
        uint32_t argument;
        uint32_t current_before, next_before;
        uint32_t current_after, next_after;
    };
    // With no next level chosen (0) the current one is counted up: 3 gives 4, then 5 as the next.
    // A chosen 9 becomes current and 10 the next. Going to a level takes the argument in the same
    // way, 12 then 13, while a restart leaves both words alone.
    const Case cases[] = {
        {"next level, none chosen", func_8003E704, 0, 3, 0, 4, 5},
        {"next level, 9 chosen", func_8003E704, 0, 3, 9, 9, 10},
        // 64 is past the level file's levels: the level build treats it as absent.
        {"next level after 63", func_8003E704, 0, 63, 0, 64, 65},
        {"go to level 12", func_8003E758, 12, 3, 0, 12, 13},
        {"restart", func_8003E6E0, 0, 7, 9, 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so without this log[0] would still be the first case's
        // entry.
        log.clear();
        store_u32(rdram, current_level, c.current_before);
        store_u32(rdram, next_level, c.next_before);
        store_u32(rdram, game_mode, 3);
        // The previous case's action has reset this state, so it is planted again before each
        // call.
        play_a_while();
        // Zero is the frozen state. It is written for each case because the restart sets the byte
        // to 1.
        recomp::store_u8(rdram, unit_kind_enable, 0);
        call(c.action, {c.argument});
        EXPECT_EQ(recomp::load_u8(rdram, unit_kind_enable), c.action == func_8003E6E0 ? 1u : 0u)
            << "only the restart lets the scene-frozen kinds move";
        EXPECT_EQ(load_u32(rdram, current_level), c.current_after);
        EXPECT_EQ(load_u32(rdram, next_level), c.next_after);
        EXPECT_EQ(load_u32(rdram, game_mode), 3u) << "the caller ends the level loop";
        // This has to stop the test on an empty log, since log[0] would then be read out of
        // bounds.
        ASSERT_GE(log.size(), 1u);
        EXPECT_EQ(log[0], "hook, cursor 5") << "every action starts with the reset";
        EXPECT_TRUE(unit_slots_freed());
        EXPECT_TRUE(only_the_page_current_before_was_closed());
        EXPECT_EQ(load_u32(rdram, pause_menu_page), 1u);
    }
}

TEST_F(MissionTransitions, EndLevelLeavesTheLoopWithTheViewOfTheViewIndex) {
    store_u32(rdram, current_level, 3);
    store_u32(rdram, next_level, 0);
    store_u32(rdram, view_index, 2);
    play_a_while();
    call(func_8003E790);
    EXPECT_EQ(load_u32(rdram, game_mode), 7u);
    // View index 2 selects the third record: 0x80142918 + 960 * 2 = 0x80143098.
    EXPECT_EQ(load_u32(rdram, active_view), 0x80143098u);
    EXPECT_EQ(load_u32(rdram, current_level), 3u);
    EXPECT_EQ(load_u32(rdram, next_level), 0u);
    EXPECT_EQ(log.front(), "hook, cursor 5");
}

TEST_F(MissionTransitions, TheLightTableSetUpClearsAndTakesItsBlocksFromTheGameHeap) {
    // The heap area and the default block are filled with patterns first, so the zeros found later
    // must come from the set-up.
    write_pattern(start, 0x8000, 3);
    create(0x10000);
    write_pattern(default_light_block, 0x78, 9);
    store_u16(rdram, light_block_index, 0x1234);
    store_u16(rdram, dynamic_light_count, 4);
    play_a_while();

    call(func_8003E7E0);
    for (uint32_t i = 0; i < 0x78; ++i) {
        ASSERT_EQ(load_u8(rdram, default_light_block + i), 0u) << i;
    }
    EXPECT_EQ(load_u16(rdram, scene_light_count), 0xFFFFu) << "lighting off";
    EXPECT_EQ(load_u16(rdram, dynamic_light_count), 0u);

    uint32_t table = load_u32(rdram, dynamic_light_table);
    uint32_t pool = load_u32(rdram, light_block_pool);
    heap_testing::WalkedHeap heap = walk();
    ASSERT_NE(heap.block_holding(table), nullptr);
    ASSERT_NE(heap.block_holding(pool), nullptr);
    // 0x180 is 384 bytes, 16 lights of 24 bytes each.
    EXPECT_EQ(block_size(table), 0x180u);
    EXPECT_EQ(heap.allocated_count(), 2u);
    EXPECT_EQ(pool % 8, 0u);
    // The pool address need not be the start of its heap block, so the end of the block is
    // compared with the end of the 0x4653 bytes in use.
    EXPECT_GE(heap.block_holding(pool)->payload() + heap.block_holding(pool)->size, pool + 0x4653);
    for (uint32_t i = 0; i < 0x4653; ++i) {
        // ASSERT stops at the first wrong byte instead of reporting thousands of them.
        ASSERT_EQ(load_u8(rdram, pool + i), 0u) << i;
    }

    // The dynamic-light reset ran on the new table.
    EXPECT_EQ(load_u16(rdram, dynamic_light_cursor), 0u);
    EXPECT_EQ(load_u16(rdram, dynamic_light_generation), 1u);
    EXPECT_EQ(load_u16(rdram, dynamic_light_live_count), 0u);
    EXPECT_EQ(load_u16(rdram, light_block_index), 0u);
    for (uint32_t slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(load_u16(rdram, table + 24 * slot + 0x10), 0u) << slot;
    }
    // The returned word carries the generation in its upper half and the slot in its lower half.
    // The lookup below needs this light to have been taken first, and slot 0 lies at the start of
    // the table.
    EXPECT_EQ(call(func_8003E8E4, {0}), 0x00010000u) << "the first light takes slot 0 with generation 1";
    EXPECT_EQ(call(func_8003ECE0, {0x00010000}), table);
}

}  // namespace

}  // namespace mission_transitions_test
