// The pursuit state routines of the skeleton-animated group units over real enemy units: the
// idle search's range (a target at 1500 is not found), the chase step's strict leap and strike
// windows with the plain (unwrapped) alignment test and the strike winning over the leap, the
// leap scale, the draw yaw and the ground; the leap end and the strike end on the clip-end flag,
// the strike hurting player 0's unit whichever unit is the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace pursuit_routines_test {

namespace {

using namespace generated_test;
using namespace recomp;

// Cartridge constants and game words.
constexpr uint32_t leap_end_scale = 0x8009A79C;
// The window bounds and the divisor that turns a distance into the leap scale. The routines read
// them from console memory, so a test can move a window by storing other words before the call.
constexpr uint32_t leap_upper = 0x8009A7AC, leap_lower = 0x8009A7B0, leap_divisor = 0x8009A7B8;
constexpr uint32_t strike_upper = 0x8009A7C0, strike_lower = 0x8009A7C4;
constexpr uint32_t yaw_factor = 0x8009A7C8;
constexpr uint32_t leap_scale = 0x800B049C;
constexpr uint32_t kinds_always_see = 0x800B04A0;
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t player_objects = 0x801643D0;

// Addresses an object holds in its `state_routine` word. State 5 is paired with `idle_search`, 7
// with `chase`, 1 with `leap_end` and 2 with `strike_end`, except that the aiming step sets state
// 1 while the routine stays `chase`.
constexpr uint32_t strike_end = 0x80063410, leap_end = 0x800634B8, chase = 0x800634FC, idle_search = 0x800637C8;

namespace kind {
// Byte offsets into the hunting object. The target search writes its result at `record`: the
// distance as a float at 0x4C, then the bearing as a halfword at 0x50.
constexpr uint32_t position = 0x0C, yaw = 0x1C, heading = 0x24, previous_clock = 0x28, clock = 0x2C,
                   state_routine = 0x3C, record = 0x4C, bearing = 0x50, target = 0x58, clip_end = 0x70, state = 0x72,
                   state_word = 0x74;
}
namespace unit {
// Byte offsets into a unit. `hit_points` is a signed halfword, so it can hold values below 0; the
// two angles are halfwords that wrap at 16 bits.
constexpr uint32_t flags = 0x38, heading = 0x3C, damage_kind = 0x74, hit_direction = 0x76, team = 0x78,
                   hit_points = 0x8A, side = 0x8C;
}
constexpr uint32_t active = 0x10000000;
// A strike that lands sets `hit_request` and clears `hit_taken`, while `active` and bit 0 stay as
// they were.
constexpr uint32_t hit_request = 0x08000000, hit_taken = 0x04000000;

constexpr uint32_t object = 0x80520000;
constexpr uint32_t descriptor = 0x80521000;
constexpr uint32_t enemy = 0x80530000;
constexpr uint32_t world = 0x80540000;
constexpr uint32_t player_object = 0x80544000;
constexpr uint32_t player_unit = 0x80546000;
constexpr uint32_t type = 4;
constexpr float ground = 4.5f;
constexpr double divisor = 8.0;

class PursuitRoutines : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        units::plant_level_without_floor(rdram, world, ground);
        store_u32(rdram, kinds_always_see, 1);
        store_f32(rdram, leap_end_scale, 0.75f);
        store_f64(rdram, leap_divisor, divisor);
        store_f64(rdram, yaw_factor, 0.375);
        // Both windows start empty: the bounds are strict, and no distance lies strictly between 0
        // and 0. A test gets a leap or strike only after it sets a window itself.
        set_windows({0.0f, 0.0f}, {0.0f, 0.0f});
        store_u32(rdram, level_clock, 2000);
        // With a turn step of 0 the chase cannot change the heading, so a heading stored by a test
        // is still there for the alignment check. The test of turning writes the type again with a
        // step of 0x100.
        units::write_object_type(rdram, type, descriptor, {.kind = 27, .turn_step = 0});
        units::write_kind_object(rdram, {.address = object,
                                         .kind = 27,
                                         .type = type,
                                         .position = {0.0f, 9.0f, 0.0f},
                                         .hit_points = 10,
                                         .link = link});
        store_u32(rdram, object + 0x64, 5);
        store_u32(rdram, object + kind::clock, 2000);
        store_u32(rdram, object + kind::previous_clock, 2000);
        // Player 0's unit, apart from the enemy unit the object hunts.
        store_u32(rdram, player_objects, player_object);
        units::write_unit(rdram, {.address = player_unit, .slot = 3});
        // Player 0's unit is reached in two loads: the first word of `player_objects` gives the
        // object, and that object's word at 0x18 gives the unit. The strike end needs both links
        // in place.
        store_u32(rdram, player_object + 0x18, player_unit);
    }

    struct Window {
        float lower, upper;
    };
    void set_windows(Window leap, Window strike) {
        store_f32(rdram, leap_lower, leap.lower);
        store_f32(rdram, leap_upper, leap.upper);
        store_f32(rdram, strike_lower, strike.lower);
        store_f32(rdram, strike_upper, strike.upper);
    }
    // An enemy unit `distance` straight ahead of the object (heading 0 looks along -z).
    void place_enemy(float distance) {
        // The enemy has the object's starting height of 9.0, so the two differ in z alone and the
        // measured distance equals `distance` exactly. That holds only until a chase step lowers
        // the object to the ground.
        units::write_unit(rdram, {.address = enemy, .slot = 2, .position = {0.0f, 9.0f, -distance}, .flags = active});
        store_u32(rdram, enemy + unit::team, 9);
        store_u8(rdram, enemy + unit::side, 0xFF);
        // The list is what makes a unit available as a target; with an empty list the chase step
        // finds nothing and goes idle.
        units::list_active_units(rdram, {enemy});
    }
    // The distance and bearing the search gives the enemy unit.
    void measure(float& distance, uint16_t& bearing) {
        // The results come back through references because a fatal assertion needs a function that
        // returns void. The search writes into the object's own record, and its limit of 100000
        // lies far beyond the distances placed here.
        ASSERT_EQ(call(func_80068440, {object, object + kind::record, 100000}), 1u);
        distance = load_f32(rdram, object + kind::record);
        bearing = load_u16(rdram, object + kind::bearing);
    }
    void in_state(uint32_t state, uint32_t routine) {
        store_u16(rdram, object + kind::state, static_cast<uint16_t>(state));
        store_u32(rdram, object + kind::state_routine, routine);
        // 0x77 is a marker. A change of state clears this word to 0, so a surviving 0x77 shows
        // that the routine did not enter a new state.
        store_u32(rdram, object + kind::state_word, 0x77);
    }
    uint32_t state() const {
        return load_u16(rdram, object + kind::state);
    }
    uint32_t routine() const {
        return load_u32(rdram, object + kind::state_routine);
    }
    uint32_t state_word() const {
        return load_u32(rdram, object + kind::state_word);
    }

    // Initialised when the fixture is constructed, before `SetUp` runs and passes it to the
    // object's builder.
    const uint32_t link = units::link_record(6);
};

