// The rule program's own commands: the flag actions and conditions with their state and change
// bits, the compound condition's operators and the action list's two modes, run on commands of
// the trigger scene whose test conditions and actions answer from scripts.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "trigger_scene.h"

namespace trigger_commands_test {

namespace {

using namespace generated_test;
using namespace generated_test::triggers;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using Lines = std::vector<std::string>;

constexpr uint32_t command = 0x80210000;  // a command the test calls a routine with directly
constexpr uint32_t kept_bits = 0x0ABCDEF1;

class TriggerCommands : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map(TriggerScene::routines());
        scene.emplace(rdram, &ctx);
    }

    uint32_t flag(uint32_t index) const {
        return load_u32(rdram, flag_address(index));
    }
    void set_flag(uint32_t index, uint32_t word) {
        store_u32(rdram, flag_address(index), word);
    }
    void write_command(std::vector<uint32_t> words) {
        for (uint32_t k = 0; k < words.size(); ++k) {
            store_u32(rdram, command + 4 * k, words[k]);
        }
    }
    // The flag conditions on flag n: "set" and "clear".
    std::pair<uint32_t, uint32_t> conditions_on(uint32_t n) {
        write_command({code::flag_set, n});
        uint32_t set = call(func_8001F314, {command});
        uint32_t clear = call(func_8001F350, {command});
        return {set, clear};
    }

    std::optional<TriggerScene> scene;
};

// --- flags ------------------------------------------------------------------------------------------

TEST_F(TriggerCommands, SetFlagMarksAChangeAndASameStateWriteDisarmsTheConditions) {
    struct Step {
        uint32_t state;  // the command's operand +8
        uint32_t word;   // the flag's bits 29 to 31 afterwards
        uint32_t set, clear;
    };
    const Step steps[] = {
        {1, state_bit | change_a, 1, 0},  // a clear flag set: changed
        {1, state_bit, 0, 0},             // set again: stays set, no longer changed
        {0, change_a, 0, 1},
        {0, 0, 0, 0},
        {2, change_a, 0, 1},  // 2 is never the flag's state: bit 0 of it is written, as a change
        {3, state_bit | change_a, 1, 0},
        {1, state_bit, 0, 0},
    };
    set_flag(37, kept_bits | change_b);  // clear, changed by bit 30
    EXPECT_EQ(conditions_on(37), std::make_pair(0u, 1u));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.state);
        write_command({code::set_flag, 37, step.state});
        EXPECT_EQ(call(func_80020334, {command}), 1u);
        EXPECT_EQ(flag(37), kept_bits | step.word);
        EXPECT_EQ(conditions_on(37), std::make_pair(step.set, step.clear));
    }
}

TEST_F(TriggerCommands, CopyConditionWritesBitOneOfTheConditionsLowByte) {
    struct Case {
        uint32_t value;  // a1: the condition's result
        uint32_t word;   // the flag's bits 29 to 31 afterwards, from a clear flag with bit 30
    };
    const Case cases[] = {
        {1, 0},                         // state 0: the flag is unchanged, its change bits cleared
        {2, state_bit | change_a},      // state 1
        {3, state_bit | change_a},      // state 1
        {0x103, state_bit | change_a},  // the low byte only
        {0x100, 0},
        {0xFF, state_bit | change_a},  // state 127 differs: bit 0 of it is written
    };
    for (Case c : cases) {
        set_flag(511, kept_bits | change_b);
        write_command({code::copy_into_flag, 511});
        EXPECT_EQ(call(func_800202A0, {command, c.value}), 1u) << std::hex << c.value;
        EXPECT_EQ(flag(511), kept_bits | c.word) << std::hex << c.value;
    }
}

