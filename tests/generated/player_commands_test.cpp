// The command handlers of a player's unit over the real animation setter, random numbers, turn
// helpers and action step, with the routines not built yet (stand-and-aim, the side-step) stood
// in and recorded: which animation each handler picks from the control record, flags, posture
// byte and record fields; the jump's timing; the idle variant; the fire tests of a unit without
// a weapon object; and the steering helpers' turn steps and rates. The action steps a handler
// runs are counted through the unit's weapon object: each runs the fire gate, whose fire routine
// here records the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/overlays.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"
#include "unit_builders.h"

namespace {

using namespace recomp;
namespace units = generated_test::units;

namespace unit {
constexpr uint32_t clock = 0x2C, animation = 0x30, flags = 0x38, posture = 0x3A, heading = 0x3C, turn_rate = 0x40,
                   speed = 0x44, vertical_speed = 0x48, weapon = 0x50;
}
namespace record {
constexpr uint32_t clip_time = 0x04, box_min_y = 0x30, ground_height = 0xC0, stamp = 0xE0;
}
namespace control_field {
constexpr uint32_t pressed = 0x06, held = 0x0A, stick_x = 0x14, stick_y = 0x18, idle = 0x28, angle = 0x2C,
                   previous_angle = 0x2E;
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
constexpr uint32_t descriptor = 0x80540000;  // shared by every weapon type: fire type 1, no interval
constexpr uint32_t action_step_probe = generated_test::test_routine_base + 0x300;
constexpr uint32_t probe_weapon_type = 2;  // a weapon type no fire test looks for

// Routines not built yet.
constexpr uint32_t stand_and_aim = 0x80052524, side_step = 0x80051454;

// Test data.
constexpr uint32_t player_unit = 0x80500000;
constexpr uint32_t weapon = 0x80510000;
constexpr uint32_t animations = 0x80520000;
constexpr uint32_t player_object = 0x80530000;
constexpr uint32_t control = player_object + 0x100;
constexpr uint32_t camera = player_object + 0x200;

const std::vector<uint32_t> planted_animations = {1,  3,  4,  5,  6,  16,  19,  26,  47,  48,  59,  60,  65,  66,  68,
                                                   69, 70, 75, 76, 77, 78, 80, 83,  84,  102, 103, 104, 105, 112, 113, 114, 115,
                                                   116, 117, 121, 141, 142, 151, 155};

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
        for (uint32_t address : {stand_and_aim, side_step}) stand_ins.stand_in_for(address);
        reset();
    }

    // Fresh console memory with the fixture's data; calls recorded before are no longer counted.
    void reset() {
        ConsoleTest::SetUp();
        plant();
        counted_from_ = stand_ins.calls().size();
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
        for (uint32_t type = 1; type <= 21; ++type) store_u32(rdram, weapon_descriptors + 4 * type, descriptor);
        store_u32(rdram, descriptor + 0x08, 1);
        store_u32(rdram, weapon_fire_routines + 4, action_step_probe);
        hold_weapon(probe_weapon_type);
    }

    uint32_t anim_record() const { return units::anim_record(0); }
    uint32_t animation() const { return load_u32(rdram, player_unit + unit::animation); }
    void handle(recomp_func_t* handler) { call(handler, {control, player_unit}); }
    // The calls of stood-in routine `address` since the last reset.
    std::vector<test_support::StandInCall> calls_of(uint32_t address) const {
        std::vector<test_support::StandInCall> all = stand_ins.calls(), found;
        for (size_t i = counted_from_; i < all.size(); ++i) {
            if (all[i].address == address) found.push_back(all[i]);
        }
        return found;
    }
    size_t calls(uint32_t address) const { return calls_of(address).size(); }
    // The action steps run since the last reset (by a unit holding a weapon object).
    size_t action_steps() const { return action_steps_seen.size(); }
    // The unit holds the weapon object at `weapon`, of `type`, as its creator leaves it: owned
    // by the unit (the poses the action step runs read the owner).
    void hold_weapon(uint32_t type) {
        store_u32(rdram, player_unit + unit::weapon, weapon);
        store_u32(rdram, weapon + 0x38, type);
        store_u32(rdram, weapon + 0x5C, player_unit);
    }

