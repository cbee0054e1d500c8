// The command handlers of a player's unit over the real animation setter, random numbers, turn
// helpers, ground probe, world segment query (over planted world cells), action step, fixture
// use, ledge climb and ledge catch: which animation each handler picks from the control record,
// flags, posture byte and record fields; the jumps' timing and flight; the ledge hang; the
// side-step's drop; the stand-up's clearance; the idle variant; the fire tests of a unit without
// a weapon object; and the steering helpers' turn steps and rates. The action steps a handler
// runs are counted through the unit's weapon object: each runs the fire gate, whose fire routine
// here records the call; the fixture use and the ledge climb and catch are seen by what they do
// to the unit over a planted door and planted ledges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/overlays.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"
#include "support/trigonometry_data.h"
#include "unit_builders.h"

namespace player_commands_test {

namespace {

using namespace recomp;
namespace units = generated_test::units;

namespace unit {
constexpr uint32_t clock = 0x2C, animation = 0x30, flags = 0x38, posture = 0x3A, heading = 0x3C, turn_rate = 0x40,
                   speed = 0x44, vertical_speed = 0x48, weapon = 0x50;
}
namespace record {
constexpr uint32_t clip_time = 0x04, box_min_y = 0x30, box_max_y = 0x3C, ground_height = 0xC0, stamp = 0xE0,
                   flags = 0xE8;
}
namespace control_field {
constexpr uint32_t pressed = 0x06, released = 0x08, held = 0x0A, stick_x = 0x14, stick_y = 0x18, deflection = 0x1C,
                   command = 0x20, idle = 0x28, angle = 0x2C, previous_angle = 0x2E;
}
constexpr uint32_t on_ground = 0x00800000;
constexpr uint32_t player_steered = 0x80000000;

// The game's words.
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t frame_elapsed = 0x80141CB0;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t random_state = 0x8016B274;
constexpr uint32_t shortest_19_clip_time = 0x800ABDFC;
constexpr uint32_t shortest_141_clip_time = 0x800ABE3C;
constexpr uint32_t idle_variant = 0x800ABE14;
constexpr uint32_t jump_start_speed = 0x80099A8C;
constexpr uint32_t fall_height_gap = 0x80099AF0;
// Steering data.
constexpr uint32_t normal_tuning = 0x8009C008;  // acceleration, +8 largest change, +0x10 full rate
constexpr uint32_t eyes_tuning = 0x8009C00C;
constexpr uint32_t turn_acceleration = 0x80146AD4, largest_turn_change = 0x80146AD8, full_turn_rate = 0x80146ADC;
constexpr uint32_t speed_factor = 0x80146AD0;
constexpr uint32_t smallest_factor = 0x80096560;

// The weapon descriptors and fire routines the action step's fire gate reads.
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t weapon_fire_routines = 0x800B0C38;
constexpr uint32_t descriptor = 0x80560000;  // shared by every weapon type: fire type 1, no interval
constexpr uint32_t action_step_probe = generated_test::test_routine_base + 0x300;
constexpr uint32_t probe_weapon_type = 2;  // a weapon type no fire test looks for

// Test data.
constexpr uint32_t player_unit = 0x80500000;
constexpr uint32_t weapon = 0x80510000;
constexpr uint32_t animations = 0x80520000;
constexpr uint32_t player_object = 0x80530000;
constexpr uint32_t control = player_object + 0x100;
constexpr uint32_t camera = player_object + 0x200;

const std::vector<uint32_t> planted_animations = {
    1,  3,   4,   5,   6,   7,   16,  19,  26,  47,  48,  59,  60,  65,  66,  68,  69,  70,  75,  76,  77,  78,  80, 83,
    84, 101, 102, 103, 104, 105, 112, 113, 114, 115, 116, 117, 121, 141, 142, 143, 144, 145, 147, 148, 151, 152, 155};

// The action steps' fire gate calls, as the weapon object and its trigger state.
struct ActionStep {
    uint32_t weapon, trigger;
};
std::vector<ActionStep> action_steps_seen;
void record_action_step(uint8_t* rdram, recomp_context* ctx) {
    uint32_t fired = argument(rdram, ctx, 0);
    action_steps_seen.push_back({fired, (load_u32(rdram, fired + 0x50) >> 22) & 3});
}

class PlayerCommands : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        generated_test::install_function_map({{action_step_probe, record_action_step}});
        reset();
    }

    // Fresh console memory with the fixture's data; action steps seen before are no longer counted.
    void reset() {
        ConsoleTest::SetUp();
        plant();
        action_steps_seen.clear();
    }

    virtual void plant() {
        math_data::plant(rdram);
        units::preset_unit_constants(rdram);
        units::plant_animations(rdram, animations, planted_animations, 0);
        store_u32(rdram, level_clock, 1000);
        store_f32(rdram, frame_elapsed, 16.0f);
        store_u32(rdram, random_state, 12345678);
        units::write_unit(rdram, {.address = player_unit, .slot = 0, .animation = 6, .flags = player_steered});
        store_u32(rdram, player_objects, player_object);
        store_u32(rdram, player_object + 0x1C, control);
        store_u32(rdram, player_object + 0x20, camera);
        store_u32(rdram, player_count, 1);
        for (uint32_t type = 1; type <= 21; ++type) {
            store_u32(rdram, weapon_descriptors + 4 * type, descriptor);
        }
        store_u32(rdram, descriptor + 0x08, 1);
        store_u32(rdram, weapon_fire_routines + 4, action_step_probe);
        hold_weapon(probe_weapon_type);
    }

    uint32_t anim_record() const {
        return units::anim_record(0);
    }
    uint32_t animation() const {
        return load_u32(rdram, player_unit + unit::animation);
    }
    void handle(recomp_func_t* handler) {
        call(handler, {control, player_unit});
    }
    // The action steps run since the last reset (by a unit holding a weapon object).
    size_t action_steps() const {
        return action_steps_seen.size();
    }
    // The unit holds the weapon object at `weapon`, of `type`, as its creator leaves it: owned
    // by the unit (the poses the action step runs read the owner).
    void hold_weapon(uint32_t type) {
        store_u32(rdram, player_unit + unit::weapon, weapon);
        store_u32(rdram, weapon + 0x38, type);
        store_u32(rdram, weapon + 0x5C, player_unit);
    }
};

// --- one animation per handler ---------------------------------------------------------------------

