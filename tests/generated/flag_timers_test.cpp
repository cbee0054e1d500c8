// Flag timers (object kind 20) in a pool the game's own initialisation set up: the delayed-flag
// action that creates them, their update counting the level clock down to the flag write, and
// the whole round from a rule through the update walker back to the rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "object_scene.h"
#include "support/console_fixture.h"
#include "trigger_scene.h"

namespace flag_timers_test {

namespace {

using namespace generated_test;
using namespace generated_test::triggers;
using recomp::load_s32;
using recomp::load_u32;
using recomp::store_u32;
using Lines = std::vector<std::string>;

// The fixture puts its scratch memory at fixed console addresses. The four-word command ends at
// 0x80210010, well below the result word at 0x80210100, so writing one cannot disturb the other.
constexpr uint32_t pool = 0x80500000;
constexpr uint32_t command = 0x80210000;
constexpr uint32_t result_word = 0x80210100;  // the walker's result word
constexpr uint32_t timer_kind = 20;
// Bits of a flag word outside the state and change bits. Tests plant them to prove that a timer's
// write alters the state and change bits alone.
constexpr uint32_t kept_bits = 0x00012345;
namespace timer {
// Byte offsets into a timer record. `last` and `now` both start as the clock at creation, and each
// update leaves both at the current clock, so the next one can measure the time since.
constexpr uint32_t last = 0x0C;
constexpr uint32_t now = 0x10;
constexpr uint32_t remaining = 0x14;
constexpr uint32_t flag = 0x18;
constexpr uint32_t state = 0x1C;
}  // namespace timer

class FlagTimers : public test_support::ConsoleTest {
protected:
    // The map and the pool must be in place before the rules or any timer call. The clock starts
    // at 1000, and tests that don't set it rely on that value for creation times and first
    // updates.
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map(TriggerScene::routines());
        pool_scene.emplace(rdram, &ctx);
        pool_scene->initialise(pool);
        rules.emplace(rdram, &ctx);
        store_u32(rdram, level_clock, 1000);
    }

    uint32_t flag(uint32_t index) const {
        return load_u32(rdram, flag_address(index));
    }
    // Replaces the whole word, so a test can plant the state, the change bits and unrelated bits
    // in one write.
    void set_flag(uint32_t index, uint32_t word) {
        store_u32(rdram, flag_address(index), word);
    }
    uint32_t field(uint32_t object, uint32_t offset) const {
        return load_u32(rdram, object + offset);
    }
    // Runs the timer's update at level clock `clock`; the result word it leaves (0 before).
    uint32_t update(uint32_t object, uint32_t clock) {
        store_u32(rdram, level_clock, clock);
        // Cleared first, so a nonzero result can only come from this call.
        store_u32(rdram, result_word, 0);
        call(func_8001F69C, {object, result_word});
        return load_u32(rdram, result_word);
    }
    // Runs the delayed-flag action on flag n; its v0.
    uint32_t delayed_flag(uint32_t n, uint32_t state, uint32_t delay) {
        // The action reads its operands from the words after the code: flag number, wanted state,
        // delay.
        store_u32(rdram, command, code::delayed_flag);
        store_u32(rdram, command + 4, n);
        store_u32(rdram, command + 8, state);
        store_u32(rdram, command + 12, delay);
        return call(func_800203C4, {command});
    }

