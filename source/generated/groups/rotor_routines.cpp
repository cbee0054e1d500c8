// The state, death and hit routines of the rotorcraft (kind 11): the rotors spin by the clock
// units since the last update, the craft patrols its path or hangs still and fires at the
// nearest enemy unit close by, and once dead it flies on along its last heading, turning,
// trailing smoke and falling faster until it reaches the ground, where it explodes.
#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "groups/flying_kind_layout.h"
#include "groups/group_layout.h"
#include "groups/kind_ground.h"
#include "groups/steering_calls.h"
#include "objects/ordnance_layout.h"
#include "objects/player_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "triggers/effect_calls.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
namespace link_record = generated::units::link_record;
namespace target_record = generated::units::target_record;
namespace unit_object = generated::units::unit_object;
namespace ordnance = generated::objects::ordnance;
namespace ordnance_type = generated::objects::ordnance_type;
using generated::frontend::difficulty_setting;
using generated::oslib::unsigned_word_to_float;

namespace {

// Game data: how far above the craft its smoke starts (float), and how fast the fall speed of a
// dead craft grows per clock unit (double).
constexpr uint32_t smoke_height = 0x8009A938;
constexpr uint32_t fall_acceleration = 0x8009A950;

constexpr uint32_t crash_state_routine = 0x80065450;

// An enemy unit within this distance is fired at (and stops the patrol).
constexpr uint32_t engage_range = 300;
// A dead craft trails smoke each time its state time passes this many clock units.
constexpr uint32_t smoke_interval = 200;
// Clock units times this turn a falling craft's heading.
constexpr uint32_t crash_turn_per_clock = 15;

// Effect types spawned at the craft: smoke (also where a shot hits it) and the crash explosion.
constexpr uint32_t smoke_effect = 10;
constexpr uint32_t crash_effect = 46;

// The dead marker's values at which the death routine has already run.
constexpr uint32_t dying = 1;
constexpr uint32_t dead = 2;

// The crash routine's frame: the point the smoke starts from.
namespace crash_frame {
constexpr uint32_t smoke_point = 0x10;
constexpr uint32_t size = smoke_point + 12;
}  // namespace crash_frame

uint32_t elapsed_clock(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object + kind_object::clock) - load_u32(rdram, object + kind_object::previous_clock);
}

// The rotors turn by the spin rate per clock unit since the last update (16-bit, wrapping).
void spin_by_elapsed(uint8_t* rdram, uint32_t object) {
    uint32_t turned = load_u16(rdram, object + rotorcraft::spin) +
                      elapsed_clock(rdram, object) * load_u16(rdram, object + rotorcraft::spin_rate);
    store_u16(rdram, object + rotorcraft::spin, static_cast<uint16_t>(turned));
}

// Spins, then follows the path (turning toward the next point first) when any time passed.
void spin_and_patrol(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    spin_by_elapsed(rdram, object);
    uint32_t elapsed = elapsed_clock(rdram, object);
    if (elapsed == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step's six stack words
    follow_path(rdram, frame, object, 1u);
}

// Spawns effect `type` at `point`, standing still and facing nowhere.
void spawn_effect(uint8_t* rdram, recomp_context* ctx, uint32_t point, uint32_t type) {
    StackFrame frame(rdram, ctx, call_frame_size(2));
    generated::triggers::spawn_effect(frame, {.position = point, .variant = type});
}

// The crash's smoke, started the smoke height above the craft.
void trail_smoke(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t point) {
    uint32_t position = object + kind_object::position;
    store_f32(rdram, point, load_f32(rdram, position));
    store_f32(rdram, point + 4, load_f32(rdram, position + 4) + load_f32(rdram, smoke_height));
    store_f32(rdram, point + 8, load_f32(rdram, position + 8));
    spawn_effect(rdram, ctx, point, smoke_effect);
}

}  // namespace

// State routine (a0 object): spins the rotors; once the hit points are below 0 the crash
// routine takes over (its state time is not cleared). v0 = 0.
extern "C" void func_800650F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    spin_by_elapsed(rdram, object);
    if (load_s16(rdram, object + kind_object::hit_points) < 0) {
        store_u32(rdram, object + kind_object::state_routine, crash_state_routine);
    }
    set_result(ctx, 0);
}

// State routines (a0 object), three copies of one: spin and patrol the path. v0 = 0.
extern "C" void func_8006513C(uint8_t* rdram, recomp_context* ctx) {
    spin_and_patrol(rdram, ctx, argument(rdram, ctx, 0));
    set_result(ctx, 0);
}

extern "C" void func_800651DC(uint8_t* rdram, recomp_context* ctx) {
    spin_and_patrol(rdram, ctx, argument(rdram, ctx, 0));
    set_result(ctx, 0);
}

extern "C" void func_8006527C(uint8_t* rdram, recomp_context* ctx) {
    spin_and_patrol(rdram, ctx, argument(rdram, ctx, 0));
    set_result(ctx, 0);
}