TEST_F(PlayerCommands, EachHandlerPicksItsAnimationFromStickStrafeAndPosture) {
    struct Case {
        const char* name;
        recomp_func_t* handler;
        float stick_x;
        uint16_t held;
        uint8_t posture;
        uint32_t animation;  // 6: unchanged
        size_t action_steps;
    };
    const Case cases[] = {
        {"1", func_80051374, 0, 0, 0, 1, 0},
        {"3", func_800513B4, 0, 0, 0, 3, 0},
        {"4", func_800513D4, 0, 0, 0, 4, 0},
        {"5", func_800513F4, 0, 0, 0, 5, 0},
        {"left turn", func_800518E4, -5, 0, 0, 77, 0},
        {"right turn", func_800518E4, 5, 0, 0, 78, 0},
        {"centred turn", func_800518E4, 0, 0, 0, 78, 0},
        {"80", func_80051A38, 0, 0, 0, 80, 0},
        {"strafe 65", func_80051CA8, 0, 0x08, 0, 65, 0},
        {"no strafe: stand", func_80051CA8, 0, 0, 0, 47, 1},
        {"strafe 66", func_80051CE4, 0, 0x08, 0, 66, 0},
        {"stand upright", func_80053014, 0, 0, 0, 47, 1},
        {"stand in posture", func_80053014, 0, 0, 3, 59, 1},
        {"crouch upright", func_8005331C, 0, 0, 0, 48, 1},
        {"crouch in posture", func_8005331C, 0, 0, 1, 60, 1},
        {"84", func_8005347C, 0, 0, 0, 84, 1},
        {"83", func_800534C0, 0, 0, 0, 83, 0},
        {"121", func_80053664, 0, 0, 0, 121, 0},
        {"102", func_80053684, 0, 0, 0, 102, 0},
        {"roll left", func_800536A4, -1, 0, 0, 103, 0},
        {"roll right", func_800536A4, 1, 0, 0, 104, 0},
        {"no roll", func_800536A4, 0, 0, 0, 6, 0},
        {"lie down", func_80053730, 0, 0, 0, 105, 1},
        {"lying posture 1 stays", func_80053730, 0, 0, 1, 6, 1},
        {"lying posture 4 stays", func_80053730, 0, 0, 4, 6, 1},
        {"lying posture 2 lies", func_80053730, 0, 0, 2, 105, 1},
        {"112", func_800537C0, 0, 0, 0, 112, 0},
        {"113", func_800537E0, 0, 0, 0, 113, 0},
        {"crawl left", func_80053800, -1, 0, 0, 116, 1},
        {"crawl right", func_80053800, 1, 0, 0, 117, 1},
        {"crawl centred", func_80053800, 0, 0, 0, 6, 1},
        {"114", func_800538B4, 0, 0, 0, 114, 0},
        {"115", func_80053900, 0, 0, 0, 115, 0},
        {"turn only", func_80053954, 0, 0, 0, 6, 1},
        {"aim only", func_800535EC, 0, 0, 0, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_f32(rdram, control + control_field::stick_x, c.stick_x);
        store_u16(rdram, control + control_field::held, c.held);
        store_u8(rdram, player_unit + unit::posture, c.posture);
        handle(c.handler);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(action_steps(), c.action_steps);
    }
}

TEST_F(PlayerCommands, StandKeepsTheForwardSpeedAndTheEmptyHandlerChangesNothing) {
    store_f32(rdram, player_unit + unit::speed, 3.5f);
    store_u16(rdram, control + control_field::pressed, 0x10);
    handle(func_80053014);
    EXPECT_EQ(animation(), 47u);
    EXPECT_EQ(load_f32(rdram, player_unit + unit::speed), 3.5f);
    // The action step ran for this unit and its control record: the unit's weapon took the
    // trigger state of the record's fire press.
    ASSERT_EQ(action_steps(), 1u);
    EXPECT_EQ(action_steps_seen[0].weapon, weapon);
    EXPECT_EQ(action_steps_seen[0].trigger, 1u);

    auto unit_bytes = [&] {
        std::vector<uint8_t> bytes;
        for (uint32_t offset = 0; offset < 0x100; ++offset) {
            bytes.push_back(load_u8(rdram, player_unit + offset));
        }
        return bytes;
    };
    std::vector<uint8_t> before = unit_bytes();
    handle(func_8005394C);
    EXPECT_EQ(unit_bytes(), before);
}

TEST_F(PlayerCommands, ClipTimeIsRaisedToTheStartingTimeButNeverLowered) {
    struct Case {
        recomp_func_t* handler;
        uint32_t flags, shortest_word, animation;
    };
    const Case handlers[] = {{func_80052AF4, 0, shortest_19_clip_time, 19},
                             {func_80053250, on_ground, shortest_141_clip_time, 141}};
    for (const Case& h : handlers) {
        for (uint32_t time : {100u, 900u}) {
            SCOPED_TRACE(time);
            reset();
            store_u32(rdram, player_unit + unit::flags, h.flags);
            store_u32(rdram, h.shortest_word, 500);
            handle(h.handler);
            EXPECT_EQ(animation(), h.animation);
            store_u32(rdram, anim_record() + record::clip_time, time);
            // The setter ignores the same animation again: only the raise acts.
            handle(h.handler);
            EXPECT_EQ(load_u32(rdram, anim_record() + record::clip_time), time > 500 ? time : 500u);
        }
    }
}

TEST_F(PlayerCommands, LandingNeedsTheGroundOrAGapAboveTheLimitElseTheUnitFalls) {
    struct Case {
        uint32_t flags;
        float gap;
        uint32_t animation;
    };
    const Case cases[] = {{on_ground, 0.0f, 141}, {0, 2.0f, 141}, {0, 1.0f, 155}, {0, 0.5f, 155}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        reset();
        store_f32(rdram, fall_height_gap, 1.0f);
        store_u32(rdram, player_unit + unit::flags, c.flags);
        store_f32(rdram, anim_record() + record::ground_height, 10.0f + c.gap);
        store_f32(rdram, anim_record() + record::box_min_y, 10.0f);
        store_f32(rdram, player_unit + unit::vertical_speed, -4.0f);
        handle(func_80053250);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(action_steps(), c.animation == 141 ? 1u : 0u);
        if (c.animation == 155) {
            EXPECT_EQ(load_f32(rdram, player_unit + unit::vertical_speed), 0.0f);
        }
    }
}

// --- jumps ---------------------------------------------------------------------------------------------

TEST_F(PlayerCommands, AJumpStartsAtMostOnceEvery250ClockUnitsWhileStanding) {
    struct Case {
        const char* name;
        uint32_t flags, clock, stamp;
        bool jumps;
        uint32_t stamp_after;
    };
    const Case cases[] = {
        {"long enough", on_ground, 1250, 1000, true, 1250},
        {"too soon", on_ground, 1249, 1000, false, 1000},
        {"clock below stamp", on_ground, 500, 1000, true, 500},
        {"pushed back", on_ground | 0x00400000, 1250, 1000, false, 1000},
        {"airborne", 0, 1250, 1000, false, 1000},
        {"airborne, clock below stamp", 0, 500, 1000, false, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_u32(rdram, player_unit + unit::flags, c.flags);
        store_u32(rdram, player_unit + unit::clock, c.clock);
        store_u32(rdram, anim_record() + record::stamp, c.stamp);
        handle(func_80051960);
        // Otherwise the walk runs: the stick is centred, so the unit stands.
        EXPECT_EQ(animation(), c.jumps ? 142u : 47u);
        EXPECT_EQ(action_steps(), c.jumps ? 0u : 1u);
        EXPECT_EQ(load_u32(rdram, anim_record() + record::stamp), c.stamp_after);
    }
}

TEST_F(PlayerCommands, AStandingJumpStartsOnlyOnTheGroundElseTheUnitRuns) {
    for (uint32_t flags : {on_ground, on_ground | 0x00400000, 0u}) {
        SCOPED_TRACE(flags);
        reset();
        store_f32(rdram, jump_start_speed, 7.25f);
        store_u32(rdram, player_unit + unit::flags, flags);
        handle(func_800523BC);
        bool jumps = flags == on_ground;
        // Otherwise the run: with no tuning planted its speed reaches the fastest run (0) at
        // once, which hands over to walking, and the centred stick then stands.
        EXPECT_EQ(animation(), jumps ? 151u : 47u);
        EXPECT_EQ(action_steps(), jumps ? 0u : 1u);
        if (jumps) {
            EXPECT_EQ(load_f32(rdram, player_unit + unit::speed), 7.25f);
        }
    }
}

// --- idle ------------------------------------------------------------------------------------------------

TEST_F(PlayerCommands, TheIdleVariantIsPickedOnlyInASinglePlayerGameAtTheLimit) {
    struct Case {
        uint32_t players, idle;
        bool picks;
    };
    const Case cases[] = {{1, 30000, true}, {1, 40000, true}, {1, 29999, false}, {2, 30000, false}, {4, 50000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.players * 100000 + c.idle);
        reset();
        store_u32(rdram, player_count, c.players);
        store_u32(rdram, control + control_field::idle, c.idle);
        store_u32(rdram, idle_variant, 0xFFFFFFFF);
        store_u32(rdram, player_unit + unit::flags, player_steered | on_ground);
        handle(func_80052B58);
        EXPECT_EQ(load_u32(rdram, control + control_field::idle), c.picks ? 0u : c.idle);
        // Otherwise stand and aim: on the ground it ends in the action step.
        EXPECT_EQ(action_steps(), c.picks ? 0u : 1u);
        if (c.picks) {
            EXPECT_GE(load_s32(rdram, idle_variant), 0);
            EXPECT_LT(load_s32(rdram, idle_variant), 5);
        } else {
            EXPECT_EQ(load_s32(rdram, idle_variant), -1);
        }
    }
}

// --- fire tests --------------------------------------------------------------------------------------

TEST_F(PlayerCommands, FireHandlersFireOnlyWithAWeaponOfType12AndTheTrigger) {
    struct Handler {
        recomp_func_t* handler;
        uint32_t fire_animation, otherwise_animation;
    };
    // Without fire the handlers go on to landing (141, on the ground), stand (47) or crouch (48).
    const Handler handlers[] = {{func_80053080, 26, 141}, {func_80053128, 68, 47}, {func_800531BC, 69, 48}};
    struct Trigger {
        const char* name;
        bool has_weapon;
        uint32_t type;
        uint16_t pressed, held;
        bool fires;
    };
    const Trigger triggers[] = {
        {"held", true, 12, 0, 0x10, true},
        {"held with blocker", true, 12, 0x40, 0x50, true},
        {"pressed", true, 12, 0x10, 0, true},
        {"pressed, blocker pressed", true, 12, 0x50, 0, false},
        {"pressed, blocker held", true, 12, 0x10, 0x40, false},
        {"other weapon type", true, 11, 0, 0x10, false},
        {"no weapon object", false, 12, 0x10, 0x10, false},
    };
    for (const Handler& h : handlers) {
        for (const Trigger& t : triggers) {
            SCOPED_TRACE(t.name);
            reset();
            store_u32(rdram, player_unit + unit::flags, player_steered | on_ground);
            if (t.has_weapon) {
                hold_weapon(t.type);
            } else {
                store_u32(rdram, player_unit + unit::weapon, 0);
            }
            store_u16(rdram, control + control_field::pressed, t.pressed);
            store_u16(rdram, control + control_field::held, t.held);
            handle(h.handler);
            EXPECT_EQ(animation(), t.fires ? h.fire_animation : h.otherwise_animation);
            // Without a weapon object the action step runs unseen.
            EXPECT_EQ(action_steps(), t.has_weapon ? 1u : 0u);
        }
    }
}

// --- forwarding by the stick ---------------------------------------------------------------------------

TEST_F(PlayerCommands, StrafeStepsSideStepAtTheThresholdAndStrafeBelowIt) {
    // The threshold is 37 (preset_unit_constants); the deflection is |x| (stick y at 0). A
    // side-step is animation 75 to the right, 76 to the left.
    struct Case {
        const char* name;
        float x;
        uint16_t held;
        uint32_t animation;
    };
    const Case cases[] = {
        {"no strafe bit: stand", 10, 0, 47}, {"centred: stand", 0, 0x08, 47},    {"small left", -10, 0x08, 66},
        {"small right", 10, 0x08, 65},       {"at the threshold", 37, 0x08, 75}, {"beyond, left", -50, 0x08, 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_f32(rdram, control + control_field::stick_x, c.x);
        store_f32(rdram, control + control_field::deflection, std::fabs(c.x));
        store_u16(rdram, control + control_field::held, c.held);
        handle(func_800522B8);
        EXPECT_EQ(animation(), c.animation);
    }
}

TEST_F(PlayerCommands, StickForwardersPickTheirHandlerByStickX) {
    // With the strafe bit held: stick x at or beyond the threshold (37) side-steps (75 to the
    // right), below it strafes (66 to the left).
    struct Case {
        recomp_func_t* handler;
        float x;
        uint32_t animation;
        size_t action_steps;
    };
    const Case cases[] = {
        {func_80051414, 50, 75, 1},  {func_80051414, 0, 47, 1},   // centred: walk, then stand
        {func_80052490, -10, 66, 1}, {func_80052490, 0, 6, 1},    // centred: stand and aim on the ground
        {func_80052278, -10, 66, 1}, {func_80052278, 0, 141, 1},  // centred: land
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.animation);
        reset();
        store_u32(rdram, player_unit + unit::flags, on_ground);
        store_f32(rdram, control + control_field::stick_x, c.x);
        store_f32(rdram, control + control_field::deflection, std::fabs(c.x));
        store_u16(rdram, control + control_field::held, 0x08);
        handle(c.handler);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(action_steps(), c.action_steps);
    }
}

// --- steering ------------------------------------------------------------------------------------------

class PlayerSteering : public PlayerCommands {
protected:
    void plant() override {
        PlayerCommands::plant();
        store_f32(rdram, normal_tuning, 2.0f);          // acceleration
        store_f32(rdram, normal_tuning + 8, 2.0f);      // largest change
        store_f32(rdram, normal_tuning + 0x10, 10.0f);  // full rate
        store_f32(rdram, eyes_tuning, 3.0f);
        store_f32(rdram, eyes_tuning + 8, 200.0f);
        store_f32(rdram, eyes_tuning + 0x10, 20.0f);
        store_f32(rdram, 0x800965AC, 1.0f);  // cubic stick gain
        store_f32(rdram, 0x800965B0, 1.0f);  // reversed gain
        store_f32(rdram, 0x800965B4, 1.0f);  // forward gain
        store_f64(rdram, 0x800965C8, 1.0);   // rate to float
        store_f32(rdram, 0x800965D0, 32768.0f);
        store_f32(rdram, 0x800965D4, 65536.0f);
        store_f64(rdram, 0x800965D8, 1.0);
        store_f64(rdram, 0x800965E0, 2147483648.0);
        store_f32(rdram, frame_elapsed, 1.0f);
    }
    uint32_t tank_turn(uint32_t axis, uint32_t direction) {
        return call(func_80014808, {player_unit, control, axis, direction});
    }
};

TEST_F(PlayerSteering, PullingTheStickBackDoublesTheTuningExceptInTheEyesCamera) {
    struct Case {
        const char* name;
        float forward;
        uint32_t camera_mode;
        float acceleration, largest, full;
    };
    const Case cases[] = {{"forward", 0.5f, 0, 2, 2, 10},
                          {"back", -0.5f, 0, 4, 4, 20},
                          {"eyes, back", -0.5f, 4, 3, 200, 20},
                          {"eyes, forward", 0.5f, 4, 3, 200, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_u32(rdram, camera + 0x64, c.camera_mode);
        store_f32(rdram, control + control_field::stick_y, c.forward);
        tank_turn(0, 0);
        EXPECT_EQ(load_f32(rdram, turn_acceleration), c.acceleration);
        EXPECT_EQ(load_f32(rdram, largest_turn_change), c.largest);
        EXPECT_EQ(load_f32(rdram, full_turn_rate), c.full);
    }
}

TEST_F(PlayerSteering, TheTurnRateEasesTowardTheStickAndDropsToZeroFirstWhenItMustSlowOrReverse) {
    struct Case {
        const char* name;
        int16_t rate;
        float stick_x;
        uint32_t direction;
        int16_t rate_after;
    };
    // Target = x³ × 10 (normal tuning), eased by at most 2 (the largest change) per call.
    const Case cases[] = {
        {"from rest", 0, 1.0f, 0, 2},
        {"continues", 4, 1.0f, 0, 6},
        {"reaches the target", 9, 1.0f, 0, 10},
        {"above the target: stops first", 12, 1.0f, 0, 2},
        {"other sign: stops first", -4, 1.0f, 0, 2},
        {"reversed", 0, 1.0f, 1, -2},
        {"negative continues", -4, -1.0f, 0, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_u16(rdram, player_unit + unit::heading, 0x1000);
        store_u16(rdram, player_unit + unit::turn_rate, static_cast<uint16_t>(c.rate));
        store_f32(rdram, control + control_field::stick_x, c.stick_x);
        uint32_t sum = tank_turn(0, c.direction);
        EXPECT_EQ(static_cast<int16_t>(load_u16(rdram, player_unit + unit::turn_rate)), c.rate_after);
        EXPECT_EQ(sum, 0x1000u + static_cast<uint16_t>(c.rate_after));
        EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), static_cast<uint16_t>(0x1000 + c.rate_after));
    }
}

TEST_F(PlayerSteering, AUnitNoPlayerSteersKeepsItsRateAndOnlyTurnsByIt) {
    store_u32(rdram, player_unit + unit::flags, 0);
    store_u16(rdram, player_unit + unit::heading, 0xFFF0);
    store_u16(rdram, player_unit + unit::turn_rate, 0x20);
    store_f32(rdram, control + control_field::stick_x, 1.0f);
    EXPECT_EQ(tank_turn(0, 0), 0x10010u);
    EXPECT_EQ(load_u16(rdram, player_unit + unit::turn_rate), 0x20u);
    EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), 0x0010u);
}

