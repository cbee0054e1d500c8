// The update routine of the player control objects: its timers over the level clock, idle
// time, the option flags applied to the unit, the hit-point floor, the camera distance mode,
// the camera's follow offsets and distance with the game's sine table, the first-person
// targets, the target's lowest height and the units woken around the player.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "player_scene.h"
#include "support/trigonometry_data.h"
#include "unit_builders.h"

namespace player_update_test {

namespace {

using namespace generated_test;
using namespace generated_test::players;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// Runs one generated routine against a scene built by hand in console memory and compares what it
// leaves there with worked values. SetUp plants the tables and constants the routine reads, a test
// changes the few fields its rule depends on, update() makes the call, and target() and
// camera_float() read the results back. Memory lasts for the whole test, so what one update writes
// is the next one's input. Loops that need elapsed time therefore put previous_clock back to 1000
// before the call, and some checks rely on values an earlier update left.
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t mission_outcome = 0x80141E44;
constexpr uint32_t controls_suspended = 0x801643E4;
constexpr uint32_t unit_effect_flag = 0x02000000;
constexpr uint32_t camera_stays = 0x01000000;

// The defaults let a test ignore the rules it is not about: 17 ticks have passed, the mission has
// no outcome, the hit points are above the floor and distance mode 1 is selected.
class PlayerUpdate : public PlayerFixture {
protected:
    // The base scene is built first, so the values stored here are the ones left standing.
    // Expected numbers in the camera tests are worked from these constants, so changing one means
    // reworking those tables.
    void SetUp() override {
        PlayerFixture::SetUp();
        math_data::plant(rdram);
        trigonometry_data::plant(rdram);
        store_u32(rdram, 0x80101508, 0);  // not normal play: the control handler reads no input
        // The two clocks give a frame of 1017 - 1000 = 17 ticks, which is the step in the timer
        // cases, such as 100 to 83.
        store_u32(rdram, object + previous_clock, 1000);
        store_u32(rdram, level_clock, 1017);
        store_u32(rdram, mission_outcome, 0);
        store_u16(rdram, unit_object + unit_hit_points, 100);
        // Camera data: headings already in angle units, mode 1's factors.
        store_f64(rdram, 0x800997F0, 1.0);
        store_f64(rdram, 0x80099800, 1.0);
        store_f64(rdram, 0x80099820, 4.0);
        store_f64(rdram, 0x80099838, 16384.0);
        store_f64(rdram, 0x80099840, 1.0);
        store_f64(rdram, 0x80099850, 2.0);
        // Indexed by distance mode. The entry scales the sideways goal: 2.5 in mode 1 gives
        // trunc(8 / 4 x 2.5 + 0.75) = 5, while 1.0 in mode 2 gives 2.
        const float mode_factors[] = {1.0f, 2.5f, 1.0f};
        // Three floats for each distance mode, 12 bytes apart. The first is the distance the
        // camera settles around, 100 in mode 1 and 50 in mode 2; the others are factors picked by
        // the unit's direction relative to the camera. Mode 1 has 3.0 and 0.5 so that a test can
        // tell which was picked.
        const float mode_records[3][3] = {{80.0f, 1.0f, 1.0f}, {100.0f, 3.0f, 0.5f}, {50.0f, 1.0f, 1.0f}};
        for (uint32_t mode = 0; mode < 3; ++mode) {
            store_f32(rdram, 0x800AAA64 + 4 * mode, mode_factors[mode]);
            for (uint32_t n = 0; n < 3; ++n) {
                store_f32(rdram, 0x800AAA70 + 12 * mode + 4 * n, mode_records[mode][n]);
            }
        }
        // Added before the sideways goal's truncation, so 5.0 becomes 5.75 and still truncates to
        // 5.
        store_f32(rdram, 0x800AADB4, 0.75f);
        // The share of the remaining gap the sideways offset closes in one update: 10 towards 40
        // gives 25.
        store_f32(rdram, 0x800AADC4, 0.5f);
        // The same share for the distance, which moves more slowly: 20 towards 60 gives 30.
        store_f32(rdram, 0x800AADC0, 0.25f);
        store_u8(rdram, object + distance_mode, 1);
        // Negative on purpose: the camera goals are worked from the magnitude 8, so a routine
        // using the signed speed would miss them.
        store_f32(rdram, unit_object + unit_speed, -8.0f);
        store_f32(rdram, camera_record(0) + sideways, 10.0f);
        store_f32(rdram, camera_record(0) + distance, 20.0f);
        // The position becomes (100, 200, 300), different on each axis so that swapped axes show
        // up in the target checks.
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, unit_object + unit_position + 4 * axis, 100.0f * static_cast<float>(axis + 1));
        }
    }