    test_support::RoutineStandIns stand_ins;

private:
    size_t counted_from_ = 0;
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
        for (uint32_t offset = 0; offset < 0x100; ++offset) bytes.push_back(load_u8(rdram, player_unit + offset));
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
        handle(func_80052B58);
        EXPECT_EQ(load_u32(rdram, control + control_field::idle), c.picks ? 0u : c.idle);
        EXPECT_EQ(calls(stand_and_aim), c.picks ? 0u : 1u);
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
    // The threshold is 37 (preset_unit_constants).
    struct Case {
        const char* name;
        float x;
        uint16_t held;
        uint32_t animation;
        size_t side_steps;
    };
    const Case cases[] = {
        {"no strafe bit: stand", 10, 0, 47, 0}, {"centred: stand", 0, 0x08, 47, 0},
        {"small left", -10, 0x08, 66, 0},       {"small right", 10, 0x08, 65, 0},
        {"at the threshold", 37, 0x08, 6, 1},   {"beyond, left", -50, 0x08, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store_f32(rdram, control + control_field::stick_x, c.x);
        store_u16(rdram, control + control_field::held, c.held);
        handle(func_800522B8);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(calls(side_step), c.side_steps);
    }
}

TEST_F(PlayerCommands, StickForwardersPickTheirHandlerByStickX) {
    struct Case {
        recomp_func_t* handler;
        float x;
        uint32_t routine;  // the stood-in routine reached, or 0 for a built one (then: animation)
        uint32_t animation;
    };
    const Case cases[] = {
        {func_80051414, 5, side_step, 6}, {func_80051414, 0, 0, 47},  // centred: walk, then stand
        {func_80052490, 0, stand_and_aim, 6}, {func_80052278, 0, 0, 141},
    };
    for (const Case& c : cases) {
        reset();
        store_u32(rdram, player_unit + unit::flags, on_ground);
        store_f32(rdram, control + control_field::stick_x, c.x);
        handle(c.handler);
        if (c.routine != 0) {
            EXPECT_EQ(calls(c.routine), 1u) << std::hex << c.routine;
        }
        EXPECT_EQ(animation(), c.animation);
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
        store_f32(rdram, 0x800965AC, 1.0f);   // cubic stick gain
        store_f32(rdram, 0x800965B0, 1.0f);   // reversed gain
        store_f32(rdram, 0x800965B4, 1.0f);   // forward gain
        store_f64(rdram, 0x800965C8, 1.0);    // rate to float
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
        store_f32(rdram, 0x800ABD68, 4.0f);   // target speed
        store_f32(rdram, 0x800ABD6C, 1.0f);   // rate
        store_f32(rdram, 0x800ABD70, 1.0f);   // step scale
        store_f32(rdram, 0x80099A0C, 1.0f);   // stick compare scales
        store_f32(rdram, 0x80099A10, 1.0f);
        store_f64(rdram, 0x80099A18, 0.5);    // smallest step
        store_f32(rdram, 0x80099A20, 2.0f);   // step scales
        store_f32(rdram, 0x80099A24, 3.0f);
        store_u32(rdram, 0x800ABD7C, 2);      // turn with the stick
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
        {"fire held with weapon 12", 50, 0, on_ground, 12, 0x10, 6, 68, 0.0f, 0x1000, 1},  // the change clears the speed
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
        if (c.weapon_type != 0) hold_weapon(c.weapon_type);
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
        store_u32(rdram, 0x800ABDCC, 2);      // turn with the stick
        store_u16(rdram, 0x800ABDD4, 0x3000);
        store_f32(rdram, 0x80099A30, 0.25f);  // aim pitch
        store_f32(rdram, 0x80099A44, 0.01f);  // deflection to fraction
        store_f32(rdram, 0x80099A48, 1.0f);
        store_f32(rdram, 0x80099A50, -1.0f);  // drop limit: no ground ahead (0.0) is no drop
        for (uint32_t scale : {0x80099A54u, 0x80099A58u, 0x80099A68u, 0x80099A6Cu}) store_f32(rdram, scale, 1.0f);
        store_f64(rdram, 0x80099A60, 0.5);
        store_f32(rdram, 0x80099A70, 1.5f);   // speed after firing
        store_f64(rdram, 0x80099A78, 0.9);    // full-clip fraction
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
        if (c.weapon) hold_weapon(12);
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
        store_f32(rdram, 0x800ABE24, 1.0f);  // slowest
        store_f32(rdram, 0x800ABE28, 3.0f);  // fastest
        store_f32(rdram, 0x800ABE2C, 1.0f);  // rate
        store_f32(rdram, 0x800ABE30, 0.5f);  // largest step
        store_f32(rdram, 0x800ABE34, 2.0f);  // clip-rate scale
        store_f32(rdram, 0x800ABE38, 1.0f);  // clip-rate offset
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

TEST_F(PlayerSteering, TheCameraFloatIsStoredAndReadBack) {
    call(func_800147C0, {player_unit, 0x40490FDB});
    EXPECT_EQ(load_u32(rdram, camera + 0x8C), 0x40490FDBu);
    call(func_800147E4, {player_unit});
    EXPECT_EQ(f0(), 3.14159274f);
}

// --- bad input ---------------------------------------------------------------------------------------

TEST_F(PlayerCommands, AUnitWithoutAWeaponObjectGoesThroughEveryBuiltHandler) {
    // The game's fire, aim and crouch-fire handlers would read the weapon type at address 0x38;
    // here every fire test is false without a weapon object, and every handler reaches its end.
    recomp_func_t* const handlers[] = {
        func_80051374, func_800513B4, func_800513D4, func_800513F4, func_80051414, func_800515E8, func_800518E4, func_80051D88,
        func_80051960, func_80051A38, func_80051CA8, func_80051CE4, func_80052278, func_800522B8, func_800523BC,
        func_80052490, func_80052AF4, func_80052B58, func_80052BBC, func_80052F9C, func_80053014, func_80053080, func_80053128,
        func_800531BC, func_80053250, func_8005331C, func_8005347C, func_800534C0, func_800535EC, func_80053664,
        func_80053684, func_800536A4, func_80053730, func_800537C0, func_800537E0, func_80053800, func_800538B4,
        func_80053900, func_8005394C, func_80053954, func_800539A0,
    };
    for (recomp_func_t* handler : handlers) {
        reset();
        units::write_unit(rdram, {.address = player_unit, .slot = 0, .animation = 6,
                                  .flags = player_steered | on_ground, .link = units::link_record(0)});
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
    for (const Entry& e : entries) EXPECT_EQ(recomp::overlays::get_function(e.address), e.routine) << std::hex << e.address;
}

}  // namespace