class FaceTheStick : public PlayerSteering {
protected:
    void plant() override {
        PlayerSteering::plant();
        store_f64(rdram, 0x80096540, 1.0);
        store_f64(rdram, 0x80096548, 2147483648.0);
        for (uint32_t pair : {0x80096568u, 0x80096578u, 0x80096588u, 0x80096598u}) {
            store_f64(rdram, pair, 1.0);
            store_f64(rdram, pair + 8, 2147483648.0);
        }
        store_f32(rdram, 0x80096550, 1.0f / 65536.0f);
        store_f32(rdram, 0x80096554, 1.0f);
        store_f32(rdram, 0x80096558, 0.75f);
        store_f64(rdram, smallest_factor, 0.25);
        store_f32(rdram, camera + 0x10, 0.0f);  // camera yaw
        store_f32(rdram, player_unit + unit::speed, 8.0f);
    }
    // Mode 1, off-course step 0x400, on-course step 0x100.
    void face(uint32_t mode, int16_t tolerance) {
        call(func_80014430, {player_unit, control, 0x3F800000, mode, 0x400, 0x100, static_cast<uint16_t>(tolerance)});
    }
};

TEST_F(FaceTheStick, ATolerantCourseUsesTheOnCourseStepAndNeverSlows) {
    store_u16(rdram, player_unit + unit::heading, 0x0000);
    store_u16(rdram, control + control_field::angle, 0x7000);
    store_u16(rdram, control + control_field::previous_angle, 0x1234);
    face(1, 0x7FFF);
    EXPECT_EQ(load_f32(rdram, player_unit + unit::speed), 8.0f);
    EXPECT_EQ(load_u16(rdram, player_object + 0x8A), 0x100u);
    EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), 0x7000u);  // set directly
    EXPECT_EQ(load_u32(rdram, camera + 0x8C), 0x3F800000u);
}

TEST_F(FaceTheStick, OffCourseTheUnitSlowsByTheFactorButNeverBelowTheSmallest) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint16_t heading;  // the error against the stick at 0
        double smallest;
        float factor, speed;
    };
    // The factor falls by 1/65536 per unit of error from 1.0; facing away it is 0.75.
    const Case cases[] = {
        {"facing: small error", 1, 0x2000, 0.25, 0.875f, 7.0f},
        {"facing: large error", 1, 0x7000, 0.25, 0.5625f, 4.5f},
        {"facing: below the smallest", 1, 0x7000, 0.625, 0.5625f, 5.0f},
        {"facing: negative error", 1, 0xE000, 0.25, 0.125f, 2.0f},
        {"away: fixed factor", 0, 0x2000, 0.25, 0.75f, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_f64(rdram, smallest_factor, c.smallest);
        store_u16(rdram, player_unit + unit::heading, c.heading);
        face(c.mode, 0x100);
        EXPECT_FLOAT_EQ(load_f32(rdram, speed_factor), c.factor);
        EXPECT_FLOAT_EQ(load_f32(rdram, player_unit + unit::speed), c.speed);
        EXPECT_EQ(load_u16(rdram, player_object + 0x8A), 0x400u);
    }
}

TEST_F(FaceTheStick, AnUnchangedStickDirectionNeverLowersTheStep) {
    store_u16(rdram, control + control_field::angle, 0x0100);
    store_u16(rdram, control + control_field::previous_angle, 0x0100);
    store_u16(rdram, player_unit + unit::heading, 0x0100);
    store_u16(rdram, player_object + 0x8A, 0x300);
    face(1, 0x7FFF);  // on course: 0x100, but the last step was 0x300
    EXPECT_EQ(load_u16(rdram, player_object + 0x8A), 0x300u);
    store_u16(rdram, control + control_field::previous_angle, 0x0200);
    face(1, 0x7FFF);  // the direction changed: the on-course step
    EXPECT_EQ(load_u16(rdram, player_object + 0x8A), 0x100u);
}

TEST_F(FaceTheStick, FacingAwaySetsTheOppositeHeading) {
    store_u16(rdram, control + control_field::angle, 0x1000);
    face(0, 0x7FFF);
    EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), 0x7000u);
}

// --- walk ------------------------------------------------------------------------------------------------