    // The second argument is the address of a result word. It is zeroed before the call, so a test
    // can check afterwards that the routine left it at 0, which means the object is kept.
    void update() {
        store_u32(rdram, 0x80400000, 0);
        call(func_8004D900, {object, 0x80400000});
    }
    // The field offset needs its players:: qualifier because this method has the same name and
    // hides it inside the class and the tests derived from it.
    float target(uint32_t axis) const {
        return load_f32(rdram, object + players::target + 4 * axis);
    }
    float camera_float(uint32_t field) const {
        return load_f32(rdram, camera_record(0) + field);
    }
};

// The cases share one object, so each sets the clock, the countdown and the scene word again.
// Without the clock reset, later cases would see 0 elapsed ticks, because an update moves
// previous_clock up to 1017.
TEST_F(PlayerUpdate, TheCountdownRunsOnTheClockExceptWhileASceneRuns) {
    struct Case {
        const char* name;
        int32_t countdown;
        uint32_t scene;
        int32_t after;
    };
    // The third case has fewer ticks left than the frame takes, 10 against 17, and must end at 0
    // instead of -7. The last one starts below 0 and must be neither counted down nor raised to 0.
    const Case cases[] = {
        {"runs down by the frame's 17 ticks", 100, 0, 83},
        {"held while a scene runs", 100, 1, 100},
        {"stops at 0", 10, 0, 0},
        {"0 stays", 0, 0, 0},
        {"a negative countdown is left alone", -5, 0, -5},
    };
    for (const Case& c : cases) {
        store_u32(rdram, object + previous_clock, 1000);
        store_u32(rdram, object + countdown, static_cast<uint32_t>(c.countdown));
        store_u32(rdram, scene_active, c.scene);
        update();
        EXPECT_EQ(recomp::load_s32(rdram, object + countdown), c.after) << c.name;
    }
    // Read after the last case, these show that both of the object's clocks have caught up with
    // the level clock.
    EXPECT_EQ(load_u32(rdram, object + players::update_clock), 1017u);
    EXPECT_EQ(load_u32(rdram, object + previous_clock), 1017u);
}

// Either kind of input alone resets the time to 0, and the frame's ticks are not added after the
// reset. With neither, 500 + 17 = 517.
TEST_F(PlayerUpdate, IdleTimeGrowsUntilAnActionOrAHeldButton) {
    struct Case {
        const char* name;
        uint32_t action_code;
        uint16_t held;
        uint32_t idle_after;
    };
    const Case cases[] = {
        {"nothing: the frame's ticks are added", 0, 0, 517},
        {"an action code", 8, 0, 0},
        {"a held button", 0, 0x0040, 0},
    };
    for (const Case& c : cases) {
        store_u32(rdram, object + previous_clock, 1000);
        store_u32(rdram, input_record(0) + idle_time, 500);
        store_u32(rdram, input_record(0) + action, c.action_code);
        store_u16(rdram, input_record(0) + held_buttons, c.held);
        update();
        EXPECT_EQ(load_u32(rdram, input_record(0) + idle_time), c.idle_after) << c.name;
    }
}

// The two updates build on each other: the first gives the weapons and health, and the second,
// with a different options word, fills the ammunition of the weapons now owned.
TEST_F(PlayerUpdate, OptionFlagsGiveTheUnitWeaponsHealthAndFullAmmunition) {
    // Bit 15 is set beforehand to show that the new weapons are merged in: 0x8001 combined with
    // 0x03FF gives 0x83FF, where an overwrite would lose the top bit.
    store_u16(rdram, unit_object + unit_owned, 0x8001);
    store_u32(rdram, object + options, 0x80000000 | 0x02000000);
    update();
    EXPECT_EQ(load_u16(rdram, unit_object + unit_owned), 0x83FF);
    EXPECT_EQ(load_u16(rdram, unit_object + unit_hit_points), 1024);
    EXPECT_EQ(reserve(15), 0) << "no top-up without its flag";

    store_u32(rdram, object + options, 0x40000000);
    update();
    for (uint32_t weapon : {1u, 9u, 15u}) {
        EXPECT_EQ(reserve(weapon), maximum(weapon)) << weapon;
    }
    // Bit 10 is clear in 0x83FF, so the weapon is not owned and its reserve stays empty.
    EXPECT_EQ(reserve(10), 0);
}

