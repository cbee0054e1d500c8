// The area routines over ranges of kind-15 objects: the strict rectangle, the start with its
// routine from the level's data, the armed state, counting one object at a time (never the same
// one twice in a row, and a range of one that finishes instead of hanging) or all at once, the
// finish, and the range setters; the unit takes the range's mode through the real give-and-equip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "support/console_fixture.h"

namespace kind15_areas_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using Lines = std::vector<std::string>;

// The step routines are given only the area's address. They reach the unit, the objects and the
// points through these fixed console addresses, so SetUp has to fill each of them.
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t pool_word = 0x801642F8;

// Word i of this table holds the address of object i. A range names its objects by table index,
// not by address.
constexpr uint32_t table = 0x80169F20;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t elapsed_milliseconds = 0x80141CB0;
constexpr uint32_t parameter_records = 0x800AF650;
constexpr uint32_t random_state = 0x800A8658;
constexpr uint32_t random_scale = 0x80098FE8;

constexpr uint32_t objects = 0x80300000;  // 0x100 apart
constexpr uint32_t parameters = 0x80308000;
constexpr uint32_t player = 0x80310000;
constexpr uint32_t unit = 0x80311000;
constexpr uint32_t linked = 0x80312000;
constexpr uint32_t area = 0x80320000;
constexpr uint32_t range = 0x80321000;
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t descriptor = 0x80322000;
constexpr uint32_t object_count = 8;
// With the count of 3 that SetUp writes, the range covers objects 2, 3 and 4 out of eight.
// Untouched neighbours on both sides let a test see a step that runs past either end.
constexpr uint32_t range_first = 2;
constexpr uint32_t range_mode = 7;
constexpr uint32_t start_routine = test_routine_base + 0x100;
constexpr uint32_t area_routine = test_routine_base + 0x110;

// The two routines below are called through plain function pointers and can capture nothing, so
// they reach the running fixture's log through this pointer. It is valid only between SetUp and
// TearDown.
CallLog* test_log = nullptr;

// Both arguments are logged because the start passes two words: the range and the address of the
// start routine itself.
void run_start_routine(uint8_t* rdram, recomp_context* ctx) {
    test_log->note("start " + hex(recomp::argument(rdram, ctx, 0)) + "," + hex(recomp::argument(rdram, ctx, 1)));
}
// The result 0x42 is a marker: the last test expects func_8005D7B8 to hand it back unchanged.
void run_area_routine(uint8_t* rdram, recomp_context* ctx) {
    test_log->note("area routine " + hex(recomp::argument(rdram, ctx, 0)));
    recomp::set_result(ctx, 0x42);
}

using Step = recomp_func_t*;
struct NamedStep {
    const char* name;
    Step step;
};
// Both steps share the idle, armed, finished and unknown-state behaviour, so those tests loop over
// this table. Where the steps differ, while counting, the tests call one of them by address.
const NamedStep steps[] = {{"one at a time", func_8005D864}, {"all at once", func_8005DBC4}};