class Walk : public FaceTheStick {
protected:
    void plant() override {
        FaceTheStick::plant();
        store_f32(rdram, 0x800ABD68, 4.0f);  // target speed
        store_f32(rdram, 0x800ABD6C, 1.0f);  // rate
        store_f32(rdram, 0x800ABD70, 1.0f);  // step scale
        store_f32(rdram, 0x80099A0C, 1.0f);  // stick compare scales
        store_f32(rdram, 0x80099A10, 1.0f);
        store_f64(rdram, 0x80099A18, 0.5);   // smallest step
        store_f32(rdram, 0x80099A20, 2.0f);  // step scales
        store_f32(rdram, 0x80099A24, 3.0f);
        store_u32(rdram, 0x800ABD7C, 2);  // turn with the stick
        store_u16(rdram, 0x800ABD64, 0x400);
        store_u16(rdram, 0x800ABD66, 0x100);
        store_f32(rdram, player_unit + unit::speed, 0.0f);
        store_f32(rdram, control + 0x1C, 50.0f);  // deflection above the threshold 37
    }
};

TEST_F(Walk, TheWalkStandsBelowTheThresholdAndOtherwiseSpeedsUpFiresAlertsAndTurns) {
    struct Case {
        const char* name;
        float deflection, stick_y;
        uint32_t flags;
        uint32_t weapon_type;  // 0: the fixture's weapon, of a type no fire test looks for
        uint16_t held;
        uint32_t animation_before, animation_after;
        float speed;
        uint16_t heading;
        size_t action_steps;
    };
    // The stick points at 0x1000 with the camera at yaw 0: a turning walk sets heading 0x1000.
    const Case cases[] = {
        {"below the threshold: stand", 10, 0, on_ground, 0, 0, 6, 47, 0.0f, 0, 1},
        {"airborne: speed only", 50, 0, 0, 0, 0, 6, 6, 0.5f, 0, 0},
        {"pushed forward", 50, 1, 0, 0, 0, 6, 6, 2.0f, 0, 0},
        {"pulled back", 50, -1, 0, 0, 0, 6, 6, 3.0f, 0, 0},
        {"on the ground: turns", 50, 0, on_ground, 0, 0, 6, 6, 0.5f, 0x1000, 1},
        {"fire held with weapon 12", 50, 0, on_ground, 12, 0x10, 6, 68, 0.0f, 0x1000,
         1},  // the change clears the speed
        {"fire held with blocker", 50, 0, on_ground, 12, 0x50, 6, 6, 0.5f, 0x1000, 1},
        {"fire held with another weapon", 50, 0, on_ground, 11, 0x10, 6, 6, 0.5f, 0x1000, 1},
        {"strafing keeps side-step and heading", 50, 0, on_ground, 0, 0x08, 65, 65, 0.5f, 0, 1},
        // Handing back runs the walk once more inside (a second speed step and action step).
        {"side-step hands back to walking", 50, 0, on_ground, 0, 0, 65, 70, 1.0f, 0x1000, 2},
        {"strafe animation 76 hands back too", 50, 0, on_ground, 0, 0, 76, 70, 1.0f, 0x1000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_f32(rdram, control + 0x1C, c.deflection);
        store_f32(rdram, control + control_field::stick_y, c.stick_y);
        store_u16(rdram, control + control_field::angle, 0x1000);
        store_u16(rdram, control + control_field::held, c.held);
        store_u32(rdram, player_unit + unit::flags, player_steered | c.flags);
        if (c.weapon_type != 0) {
            hold_weapon(c.weapon_type);
        }
        if (c.animation_before != 6) {
            store_u32(rdram, player_unit + unit::animation, c.animation_before);
        }
        handle(func_800515E8);
        EXPECT_EQ(animation(), c.animation_after);
        EXPECT_FLOAT_EQ(load_f32(rdram, player_unit + unit::speed), c.speed);
        EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), c.heading);
        EXPECT_EQ(action_steps(), c.action_steps);
    }
}

TEST_F(Walk, TheWalkTurnsOnlyInTurningMode2AndKeepsStickX) {
    for (uint32_t mode : {1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        reset();
        store_u32(rdram, 0x800ABD7C, mode);
        store_u32(rdram, player_unit + unit::flags, player_steered | on_ground);
        store_u16(rdram, control + control_field::angle, 0x1000);
        store_f32(rdram, control + control_field::stick_x, -12.5f);
        handle(func_800515E8);
        EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), mode == 2 ? 0x1000u : 0u);
        EXPECT_EQ(load_f32(rdram, control + control_field::stick_x), -12.5f);
    }
}

// --- run ---------------------------------------------------------------------------------------------

class Run : public FaceTheStick {
protected:
    void plant() override {
        FaceTheStick::plant();
        store_f32(rdram, 0x800ABDA4, 2.0f);   // slowest run
        store_f32(rdram, 0x800ABDA8, 8.0f);   // fastest run: hands over to walking
        store_f32(rdram, 0x800ABDB0, 1.0f);   // rate
        store_f32(rdram, 0x800ABDB4, 1.0f);   // step scale
        store_f32(rdram, 0x800ABDB8, 2.0f);   // clip-rate scale
        store_f32(rdram, 0x800ABDBC, 1.0f);   // clip-rate offset
        store_u16(rdram, 0x800ABDC8, 0x200);  // turn scale
        store_u16(rdram, 0x800ABDCA, 0x100);
        store_u32(rdram, 0x800ABDCC, 2);  // turn with the stick
        store_u16(rdram, 0x800ABDD4, 0x3000);
        store_f32(rdram, 0x80099A30, 0.25f);  // aim pitch
        store_f32(rdram, 0x80099A44, 0.01f);  // deflection to fraction
        store_f32(rdram, 0x80099A48, 1.0f);
        store_f32(rdram, 0x80099A50, -1.0f);  // drop limit: no ground ahead (0.0) is no drop
        for (uint32_t scale : {0x80099A54u, 0x80099A58u, 0x80099A68u, 0x80099A6Cu}) {
            store_f32(rdram, scale, 1.0f);
        }
        store_f64(rdram, 0x80099A60, 0.5);
        store_f32(rdram, 0x80099A70, 1.5f);  // speed after firing
        store_f64(rdram, 0x80099A78, 0.9);   // full-clip fraction
        store_f32(rdram, 0x80099A80, 2147483648.0f);
        store_f32(rdram, 0x80099A84, 100.0f);  // alert distance per fraction
        store_f32(rdram, 0x80099A88, 2147483648.0f);
        store_f32(rdram, player_unit + unit::speed, 0.0f);
    }
};

TEST_F(Run, TheRunApproachesItsTargetTurnsFiresAndHandsOverToWalkingAtTheFastestSpeed) {
    struct Case {
        const char* name;
        float deflection, stick_y, speed_before;
        uint32_t flags;
        uint16_t held;
        bool weapon;
        float drop_limit;
        uint32_t animation;
        float speed;
        uint16_t heading, clip_rate;
        size_t action_steps;
    };
    // Deflection 50: fraction 0.5, target 5, clip rate |0.5 × 2| + 1 = 2; the stick points at
    // 0x1000 with the camera at yaw 0.
    const Case cases[] = {
        {"centred stick y: smallest step", 50, 0, 0.0f, on_ground, 0, false, -1, 6, 0.5f, 0x1000, 2, 1},
        {"stick y forward: larger step", 50, 1, 0.0f, on_ground, 0, false, -1, 6, 1.0f, 0x1000, 2, 1},
        {"strafing does not turn", 50, 0, 0.0f, on_ground, 0x08, false, -1, 6, 0.5f, 0, 2, 1},
        {"a drop ahead on the ground stops", 50, 0, 3.0f, on_ground, 0, false, 1, 6, 3.0f, 0x1000, 0, 0},
        {"a drop ahead in the air does not", 50, 0, 3.0f, 0, 0, false, 1, 6, 3.5f, 0x1000, 2, 1},
        {"fire: the fire speed", 50, 0, 0.0f, on_ground, 0x10, true, -1, 68, 1.5f, 0x1000, 2, 2},
        {"fastest speed: walks", 100, 1, 7.5f, 0, 0, false, -1, 70, 8.0f, 0x1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_f32(rdram, control + 0x1C, c.deflection);
        store_f32(rdram, control + control_field::stick_y, c.stick_y);
        store_u16(rdram, control + control_field::angle, 0x1000);
        store_u16(rdram, control + control_field::held, c.held);
        store_u32(rdram, player_unit + unit::flags, player_steered | c.flags);
        store_f32(rdram, player_unit + unit::speed, c.speed_before);
        store_f32(rdram, 0x80099A50, c.drop_limit);
        store_u16(rdram, units::anim_record(0) + 0x02, 0);
        if (c.weapon) {
            hold_weapon(12);
        }
        handle(func_80051D88);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_FLOAT_EQ(load_f32(rdram, player_unit + unit::speed), c.speed);
        EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), c.heading);
        EXPECT_EQ(load_u16(rdram, units::anim_record(0) + 0x02), c.clip_rate);
        EXPECT_EQ(action_steps(), c.action_steps);
    }
}

// --- walk backward -------------------------------------------------------------------------------

class WalkBackward : public FaceTheStick {
protected:
    void plant() override {
        FaceTheStick::plant();
        store_f32(rdram, 0x800ABE24, 1.0f);   // slowest
        store_f32(rdram, 0x800ABE28, 3.0f);   // fastest
        store_f32(rdram, 0x800ABE2C, 1.0f);   // rate
        store_f32(rdram, 0x800ABE30, 0.5f);   // largest step
        store_f32(rdram, 0x800ABE34, 2.0f);   // clip-rate scale
        store_f32(rdram, 0x800ABE38, 1.0f);   // clip-rate offset
        store_u16(rdram, 0x800ABE20, 0x100);  // turn scale, small step and tolerance
        store_f32(rdram, 0x80099AB8, 1.0f);
        store_f32(rdram, 0x80099ABC, 1.0f);
        store_f64(rdram, 0x80099AC0, 0.9);
        store_f32(rdram, 0x80099AC8, 2147483648.0f);
        store_f32(rdram, 0x80099ACC, 1.0f);  // height gap
        store_f32(rdram, player_unit + unit::speed, 0.0f);
    }
};

