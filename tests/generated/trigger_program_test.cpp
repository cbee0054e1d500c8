// The level's rule program: the load step that installs it from the level's header, the frame
// step that runs its pairs through the dispatchers and ends the mission on the mission-end
// flags, with scripted test conditions and actions of the trigger scene in the game's routine
// tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "trigger_scene.h"

namespace trigger_program_test {

namespace {

using namespace generated_test;
using namespace generated_test::triggers;
using recomp::load_u32;
using recomp::store_u32;
using Lines = std::vector<std::string>;

// Each test starts with a fresh scene, one player, game mode 3 and no outcome, the state in which
// a mission-end flag takes effect. Tests describe pairs first, then load them, then run frames.
class TriggerProgram : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map(TriggerScene::routines());
        // The scene needs the rdram and the context prepared by the base SetUp, so it is held in
        // an optional and built here instead of with the fixture.
        scene.emplace(rdram, &ctx);
        store_u32(rdram, player_count, 1);
        store_u32(rdram, game_mode, 3);
        store_u32(rdram, mission_outcome, 0);
    }

    uint32_t flag(uint32_t index) const {
        return load_u32(rdram, flag_address(index));
    }
    void set_flag(uint32_t index, uint32_t word) {
        store_u32(rdram, flag_address(index), word);
    }
    uint32_t header_field(uint32_t offset) const {
        return load_u32(rdram, TriggerScene::header + offset);
    }
    void set_header_field(uint32_t offset, uint32_t value) {
        store_u32(rdram, TriggerScene::header + offset, value);
    }

    std::optional<TriggerScene> scene;
};

// --- the load step ------------------------------------------------------------------------------

TEST_F(TriggerProgram, TheLoadStepCopiesTheHeaderResetsTheFlagsAndInstallsTheBuiltInActions) {
    set_header_field(0x0C, 0x0C0C0C0C);
    set_header_field(0x18, 0x18181818);
    // Memory is big-endian, so the halfword at the field's own address is the upper half of the
    // word.
    set_header_field(0x20, 0xABCD1234);  // the halfword at +0x20 is 0xABCD
    // Flags with every kind of bit pattern, and action slots 0 to 6 that name the level's own.
    for (uint32_t n = 0; n < 512; ++n) {
        // Even flags start with all bits set and odd ones with a pattern that depends on their
        // index, so a reset that clears too much or mixes up flags shows.
        set_flag(n, n % 2 == 0 ? 0xFFFFFFFF : 0x5A5A5A5A ^ n);
    }
    for (uint32_t slot = 0; slot < 7; ++slot) {
        store_u32(rdram, TriggerScene::action_table + 4 * slot, 0xAAAA0000 + slot);
    }
    scene->load();

    // The pair count is 0 because this scene adds no pairs; the other globals get a distinct value
    // each, so two swapped fields would be noticed.
    const std::pair<uint32_t, uint32_t> copied[] = {
        {pairs, TriggerScene::pair_list},
        {pair_count, 0},
        {conditions, TriggerScene::condition_table},
        {0x8014E170, 0x0C0C0C0C},
        {condition_lists, TriggerScene::condition_pool},
        {actions, TriggerScene::action_table},
        {0x8014D930, 0x18181818},
        {action_lists, TriggerScene::action_pool},
        {0x8014D94C, 0xABCD},  // zero-extended
    };
    for (auto [global, value] : copied) {
        EXPECT_EQ(load_u32(rdram, global), value) << std::hex << global;
    }
    for (uint32_t n = 0; n < 512; ++n) {
        uint32_t before = n % 2 == 0 ? 0xFFFFFFFF : 0x5A5A5A5A ^ n;
        // The reset clears the top three bits and keeps the lower 29: flag 0 goes from 0xFFFFFFFF
        // to 0x1FFFFFFF and flag 3 from 0x5A5A5A59 to 0x1A5A5A59. Flag 1 alone is then given its
        // state and change bits, which marks the first frame.
        uint32_t expected = (before & 0x1FFFFFFF) | (n == 1 ? state_bit | change_a : 0);
        ASSERT_EQ(flag(n), expected) << "flag " << n;
    }
    // The load step writes slots 1 to 4 of the level's own table in place. Slots 0, 5 and 6 keep
    // their values, which fixes both ends of that range.
    const uint32_t slots[] = {0xAAAA0000, 0x800A04B0, 0x800A04BC, 0x800A04C8, 0x800A04D4, 0xAAAA0005, 0xAAAA0006};
    for (uint32_t slot = 0; slot < 7; ++slot) {
        EXPECT_EQ(load_u32(rdram, TriggerScene::action_table + 4 * slot), slots[slot]) << "slot " << slot;
    }
}