TEST_F(PursuitRoutines, TheIdleSearchFindsOnlyTargetsNearerThan1500) {
    place_enemy(1500.0f);
    float d;
    uint16_t bearing;
    measure(d, bearing);
    ASSERT_EQ(d, 1500.0f) << "the fixture's enemy lies exactly at the range";
    struct Case {
        const char* name;
        float distance;
        uint32_t start_state;
        uint32_t state, routine, state_word;
    };
    // The chased case has to stay last: it drops the object from 9.0 to the ground at 4.5 and the
    // loop does not lift it again, while the cases that are not chased expect a height of 9.0.
    const Case cases[] = {
        {"at the range: stays idle, state words cleared", 1500.0f, 7, 5, idle_search, 0},
        {"already idle: the state words stay", 1500.0f, 5, 5, idle_search, 0x77},
        {"nearer: the chase step runs and, with no window, goes back to chasing", 1400.0f, 5, 5, idle_search, 0x77},
    };
    for (const Case& c : cases) {
        place_enemy(c.distance);
        in_state(c.start_state, idle_search);
        // 99 cannot come from heading 0, so finding it afterwards proves that the chase step did
        // not write the draw yaw.
        store_f32(rdram, object + kind::yaw, 99.0f);
        EXPECT_EQ(call(func_800637C8, {object}), 0u) << c.name;
        EXPECT_EQ(state(), c.state) << c.name;
        EXPECT_EQ(routine(), c.routine) << c.name;
        EXPECT_EQ(state_word(), c.state_word) << c.name;
        bool chased = c.distance < 1500.0f;
        // Heading 0 gives -(0 * 0.375), a negative zero; the comparison treats it as equal to a
        // positive one.
        EXPECT_EQ(load_f32(rdram, object + kind::yaw), chased ? -0.0f : 99.0f) << c.name;
        EXPECT_EQ(load_f32(rdram, object + kind::position + 4), chased ? ground : 9.0f) << c.name;
    }
}