TEST_F(WalkBackward, TheBackwardSpeedGrowsWithTheStickAndTheUnitTurnsAwayFromItOnTheGround) {
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t flags;
        float speed_before;
        uint32_t animation;
        float speed;
        uint16_t heading, clip_rate;
        size_t action_steps;
    };
    // Stick y -0.5: target 2, clip rate |0.5 × 2| + 1 = 2. The stick points at 0x1000: facing
    // away sets heading 0x7000; that error is off course (tolerance 0x100), which slows the unit
    // by the fixed factor 0.75.
    const Case cases[] = {
        {"mode 2 turns away", 2, on_ground, 0.0f, 6, -0.375f, 0x7000, 2, 1},
        {"mode 0 turns away", 0, on_ground, 0.0f, 6, -0.375f, 0x7000, 2, 1},
        {"mode 1 does not turn", 1, on_ground, 0.0f, 6, -0.5f, 0, 2, 1},
        {"reaches the target", 2, on_ground, -1.8f, 6, -1.5f, 0x7000, 2, 1},
        {"airborne falls", 2, 0, 0.0f, 155, 0.0f, 0, 0, 0},  // the change to 155 clears speed and rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_u32(rdram, 0x800ABE18, static_cast<uint32_t>(c.mode));
        store_u32(rdram, player_unit + unit::flags, player_steered | c.flags);
        store_f32(rdram, player_unit + unit::speed, c.speed_before);
        store_f32(rdram, player_unit + unit::vertical_speed, -3.0f);
        store_f32(rdram, control + control_field::stick_y, -0.5f);
        store_f32(rdram, control + control_field::stick_x, 0.0f);
        store_u16(rdram, control + control_field::angle, 0x1000);
        handle(func_80052BBC);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_FLOAT_EQ(load_f32(rdram, player_unit + unit::speed), c.speed);
        EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), c.heading);
        EXPECT_EQ(load_u16(rdram, units::anim_record(0) + 0x02), c.clip_rate);
        EXPECT_EQ(action_steps(), c.action_steps);
        if (c.animation == 155) {
            EXPECT_EQ(load_f32(rdram, player_unit + unit::vertical_speed), 0.0f);
        }
    }
}

// The large-error turn step of the walk backward: stick x scaled by the mode's float for its
// side times the turn scale, and with the stick centred (x exactly 0) the turn scale itself, as
// the run handler's step. The heading is off course, so the step is the one the turn stores.
TEST_F(WalkBackward, TheLargeTurnStepIsStickXScaledByItsSideOrTheTurnScaleWithTheStickCentred) {
    struct Case {
        int32_t mode;
        float x;
        uint16_t step;  // turn scale 0x100
    };
    const Case cases[] = {{0, 0.0f, 0x100}, {0, 0.5f, 384}, {0, -0.5f, 128},
                          {2, 0.0f, 0x100}, {2, 0.5f, 640}, {2, -0.5f, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.x));
        reset();
        store_f32(rdram, 0x80099AD0, 3.0f);  // mode 0, x > 0
        store_f32(rdram, 0x80099AD8, 1.0f);  // mode 0, x < 0
        store_f32(rdram, 0x80099AE0, 5.0f);  // mode 2, x > 0
        store_f32(rdram, 0x80099AE8, 0.5f);  // mode 2, x < 0
        for (uint32_t bound : {0x80099AD4u, 0x80099ADCu, 0x80099AE4u, 0x80099AECu}) {
            store_f32(rdram, bound, 2147483648.0f);
        }
        store_u32(rdram, 0x800ABE18, static_cast<uint32_t>(c.mode));
        store_u32(rdram, player_unit + unit::flags, player_steered | on_ground);
        store_f32(rdram, control + control_field::stick_y, -0.5f);
        store_f32(rdram, control + control_field::stick_x, c.x);
        store_u16(rdram, control + control_field::angle, 0x1000);
        store_u16(rdram, control + control_field::previous_angle, 0x1234);
        handle(func_80052BBC);
        EXPECT_EQ(load_u16(rdram, player_object + 0x8A), c.step);
    }
}

TEST_F(PlayerSteering, TheCameraFloatIsStoredAndReadBack) {
    call(func_800147C0, {player_unit, 0x40490FDB});
    EXPECT_EQ(load_u32(rdram, camera + 0x8C), 0x40490FDBu);
    call(func_800147E4, {player_unit});
    EXPECT_EQ(f0(), 3.14159274f);
}

// --- over the world: side-step, jumps, ledge hang, stand-up --------------------------------------

// World cells at `cells`, one triangle each, that the ground probe and the segment query run
// over for real (no spatial tree: the query chains every cell); the unit stands at the origin
// facing -z (heading 0) with the top of its box at 5 and the ground under it at 10.
class PlayerMoves : public FaceTheStick {
protected:
    using Triangle = std::array<std::array<int16_t, 3>, 3>;
    static constexpr uint32_t cells = 0x80540000;
    static constexpr uint32_t lists = 0x80541000;     // 0x40 per cell
    static constexpr uint32_t vertices = 0x80543000;  // 0x40 per cell
    static constexpr uint32_t unit_type = 0x80548000;
    static constexpr uint32_t doors = 0x80570000;

    void plant() override {
        FaceTheStick::plant();
        // The ground probe's and the segment query's constants.
        store_f32(rdram, 0x800966A8, 1e6f);  // initial crossing and slot distances
        store_f32(rdram, 0x800966AC, 1e6f);
        store_f64(rdram, 0x800966A0, 0.5);  // steepness limit
        store_f64(rdram, 0x800966B0, 100.0);
        store_f64(rdram, 0x800966B8, 10.0);  // ground search length, up and down
        store_f32(rdram, 0x80099078, 1.0f);
        store_f32(rdram, 0x80099278, 1e-6f);
        store_f32(rdram, 0x8009927C, 1e-6f);
        store_f32(rdram, 0x80096348, 1.0f);  // cell order along the segment
        store_f64(rdram, 0x80096358, 0.5);
        store_f32(rdram, 0x80096360, 1e9f);
        store_f32(rdram, 0x80096364, -1e9f);
        store_f32(rdram, 0x80096368, 1e9f);
        store_f32(rdram, 0x8009636C, -1e9f);
        store_f32(rdram, 0x8009638C, 2.0f);
        store_f32(rdram, anim_record() + record::box_max_y, 5.0f);
        store_f32(rdram, anim_record() + record::ground_height, 10.0f);
        store_f32(rdram, player_unit + unit::speed, 0.0f);
    }
    void plant_world(const std::vector<Triangle>& triangles) {
        std::vector<test_support::WorldCell> records;
        for (uint32_t i = 0; i < triangles.size(); ++i) {
            const Triangle& t = triangles[i];
            test_support::write_list_vertices(rdram, vertices + 0x40 * i, {t[0], t[1], t[2]});
            test_support::GeometryList(rdram, lists + 0x40 * i)
                .vertices(vertices + 0x40 * i, 3)
                .triangle(2, 1, 0)
                .end();
            std::array<float, 6> box{};
            for (uint32_t axis = 0; axis < 3; ++axis) {
                int16_t low = std::min({t[0][axis], t[1][axis], t[2][axis]});
                int16_t high = std::max({t[0][axis], t[1][axis], t[2][axis]});
                box[axis] = static_cast<float>(low) - 1.0f;
                box[axis + 3] = static_cast<float>(high) + 1.0f;
            }
            records.push_back({.display_list = lists + 0x40 * i,
                               .box = box,
                               .chain = static_cast<uint16_t>(i + 1 < triangles.size() ? i + 1 : 0x3FFF)});
        }
        test_support::write_world_cells(rdram, cells, records);
        fill_console(rdram, cells + test_support::world_cell_size * static_cast<uint32_t>(triangles.size()), 0,
                     test_support::world_cell_size);
        store_u32(rdram, 0x8010149C, cells);
    }
    // A wall across the way ahead (-z) at depth z, facing the unit, spanning x and y -100..300.
    static Triangle wall_ahead(int16_t z) {
        return {{{300, -100, z}, {-100, -100, z}, {-100, 300, z}}};
    }
    // A floor at height y, facing up, from x on (at z = 0 it spans x to x + 20).
    static Triangle floor_from(int16_t x, int16_t y) {
        return {{{x, y, -20}, {static_cast<int16_t>(x + 40), y, -20}, {x, y, 20}}};
    }
    // A ceiling at height y, facing down, over the origin.
    static Triangle ceiling(int16_t y) {
        return {{{-100, y, -100}, {-100, y, 300}, {300, y, -100}}};
    }
    // A floor level with the box top (5) ahead of the unit, from z -1.5 to -8 at x 0 (not under
    // the unit), for the ledge catch.
    static Triangle ledge_ahead() {
        return {{{-10, 5, -8}, {200, 5, -8}, {-10, 5, -1}}};
    }
    // A floor slab at height y over x0..x1 and z -50..35, as two triangles.
    static std::vector<Triangle> slab(int16_t x0, int16_t x1, int16_t y) {
        return {{{{x0, y, -50}, {x1, y, -50}, {x0, y, 35}}}, {{{x1, y, 35}, {x0, y, 35}, {x1, y, -50}}}};
    }