// The fixture builds one area, one range and one unit in console memory. The area's word +0x30
// drives the steps: 0 is idle, 1 armed, 2 counting and 3 finished. Tests usually write that word
// directly to enter a state instead of playing through the earlier ones, so they must also set the
// words that state depends on, such as the time left at +0x38.
class Kind15Areas : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({{start_routine, run_start_routine}, {area_routine, run_area_routine}});
        test_log = &log;
        // The unit's mode is its weapon type: giving it one (func_8005AD3C) sets its owned bit
        // and, for another type, equips a new weapon object from the pool.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC, {});
        // Only mode 7 gets a descriptor here, so a test that makes the step equip some other mode
        // would have to add one first.
        store_u32(rdram, weapon_descriptors + 4 * range_mode, descriptor);
        store_u32(rdram, descriptor + 0x08, 1);
        // Object i carries parameter index i, and its record is worth 10 * (i + 1) points: 30, 40
        // and 50 for objects 2, 3 and 4. The values differ so that a total shows which objects
        // were counted.
        for (uint32_t i = 0; i < object_count; ++i) {
            store_u32(rdram, table + 4 * i, object(i));
            store_u32(rdram, object(i) + 0x0C, i);
            store_u32(rdram, parameter_records + 4 * i, parameters + 0x20 * i);
            store_u32(rdram, parameters + 0x20 * i + 0x14, 10 * (i + 1));
        }
        // The unit is found by following pointers: this word leads to the player, the player's
        // +0x18 to the unit, and the unit's +0x50 to the weapon object it holds.
        store_u32(rdram, player_objects, player);
        store_u32(rdram, player + 0x18, unit);
        store_u32(rdram, unit + 0x50, linked);
        store_u32(rdram, unit + 0x4C, range_mode);
        stand_at(5.0f, 5.0f);
        // The rectangle (0, 0) to (10, 10); the range of objects 2, 3 and 4.
        store_f32(rdram, area + 0x00, 0.0f);
        store_f32(rdram, area + 0x04, 0.0f);
        store_f32(rdram, area + 0x08, 10.0f);
        store_f32(rdram, area + 0x0C, 10.0f);
        store_u32(rdram, area + 0x10, range);
        store_u32(rdram, area + 0x14, start_routine);
        store_u32(rdram, area + 0x18, area_routine);
        // The full time in milliseconds, which the start copies to +0x38, followed by the count
        // limit at +0x24.
        store_u32(rdram, area + 0x20, 5000);
        store_u32(rdram, area + 0x24, 3);
        store_u32(rdram, range + 0x00, range_first);
        store_u32(rdram, range + 0x04, 3);
        store_u32(rdram, range + 0x08, range_mode);
        store_u32(rdram, random_scale, 0x30800000);  // 2^-30: the state as a fraction
        store_u32(rdram, random_state, 12345);
        // The owned halfword is a bit set by mode, so owning mode 7 appears as 80 (1 << 7, in
        // hex). The mode is a word at +0x4C, and the watch is on its low half at +0x4E because
        // console words are big-endian. Tests clear the log after their own writes to these
        // fields, so the compared lines come from the step alone.
        log.watch_halfword(rdram, unit + 0x86, "owned");
        log.watch_halfword(rdram, unit + 0x4E, "mode");
    }
    void TearDown() override {
        test_log = nullptr;
        ConsoleTest::TearDown();
    }

    static uint32_t object(uint32_t i) {
        return objects + 0x100 * i;
    }
    // The object states, as the objects' own update treats them: 0 at rest, 1 triggered, 2 turning
    // away, 3 at the limit, 4 turning back.
    uint32_t state_of(uint32_t i) const {
        return load_u32(rdram, object(i) + 0x10);
    }
    std::vector<uint32_t> states() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < object_count; ++i) {
            out.push_back(state_of(i));
        }
        return out;
    }
    // Sets all eight objects, not just the range, so that a later comparison of states() also
    // covers the neighbours.
    void set_states(uint32_t state) {
        for (uint32_t i = 0; i < object_count; ++i) {
            store_u32(rdram, object(i) + 0x10, state);
        }
    }
    void stand_at(float x, float z) {
        store_f32(rdram, unit + 0x0C, x);
        store_f32(rdram, unit + 0x14, z);
    }
    // The action sits from bit 20 upwards. The four bits below it are set as noise, so a step that
    // shifted by too little would read a wrong action: action 2 is stored as 0x002F0000.
    void set_action(uint32_t action) {
        store_u32(rdram, linked + 0x50, action << 20 | 0x000F0000);
    }
    uint32_t area_word(uint32_t offset) const {
        return load_u32(rdram, area + offset);
    }
    // The table indices the game's random float will give for a range of `number` from `first`,
    // drawn from the current state, which is left as it was.
    std::vector<int32_t> coming_draws(int32_t first, int32_t number, std::size_t count) {
        // The state is put back afterwards so that the step under test draws this same sequence.
        // Call this before the step, since the step's own draws move the state on.
        uint32_t saved = load_u32(rdram, random_state);
        std::vector<int32_t> draws;
        for (std::size_t k = 0; k < count; ++k) {
            // The float result is truncated before the first index is added: for 3 objects from
            // index 2, a draw of 1.7 becomes 1 and gives object 3.
            call_with(func_80041778, static_cast<float>(number));
            draws.push_back(first + static_cast<int32_t>(f0()));
        }
        store_u32(rdram, random_state, saved);
        return draws;
    }

    CallLog log;
};