TEST_F(TriggerProgram, TheCheckpointTableAndCountComeFromTheHeaderOnlyWithATable) {
    struct Case {
        uint32_t count;  // header +0x24
        uint32_t table;  // header +0x28
        uint32_t expected_table;
        uint32_t expected_count;
    };
    // The table pointer decides: without it the header's count of 9 is dropped and 0 is stored,
    // while a table with a count of 0 is still installed.
    for (Case c : {Case{9, 0x80205000, 0x80205000, 9}, Case{9, 0, 0, 0}, Case{0, 0x80205000, 0x80205000, 0}}) {
        // A nonzero marker in both globals shows that the zeros are written by the load step and
        // are not just left over from before.
        store_u32(rdram, checkpoint_table, 0x5151);
        store_u32(rdram, checkpoint_count, 0x5151);
        set_header_field(0x24, c.count);
        set_header_field(0x28, c.table);
        scene->load();
        EXPECT_EQ(load_u32(rdram, checkpoint_table), c.expected_table) << c.count << ", " << std::hex << c.table;
        EXPECT_EQ(load_u32(rdram, checkpoint_count), c.expected_count) << c.count << ", " << std::hex << c.table;
    }
}

// The game always has a header when it loads; without one the load step installs an empty
// program instead of reading the header from address 0.
TEST_F(TriggerProgram, ALoadWithoutAHeaderInstallsAnEmptyProgramAndWritesNoTable) {
    scene->pair(scene->test_condition(1), scene->test_action(2));
    scene->load();  // the previous level's program
    // Slot 1 is one of those a normal load overwrites, so the marker surviving shows that no
    // action table was touched.
    store_u32(rdram, TriggerScene::action_table + 4, 0x7777);
    set_flag(2, state_bit | 0x123);
    store_u32(rdram, header_word, 0);
    call(func_8001EA88);
    for (uint32_t global : {pairs, pair_count, conditions, 0x8014E170u, condition_lists, actions, 0x8014D930u,
                            action_lists, 0x8014D94Cu, checkpoint_count, checkpoint_table}) {
        EXPECT_EQ(load_u32(rdram, global), 0u) << std::hex << global;
    }
    // The flags are reset even without a header: flag 2 loses its state bit and keeps 0x123, and
    // flag 1 is still raised.
    EXPECT_EQ(flag(2), 0x123u);
    EXPECT_EQ(flag(1), state_bit | change_a);
    EXPECT_EQ(load_u32(rdram, TriggerScene::action_table + 4), 0x7777u);
    scene->frame();
    EXPECT_TRUE(scene->lines.empty());
}

// --- the frame step and the dispatchers -----------------------------------------------------------