    // The ledge catch's constants for a unit of body height 1 whose grab window is open, the
    // ground far below: with `ledge_ahead` planted it probes 4.5, 3 and 1.5 ahead from 9.5 down,
    // takes the ledge at 5 and places the unit 3 below it, at y 2 (animation 147).
    void prepare_catch() {
        units::write_unit_type(rdram, 0, unit_type, {.body_size = 1.0f});
        store_f32(rdram, 0x8009A11C, 4.5f);  // start: distance and height above the box top
        store_f32(rdram, 0x8009A120, 1.0f);  // tolerance
        store_f32(rdram, 0x8009A124, 3.0f);  // height above the ground, and below the ledge
        store_f32(rdram, 0x8009A128, 4.0f);  // lift
        store_f32(rdram, 0x8009A12C, 0.5f);  // steepness
        store_f64(rdram, 0x8009A130, 1.5);   // step
        store_f32(rdram, 0x8009A138, 2.0f);  // clearance
        store_f32(rdram, anim_record() + record::ground_height, -20.0f);
        store_u32(rdram, anim_record() + record::flags, load_u32(rdram, anim_record() + record::flags) | 0x40000000);
    }
    // A ledge to climb from standing: the unit (body height 10) stands at the origin on the
    // ground at 0 facing +x, with a slab at 30 from x 10 on, in the lowest band: the climb takes
    // it with animation 148 and lifts the unit to 25.
    void prepare_climb() {
        units::write_unit_type(rdram, 0, unit_type, {.body_size = 10.0f});
        const float bands[4] = {2.0f, 4.0f, 6.0f, 8.0f};
        for (uint32_t k = 0; k < 4; ++k) {
            store_f32(rdram, 0x8009A0F4 + 4 * k, bands[k]);
        }
        store_f32(rdram, 0x8009A104, 0.5f);   // drop
        store_f32(rdram, 0x8009A108, 7.0f);   // lift
        store_f32(rdram, 0x8009A10C, 0.5f);   // steepness
        store_f64(rdram, 0x8009A110, 4.0);    // step
        store_f32(rdram, 0x8009A118, 2.0f);   // clearance
        store_f64(rdram, 0x800966B8, 200.0);  // ground search length
        store_f32(rdram, anim_record() + record::box_max_y, 18.0f);
        store_u16(rdram, player_unit + unit::heading, 0x4000);
        std::vector<Triangle> level = slab(-100, 100, 0);
        for (const Triangle& t : slab(10, 30, 30)) {
            level.push_back(t);
        }
        plant_world(level);
    }
    // An idle, placed door 30 ahead of the unit at the origin (heading 0 faces -z, 0x4000 +x),
    // facing it across a quarter turn: the door use opens it (state 3) and plays animation 7.
    void plant_door() {
        uint16_t heading = load_u16(rdram, player_unit + unit::heading);
        double angle = heading * 2.0 * std::numbers::pi / 65536.0;
        trigonometry_data::plant(rdram);
        for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
            store_f32(rdram, math_data::weight_pair_address(pair), 0.5f);
            store_f32(rdram, math_data::weight_pair_address(pair) + 4, 0.5f);
        }
        store_f32(rdram, 0x80099E18, 1.0f);    // the distance estimate's stand-in for 0
        store_f32(rdram, 0x8009A0F0, 100.0f);  // the door use's reach
        store_u32(rdram, 0x801014EC, doors);
        store_u32(rdram, doors + 0x00, 1);
        store_u32(rdram, doors + 0x08, 0);
        store_f32(rdram, doors + 0x0C, static_cast<float>(std::sin(angle) * 30.0));
        store_f32(rdram, doors + 0x10, 0.0f);
        store_f32(rdram, doors + 0x14, static_cast<float>(-std::cos(angle) * 30.0));
        store_u16(rdram, doors + 0x24, static_cast<uint16_t>(heading - 0x4000));
        store_u32(rdram, doors + 0x48, 1);
        store_u32(rdram, doors + 76, 0);
    }
    uint32_t door_state() const {
        return load_u32(rdram, doors + 0x08) >> 27;
    }
    float speed() const {
        return load_f32(rdram, player_unit + unit::speed);
    }
    float y() const {
        return load_f32(rdram, player_unit + 0x10);
    }
    void set_position(float x, float y, float z) {
        store_f32(rdram, player_unit + 0x0C, x);
        store_f32(rdram, player_unit + 0x10, y);
        store_f32(rdram, player_unit + 0x14, z);
    }
};

TEST_F(PlayerMoves, TheSideStepStepsToTheStickSideAndStandsStillAboveADrop) {
    struct Case {
        const char* name;
        float unit_x, x, deflection;
        uint16_t held;
        float lift_left, lift_right;
        int16_t floor_y;  // the floor's height, over x 12..32 at z 0
        uint32_t animation_before, animation_after;
        float speed;
        size_t action_steps;
    };
    // The ground under the unit lies at 10 and the drop limit is -3. The floor starts at x = 12:
    // from x = 10 only the step to the right (x 15) finds it, from x = 20 only the step to the
    // left; a lift of 30 puts the probe's start beyond the search length (10) above it.
    const Case cases[] = {
        {"right, onto a drop: stands", 10, 50, 50, 0x08, 30, 1, 4, 75, 75, 0.0f, 1},
        {"right, a small drop: keeps going", 10, 50, 50, 0x08, 30, 1, 8, 75, 75, 3.0f, 1},
        {"left, no ground there (0.0): keeps going", 10, -50, 50, 0x08, 30, 1, 4, 76, 76, 3.0f, 1},
        {"left, onto a drop: stands", 20, -50, 50, 0x08, 1, 30, 4, 76, 76, 0.0f, 1},
        {"left with the right side's lift: no ground", 20, -50, 50, 0x08, 30, 1, 4, 76, 76, 3.0f, 1},
        {"the step changes the animation", 10, -50, 50, 0x08, 30, 1, 4, 75, 76, 0.0f, 1},
        {"below the threshold: strafes", 10, -20, 20, 0x08, 30, 1, 4, 6, 66, 0.0f, 1},
        // Without the strafe bit or stick x the unit walks on with animation 70 (the walk then
        // stands, its deflection being below the threshold); both keep the speed.
        {"no strafe bit: walks on", 10, 50, 20, 0, 30, 1, 4, 75, 47, 3.0f, 1},
        {"stick x at 0: walks on", 10, 0, 20, 0x08, 30, 1, 4, 75, 47, 3.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        plant_world({floor_from(12, c.floor_y)});
        store_f32(rdram, 0x80099A00, c.lift_left);
        store_f32(rdram, 0x80099A04, c.lift_right);
        store_f32(rdram, 0x80099A08, -3.0f);
        set_position(c.unit_x, 10.0f, 0.0f);
        store_u32(rdram, player_unit + unit::flags, player_steered | on_ground);
        store_u32(rdram, player_unit + unit::animation, c.animation_before);
        store_f32(rdram, player_unit + unit::speed, 3.0f);
        store_f32(rdram, control + control_field::stick_x, c.x);
        store_f32(rdram, control + control_field::deflection, c.deflection);
        store_u16(rdram, control + control_field::held, c.held);
        handle(func_80051454);
        EXPECT_EQ(animation(), c.animation_after);
        EXPECT_FLOAT_EQ(speed(), c.speed);
        EXPECT_EQ(action_steps(), c.action_steps);
    }
}

TEST_F(PlayerMoves, JumpsInFlightCutTheSpeedStopAtWallsLandKeepingBothSpeedsAndCatchLedges) {
    struct Case {
        const char* name;
        recomp_func_t* handler;
        uint32_t animation_before;
        uint32_t flags;
        uint16_t released;
        float speed_before;
        bool wall;  // at z = -10: a way ahead longer than 10 meets it
        uint32_t animation_after;
        float speed;
        size_t catches;  // 1: the handler ends in the ledge catch
    };
    // Running jump: target 6, released speed 2, eased by 1 per call; its way ahead is the speed
    // (frame time 1) plus 1. Standing jump: released speed 2.5. Each case runs twice: with the
    // grab window shut, and with it open before a ledge, which the catch then takes (147).
    const Case cases[] = {
        {"142: eases toward the target", func_80051A58, 142, 0, 0, 4, true, 142, 5, 1},
        {"142: the wall stops it dead", func_80051A58, 142, 0, 0, 12, true, 142, 0, 1},
        {"142: beyond reach the wall does not", func_80051A58, 142, 0, 0, 8, true, 142, 7, 1},
        {"142: a release cuts the speed", func_80051A58, 142, 0, 0x20, 4, false, 142, 2, 1},
        {"142: a release after the wall", func_80051A58, 142, 0, 0x20, 12, true, 142, 2, 1},
        {"142: landing keeps the speeds", func_80051A58, 142, on_ground, 0, 4, false, 143, 4, 0},
        {"142: landing after the wall", func_80051A58, 142, on_ground, 0, 12, true, 143, 0, 0},
        {"other animation: only eases", func_80051A58, 144, on_ground, 0x20, 12, true, 144, 11, 1},
        {"151: in the air", func_80051C00, 151, 0, 0, 4, false, 151, 4, 1},
        {"151: a release cuts the speed", func_80051C00, 151, 0, 0x20, 4, false, 151, 2.5f, 1},
        {"151: landing keeps the speeds", func_80051C00, 151, on_ground, 0, 4, false, 152, 4, 0},
        {"151: landing after a release", func_80051C00, 151, on_ground, 0x20, 4, false, 152, 2.5f, 0},
        {"other animation: only the catch", func_80051C00, 142, on_ground, 0x20, 4, false, 142, 4, 1},
    };
    for (const Case& c : cases) {
        for (bool ledge : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (ledge ? ", a ledge to catch" : ""));
            reset();
            std::vector<Triangle> level;
            if (c.wall) {
                level.push_back(wall_ahead(-10));
            }
            if (ledge) {
                level.push_back(ledge_ahead());
                prepare_catch();
            }
            plant_world(level);
            store_f32(rdram, 0x800ABD84, 6.0f);
            store_f32(rdram, 0x800ABD88, 2.0f);
            store_f32(rdram, 0x800ABD8C, 1.0f);
            store_f32(rdram, 0x800ABD90, 1.0f);
            store_f32(rdram, 0x800ABD98, 2.5f);
            store_f32(rdram, 0x80099A2C, 1.0f);
            store_u32(rdram, player_unit + unit::animation, c.animation_before);
            store_u32(rdram, player_unit + unit::flags, player_steered | c.flags);
            store_f32(rdram, player_unit + unit::speed, c.speed_before);
            store_f32(rdram, player_unit + unit::vertical_speed, -3.0f);
            store_u16(rdram, control + control_field::released, c.released);
            handle(c.handler);
            EXPECT_EQ(action_steps(), 0u);
            if (ledge && c.catches != 0) {
                EXPECT_EQ(animation(), 147u);
                EXPECT_EQ(y(), 2.0f);
                continue;
            }
            EXPECT_EQ(animation(), c.animation_after);
            EXPECT_FLOAT_EQ(speed(), c.speed);
            EXPECT_EQ(load_f32(rdram, player_unit + unit::vertical_speed), -3.0f);
            EXPECT_EQ(y(), 0.0f);
        }
    }
}