TEST_F(Kind15Areas, AnIdleAreaStartsOnlyWhileTheUnitIsStrictlyInsideTheRectangle) {
    struct Case {
        float x, z;
        bool inside;
    };
    const Case cases[] = {{5.0f, 5.0f, true},  {0.01f, 9.99f, true}, {0.0f, 5.0f, false},  {10.0f, 5.0f, false},
                          {5.0f, 0.0f, false}, {5.0f, 10.0f, false}, {-1.0f, 5.0f, false}, {5.0f, 11.0f, false}};
    for (const NamedStep& s : steps) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(c.x) + "," + std::to_string(c.z));
            store_u16(rdram, unit + 0x86, 0);
            log.clear();
            // Fills the words +0x28 to +0x38 with junk so that the zeros and the full time checked
            // below must have been written by the start. The state word is then set back to idle.
            recomp::fill_console(rdram, area + 0x28, 0x99, 0x14);
            store_u32(rdram, area + 0x30, 0);
            store_u32(rdram, linked + 0x3C, 0x5151);
            stand_at(c.x, c.z);
            EXPECT_EQ(call(s.step, {area}), c.inside ? 1u : 0u);
            if (!c.inside) {
                EXPECT_TRUE(log.lines().empty());
                EXPECT_EQ(area_word(0x30), 0u);
                continue;
            }
            // The start: its routine with the range, a fresh count and the full time, and the
            // range's mode given to the unit even when it has that mode already (it owns it now).
            EXPECT_EQ(log.lines(), (Lines{"start " + hex(range) + "," + hex(start_routine), "owned 80"}));
            // The unit already has mode 7, so it keeps its weapon object, and the word +0x3C
            // cleared below is the one in that same object.
            EXPECT_EQ(load_u32(rdram, unit + 0x50), linked);
            EXPECT_EQ(area_word(0x28), 0u);
            EXPECT_EQ(area_word(0x2C), 0u);
            EXPECT_EQ(area_word(0x30), 1u);
            EXPECT_EQ(area_word(0x34), 0u);
            EXPECT_EQ(area_word(0x38), 5000u);
            EXPECT_EQ(load_u32(rdram, linked + 0x3C), 0u);
        }
    }
}

TEST_F(Kind15Areas, AnArmedAreaWaitsForTheUnitsActionAndResetsWhenTheUnitLeaves) {
    for (const NamedStep& s : steps) {
        SCOPED_TRACE(s.name);
        // Leaving: the whole range turns back and the area is idle.
        store_u32(rdram, unit + 0x4C, range_mode);
        // The first step's pass leaves the unit holding a newly equipped weapon, so the second
        // pass has to restore the original one.
        store_u32(rdram, unit + 0x50, linked);
        store_u16(rdram, unit + 0x86, 0);
        log.clear();
        set_states(0);
        store_u32(rdram, area + 0x30, 1);
        stand_at(20.0f, 5.0f);
        EXPECT_EQ(call(s.step, {area}), 1u);
        EXPECT_EQ(states(), (std::vector<uint32_t>{0, 0, 4, 4, 4, 0, 0, 0}));
        EXPECT_EQ(area_word(0x30), 0u);
        EXPECT_TRUE(log.lines().empty());

        // Inside without the action: the unit's mode is set only when it differs.
        stand_at(5.0f, 5.0f);
        set_states(0);
        store_u32(rdram, area + 0x30, 1);
        // Action 1 does not start the count; the next test shows that action 2 does.
        set_action(1);
        EXPECT_EQ(call(s.step, {area}), 1u);
        EXPECT_TRUE(log.lines().empty());
        store_u32(rdram, unit + 0x4C, 3);
        store_u32(rdram, linked + 0x3C, 0x5151);
        log.clear();
        EXPECT_EQ(call(s.step, {area}), 1u);
        EXPECT_EQ(log.lines(), (Lines{"owned 80", "mode 7"}));
        // The unit holds a new weapon object of its new mode, whose word +0x3C the area clears.
        const uint32_t equipped = load_u32(rdram, unit + 0x50);
        EXPECT_NE(equipped, linked);
        EXPECT_EQ(load_u32(rdram, equipped + 0x38), range_mode);
        EXPECT_EQ(load_u32(rdram, equipped + 0x3C), 0u);
        // The old weapon object keeps its word, which shows that the area reads the unit's weapon
        // pointer again after equipping instead of using the earlier one.
        EXPECT_EQ(load_u32(rdram, linked + 0x3C), 0x5151u);
        EXPECT_EQ(area_word(0x30), 1u);
        EXPECT_EQ(states(), std::vector<uint32_t>(object_count, 0));
    }
}