TEST_F(PursuitRoutines, TheChaseStepWithoutATargetGoesIdle) {
    units::list_active_units(rdram, {});
    in_state(7, chase);
    EXPECT_EQ(call(func_800634FC, {object}), 0u);
    EXPECT_EQ(state(), 5u);
    EXPECT_EQ(routine(), idle_search);
    EXPECT_EQ(state_word(), 0u);
    // The step returns before its ground lookup when the search fails, so the height keeps its
    // starting value.
    EXPECT_EQ(load_f32(rdram, object + kind::position + 4), 9.0f) << "no ground taken";
}

TEST_F(PursuitRoutines, TheChaseStepLeapsOrStrikesInsideStrictWindowsOnTheBearing) {
    place_enemy(1000.0f);  // beyond the sight range: the aiming step never runs
    float d;
    uint16_t bearing;
    measure(d, bearing);
    ASSERT_EQ(bearing, 0u) << "the enemy lies along heading 0";
    // The nearest floats on either side of the distance. A window from `below` to `above`
    // therefore holds exactly one float, `d` itself, and replacing either bound with `d` leaves it
    // empty under strict comparison.
    const float above = std::nextafter(d, 1e9f), below = std::nextafter(d, 0.0f);
    // The division is done in double and then narrowed to float. A distance of 1000 gives 1000 / 8
    // = 125.
    const float expected_scale = static_cast<float>(static_cast<double>(d) / divisor);
    struct Case {
        const char* name;
        Window leap, strike;
        uint16_t heading;
        uint32_t state, routine;
        // Whether the leap scale is written, which is separate from the final state: with both
        // windows open the leap writes its scale first, then the strike replaces the state and
        // routine but leaves the scale.
        bool leap_started;
    };
    // The bearing is 0 throughout, so the heading is also the plain difference. 0x00FF is 255 and
    // passes, 0x0100 is 256 and fails, and 0xFFF0 counts as 65520 instead of 16, which blocks both
    // the leap and the strike.
    const Case cases[] = {
        {"inside the leap window", {below, above}, {0, 0}, 0, 1, leap_end, true},
        {"at the leap window's upper bound", {below, d}, {0, 0}, 0, 7, chase, false},
        {"at the leap window's lower bound", {d, above}, {0, 0}, 0, 7, chase, false},
        {"inside the strike window", {0, 0}, {below, above}, 0, 2, strike_end, false},
        {"at the strike window's upper bound", {0, 0}, {below, d}, 0, 7, chase, false},
        {"at the strike window's lower bound", {0, 0}, {d, above}, 0, 7, chase, false},
        {"both windows: the strike wins", {below, above}, {below, above}, 0, 2, strike_end, true},
        {"0x0FF off the bearing is aligned", {0, 0}, {below, above}, 0x00FF, 2, strike_end, false},
        {"0x100 off the bearing is not", {0, 0}, {below, above}, 0x0100, 7, chase, false},
        {"16 below the bearing without wrapping is not", {below, above}, {below, above}, 0xFFF0, 7, chase, false},
    };
    for (const Case& c : cases) {
        set_windows(c.leap, c.strike);
        // A scale computed from a distance is positive here, so -1 can remain only if no leap
        // began.
        store_f32(rdram, leap_scale, -1.0f);
        store_u16(rdram, object + kind::heading, c.heading);
        // The previous case left the object on the ground. Without restoring the height, the
        // distance could move off `d`, and windows one float step wide would no longer hold it.
        store_f32(rdram, object + kind::position + 4, 9.0f);
        in_state(7, chase);
        EXPECT_EQ(call(func_800634FC, {object}), 0u) << c.name;
        EXPECT_EQ(state(), c.state) << c.name;
        EXPECT_EQ(routine(), c.routine) << c.name;
        EXPECT_EQ(state_word(), c.state == 7 ? 0x77u : 0u) << c.name;
        EXPECT_EQ(load_f32(rdram, leap_scale), c.leap_started ? expected_scale : -1.0f) << c.name;
        EXPECT_EQ(load_u16(rdram, object + kind::heading), c.heading) << c.name << ": a turn step of 0";
        // The heading counts as unsigned: 0x0100 gives -96 and 0xFFF0 gives -24570, not a small
        // positive yaw.
        EXPECT_EQ(load_f32(rdram, object + kind::yaw), static_cast<float>(-(c.heading * 0.375))) << c.name;
        // The ground is taken in every case, including those that end in a leap or a strike.
        EXPECT_EQ(load_f32(rdram, object + kind::position + 4), ground) << c.name;
    }
}