TEST_F(PlayerMoves, TheJumpPressUsesAFixtureOrElseClimbsOrJumpsFromStanding) {
    enum Ledge {
        none,
        to_climb,
        to_catch
    };
    struct Case {
        const char* name;
        uint16_t pressed;
        uint32_t flags;
        bool door;
        Ledge ledge;
        uint32_t animation;
        uint32_t door_state;
        float y;
    };
    // A door opened plays 7; a climb from standing takes the slab at 30 with 148 and lifts the
    // unit to 25; otherwise the jump plays 144 and runs the first frame of its hang, whose ledge
    // catch, with the grab window open, takes a ledge level with the top of the box that 144
    // gives the unit (147, placed 3 below it); without one the hang goes on (144 turns to 145
    // inside the window).
    const Case cases[] = {
        {"no press: nothing", 0, on_ground, true, to_climb, 6, 0, 0.0f},
        {"a door used, not the ledge", 0x20, on_ground, true, to_climb, 7, 3, 0.0f},
        {"no door, no ledge: jumps", 0x20, on_ground, false, none, 144, 0, 0.0f},
        {"no door, a ledge to catch: jumps and catches it", 0x20, on_ground, false, to_catch, 147, 0, 2.0f},
        {"no door, a ledge: climbs", 0x20, on_ground, false, to_climb, 148, 0, 25.0f},
        {"in the air: nothing more", 0x20, 0, false, to_climb, 6, 0, 0.0f},
        {"pushed back: nothing more", 0x20, on_ground | 0x00400000, false, to_climb, 6, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.ledge == to_climb) {
            prepare_climb();
        }
        if (c.ledge == to_catch) {
            // The animation change recomputes the box from the posed head: 4.75 plus a quarter
            // of the body height 1 puts its top at the ledge, 5.
            plant_world({ledge_ahead()});
            prepare_catch();
            units::pose_part(rdram, 0, 12, 0, 0, 4.75f);
        }
        if (c.door) {
            plant_door();
        }
        store_u32(rdram, player_unit + unit::flags, player_steered | c.flags);
        store_u16(rdram, control + control_field::pressed, c.pressed);
        handle(func_800524D0);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(y(), c.y);
        if (c.door) {
            EXPECT_EQ(door_state(), c.door_state);
        }
    }
}

TEST_F(PlayerMoves, TheLedgeHangGoesOnByAnimationWindowAndGroundOrMovesOnUntilAWall) {
    struct Case {
        const char* name;
        bool ledge;  // a ledge ahead for the catch, which the hang tries first
        uint32_t animation_before, flags;
        bool in_window;
        float reach;  // a way ahead beyond 10 meets the wall at z = -10
        uint32_t animation_after;
        float speed;
        uint32_t clip_time;
    };
    // Stick y 18.5 over the threshold 37 times 4: speed 2 inside the window; the way ahead is
    // the speed (frame time 1) plus the reach. The hang (func_80052AF4) raises the clip time to
    // 500. A ledge caught (147, the unit placed at y 2) ends the handler.
    const Case cases[] = {
        {"a ledge caught: nothing more", true, 19, on_ground, true, 20, 147, 3, 100},
        {"19 hangs on", false, 19, 0, false, 20, 19, 3, 500},
        {"144 in the window: 145", false, 144, 0, true, 20, 145, 0, 100},
        {"144 outside it moves on", false, 144, 0, false, 1, 144, 3, 100},
        {"144 outside it stops at the wall", false, 144, 0, false, 20, 144, 0, 100},
        {"145 landed in the window: hangs", false, 145, on_ground, true, 20, 19, 0, 500},
        {"145 in the air moves by the stick", false, 145, 0, true, 1, 145, 2, 100},
        {"145 landed outside the window moves on", false, 145, on_ground, false, 1, 145, 3, 100},
        {"155 landed in the window: hangs", false, 155, on_ground, true, 20, 19, 0, 500},
        {"155 otherwise: nothing", false, 155, 0, true, 20, 155, 3, 100},
        {"another animation moves by the stick", false, 6, 0, true, 1, 6, 2, 100},
        {"another animation stops at the wall", false, 6, 0, true, 9, 6, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        std::vector<Triangle> level{wall_ahead(-10)};
        if (c.ledge) {
            level.push_back(ledge_ahead());
        }
        plant_world(level);
        store_u32(rdram, shortest_19_clip_time, 500);
        store_f32(rdram, 0x80099AB0, 4.0f);
        store_f32(rdram, 0x80099AB4, c.reach);
        store_u32(rdram, player_unit + unit::animation, c.animation_before);
        store_u32(rdram, player_unit + unit::flags, player_steered | c.flags);
        store_u32(rdram, anim_record() + record::flags, c.in_window ? 0x40000000u : 0u);
        store_u32(rdram, anim_record() + record::clip_time, 100);
        store_f32(rdram, player_unit + unit::speed, 3.0f);
        store_f32(rdram, control + control_field::stick_y, 18.5f);
        if (c.ledge) {
            prepare_catch();
        }
        handle(func_800528D4);
        EXPECT_EQ(animation(), c.animation_after);
        EXPECT_EQ(y(), c.ledge ? 2.0f : 0.0f);
        if (!c.ledge) {  // the catch's new animation sets its own speed and clip time
            EXPECT_FLOAT_EQ(speed(), c.speed);
            EXPECT_EQ(load_u32(rdram, anim_record() + record::clip_time), c.clip_time);
        }
    }
}

TEST_F(PlayerMoves, StandAndAimEasesThePitchTurnsWithTheStickOrStandsCrouchesAndFalls) {
    struct Case {
        const char* name;
        int32_t command;
        float x;
        uint32_t flags;
        float gap;  // ground height above the box's bottom
        int32_t turning_mode;
        uint32_t animation;
        float pitch;
        uint16_t heading, step;  // step: the large-error step (0x80167086), 0 = not turned
        size_t action_steps;
    };
    // Pitch from 1.0 toward 2.0 (stick x off centre) or 0.0 at a quarter per tick: 1.25 or 0.75.
    // The stick points at 0x1000, the camera at yaw 0: the turn sets heading 0x1000 directly.
    // Large-error step from x: 10 × 0.125 × 0x200 = 0x280 to the right, 10 × 0.25 × 0x200 =
    // 0x500 to the left.
    const Case cases[] = {
        {"command 1 inside the threshold: stands", 1, 10, on_ground, 0, 2, 47, 1.0f, 0, 0, 1},
        {"command 1 beyond it: aims and turns", 1, 40, on_ground, 0, 2, 6, 1.25f, 0x1000, 0xA00, 1},
        {"command 3 inside: crouches", 3, -10, on_ground, 0, 2, 48, 1.0f, 0, 0, 1},
        {"right: aims and turns", 0, 10, on_ground, 0, 2, 6, 1.25f, 0x1000, 0x280, 1},
        {"left: aims and turns", 0, -10, on_ground, 0, 2, 6, 1.25f, 0x1000, 0x500, 1},
        {"centred: aims, no turn", 0, 0, on_ground, 0, 2, 6, 0.75f, 0, 0, 1},
        {"turning mode 1: aims, no turn", 0, 10, on_ground, 0, 1, 6, 1.25f, 0, 0, 1},
        {"turning mode 0: aims, no turn", 0, 10, on_ground, 0, 0, 6, 1.25f, 0, 0, 1},
        {"just above the ground", 0, 10, 0, 2.0f, 2, 6, 1.25f, 0x1000, 0x280, 1},
        {"higher up: falls", 0, 10, 0, 0.5f, 2, 155, 1.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_u16(rdram, 0x800ABDD6, 0x200);   // turn scale
        store_u16(rdram, 0x800ABDD8, 0x100);   // small-error step
        store_u16(rdram, 0x800ABDF4, 0x7FFF);  // tolerance
        store_f32(rdram, 0x800ABDDC, 0.0f);    // pitch target, centred
        store_f32(rdram, 0x800ABDE0, 2.0f);    // off centre
        store_f32(rdram, 0x800ABDE4, 0.25f);   // pitch rate
        store_u32(rdram, 0x800ABDE8, static_cast<uint32_t>(c.turning_mode));
        store_f32(rdram, 0x80099A90, 1.0f);  // height gap
        store_f32(rdram, 0x80099A94, 0.5f);  // stick y for the turn call
        store_f32(rdram, 0x80099AA0, 0.125f);
        store_f32(rdram, 0x80099AA4, 2147483648.0f);
        store_f32(rdram, 0x80099AA8, 0.25f);
        store_f32(rdram, 0x80099AAC, 2147483648.0f);
        store_f32(rdram, camera + 0x8C, 1.0f);
        store_f32(rdram, anim_record() + record::box_min_y, 10.0f - c.gap);
        store_u32(rdram, player_unit + unit::flags, player_steered | c.flags);
        store_f32(rdram, player_unit + unit::vertical_speed, -3.0f);
        store_u32(rdram, control + control_field::command, static_cast<uint32_t>(c.command));
        store_f32(rdram, control + control_field::stick_x, c.x);
        store_f32(rdram, control + control_field::stick_y, -7.0f);
        // The stick direction unchanged: func_80014430 keeps the larger of its step and the
        // player record's, which the stand writes first.
        store_u16(rdram, control + control_field::angle, 0x1000);
        store_u16(rdram, control + control_field::previous_angle, 0x1000);
        handle(func_80052524);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(load_f32(rdram, camera + 0x8C), c.pitch);
        EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), c.heading);
        EXPECT_EQ(load_u16(rdram, 0x80167086), c.step);
        EXPECT_EQ(load_u16(rdram, player_object + 0x8A), c.step);
        EXPECT_EQ(load_f32(rdram, control + control_field::stick_y), -7.0f);
        EXPECT_EQ(action_steps(), c.action_steps);
        if (c.animation == 155) {
            EXPECT_EQ(load_f32(rdram, player_unit + unit::vertical_speed), 0.0f);
        }
    }
}