TEST_F(Kind15Areas, TheActionStartsTheCountWithARandomObjectOnlyForTheOneAtATimeStep) {
    set_action(2);
    store_u32(rdram, area + 0x30, 1);
    // The draw is predicted from the state the step is about to use, so the expected object is
    // known without fixing a particular random sequence.
    const int32_t drawn = coming_draws(range_first, 3, 1)[0];
    call(func_8005D864, {area});
    EXPECT_EQ(area_word(0x30), 2u);
    EXPECT_EQ(static_cast<int32_t>(area_word(0x34)), drawn);
    std::vector<uint32_t> expected(object_count, 0);
    expected[drawn] = 4;
    EXPECT_EQ(states(), expected);

    set_states(0);
    store_u32(rdram, area + 0x30, 1);
    store_u32(rdram, area + 0x34, 0);
    call(func_8005DBC4, {area});
    EXPECT_EQ(area_word(0x30), 2u);
    EXPECT_EQ(area_word(0x34), 0u);
    EXPECT_EQ(states(), std::vector<uint32_t>(object_count, 0));
}

TEST_F(Kind15Areas, OneAtATimeCountsTheTriggeredObjectAndNeverPicksItAgainAtOnce) {
    store_u32(rdram, area + 0x30, 2);
    store_u32(rdram, area + 0x38, 1000);
    // 1000 - 16.5 is 983.5, which is stored as 983, so a fraction of a millisecond costs a whole
    // one.
    store_f32(rdram, elapsed_milliseconds, 16.5f);
    // Make the first coming draw the current object, so the step has to draw again.
    const std::vector<int32_t> draws = coming_draws(range_first, 3, 40);
    const int32_t current = draws[0];
    auto next = std::find_if(draws.begin() + 1, draws.end(), [&](int32_t d) {
        return d != current;
    });
    // Forty draws that all gave the same object would leave no successor, and the iterator is
    // dereferenced below, so the test has to stop here in that case.
    ASSERT_NE(next, draws.end());
    store_u32(rdram, area + 0x34, static_cast<uint32_t>(current));
    set_states(3);

    // Not triggered yet: only the time runs down (truncated), and the mode is checked.
    EXPECT_EQ(call(func_8005D864, {area}), 1u);
    EXPECT_EQ(area_word(0x38), 983u);
    EXPECT_EQ(area_word(0x2C), 0u);

    // Triggered, with the unit outside the rectangle: state 2 does not look at it.
    stand_at(50.0f, 50.0f);
    store_u32(rdram, object(current) + 0x10, 1);
    EXPECT_EQ(call(func_8005D864, {area}), 1u);
    EXPECT_EQ(area_word(0x2C), 1u);
    EXPECT_EQ(area_word(0x28), 10 * (static_cast<uint32_t>(current) + 1));
    EXPECT_EQ(static_cast<int32_t>(area_word(0x34)), *next);
    EXPECT_EQ(state_of(*next), 4u);
    // Counting does not reset the counted object; its own update moves it on from state 1.
    EXPECT_EQ(state_of(current), 1u);
    EXPECT_EQ(area_word(0x30), 2u);
}

TEST_F(Kind15Areas, OneAtATimeOverARangeOfOneObjectFinishesItsCount) {
    store_u32(rdram, range + 0x04, 1);
    store_u32(rdram, area + 0x24, 2);
    store_u32(rdram, area + 0x30, 2);
    store_u32(rdram, area + 0x34, range_first);
    store_u32(rdram, area + 0x38, 1000);
    store_f32(rdram, elapsed_milliseconds, 1.0f);
    // Choosing the object again sets it to 4, so every pass has to trigger it anew. The limit of 2
    // is reached on the second pass, but the area finishes only on the following call, because the
    // limit is tested against the count from earlier calls.
    for (uint32_t count = 1; count <= 2; ++count) {
        store_u32(rdram, object(range_first) + 0x10, 1);
        call(func_8005D864, {area});  // the game would draw for ever here
        EXPECT_EQ(area_word(0x2C), count);
        EXPECT_EQ(area_word(0x34), range_first);
        EXPECT_EQ(state_of(range_first), 4u);
    }
    call(func_8005D864, {area});
    EXPECT_EQ(area_word(0x30), 3u) << "the count limit is reached";
}

