// The pursuit state routines of the skeleton-animated group units: an idle search for the
// nearest enemy unit, a chase step that turns toward it and chooses a leap or a strike by its
// distance, the end of a leap and the end of a strike, which hurts player 0's unit. Each takes
// a0 = the object and returns v0 = 0; the state number they set selects the clip the kind plays,
// and the clip-end flag the kind's update writes tells them when that clip has played out.
#include <cstdlib>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/kind_ground.h"
#include "groups/skeleton_kind_layout.h"
#include "groups/steering_calls.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
namespace link_record = generated::units::link_record;
namespace target_record = generated::units::target_record;
namespace unit_object = generated::units::unit_object;

namespace {

// The routines stored in the object's state-routine word.
constexpr uint32_t idle_search_routine = 0x800637C8;
constexpr uint32_t leap_end_routine = 0x800634B8;
constexpr uint32_t strike_end_routine = 0x80063410;

// States, each with its clip.
constexpr uint32_t leaping = 1;
constexpr uint32_t striking = 2;
constexpr uint32_t idle = 5;
constexpr uint32_t after_strike = 7;

// Floats and doubles of the game's data.
constexpr uint32_t leap_end_scale = 0x8009A79C;    // float
constexpr uint32_t sight_eye_offset = 0x8009A7A0;  // 3 floats
constexpr uint32_t leap_upper = 0x8009A7AC;        // float
constexpr uint32_t leap_lower = 0x8009A7B0;        // float
constexpr uint32_t leap_divisor = 0x8009A7B8;      // double
constexpr uint32_t strike_upper = 0x8009A7C0;      // float
constexpr uint32_t strike_lower = 0x8009A7C4;      // float
constexpr uint32_t chase_yaw_factor = 0x8009A7C8;  // double: heading to the draw yaw

// The search: enemy units nearer than 1500. The sight test: three quarters of a turn wide, 700
// deep, tested again after 2000 clock ticks.
constexpr uint32_t search_range = 1500;
constexpr uint32_t sight_arc = 0xC000;
constexpr uint32_t sight_range = 700;
constexpr uint32_t sight_interval = 2000;
constexpr Sight sight{sight_eye_offset, sight_arc, sight_range, sight_interval};

// Headings closer than this are aligned. The difference is the plain one of the two 16-bit
// values, without wrapping: 0xFFF0 and 0x0010 are 0xFFE0 apart.
constexpr int32_t alignment = 0x100;

// The strike's damage to player 0's unit, and the damage kind it records.
constexpr int32_t strike_damage = 300;
constexpr uint8_t strike_damage_kind = 5;

uint32_t heading_of(const uint8_t* rdram, uint32_t object) {
    return load_u16(rdram, object + kind_object::heading);
}
uint32_t target_bearing(const uint8_t* rdram, uint32_t object) {
    return load_u16(rdram, object + kind_object::target_record + target_record::bearing);
}
float target_distance(const uint8_t* rdram, uint32_t object) {
    return load_f32(rdram, object + kind_object::target_record + target_record::distance);
}

bool aligned(uint32_t heading, uint32_t bearing) {
    return std::abs(static_cast<int32_t>(heading) - static_cast<int32_t>(bearing)) < alignment;
}

// Whether the target lies strictly between the two bounds and the heading is on its bearing.
bool within_window(const uint8_t* rdram, uint32_t object, uint32_t upper, uint32_t lower) {
    float d = target_distance(rdram, object);
    return d < load_f32(rdram, upper) && d > load_f32(rdram, lower) &&
           aligned(heading_of(rdram, object), target_bearing(rdram, object));
}

void turn_toward_target(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    uint32_t descriptor = load_u32(rdram, object_type_table + 4 * load_u32(rdram, object + kind_object::type));
    uint32_t heading = bounded_turn(rdram, ctx, heading_of(rdram, object), target_bearing(rdram, object),
                                    static_cast<uint32_t>(load_u16(rdram, descriptor + object_type::turn_step)));
    store_u16(rdram, object + kind_object::heading, static_cast<uint16_t>(heading));
}

bool clip_ended(const uint8_t* rdram, uint32_t object) {
    return (load_u16(rdram, object + skeleton_kind::clip_end) & 1) != 0;
}

// Player 0's unit loses 300 hit points (down to 0, never below) and takes a hit from the
// object's heading. A unit already at 0 or below is left alone.
void strike_unit(uint8_t* rdram, uint32_t unit, uint32_t object) {
    int32_t hit_points = load_s16(rdram, unit + unit_object::hit_points);
    if (hit_points < 1) {
        return;
    }
    int32_t left = hit_points <= strike_damage ? 0 : hit_points - strike_damage;
    store_u16(rdram, unit + unit_object::hit_points, static_cast<uint16_t>(left));
    store_u8(rdram, unit + unit_object::damage_kind, strike_damage_kind);
    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    store_u32(rdram, unit + unit_object::flags, (flags | unit_object::hit_request) & ~unit_object::hit_taken);
    store_u16(rdram, unit + unit_object::hit_direction,
              static_cast<uint16_t>(heading_of(rdram, object) - load_u16(rdram, unit + unit_object::heading)));
}

}  // namespace