    // Both helpers are built in SetUp because they need the console memory and context, hence the
    // optionals.
    std::optional<ObjectScene> pool_scene;
    std::optional<TriggerScene> rules;
};

// Each update subtracts the clock's advance since the previous one and fires once the signed
// remainder is zero or less. Ten ticks from 1000 leave 6 at 1004, 2 at 1008 and -2 at 1012, which
// fires. From 0xFFFFFFF0 to 0x10 is 0x20 ticks modulo 2^32, so a delay of 0x30 has 0x10 left and
// reaches 0 at clock 0x20.
TEST_F(FlagTimers, ATimerCountsTheClockDownAndWritesItsFlagWhenNoTimeRemains) {
    struct Update {
        uint32_t clock;
        int32_t remaining;
        uint32_t result;  // 2 frees the timer
    };
    struct Case {
        const char* name;
        uint32_t created_at;
        uint32_t delay;
        std::vector<Update> updates;
    };
    const Case cases[] = {
        {"no delay", 1000, 0, {{1000, 0, 2}}},
        {"a negative delay", 1000, static_cast<uint32_t>(-5), {{1000, -5, 2}}},
        {"ten ticks", 1000, 10, {{1004, 6, 0}, {1008, 2, 0}, {1012, -2, 2}}},
        {"across the clock's wrap", 0xFFFFFFF0, 0x30, {{0x10, 0x10, 0}, {0x20, 0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, since the case before left the flag set.
        set_flag(77, kept_bits);
        store_u32(rdram, level_clock, c.created_at);
        // The creator takes flag, delay and state in that order; the action's command has the
        // state before the delay.
        uint32_t object = call(func_8001F744, {77, c.delay, 1});
        ASSERT_NE(object, 0u);
        EXPECT_EQ(field(object, 0x08), timer_kind);
        EXPECT_EQ(field(object, timer::last), c.created_at);
        EXPECT_EQ(field(object, timer::now), c.created_at);
        EXPECT_EQ(field(object, timer::remaining), c.delay);
        EXPECT_EQ(field(object, timer::flag), 77u);
        EXPECT_EQ(field(object, timer::state), 1u);
        for (const Update& u : c.updates) {
            EXPECT_EQ(update(object, u.clock), u.result) << std::hex << u.clock;
            // Read as signed, because overshooting leaves a negative remainder rather than
            // clamping at 0.
            EXPECT_EQ(load_s32(rdram, object + timer::remaining), u.remaining);
            EXPECT_EQ(field(object, timer::last), u.clock);
            EXPECT_EQ(field(object, timer::now), u.clock);
            // Until the timer fires the word must stay exactly as planted. A real change from
            // clear to set then adds the state bit and change_a.
            EXPECT_EQ(flag(77), u.result == 2 ? kept_bits | state_bit | change_a : kept_bits);
        }
    }
}

// With delay 0 the timer fires on its first update even though the clock has not moved. The wanted
// state matches the flag, so the write drops both change bits and records no new change.
TEST_F(FlagTimers, AFlagAlreadyInTheStateOnlyLosesItsChangeBits) {
    set_flag(12, kept_bits | change_a | change_b);  // clear, changed
    uint32_t object = call(func_8001F744, {12, 0, 0});
    EXPECT_EQ(update(object, 1000), 2u);
    EXPECT_EQ(flag(12), kept_bits);
}

// The action compares the wanted state with the flag's before it creates anything. The whole word
// is compared, not just its truth: 2 equals neither 0 nor 1, so it creates a timer that carries
// state 2.
TEST_F(FlagTimers, TheDelayedFlagActionCreatesATimerOnlyForAFlagInAnotherState) {
    struct Case {
        const char* name;
        uint32_t flag_word;
        uint32_t state;
        bool creates;
    };
    const Case cases[] = {
        {"clear, set after 40", kept_bits, 1, true},     {"set, cleared after 40", state_bit, 0, true},
        {"already set", state_bit | change_a, 1, false}, {"already clear", change_a, 0, false},
        {"state 2 is never the flag's", 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the lists, so the count below covers this case alone.
        pool_scene->initialise(pool);
        set_flag(300, c.flag_word);
        // The action returns 1 whether or not it made a timer; only the list tells the two apart.
        EXPECT_EQ(delayed_flag(300, c.state, 40), 1u);
        std::vector<int> created = pool_scene->list(objects::new_list_a);
        ASSERT_EQ(created.size(), c.creates ? 1u : 0u);
        EXPECT_EQ(flag(300), c.flag_word) << "the flag changes only when the timer fires";
        if (c.creates) {
            uint32_t object = pool_scene->record(created[0]);
            EXPECT_EQ(field(object, 0x08), timer_kind);
            EXPECT_EQ(field(object, timer::flag), 300u);
            EXPECT_EQ(field(object, timer::state), c.state);
            EXPECT_EQ(field(object, timer::remaining), 40u);
            EXPECT_EQ(field(object, timer::last), 1000u);
        }
    }
}

TEST_F(FlagTimers, AFullPoolCreatesNothing) {
    // As a signed halfword this is -1, the end-of-list index.
    recomp::store_u16(rdram, objects::free_list, 0xFFFF);  // no free record
    EXPECT_EQ(call(func_8001F744, {5, 10, 1}), 0u);
    // The action still returns 1 when creation fails, so its caller gets no sign of the full pool.
    EXPECT_EQ(delayed_flag(5, 1, 10), 1u);
    EXPECT_TRUE(pool_scene->list(objects::new_list_a).empty());
}

// A rule starts a timer each frame while its condition holds; the update walker counts the
// timers down before the frame's rules run, so the rules see the flag in the frame it is written.
TEST_F(FlagTimers, TimersFromARuleRunUnderTheUpdateWalkerAndTheRulesSeeTheirFlag) {
    recomp::store_u8(rdram, objects::kind_enable + timer_kind, 1);
    // Rule 1 asks for flag 9 to be set after 30 ticks; rule 2 runs test action 2 on the flag.
    rules->pair(rules->test_condition(1), rules->action(code::delayed_flag, {9, 1, 30}));
    rules->pair(rules->condition(code::flag_set, {9}), rules->test_action(2));
    rules->script(1, {1});
    rules->load();
    // One game frame: clock, then walker, then rules. Running the rules first would delay their
    // view of a fired flag by a frame.
    auto frame_at = [&](uint32_t clock) {
        store_u32(rdram, level_clock, clock);
        call(func_80046ED4, {0});
        rules->frame();
        // Both lists are counted, so a timer is included whether it is still new or already
        // active.
        return pool_scene->list(objects::active_list_a).size() + pool_scene->list(objects::new_list_a).size();
    };
    EXPECT_EQ(frame_at(100), 1u);  // the first timer: due at 130
    EXPECT_EQ(frame_at(110), 2u);  // a second one: due at 140
    EXPECT_EQ(flag(9), 0u);
    // The first timer had 20 left at 110 and reaches 0 here, while the second goes from 30 to 10.
    // The rules then find flag 9 set, so the action adds no third timer.
    EXPECT_EQ(frame_at(130), 1u) << "the first fired and was freed; the flag set, no new timer";
    EXPECT_EQ(flag(9), state_bit | change_a);
    EXPECT_EQ(rules->lines.back(), "action 2 a1=1");
    // Leaves only the 140 frame's calls for the last check.
    rules->lines.clear();
    EXPECT_EQ(frame_at(140), 0u) << "the second found the flag set";
    // The second timer's write finds the flag already set and removes change_a. Without that bit
    // rule 2 stays quiet, although the flag is still set.
    EXPECT_EQ(flag(9), state_bit);
    EXPECT_EQ(rules->lines, Lines{"condition 1"});
}

}  // namespace

}  // namespace flag_timers_test