TEST_F(TriggerCommands, APairHandsItsConditionsResultToCopyCondition) {
    const uint16_t copy = scene->action(code::copy_into_flag, {40});
    scene->pair(scene->test_condition(1), copy);
    scene->script(1, {2, 1, 3, 0});
    scene->load();
    std::vector<uint32_t> states;
    for (int frame = 0; frame < 4; ++frame) {
        scene->frame();
        states.push_back(flag(40) >> 29);
    }
    // 2 sets it (changed), 1 clears it (changed), 3 sets it, 0 runs no action.
    EXPECT_EQ(states, (std::vector<uint32_t>{0b101, 0b001, 0b101, 0b101}));
}

TEST_F(TriggerCommands, FlagWritesOutsideTheTableChangeNothingAndReturnZero) {
    for (uint32_t n = 0; n <= 512; ++n) {
        set_flag(n, 0x11111111 * (n % 15));  // flag 512 is the word after the table
    }
    for (uint32_t index : {512u, 0xFFFFFFFFu, 0x80000000u}) {
        write_command({code::set_flag, index, 1});
        EXPECT_EQ(call(func_80020334, {command}), 0u) << std::hex << index;
        EXPECT_EQ(call(func_800202A0, {command, 2}), 0u) << std::hex << index;
    }
    for (uint32_t n = 0; n <= 512; ++n) {
        ASSERT_EQ(flag(n), 0x11111111 * (n % 15)) << n;
    }
}

TEST_F(TriggerCommands, TheFlagConditionsNeedTheStateAndEitherChangeBit) {
    struct Case {
        uint32_t word;
        uint32_t set, clear;
    };
    const Case cases[] = {
        {state_bit, 0, 0}, {state_bit | change_a, 1, 0}, {state_bit | change_b, 1, 0}, {change_a, 0, 1},
        {change_b, 0, 1},  {0x1FFFFFFF, 0, 0},           {0xFFFFFFFF, 1, 0},           {0x7FFFFFFF, 0, 1},
    };
    for (Case c : cases) {
        set_flag(300, c.word);
        EXPECT_EQ(conditions_on(300), std::make_pair(c.set, c.clear)) << std::hex << c.word;
        EXPECT_EQ(flag(300), c.word) << "a condition only reads";
    }
}

// --- compound conditions -------------------------------------------------------------------------

TEST_F(TriggerCommands, CompoundOperatorsCombineTheirListsAndStopWhereTheResultIsKnown) {
    // Condition n answers by the table below; odd indices mark the element before them for
    // operator 8.
    const uint32_t answers[] = {0, 1, 0, 1, 0, 1, 0, 0, 1, 2};
    for (uint32_t n = 1; n < std::size(answers); ++n) {
        ASSERT_EQ(scene->test_condition(n), n);
        scene->script(n, {answers[n]});
    }
    constexpr uint16_t T = 1, F = 2, T3 = 3, T5 = 5, F7 = 7, TWO = 9;
    struct Case {
        uint32_t op;
        std::vector<uint16_t> list;
        uint32_t result;
        Lines evaluated;
    };
    const Case cases[] = {
        {0, {}, 0, {}},
        {1, {}, 1, {}},
        {2, {}, 1, {}},
        {7, {}, 1, {}},
        {3, {T}, 0, {}},
        {4, {T}, 0, {}},
        {5, {T}, 0, {}},
        {6, {T}, 0, {}},
        {9, {T}, 0, {}},
        {0x100, {T}, 0, {}},
        {0, {F, T, F}, 1, {"condition 2", "condition 1"}},
        {0, {F, F}, 0, {"condition 2", "condition 2"}},
        {1, {T, F, T}, 0, {"condition 1", "condition 2"}},
        {2, {T, TWO}, 1, {"condition 1", "condition 9"}},
        {7, {T, T3, F}, 1, {"condition 1", "condition 3", "condition 2"}},
        {7, {T, T3, T5}, 0, {"condition 1", "condition 3", "condition 5"}},
        {7, {T, F, F}, 0, {"condition 1", "condition 2"}},
        {7, {F}, 1, {"condition 2"}},
        {7, {T}, 0, {"condition 1"}},
        // Operator 8: on while the next index is odd, until one holds; then the next must not.
        {8, {F7, T, F}, 0, {"condition 7"}},
        {8, {F7, T3, T5, F}, 0, {"condition 7", "condition 3", "condition 5"}},
        {8, {T, F7}, 1, {"condition 1", "condition 7"}},
        {8, {F}, 0, {}},
    };
    scene->load();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "operator " << c.op << ", " << c.list.size() << " elements");
        write_command({code::compound, c.op, scene->condition_list(c.list)});
        scene->lines.clear();
        EXPECT_EQ(call(func_8001F388, {command}), c.result);
        EXPECT_EQ(scene->lines, c.evaluated);
    }
}