TEST_F(PlayerMoves, StandingUpNeedsRoomAboveAndReleasesTheTrigger) {
    struct Case {
        const char* name;
        int16_t ceiling;  // 0: none
        bool weapon;
        uint32_t animation;
        uint32_t weapon_flags;
    };
    // Body size 2: the segment runs from 2 + 2 × 0.5 = 3 up to 2 + 2 × 2.5 = 7.
    const Case cases[] = {
        {"open sky", 0, true, 101, 0xFF000001},
        {"a ceiling between: stays", 5, true, 6, 0xFF800001},
        {"a ceiling above the segment", 9, true, 101, 0xFF000001},
        {"a ceiling below its start", 2, true, 101, 0xFF000001},
        {"no weapon object", 0, false, 101, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        plant_world(c.ceiling != 0 ? std::vector<Triangle>{ceiling(c.ceiling)} : std::vector<Triangle>{});
        units::write_unit_type(rdram, 0, unit_type, {.body_size = 2.0f});
        store_f32(rdram, 0x80099AF8, 0.5f);
        store_f64(rdram, 0x80099B00, 2.5);
        set_position(0.0f, 2.0f, 0.0f);
        if (c.weapon) {
            hold_weapon(3);
            store_u32(rdram, weapon + 0x50, 0xFF800001);  // posture copy, trigger state 2, a low bit
        }
        handle(func_800534E0);
        EXPECT_EQ(animation(), c.animation);
        if (c.weapon) {
            EXPECT_EQ(load_u32(rdram, weapon + 0x50), c.weapon_flags);
        }
    }
}

TEST_F(PlayerMoves, FreeMovementLiesTurnsByBothAxesAndMovesAlongHeadingAndPitch) {
    struct Case {
        const char* name;
        uint8_t posture;
        uint16_t held, heading, pitch;
        float stick_y;
        uint32_t animation;
        uint16_t heading_after;
        float dx, dy, dz;
    };
    // Speed 2 per tick (frame time 1). Stick y 1.0 turns by the reversed tank turn (rate -2).
    const Case cases[] = {
        {"along the heading", 0, 0, 0x4000, 0, 0.0f, 105, 0x4000, 2, 0, 0},
        {"straight up", 0, 0, 0x8000, 0x4000, 0.0f, 105, 0x8000, 0, 2, 0},
        {"the stop bit holds it", 0, 0x01, 0x4000, 0, 0.0f, 105, 0x4000, 0, 0, 0},
        {"posture bit 0 keeps the animation", 1, 0, 0x8000, 0, 0.0f, 6, 0x8000, 0, 0, 2},
        {"stick y turns it back", 4, 0, 0x4002, 0, 1.0f, 6, 0x4000, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_f32(rdram, 0x80099B10, 2.0f);
        set_position(10.0f, 20.0f, 30.0f);
        store_u8(rdram, player_unit + unit::posture, c.posture);
        store_u16(rdram, player_unit + unit::heading, c.heading);
        store_u16(rdram, player_unit + 0x3E, c.pitch);
        store_u16(rdram, control + control_field::held, c.held);
        store_f32(rdram, control + control_field::stick_y, c.stick_y);
        handle(func_80053A34);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(load_u16(rdram, player_unit + unit::heading), c.heading_after);
        EXPECT_FLOAT_EQ(speed(), c.held != 0 ? 0.0f : 2.0f);
        EXPECT_NEAR(load_f32(rdram, player_unit + 0x0C), 10.0f + c.dx, 1e-4);
        EXPECT_NEAR(load_f32(rdram, player_unit + 0x10), 20.0f + c.dy, 1e-4);
        EXPECT_NEAR(load_f32(rdram, player_unit + 0x14), 30.0f + c.dz, 1e-4);
        EXPECT_EQ(action_steps(), 1u);
    }
}

// --- bad input ---------------------------------------------------------------------------------------

TEST_F(PlayerCommands, AUnitWithoutAWeaponObjectGoesThroughEveryHandler) {
    // The game's fire, aim and crouch-fire handlers would read the weapon type at address 0x38;
    // here every fire test is false without a weapon object, and every handler reaches its end.
    recomp_func_t* const handlers[] = {
        func_80051374, func_800513B4, func_800513D4, func_800513F4, func_80051414, func_800515E8, func_800518E4,
        func_80051D88, func_80051960, func_80051A38, func_80051CA8, func_80051CE4, func_80052278, func_800522B8,
        func_800523BC, func_80052490, func_80052AF4, func_80052B58, func_80052BBC, func_80052F9C, func_80053014,
        func_80053080, func_80053128, func_800531BC, func_80053250, func_8005331C, func_8005347C, func_800534C0,
        func_800535EC, func_80053664, func_80053684, func_800536A4, func_80053730, func_800537C0, func_800537E0,
        func_80053800, func_800538B4, func_80053900, func_8005394C, func_80053954, func_800539A0, func_80051454,
        func_80051A58, func_80051C00, func_800524D0, func_80052524, func_800528D4, func_800533C4, func_800534E0,
        func_80053A34,
    };
    for (recomp_func_t* handler : handlers) {
        reset();
        units::write_unit(rdram, {.address = player_unit,
                                  .slot = 0,
                                  .animation = 6,
                                  .flags = player_steered | on_ground,
                                  .link = units::link_record(0)});
        store_u32(rdram, player_unit + unit::weapon, 0);
        store_u16(rdram, control + control_field::pressed, 0x10);
        store_u16(rdram, control + control_field::held, 0x18);
        store_f32(rdram, control + 0x1C, 50.0f);
        handle(handler);
        EXPECT_EQ(load_u32(rdram, player_unit + unit::weapon), 0u);
        EXPECT_NE(animation(), 26u);
        EXPECT_NE(animation(), 68u);
        EXPECT_NE(animation(), 69u);
    }
}

// --- the function lookup -------------------------------------------------------------------------

TEST_F(PlayerCommands, EveryHandlerOfTheCommandTableResolvesThroughTheLookup) {
    struct Entry {
        uint32_t address;
        recomp_func_t* routine;
    };
    const Entry entries[] = {
        {0x80051374, func_80051374}, {0x800513B4, func_800513B4}, {0x800513D4, func_800513D4},
        {0x800513F4, func_800513F4}, {0x80051414, func_80051414}, {0x80051454, func_80051454},
        {0x800515E8, func_800515E8}, {0x800518E4, func_800518E4}, {0x80051960, func_80051960},
        {0x80051A38, func_80051A38}, {0x80051A58, func_80051A58}, {0x80051C00, func_80051C00},
        {0x80051CA8, func_80051CA8}, {0x80051CE4, func_80051CE4}, {0x80051D20, func_80051D20},
        {0x80051D88, func_80051D88}, {0x80052278, func_80052278}, {0x800522B8, func_800522B8},
        {0x800523BC, func_800523BC}, {0x80052490, func_80052490}, {0x800524D0, func_800524D0},
        {0x80052524, func_80052524}, {0x800528D4, func_800528D4}, {0x80052AF4, func_80052AF4},
        {0x80052B58, func_80052B58}, {0x80052BBC, func_80052BBC}, {0x80052F9C, func_80052F9C},
        {0x80053014, func_80053014}, {0x80053080, func_80053080}, {0x80053128, func_80053128},
        {0x800531BC, func_800531BC}, {0x80053250, func_80053250}, {0x8005331C, func_8005331C},
        {0x800533C4, func_800533C4}, {0x8005347C, func_8005347C}, {0x800534C0, func_800534C0},
        {0x800534E0, func_800534E0}, {0x800535EC, func_800535EC}, {0x80053664, func_80053664},
        {0x80053684, func_80053684}, {0x800536A4, func_800536A4}, {0x80053730, func_80053730},
        {0x800537C0, func_800537C0}, {0x800537E0, func_800537E0}, {0x80053800, func_80053800},
        {0x800538B4, func_800538B4}, {0x80053900, func_80053900}, {0x8005394C, func_8005394C},
        {0x80053954, func_80053954}, {0x800539A0, func_800539A0}, {0x80053A34, func_80053A34},
    };
    EXPECT_EQ(std::size(entries), 51u);
    for (const Entry& e : entries) {
        EXPECT_EQ(recomp::overlays::get_function(e.address), e.routine) << std::hex << e.address;
    }
}

}  // namespace

}  // namespace player_commands_test