// The flag is cleared by the timer reaching 0, not by its being 0: timers of 17 and 5 run out in
// this 17-tick frame and clear it, while one that starts at 0 leaves the flag set.
TEST_F(PlayerUpdate, TheEffectTimerClearsTheUnitsEffectFlagWhenItRunsOut) {
    struct Case {
        uint32_t timer;
        uint32_t timer_after;
        bool flag_after;
    };
    const Case cases[] = {{100, 83, true}, {17, 0, false}, {5, 0, false}, {0, 0, true}};
    for (const Case& c : cases) {
        store_u32(rdram, object + previous_clock, 1000);
        store_u32(rdram, object + effect_timer, c.timer);
        store_u32(rdram, unit_object + unit_flags, player_unit_flag | unit_effect_flag);
        update();
        EXPECT_EQ(load_u32(rdram, object + effect_timer), c.timer_after) << c.timer;
        EXPECT_EQ((load_u32(rdram, unit_object + unit_flags) & unit_effect_flag) != 0, c.flag_after) << c.timer;
    }
}

// The value is signed: -40 is stored through its 16-bit pattern and read back with load_s16. The
// last case repeats -40 with an outcome set, and there it must stay negative.
TEST_F(PlayerUpdate, HitPointsBelowOneBecomeZeroOnlyWhileTheMissionHasNoOutcome) {
    struct Case {
        int16_t hit_points;
        uint32_t outcome;
        int16_t after;
    };
    const Case cases[] = {{-40, 0, 0}, {0, 0, 0}, {1, 0, 1}, {-40, 2, -40}};
    for (const Case& c : cases) {
        store_u16(rdram, unit_object + unit_hit_points, static_cast<uint16_t>(c.hit_points));
        store_u32(rdram, mission_outcome, c.outcome);
        update();
        EXPECT_EQ(load_s16(rdram, unit_object + unit_hit_points), c.after) << c.hit_points << " " << c.outcome;
    }
}

// The pressed bit is stored once and stays set, so each of the four updates counts as another
// press. From 0 the mode goes 1, 2, then wraps to 0 and returns to 1.
TEST_F(PlayerUpdate, TheDistanceButtonCyclesTheModeOutsideFirstPersonMenusAndDying) {
    store_u8(rdram, object + distance_mode, 0);
    store_u16(rdram, input_record(0) + pressed, 0x0001);
    std::vector<int> modes;
    for (int press = 0; press < 4; ++press) {
        update();
        modes.push_back(load_u8(rdram, object + distance_mode));
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 0, 1}));

    struct Case {
        const char* name;
        uint32_t camera_mode, unit_flags, unit_state;
        bool menu;
    };
    // Every row breaks one condition and keeps the others met, so a failure names the condition
    // that no longer blocks the button.
    const Case unchanged[] = {
        {"first person", first_person, player_unit_flag, 0, false},
        {"a menu page is open", 0, player_unit_flag, 0, true},
        {"not a player's unit", 0, 0, 0, false},
        {"dying", 0, player_unit_flag, 26, false},
        {"dead", 0, player_unit_flag, 27, false},
    };
    // The mode is still 1 from the fourth press and the button still reads as pressed. A case that
    // failed to block it would move the mode to 2.
    for (const Case& c : unchanged) {
        store_u32(rdram, camera_record(0) + camera_mode, c.camera_mode);
        store_u32(rdram, unit_object + unit_flags, c.unit_flags);
        store_u32(rdram, unit_object + unit_state, c.unit_state);
        store_u32(rdram, menu_record, c.menu ? 1 : 0);
        update();
        EXPECT_EQ(load_u8(rdram, object + distance_mode), 1) << c.name;
    }
}