// State routine (a0 object): spins, and with no enemy unit within 300 patrols (spinning once
// more). With one, the craft stays where it is and, unless the unit is dead, its weapon aims
// straight at it from the craft's origin, has its trigger pressed and goes through the fire
// gate for the skill setting. No sight test. v0 = 0.
extern "C" void func_8006531C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    spin_by_elapsed(rdram, object);
    uint32_t record = object + kind_object::target_record;
    if (call_routine(rdram, ctx, func_80068440, object, record, engage_range) == 0) {
        call_routine(rdram, ctx, func_8006527C, object);
        set_result(ctx, 0);
        return;
    }
    uint32_t target = load_u32(rdram, record + target_record::target);
    uint32_t weapon = load_u32(rdram, object + rotorcraft::weapon);
    if (load_u32(rdram, target + unit_object::state) != generated::objects::dead_state && weapon != 0) {
        store_u16(rdram, weapon + weapon_object::aim_yaw, load_u16(rdram, record + target_record::bearing));
        store_u16(rdram, weapon + weapon_object::aim_pitch, load_u16(rdram, record + target_record::elevation));
        copy_within_console(rdram, weapon + weapon_object::position, object + kind_object::position, 12);
        set_trigger_state(rdram, weapon, trigger::pressed);
        call_routine(rdram, ctx, func_8006DD70, weapon, load_u32(rdram, difficulty_setting));
    }
    set_result(ctx, 0);
}

// Death routine (a0 object), once: the craft keeps its heading as the direction it flies on,
// starts falling at speed 0 and crashes (state time cleared).
extern "C" void func_8006540C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t marker = load_u32(rdram, object + kind_object::dead);
    if (marker == dying || marker == dead) {
        return;
    }
    store_f32(rdram, object + rotorcraft::fall_speed, 0.0f);
    store_u32(rdram, object + kind_object::dead, dying);
    store_u16(rdram, object + rotorcraft::death_heading, load_u16(rdram, object + kind_object::heading));
    call_routine(rdram, ctx, func_80061A88, object, crash_state_routine);
}

// Crash state routine (a0 object): the rotors advance by one spin rate each call (not scaled by
// the time), the body turns, the craft flies on along its death heading at its speed, trails
// smoke each time its state time passes 200 (then counts again from 0) and falls. v0 = 1 once it
// is at or below the ground, where it explodes and its engine sound stops; else 0.
extern "C" void func_80065450(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t position = object + kind_object::position;
    uint32_t elapsed = elapsed_clock(rdram, object);
    float time = unsigned_word_to_float(elapsed);
    store_u32(rdram, object + kind_object::state_time, load_u32(rdram, object + kind_object::state_time) + elapsed);
    store_u16(rdram, object + rotorcraft::spin,
              static_cast<uint16_t>(load_u16(rdram, object + rotorcraft::spin) +
                                    load_u16(rdram, object + rotorcraft::spin_rate)));
    store_u16(rdram, object + kind_object::heading,
              static_cast<uint16_t>(load_u16(rdram, object + kind_object::heading) + crash_turn_per_clock * elapsed));
    call_routine(rdram, ctx, func_80040668, position, time * load_f32(rdram, object + kind_object::speed),
                 static_cast<uint32_t>(load_u16(rdram, object + rotorcraft::death_heading)) << 16);

    if (load_u32(rdram, object + kind_object::state_time) > smoke_interval) {
        StackFrame frame(rdram, ctx, crash_frame::size);
        trail_smoke(rdram, ctx, object, frame.address(crash_frame::smoke_point));
        store_u32(rdram, object + kind_object::state_time, 0);
    }
    float fall_speed = load_f32(rdram, object + rotorcraft::fall_speed);
    store_f32(rdram, position + 4, load_f32(rdram, position + 4) - time * fall_speed);
    store_f32(rdram, object + rotorcraft::fall_speed,
              static_cast<float>(static_cast<double>(fall_speed) +
                                 static_cast<double>(time) * load_f64(rdram, fall_acceleration)));

    if (load_f32(rdram, position + 4) > kind_ground_height(rdram, ctx, object)) {
        set_result(ctx, 0);
        return;
    }
    spawn_effect(rdram, ctx, position, crash_effect);
    call_routine(rdram, ctx, func_80003E3C, object + rotorcraft::engine_sound, 0u, 0u, rotorcraft::engine_volume);
    set_result(ctx, 1);
}

// Hit routine: a0 object, a1 the ordnance that hit it. While the craft has hit points left, the
// hit shows smoke where the ordnance is and its type's damage is taken.
extern "C" void func_80065650(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t hitter = argument(rdram, ctx, 1);
    if (load_s16(rdram, object + kind_object::hit_points) < 1) {
        return;
    }
    spawn_effect(rdram, ctx, hitter + ordnance::position, smoke_effect);
    uint32_t type = load_u32(rdram, projectile_classes + 4 * load_u32(rdram, hitter + ordnance::type));
    call_routine(rdram, ctx, func_80068858, object,
                 static_cast<uint32_t>(load_s16(rdram, type + ordnance_type::damage)));
}