TEST_F(TriggerCommands, CompoundConditionsNest) {
    const uint16_t t1 = scene->test_condition(1);
    const uint16_t t2 = scene->test_condition(2);
    const uint16_t f3 = scene->test_condition(3);
    scene->script(1, {1});
    scene->script(2, {1});
    const uint16_t both = scene->condition(code::compound, {1, scene->condition_list({t1, t2})});
    const uint16_t any = scene->condition(code::compound, {0, scene->condition_list({f3, both})});
    scene->pair(any, scene->test_action(9));
    scene->load();
    scene->frame();
    EXPECT_EQ(scene->lines, (Lines{"condition 3", "condition 1", "condition 2", "action 9 a1=1"}));
}

// --- action lists -----------------------------------------------------------------------------------

class ActionLists : public TriggerCommands {
protected:
    static constexpr uint32_t random_state = 0x800A865C;
    static constexpr uint32_t random_scale = 0x80098FF8;

    // The random integer routine's next fraction: state 0 steps to 1, times `scale`.
    void next_fraction(float scale) {
        store_u32(rdram, random_state, 0);
        store_f32(rdram, random_scale, scale);
    }
};

TEST_F(ActionLists, ANonNegativeModeRunsEveryActionWithTheListsValue) {
    const uint32_t list =
        scene->action_list({scene->test_action(105), scene->test_action(106), scene->test_action(107)});
    scene->script(105, {0});
    scene->load();
    for (uint32_t mode : {0u, 1u, 0x7FFFFFFFu}) {
        scene->lines.clear();
        write_command({code::action_list, list, mode});
        EXPECT_EQ(call(func_80020BB4, {command, 0x2A}), 1u) << mode;
        EXPECT_EQ(scene->lines, (Lines{"action 105 a1=2A", "action 106 a1=2A", "action 107 a1=2A"})) << mode;
    }
}

TEST_F(ActionLists, ANegativeModeRunsOneActionDrawnBelowTheCountLessOne) {
    const uint16_t zero_slot_action = scene->test_action(100);  // what index 0 would run
    store_u32(rdram, TriggerScene::action_table, load_u32(rdram, TriggerScene::action_table + 4 * zero_slot_action));
    const uint16_t a = scene->test_action(105), b = scene->test_action(106), c = scene->test_action(107);
    scene->script(105, {0x55});
    scene->script(106, {0x66});
    struct Case {
        const char* name;
        std::vector<uint16_t> list;
        float scale;  // the fraction the random routine draws
        uint32_t result;
        Lines lines;
    };
    const Case cases[] = {
        // Limit 0 draws 0 whatever the fraction; limit 1 would draw 1, the end of the list.
        {"one action", {a}, 1.5f, 0x55, {"action 105 a1=3"}},
        // Limit 2 with the fraction 0.75 draws 1; limit 3 would draw 2.
        {"three actions", {a, b, c}, 0.75f, 0x66, {"action 106 a1=3"}},
    };
    scene->load();
    for (const Case& k : cases) {
        scene->lines.clear();
        next_fraction(k.scale);
        write_command({code::action_list, scene->action_list(k.list), 0xFFFFFFFF});
        EXPECT_EQ(call(func_80020BB4, {command, 3}), k.result) << k.name;
        EXPECT_EQ(scene->lines, k.lines) << k.name;
        EXPECT_EQ(load_u32(rdram, random_state), 1u) << k.name << ": one draw";
    }
}

}  // namespace

}  // namespace trigger_commands_test