// Headings in angle units (the scales are 1.0): the angle between the unit's and the camera's
// heading selects the sine and cosine of the game's table. Speed 8 (its magnitude), mode 1:
// the sideways goal is trunc(8 / 4 x 2.5 + 0.75) x 8 x sin = 40 x sin.
TEST_F(PlayerUpdate, TheCameraFollowsWithASidewaysOffsetAndADistanceFromTheSpeed) {
    struct Case {
        const char* name;
        uint8_t mode;
        float unit_heading, camera_heading, extra;
        float sideways, x, z, distance, factor;
    };
    const Case cases[] = {
        // sin 1, cos 0: sideways 10 -> 40 by half; distance 20 -> 100 - 40 by a quarter.
        {"a quarter turn apart", 1, 16384.0f, 0.0f, 0.0f, 25.0f, 25.0f, 0.0f, 30.0f, 3.0f},
        // sin 0, cos -1: going backwards, the third factor: 100 - 0 + 4 x 0.5.
        {"half a turn apart", 1, 32768.0f, 0.0f, 0.0f, 5.0f, 5.0f, 0.0f, 40.5f, 0.5f},
        // The extra distance scales the sideways offset by (100 + 100) / 100.
        {"with an extra distance", 1, 16384.0f, 0.0f, 100.0f, 50.0f, 50.0f, 0.0f, 30.0f, 3.0f},
        // The difference wraps at 16 bits; the offset's angle is the camera's heading plus 16384.
        {"the camera three quarters round", 1, 0.0f, 49152.0f, 0.0f, 25.0f, 0.0f, -25.0f, 30.0f, 3.0f},
        // Mode 2: trunc(8 / 4 x 1 + 0.75) x 8 = 16; distance 20 -> 50 - 16.
        {"distance mode 2", 2, 16384.0f, 0.0f, 0.0f, 13.0f, 13.0f, 0.0f, 23.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u8(rdram, object + distance_mode, c.mode);
        store_f32(rdram, unit_object + unit_heading, c.unit_heading);
        store_f32(rdram, camera_record(0) + camera_heading, c.camera_heading);
        store_f32(rdram, camera_record(0) + extra_distance, c.extra);
        store_f32(rdram, camera_record(0) + sideways, 10.0f);
        store_f32(rdram, camera_record(0) + distance, 20.0f);
        update();
        EXPECT_NEAR(camera_float(sideways), c.sideways, 1e-4);
        EXPECT_NEAR(camera_float(offset_x), c.x, 1e-4);
        EXPECT_NEAR(camera_float(offset_z), c.z, 1e-4);
        EXPECT_NEAR(camera_float(distance), c.distance, 1e-4);
        // The routine leaves the factor it picked in this word, which shows the choice directly
        // even where the distance would not reveal it.
        EXPECT_EQ(load_f32(rdram, 0x800AADBC), c.factor);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(target(axis), 100.0f * static_cast<float>(axis + 1)) << "the unit's position";
        }
    }
}

// The targets start at 7, which differs from the unit's position, and the heading is one that
// moves the offset and distance in the follow test. Unchanged values therefore mean the follow
// step was skipped.
TEST_F(PlayerUpdate, TheCameraStaysWhereItIsWhileTheUnitsAnimationRecordSaysSo) {
    store_u32(rdram, animation_record(slot_index) + 0xE8, camera_stays);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, object + players::target + 4 * axis, 7.0f);
    }
    store_f32(rdram, unit_object + unit_heading, 16384.0f);
    update();
    EXPECT_EQ(camera_float(sideways), 10.0f);
    EXPECT_EQ(camera_float(distance), 20.0f);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(target(axis), 7.0f);
    }
}

// The target is the linked object's position with 0.5 added to the height, 2 + 0.5 = 2.5, and the
// distance is taken straight from its constant, without easing.
TEST_F(PlayerUpdate, FirstPersonTargetsTheRaisedLinkedObjectWhenTheUnitsPostureAsks) {
    constexpr uint32_t linked = 0x80205000;
    store_u32(rdram, camera_record(0) + camera_mode, first_person);
    store_f32(rdram, 0x80099858, 7.5f);
    store_f32(rdram, 0x80099860, 0.5f);
    store_u32(rdram, unit_object + unit_linked, linked);
    store_u8(rdram, unit_object + unit_posture, 0x04);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, linked + 0x0C + 4 * axis, static_cast<float>(axis + 1));
    }
    update();
    EXPECT_EQ(camera_float(distance), 7.5f);
    EXPECT_EQ(target(0), 1.0f);
    EXPECT_EQ(target(1), 2.5f);
    EXPECT_EQ(target(2), 3.0f);
}