TEST_F(TriggerProgram, EveryPairRunsInOrderAndAnActionGetsItsConditionsResult) {
    // The rules cover each way a pair can go: an action runs only when its condition's result is
    // not 0, and gets that result unchanged as its second argument. A condition without a routine
    // counts as 0, so action 14 stays silent. An action without a routine does nothing, and the
    // pairs after it still run.
    const uint16_t no_routine_condition = scene->condition(code::none, {4});
    scene->pair(scene->test_condition(1), scene->test_action(11));
    scene->pair(scene->test_condition(2), scene->test_action(12));
    scene->pair(scene->test_condition(3), scene->test_action(13));
    scene->pair(no_routine_condition, scene->test_action(14));
    scene->pair(scene->test_condition(5), scene->action(code::none, {15}));
    scene->pair(scene->test_condition(6), scene->test_action(16));
    scene->script(1, {2});
    scene->script(2, {0});
    // As a signed number this is negative, yet it counts as true, and all 32 bits must reach the
    // action.
    scene->script(3, {0xFFFFFFFF});
    scene->script(5, {1});
    scene->script(6, {3});
    scene->load();
    scene->frame();
    const Lines one_frame = {"condition 1",           "action 11 a1=2", "condition 2", "condition 3",
                             "action 13 a1=FFFFFFFF", "condition 5",    "condition 6", "action 16 a1=3"};
    EXPECT_EQ(scene->lines, one_frame);
    // Pairs keep no state: the next frame runs them all again.
    scene->lines.clear();
    scene->frame();
    EXPECT_EQ(scene->lines, one_frame);
}

// Calls the dispatchers directly, func_8001F644 for conditions and func_8001F7C8 for actions, so
// that their return values can be seen; a frame shows only which routines ran.
TEST_F(TriggerProgram, TheDispatchersReturnTheRoutinesResultOrZeroWithoutARoutine) {
    const uint16_t condition = scene->test_condition(1);
    const uint16_t empty_condition = scene->condition(code::none);
    const uint16_t action = scene->test_action(2);
    const uint16_t empty_action = scene->action(code::none);
    scene->script(1, {0x1234});
    scene->script(2, {0x5678});
    scene->load();
    struct Case {
        recomp_func_t* dispatcher;
        uint32_t index;
        uint32_t value;
        uint32_t result;
        Lines lines;
    };
    // Bits above the low 16 of the index must be dropped before the lookup: 0x10000 | action finds
    // the same action as the plain index. Only the action rows show the value, as a1.
    const Case cases[] = {
        {func_8001F644, condition, 0, 0x1234, {"condition 1"}},
        {func_8001F644, 0xFFFF0000u | condition, 0, 0x1234, {"condition 1"}},  // the index is a halfword
        {func_8001F644, empty_condition, 0, 0, {}},
        {func_8001F7C8, action, 0x99, 0x5678, {"action 2 a1=99"}},
        {func_8001F7C8, 0x10000u | action, 7, 0x5678, {"action 2 a1=7"}},
        {func_8001F7C8, empty_action, 0x99, 0, {}},
    };
    for (const Case& c : cases) {
        scene->lines.clear();
        // The rows without a routine expect 0, so a dispatcher that skipped the call and left r2
        // alone would return 0x4444 and fail.
        ctx.r2 = 0x4444;  // a result left by an earlier call
        EXPECT_EQ(call(c.dispatcher, {c.index, c.value}), c.result) << std::hex << c.index;
        EXPECT_EQ(scene->lines, c.lines) << std::hex << c.index;
    }
}

TEST_F(TriggerProgram, TheFirstFrameFlagReadsSetAndChangedInTheFirstFrameOnly) {
    scene->pair(scene->condition(code::flag_set, {1}), scene->test_action(7));
    scene->pair(scene->condition(code::flag_clear, {1}), scene->test_action(8));
    // The load must keep these low bits while it raises the flag, and the first frame must take
    // away only what the load added, which leaves 0x0000BEEF.
    set_flag(1, 0x0000BEEF);
    scene->load();
    scene->frame();
    EXPECT_EQ(scene->lines, Lines{"action 7 a1=1"});
    EXPECT_EQ(flag(1), 0x0000BEEFu);
    scene->lines.clear();
    scene->frame();
    scene->frame();
    // Flag 1 now reads clear, but action 8 does not run: flag_clear needs a change as well as the
    // state, and the end of the first frame does not count as one.
    EXPECT_TRUE(scene->lines.empty());
}