// Strike end: once the strike clip has ended, the object goes back to chasing (state 7) and
// player 0's unit is hurt, wherever it is and whichever unit was the target.
extern "C" void func_80063410(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (clip_ended(rdram, object)) {
        uint32_t control = generated::objects::player_object(rdram, 0);
        uint32_t unit = load_u32(rdram, control + generated::objects::player::unit);
        call_routine(rdram, ctx, func_800605D4, object, after_strike, chase_state_routine);
        strike_unit(rdram, unit, object);
    }
    set_result(ctx, 0);
}

// Leap end: once the leap clip has ended, kind 27's root motion goes back to the data's scale and
// the strike starts.
extern "C" void func_800634B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (clip_ended(rdram, object)) {
        store_f32(rdram, leap_scale, load_f32(rdram, leap_end_scale));
        call_routine(rdram, ctx, func_800605D4, object, striking, strike_end_routine);
    }
    set_result(ctx, 0);
}

// Chase step: without a target nearer than 1500 the object goes idle. Otherwise, with the target
// in sight the aiming step turns it once, and it turns again here; on the target's bearing a
// distance inside the leap window starts a leap (scaled to the distance) and one inside the
// strike window a strike, the strike winning when both hold. The draw yaw follows the heading
// and the object stands on the ground.
extern "C" void func_800634FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (!find_target(rdram, ctx, object, search_range)) {
        call_routine(rdram, ctx, func_800605D4, object, idle, idle_search_routine);
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sight test's five stack words
    if (target_in_sight(rdram, frame, object, sight)) {
        call_routine(rdram, ctx, func_80069410, object);
    }
    turn_toward_target(rdram, ctx, object);
    if (within_window(rdram, object, leap_upper, leap_lower)) {
        double d = target_distance(rdram, object);
        store_f32(rdram, leap_scale, static_cast<float>(d / load_f64(rdram, leap_divisor)));
        call_routine(rdram, ctx, func_800605D4, object, leaping, leap_end_routine);
    }
    if (within_window(rdram, object, strike_upper, strike_lower)) {
        call_routine(rdram, ctx, func_800605D4, object, striking, strike_end_routine);
    }
    double heading = heading_of(rdram, object);
    store_f32(rdram, object + kind_object::rotation + 4,
              static_cast<float>(-(heading * load_f64(rdram, chase_yaw_factor))));
    store_f32(rdram, object + kind_object::position + 4, kind_ground_height(rdram, ctx, object));
    set_result(ctx, 0);
}

// Stay idle: state 5, its state words cleared only when it was in another state; the state
// routine stays.
extern "C" void func_80063764(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_800605AC, argument(rdram, ctx, 0), idle);
    set_result(ctx, 0);
}

// Idle search: with a target nearer than 1500 the chase step runs in this update; else the
// object stays idle.
extern "C" void func_800637C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (find_target(rdram, ctx, object, search_range)) {
        call_routine(rdram, ctx, func_800634FC, object);
    } else {
        call_routine(rdram, ctx, func_80063764, object);
    }
    set_result(ctx, 0);
}