// Otherwise the eye point of the unit's bone block is placed by the library's matrix of the
// unit's angles less the game's biases, the scale constant and the unit's raised position.
TEST_F(PlayerUpdate, FirstPersonOtherwiseTargetsTheUnitsEyePointInItsBoneBlock) {
    // Bone blocks are 1344 bytes apart and indexed by the unit's slot; the eye point lies 0x330
    // into the block.
    constexpr uint32_t eye = 0x8014E678 + 1344 * slot_index + 0x330;
    store_u32(rdram, camera_record(0) + camera_mode, first_person);
    store_u32(rdram, unit_object + unit_linked, 0x80205000);  // linked, but the posture does not ask
    store_f32(rdram, unit_object + 0x18, 40.0f);
    store_f32(rdram, unit_object + unit_heading, 10.0f);
    store_f32(rdram, unit_object + 0x20, 15.0f);
    const float biases[] = {5.0f, 90.0f, 30.0f, 2.0f};  // roll bias, heading base and bias, scale
    for (uint32_t n = 0; n < 4; ++n) {
        store_f32(rdram, 0x80099868 + 4 * n, biases[n]);
    }
    store_f32(rdram, animation_record(slot_index) + 0x0C, 6.0f);
    const float point[] = {1.0f, 2.0f, 3.0f};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, eye + 4 * axis, point[axis]);
    }
    update();

    // The same placement asked of the library directly: roll 40 - 5, pitch 90 - 10 + 30,
    // heading 15, scale 2, position (100, 200 + 6, 300).
    constexpr uint32_t matrix = 0x80206000, expected = 0x80206100;
    // Exact equality is possible below because the expected point comes from the same library
    // routines with the same inputs, so rounding agrees.
    call_with(func_80087050, matrix, 35.0f, 110.0f, 15.0f, 2.0f, 100.0f, 206.0f, 300.0f);
    call_with(func_8008628C, matrix, 1.0f, 2.0f, 3.0f, expected, expected + 4, expected + 8);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(target(axis), load_f32(rdram, expected + 4 * axis)) << axis;
    }
    EXPECT_NE(target(0), 101.0f) << "the rotation is not the identity";
}

// The limit is a floor, not a fixed height: 250 + 2 = 252 lifts the target above the unit's 200,
// while 50 + 2 = 52 leaves it at 200. The second update also shows that an earlier lift does not
// persist.
TEST_F(PlayerUpdate, TheTargetIsKeptAboveTheAnimationRecordsHeightPlusAMargin) {
    store_f32(rdram, animation_record(slot_index) + 0xC0, 250.0f);
    store_f32(rdram, 0x80099878, 2.0f);
    update();
    EXPECT_EQ(target(1), 252.0f);
    store_f32(rdram, animation_record(slot_index) + 0xC0, 50.0f);
    update();
    EXPECT_EQ(target(1), 200.0f);
}

TEST_F(PlayerUpdate, UnitsAroundThePlayersUnitAreWokenWithinRange1000) {
    // Around the player's unit at (100, 200, 300), measured on x and z: a sleeping unit 1000
    // away wakes, one 1001 away sleeps on, and an awake one beyond 1000 plus the margin of 50
    // falls asleep.
    constexpr uint32_t active = 0x10000000, sleep_margin = 0x80099E08, first = 0x80208000;
    store_f32(rdram, sleep_margin, 50.0f);
    struct Nearby {
        float x, z;
        uint32_t flags;
        uint32_t flags_after;
    };
    // The last unit is 300 + 751 = 1051 away on z, just past 1000 + 50. Its height of 5000, like
    // the others', must not count towards the distance.
    const Nearby nearby[] = {{100.0f, 1300.0f, 0, active}, {1101.0f, 300.0f, 0, 0}, {100.0f, -751.0f, active, 0}};
    std::vector<uint32_t> listed;
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t unit = first + 0x100 * k;
        units::write_unit(rdram, {.address = unit,
                                  .slot = 10 + k,
                                  .position = {nearby[k].x, 5000.0f, nearby[k].z},
                                  .flags = nearby[k].flags});
        listed.push_back(unit);
    }
    units::list_active_units(rdram, listed);
    update();
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(load_u32(rdram, listed[k] + 0x38), nearby[k].flags_after) << k;
    }
    EXPECT_EQ(load_u32(rdram, 0x80400000), 0u) << "the object is kept";
}

// The button is stored again before the second update, so the cursor staying at 1 is due to the
// suspension and not to missing input.
TEST_F(PlayerUpdate, TheControlHandlerRunsUnlessSuspended) {
    open_menu();  // the handler then hands the input to the menu, which moves its cursor down
    store_u16(rdram, input_record(0) + buttons, menu_down);
    update();
    EXPECT_EQ(cursor(), 1u);
    store_u8(rdram, controls_suspended, 1);
    store_u16(rdram, input_record(0) + buttons, menu_down);
    update();
    EXPECT_EQ(cursor(), 1u);
}

}  // namespace

}  // namespace player_update_test