// The loop reads the pair count again after an action, so the count taken at the start of the
// frame is not final.
TEST_F(TriggerProgram, APairCountChangedByAnActionCountsInTheSameFrame) {
    struct Case {
        const char* name;
        uint32_t count_before;
        uint32_t count_set;
        Lines lines;
    };
    const Case cases[] = {
        {"raised", 1, 3, {"condition 1", "action 11 a1=1", "condition 2", "condition 3"}},
        {"lowered", 3, 1, {"condition 1", "action 11 a1=1"}},
    };
    for (const Case& c : cases) {
        // Replacing the scene drops the pairs, scripts and lines of the case before, so both cases
        // start from the same three rules.
        TriggerScene& s = scene.emplace(rdram, &ctx);
        s.pair(s.test_condition(1), s.test_action(11));
        s.pair(s.test_condition(2), s.test_action(12));
        s.pair(s.test_condition(3), s.test_action(13));
        s.script(1, {1});
        // The header's count is set apart from the number of pairs built. In the raised case three
        // pairs exist but only one is loaded as active, so the later two are valid when the count
        // grows to 3.
        set_header_field(0x04, c.count_before);
        s.load();
        // The hook changes the loaded global, not the header, while action 11 is running.
        // Conditions 2 and 3 have no script and answer 0, so only their own lines appear when they
        // are reached.
        s.during(11, [&] {
            store_u32(rdram, pair_count, c.count_set);
        });
        s.frame();
        EXPECT_EQ(s.lines, c.lines) << c.name;
    }
}

// --- mission end ------------------------------------------------------------------------------------