TEST_F(Kind15Areas, AllAtOnceCountsEveryTriggeredObjectOfTheRange) {
    store_u32(rdram, area + 0x30, 2);
    store_u32(rdram, area + 0x38, 1000);
    store_u32(rdram, area + 0x24, 10);
    store_u32(rdram, area + 0x28, 5);
    store_f32(rdram, elapsed_milliseconds, 16.0f);
    set_states(1);  // objects outside the range are not counted
    // Object 3 is already turning away, so only objects 2 and 4 count: 30 + 50 points on top of
    // the 5 already there.
    store_u32(rdram, object(3) + 0x10, 2);
    // Counting also enforces the range's mode: the unit starts with mode 0 and must be given mode
    // 7.
    store_u32(rdram, unit + 0x4C, 0);
    log.clear();
    EXPECT_EQ(call(func_8005DBC4, {area}), 1u);
    EXPECT_EQ(area_word(0x2C), 2u);
    EXPECT_EQ(area_word(0x28), 5u + 30 + 50);
    EXPECT_EQ(states(), (std::vector<uint32_t>{1, 1, 1, 2, 1, 1, 1, 1}));
    EXPECT_EQ(log.lines(), (Lines{"owned 80", "mode 7"}));
    EXPECT_EQ(area_word(0x38), 984u);
}

TEST_F(Kind15Areas, TheCountFinishesWhenTheTimeRunsOutOrTheLimitIsReached) {
    struct Case {
        const char* name;
        uint32_t time_left, count;
        float elapsed;
        uint32_t state, time_after;
    };
    const Case cases[] = {
        {"time left", 100, 2, 16.0f, 2, 84},
        {"time runs out, never below 0", 10, 0, 16.0f, 3, 0},
        {"no time left", 0, 0, 0.0f, 3, 0},
        {"less than a millisecond is no time", 1, 0, 0.5f, 3, 0},
        {"the count at its limit", 100, 3, 16.0f, 3, 84},
    };
    for (const NamedStep& s : steps) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.name) + ": " + c.name);
            // With no object triggered, the count stays as the case sets it, and only the time or
            // the limit from SetUp (3) can end the counting. In the last case the time still runs
            // down, from 100 to 84, in the call that finishes.
            set_states(0);
            store_u32(rdram, area + 0x30, 2);
            store_u32(rdram, area + 0x38, c.time_left);
            store_u32(rdram, area + 0x2C, c.count);
            store_u32(rdram, area + 0x34, range_first);
            store_f32(rdram, elapsed_milliseconds, c.elapsed);
            EXPECT_EQ(call(s.step, {area}), 1u);
            EXPECT_EQ(area_word(0x30), c.state);
            EXPECT_EQ(area_word(0x38), c.time_after);
        }
    }
}

TEST_F(Kind15Areas, AFinishedAreaResetsOnceTheUnitLeavesAndOtherStatesDoNothing) {
    for (const NamedStep& s : steps) {
        SCOPED_TRACE(s.name);
        set_states(3);
        store_u32(rdram, area + 0x30, 3);
        stand_at(5.0f, 5.0f);
        EXPECT_EQ(call(s.step, {area}), 1u);
        EXPECT_EQ(area_word(0x30), 3u);
        // Only z leaves the rectangle here, whereas the armed test leaves along x.
        stand_at(5.0f, -5.0f);
        EXPECT_EQ(call(s.step, {area}), 1u);
        EXPECT_EQ(area_word(0x30), 0u);
        EXPECT_EQ(states(), (std::vector<uint32_t>{3, 3, 4, 4, 4, 3, 3, 3}));

        // A state above 3 must be left as it is, while the call still returns 1.
        store_u32(rdram, area + 0x30, 9);
        EXPECT_EQ(call(s.step, {area}), 1u);
        EXPECT_EQ(area_word(0x30), 9u);
    }
    // The unit has mode 7 throughout and no area starts, so neither step may log anything in any
    // of these calls.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Kind15Areas, TheRangeSettersAndTheAreaRoutineCall) {
    set_states(0);
    // The setters return the address of the last object they changed, here object 4. For an empty
    // range they change nothing, and the call below returns 0.
    EXPECT_EQ(call(func_8005D630, {range}), object(4));
    EXPECT_EQ(states(), (std::vector<uint32_t>{0, 0, 2, 2, 2, 0, 0, 0}));
    EXPECT_EQ(call(func_8005D688, {range}), object(4));
    EXPECT_EQ(states(), (std::vector<uint32_t>{0, 0, 4, 4, 4, 0, 0, 0}));
    store_u32(rdram, range + 0x04, 0);
    EXPECT_EQ(call(func_8005D630, {range}), 0u);
    EXPECT_EQ(states(), (std::vector<uint32_t>{0, 0, 4, 4, 4, 0, 0, 0}));

    // The log must hold this one line only, so the setters above may not have called a routine.
    EXPECT_EQ(call(func_8005D7B8, {area}), 0x42u);
    EXPECT_EQ(log.lines(), Lines{"area routine " + hex(area)});
}

}  // namespace

}  // namespace kind15_areas_test