TEST_F(PursuitRoutines, WithTheTargetInSightTheChaseStepTurnsTwice) {
    place_enemy(60.0f);
    units::write_object_type(rdram, type, descriptor, {.kind = 27, .turn_step = 0x100});
    store_u16(rdram, object + kind::heading, 0xF000);
    in_state(7, chase);
    EXPECT_EQ(call(func_800634FC, {object}), 0u);
    // One step of 0x100 comes from the aiming step and one from the chase step. The heading rises
    // from 0xF000 towards bearing 0 through the 16-bit wrap, so turning takes the short way round
    // although the alignment test does not wrap.
    EXPECT_EQ(load_u16(rdram, object + kind::heading), 0xF200u);
    EXPECT_EQ(state(), 1u) << "the aiming step's state";
    // Both windows are empty here, so state 1 cannot come from a leap; a leap would also have
    // changed the routine to `leap_end`.
    EXPECT_EQ(routine(), chase);

    place_enemy(1000.0f);
    store_u16(rdram, object + kind::heading, 0xF000);
    in_state(7, chase);
    EXPECT_EQ(call(func_800634FC, {object}), 0u);
    EXPECT_EQ(load_u16(rdram, object + kind::heading), 0xF100u) << "out of sight: one turn";
    EXPECT_EQ(state(), 7u);
}

TEST_F(PursuitRoutines, TwoLeapsInOneFrameShareTheLaterScale) {
    constexpr uint32_t second = 0x80522000;
    units::write_kind_object(rdram, {.address = second,
                                     .kind = 27,
                                     .type = type,
                                     .position = {0.0f, 9.0f, -500.0f},
                                     .hit_points = 10,
                                     .link = units::link_record(7)});
    store_u32(rdram, second + 0x64, 5);
    place_enemy(1000.0f);
    // The window must hold both distances, about 1000 for the first object and 500 for the second,
    // so that each call starts a leap.
    set_windows({100.0f, 1200.0f}, {0, 0});
    EXPECT_EQ(call(func_800634FC, {object}), 0u);
    const float first_scale = load_f32(rdram, leap_scale);
    EXPECT_EQ(call(func_800634FC, {second}), 0u);
    // The chase step has just stored this distance in the second object's record. At about 500 it
    // gives a scale of 62.5, which overwrites the first object's 125 because the scale is one
    // global word and not a field of the object.
    const double second_distance = load_f32(rdram, second + kind::record);
    EXPECT_LT(second_distance, load_f32(rdram, object + kind::record));
    EXPECT_EQ(load_f32(rdram, leap_scale), static_cast<float>(second_distance / divisor));
    EXPECT_NE(load_f32(rdram, leap_scale), first_scale);
}