TEST_F(TriggerProgram, TheMissionEndFlagsSetTheOutcomeOnceWhileTheLevelRuns) {
    struct Case {
        const char* name;
        std::vector<uint32_t> flags_set;
        uint32_t players;
        uint32_t mode_before;
        uint32_t outcome_before;
        uint32_t outcome;  // 0: the mission goes on, nothing written
    };
    // Flag 2 gives outcome 1 for any number of players tried and wins over flag 3. Flags 3 to 5
    // give 2 with one player; flags 3 and 5 are also tried with more players and then give 1.
    // Nothing happens in mode 7 or when an outcome is already stored, while modes 0 and 3 let the
    // mission end.
    const Case cases[] = {
        {"flag 3, one player", {3}, 1, 3, 0, 2},
        {"flag 3, two players", {3}, 2, 3, 0, 1},
        {"flag 2, one player", {2}, 1, 3, 0, 1},
        {"flag 2, three players", {2}, 3, 3, 0, 1},
        {"flags 2 and 3, one player", {2, 3}, 1, 3, 0, 1},
        {"flag 4, one player", {4}, 1, 3, 0, 2},
        {"flag 5, four players", {5}, 4, 3, 0, 1},
        {"flag 5, one player, in the opening", {5}, 1, 0, 0, 2},
        {"flag 3 while the level loop ends", {3}, 1, 7, 0, 0},
        {"flag 3 after an outcome", {3}, 1, 3, 1, 0},
        {"flag 6 is no mission-end flag", {6}, 1, 3, 0, 0},
        {"no flag", {}, 1, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading again clears the state bits, so a flag set for one case cannot end the mission
        // in the next.
        scene->load();
        for (uint32_t n : c.flags_set) {
            // Only the state bit is set, without a change bit, so the mission-end check goes by
            // the flag's state alone.
            set_flag(n, state_bit);
        }
        store_u32(rdram, player_count, c.players);
        store_u32(rdram, game_mode, c.mode_before);
        store_u32(rdram, mission_outcome, c.outcome_before);
        // These markers tell a field that was left alone from one that was written: the mode timer
        // must become 0 at the end of a mission and otherwise still hold 0x777.
        store_u32(rdram, game_mode_timer, 0x777);
        store_u32(rdram, mission_end_seconds, 0x5151);
        store_u32(rdram, level_timer, 123456789);
        scene->frame();
        bool ends = c.outcome != 0;
        EXPECT_EQ(load_u32(rdram, mission_outcome), ends ? c.outcome : c.outcome_before);
        EXPECT_EQ(load_u32(rdram, game_mode), ends ? 1u : c.mode_before);
        EXPECT_EQ(load_u32(rdram, game_mode_timer), ends ? 0u : 0x777u);
        // The level timer is divided by 1000 and the rest is dropped, so 123456789 gives 123456.
        EXPECT_EQ(load_u32(rdram, mission_end_seconds), ends ? 123456u : 0x5151u);
    }
}

TEST_F(TriggerProgram, ARuleThatSetsAMissionEndFlagEndsTheMissionInTheSameFrameOnlyOnce) {
    // The mission-end check comes after the pairs, so a flag raised by a rule already counts in
    // the frame that raised it.
    scene->pair(scene->test_condition(1), scene->action(code::set_flag, {3, 1}));
    scene->load();
    // The largest timer value separates unsigned from signed division: 0xFFFFFFFF / 1000 is
    // 4294967, while -1 / 1000 would be 0.
    store_u32(rdram, level_timer, 0xFFFFFFFF);
    scene->frame();
    EXPECT_EQ(load_u32(rdram, mission_outcome), 0u) << "the condition is false";
    scene->script(1, {1});
    scene->frame();
    EXPECT_EQ(load_u32(rdram, mission_outcome), 2u);
    EXPECT_EQ(load_u32(rdram, game_mode), 1u);
    EXPECT_EQ(load_u32(rdram, mission_end_seconds), 4294967u);  // unsigned division

    // The level frame moves on; success later changes nothing.
    store_u32(rdram, game_mode, 3);
    // With the mode back at 3, only the stored outcome can hold back a second ending. If it did
    // not, flag 2 would turn the outcome into 1 and this timer would store 5 seconds.
    store_u32(rdram, level_timer, 5000);
    set_flag(2, state_bit | change_a);
    scene->frame();
    EXPECT_EQ(load_u32(rdram, mission_outcome), 2u);
    EXPECT_EQ(load_u32(rdram, game_mode), 3u);
    EXPECT_EQ(load_u32(rdram, mission_end_seconds), 4294967u);
}

TEST_F(TriggerProgram, WithoutAHeaderTheFrameStepOnlyClearsTheTextPanelPosition) {
    scene->pair(scene->test_condition(1), scene->test_action(2));
    scene->script(1, {1});
    scene->load();
    // The program is already loaded with a true condition, and flag 3 is raised below. Both would
    // act in a normal frame, so the silence that follows is due to the missing header.
    store_u32(rdram, header_word, 0);
    store_u32(rdram, text_panel_y, 60);
    set_flag(3, state_bit);
    scene->frame();
    EXPECT_EQ(load_u32(rdram, text_panel_y), 0u);
    EXPECT_TRUE(scene->lines.empty());
    EXPECT_EQ(load_u32(rdram, mission_outcome), 0u);
    EXPECT_EQ(load_u32(rdram, game_mode), 3u);
    // A frame with a header takes these bits away. Here they remain, so the first-frame rules are
    // not used up by a frame that ran no pairs.
    EXPECT_EQ(flag(1), state_bit | change_a) << "the first-frame flag stays";

    store_u32(rdram, header_word, TriggerScene::header);  // with rules it is cleared as well
    store_u32(rdram, text_panel_y, 60);
    scene->frame();
    EXPECT_EQ(load_u32(rdram, text_panel_y), 0u);
}

}  // namespace

}  // namespace trigger_program_test