TEST_F(PursuitRoutines, TheLeapEndsIntoTheStrikeWhenItsClipEnds) {
    struct Case {
        uint16_t clip_end;
        bool ended;
    };
    // Only bit 0 of the clip-end word counts: 2 leaves the leap running, while 3 ends it just as 1
    // does.
    for (Case c : {Case{0, false}, Case{2, false}, Case{1, true}, Case{3, true}}) {
        store_u16(rdram, object + kind::clip_end, c.clip_end);
        store_f32(rdram, leap_scale, 6.0f);
        in_state(1, leap_end);
        EXPECT_EQ(call(func_800634B8, {object}), 0u);
        EXPECT_EQ(state(), c.ended ? 2u : 1u) << c.clip_end;
        EXPECT_EQ(routine(), c.ended ? strike_end : leap_end) << c.clip_end;
        // Ending the leap replaces the scale with the value planted at `leap_end_scale`; until
        // then the scale stored above is kept.
        EXPECT_EQ(load_f32(rdram, leap_scale), c.ended ? 0.75f : 6.0f) << c.clip_end;
    }
}

TEST_F(PursuitRoutines, TheStrikeEndHurtsPlayerZerosUnitWhateverTheTarget) {
    place_enemy(60.0f);
    // The object's target and player 0's unit are different units, so a strike that followed the
    // target would show up in the enemy's hit points.
    store_u32(rdram, object + kind::target, enemy);
    struct Case {
        const char* name;
        uint16_t clip_end;
        int16_t health, left;
        bool hit;
    };
    // A hit takes 300 and stops at 0, so 250 becomes 0 and not -50. Units already at 0 or below
    // get no damage, flags or direction, so a negative value is not raised to 0.
    const Case cases[] = {
        {"clip not ended", 0, 1000, 1000, false},
        {"a strong unit loses 300", 1, 1000, 700, true},
        {"301 leaves 1", 1, 301, 1, true},
        {"300 leaves 0", 1, 300, 0, true},
        {"250 leaves 0", 1, 250, 0, true},
        {"1 leaves 0", 1, 1, 0, true},
        {"a unit at 0 is left alone", 1, 0, 0, false},
        {"below 0 too", 1, -3, -3, false},
    };
    // `hit_taken` is set beforehand so that a hit has something to clear, and bit 0 is there to
    // show that unrelated flags survive.
    constexpr uint32_t flags_before = active | hit_taken | 0x1;
    for (const Case& c : cases) {
        store_u16(rdram, player_unit + unit::hit_points, static_cast<uint16_t>(c.health));
        store_u32(rdram, player_unit + unit::flags, flags_before);
        store_u8(rdram, player_unit + unit::damage_kind, 9);
        store_u16(rdram, player_unit + unit::hit_direction, 0x1234);
        store_u16(rdram, player_unit + unit::heading, 0x3000);
        store_u16(rdram, object + kind::heading, 0x1000);
        store_u16(rdram, object + kind::clip_end, c.clip_end);
        in_state(2, strike_end);
        EXPECT_EQ(call(func_80063410, {object}), 0u) << c.name;
        // The return to the chase depends on the clip end alone, so it happens even when the unit
        // has no hit points left to lose.
        EXPECT_EQ(state(), c.clip_end ? 7u : 2u) << c.name;
        EXPECT_EQ(routine(), c.clip_end ? chase : strike_end) << c.name;
        EXPECT_EQ(load_s16(rdram, player_unit + unit::hit_points), c.left) << c.name;
        EXPECT_EQ(load_u32(rdram, player_unit + unit::flags), c.hit ? active | hit_request | 0x1 : flags_before)
            << c.name;
        EXPECT_EQ(load_u8(rdram, player_unit + unit::damage_kind), c.hit ? 5u : 9u) << c.name;
        // The direction is the object's heading minus the unit's, in 16 bits: 0x1000 - 0x3000
        // wraps to 0xE000.
        EXPECT_EQ(load_u16(rdram, player_unit + unit::hit_direction), c.hit ? 0xE000u : 0x1234u) << c.name;
        EXPECT_EQ(load_s16(rdram, enemy + unit::hit_points), 100) << c.name << ": the target is not hurt";
    }
}

}  // namespace

}  // namespace pursuit_routines_test
