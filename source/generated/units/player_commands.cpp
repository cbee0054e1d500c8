// The command handlers of a player's unit, reached through unit_command_table by the animation
// the unit plays (its command row) and the command of the player's controller this frame. Each
// is a transition from (animation, command) to the next animation, with its speed and turn
// changes; most end in the shared action step (fire, weapon switch, zoom).
//
// Contract of every handler: a0 the PlayerControlRecord, a1 the unit object; no result.
// Handlers that forward to another pass the same two arguments.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/player_command_helpers.h"
#include "units/unit_layout.h"
#include "units/unit_lookup_calls.h"

using namespace recomp;
using namespace generated::units;
using namespace generated::units::commands;
namespace groups = generated::groups;

namespace {

// Data of the game, read in place.
constexpr uint32_t shortest_19_clip_time = 0x800ABDFC;   // u32
constexpr uint32_t idle_variant = 0x800ABE14;            // s32 0..4, written by the idle handler
constexpr uint32_t shortest_141_clip_time = 0x800ABE3C;  // u32
constexpr uint32_t jump_start_speed = 0x80099A8C;        // float
constexpr uint32_t fall_height_gap = 0x80099AF0;         // float
constexpr uint32_t aim_pitch_535EC = 0x80099B08;         // float
constexpr uint32_t aim_pitch_53730 = 0x80099B0C;         // float
// The walk's tuning (player_move_params) and constants.
constexpr uint32_t walk_large_turn_step = 0x800ABD64;  // u16
constexpr uint32_t walk_small_turn_step = 0x800ABD66;  // u16
constexpr uint32_t walk_target_speed = 0x800ABD68;     // float
constexpr uint32_t walk_rate = 0x800ABD6C;             // float
constexpr uint32_t walk_step_scale = 0x800ABD70;       // float
constexpr uint32_t walk_pitch_steering = 0x800ABD74;   // float: with a stick direction
constexpr uint32_t walk_pitch_centred = 0x800ABD78;    // float: without one
constexpr uint32_t walk_turning_mode = 0x800ABD7C;     // s32: 1 none, 2 turn with the stick
constexpr uint32_t walk_forward_compare = 0x80099A0C;  // float
constexpr uint32_t walk_back_compare = 0x80099A10;     // float
constexpr uint32_t walk_smallest_step = 0x80099A18;    // double
constexpr uint32_t walk_forward_step = 0x80099A20;     // float
constexpr uint32_t walk_back_step = 0x80099A24;        // float
constexpr uint32_t large_turn_step_used = 0x80167080;  // u16: the walk's large-error step
constexpr uint32_t walk_tolerance = 0x3000;
// The run's tuning and constants.
constexpr uint32_t run_slowest = 0x800ABDA4, run_fastest = 0x800ABDA8;  // floats; the fastest hands over to walking
constexpr uint32_t run_rate = 0x800ABDB0;                               // float
constexpr uint32_t run_clip_scale = 0x800ABDB8, run_clip_offset = 0x800ABDBC;         // floats
constexpr uint32_t run_small_turn_step = 0x800ABDCA;                                  // u16
constexpr uint32_t run_turning_mode = 0x800ABDCC;                                     // s32
constexpr uint32_t run_tolerance = 0x800ABDD4;                                        // u16
constexpr uint32_t run_pitch = 0x80099A30;                                            // float
constexpr uint32_t run_fraction_scale = 0x80099A44, run_fraction_limit = 0x80099A48;  // floats
constexpr uint32_t run_probe_lift = 0x80099A4C, run_drop_limit = 0x80099A50;          // floats
constexpr uint32_t run_fire_speed = 0x80099A70;                                       // float
constexpr uint32_t run_full_clip = 0x80099A78;                                        // double
constexpr uint32_t run_rate_bound = 0x80099A80;                                       // float
constexpr uint32_t run_alert_scale = 0x80099A84, run_alert_bound = 0x80099A88;        // floats
constexpr uint32_t run_turn_step_used = 0x80167084;                                   // u16: the run's large-error step
// The side-step's constants.
constexpr uint32_t side_step_lift_left = 0x80099A00, side_step_lift_right = 0x80099A04;  // floats
constexpr uint32_t side_step_drop_limit = 0x80099A08;  // float: at or below it the unit stops
// The stand-and-aim's tuning (player_move_params) and constants.
constexpr uint32_t stand_small_turn_step = 0x800ABDD8;                                     // u16
constexpr uint32_t stand_pitch_centred = 0x800ABDDC, stand_pitch_off_centre = 0x800ABDE0;  // floats
constexpr uint32_t stand_pitch_rate = 0x800ABDE4;                                          // float
constexpr uint32_t stand_turning_mode = 0x800ABDE8;    // s32: 2 turns with the stick
constexpr uint32_t stand_tolerance = 0x800ABDF4;       // u16
constexpr uint32_t stand_height_gap = 0x80099A90;      // float
constexpr uint32_t stand_turn_stick_y = 0x80099A94;    // float: stick y for the turn call
constexpr uint32_t stand_turn_step_used = 0x80167086;  // u16: the stand's large-error step
// The stand-up's clearance (times the unit type's body size).
constexpr uint32_t stand_up_low = 0x80099AF8;   // float
constexpr uint32_t stand_up_high = 0x80099B00;  // double
// The free movement's speed.
constexpr uint32_t free_move_speed = 0x80099B10;  // float
// The ground is probed this far ahead of a running or side-stepping unit (an immediate of the
// game's code).
constexpr float probe_distance = 5.0f;
// The walk backward's tuning and constants.
constexpr uint32_t backward_turning_mode = 0x800ABE18;                            // s32: 0 or 2 turn, 1 does not
constexpr uint32_t backward_pitch = 0x800ABE1C;                                   // float
constexpr uint32_t backward_turn = 0x800ABE20;                                    // u16: small-error step and tolerance
constexpr uint32_t backward_slowest = 0x800ABE24, backward_fastest = 0x800ABE28;  // floats
constexpr uint32_t backward_rate = 0x800ABE2C, backward_largest_step = 0x800ABE30;         // floats
constexpr uint32_t backward_clip_scale = 0x800ABE34, backward_clip_offset = 0x800ABE38;    // floats
constexpr uint32_t backward_forward_scale = 0x80099AB8, backward_back_scale = 0x80099ABC;  // floats
constexpr uint32_t backward_full_clip = 0x80099AC0;                                        // double
constexpr uint32_t backward_rate_bound = 0x80099AC8;                                       // float
constexpr uint32_t backward_height_gap = 0x80099ACC;                                       // float
constexpr uint32_t model_def_rate = 0x08;  // word of the model definition: its clip rate
constexpr uint32_t walk_alert = 100;       // the walk and the side-step
constexpr uint32_t turn_with_stick = 2;
constexpr uint32_t ground_query_height = 0x20;  // float of the ground query's record

constexpr uint32_t jump_period = 250;  // clock units between two jumps
constexpr uint32_t fire_weapon_type = 12;
constexpr uint32_t idle_count_limit = 30000;
constexpr uint32_t idle_variants = 5;
constexpr uint32_t strafe_alert = 50;
constexpr uint32_t quarter_turn = 0x4000;
constexpr uint32_t stop_bit = 0x01;  // held: the freely moving unit stands still

// The ground probe's frame: the probed point at sp+0x18.
constexpr uint32_t probe_point = call_frame_size(0) + 8;
constexpr uint32_t probe_frame_size = probe_point + 16;
// Frame of the turn call: three stack words.
constexpr uint32_t turn_frame_size = call_frame_size(3);
// Frame of the ground probe's call: two stack words.
constexpr uint32_t probe_call_frame_size = call_frame_size(2);
// Frame of the alert call: one stack word.
constexpr uint32_t alert_frame_size = call_frame_size(1);

// An animation change that keeps the unit's forward speed.
void set_animation_keeping_speed(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t animation) {
    uint32_t speed = load_u32(rdram, unit + unit_object::forward_speed);
    set_animation(rdram, ctx, unit, animation);
    store_u32(rdram, unit + unit_object::forward_speed, speed);
}

void action_step(uint8_t* rdram, recomp_context* ctx, uint32_t control, uint32_t unit) {
    call_routine(rdram, ctx, func_8005A7AC, unit, control);
}

void tank_turn(uint8_t* rdram, recomp_context* ctx, uint32_t control, uint32_t unit) {
    call_routine(rdram, ctx, func_80014808, unit, control, 0, 0);
}

void alert(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t distance) {
    StackFrame frame(rdram, ctx, alert_frame_size);
    frame.call(func_80057950, distance, load_u32(rdram, unit + unit_object::x), load_u32(rdram, unit + unit_object::y),
               load_u32(rdram, unit + unit_object::z), load_u32(rdram, unit + unit_object::colour_index));
}

float stick_x(const uint8_t* rdram, uint32_t control) {
    return load_f32(rdram, control + player_control::stick_x);
}

// The fire test: the unit holds a weapon object of weapon type 12, and the player holds fire,
// or pressed it with the blocker bit neither pressed nor held. A unit without a weapon object
// fails it (the game's fire, aim and crouch-fire handlers read the object without looking).
bool fire_test(const uint8_t* rdram, uint32_t control, uint32_t unit) {
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon == 0 || load_u32(rdram, weapon + groups::weapon_object::weapon_type) != fire_weapon_type) {
        return false;
    }
    if (holds(rdram, control, fire_bit)) {
        return true;
    }
    return pressed(rdram, control, fire_bit) && !pressed(rdram, control, fire_blocker) &&
           !holds(rdram, control, fire_blocker);
}

// The gap between the ground under the unit and the bottom of its box.
float height_gap(const uint8_t* rdram, uint32_t unit) {
    uint32_t record = anim_record_of(rdram, unit);
    return load_f32(rdram, record + anim_record::ground_height) - load_f32(rdram, record + anim_record::box_min_y);
}

// Raises the clip time to at least the word at `shortest`.
void raise_clip_time(uint8_t* rdram, uint32_t unit, uint32_t shortest) {
    uint32_t record = anim_record_of(rdram, unit);
    uint32_t time = load_u32(rdram, record + anim_record::clip_time);
    uint32_t least = load_u32(rdram, shortest);
    store_u32(rdram, record + anim_record::clip_time, time > least ? time : least);
}

void start_falling(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    set_animation(rdram, ctx, unit, 155);
    store_f32(rdram, unit + unit_object::vertical_speed, 0.0f);
}

// A stick direction pointing backward (0x6001 to 0x9FFF) turns without pitching the aim.
bool points_backward(uint32_t direction) {
    return direction > 0x6000 && direction < 0xA000;
}

// The constants that turn stick y into the largest speed step of the walk and the run.
struct StepScales {
    uint32_t forward_compare, back_compare;  // floats
    uint32_t smallest;                       // double
    uint32_t forward_step, back_step;        // floats
    uint32_t scale;                          // float of player_move_params
};
constexpr StepScales walk_steps{walk_forward_compare, walk_back_compare, walk_smallest_step,
                                walk_forward_step,    walk_back_step,    walk_step_scale};
constexpr StepScales run_steps{0x80099A54, 0x80099A58, 0x80099A60, 0x80099A68, 0x80099A6C, 0x800ABDB4};

// The largest speed step from stick y: the smallest step (a double) while the scaled stick is
// below it, else the stick scaled again; times the step scale.
float largest_step(const uint8_t* rdram, float y, const StepScales& c) {
    float k = y > 0.0f ? y * load_f32(rdram, c.forward_compare) : -y * load_f32(rdram, c.back_compare);
    double smallest = load_f64(rdram, c.smallest);
    double s = static_cast<double>(k) < smallest ? smallest
                                                 : static_cast<double>(y > 0.0f ? y * load_f32(rdram, c.forward_step)
                                                                                : -y * load_f32(rdram, c.back_step));
    return static_cast<float>(s * static_cast<double>(load_f32(rdram, c.scale)));
}

// The constants that turn stick x into a large-error turn step: the turn scale (a halfword of
// player_move_params) and a float scale with its unsigned-conversion bound for either side.
struct TurnStepScales {
    uint32_t turn_scale;
    uint32_t right, right_bound, left, left_bound;
};
constexpr TurnStepScales run_turn_steps{0x800ABDC8, 0x80099A34, 0x80099A38, 0x80099A3C, 0x80099A40};
constexpr TurnStepScales stand_turn_steps{0x800ABDD6, 0x80099AA0, 0x80099AA4, 0x80099AA8, 0x80099AAC};
constexpr TurnStepScales backward_turn_steps_mode_0{backward_turn, 0x80099AD0, 0x80099AD4, 0x80099AD8, 0x80099ADC};
constexpr TurnStepScales backward_turn_steps_mode_2{backward_turn, 0x80099AE0, 0x80099AE4, 0x80099AE8, 0x80099AEC};

// The large-error turn step from stick x: scaled by the stick on either side (converted to
// unsigned with that side's bound), the turn scale itself with the stick centred.
uint32_t turn_step_from_stick(const uint8_t* rdram, float x, const TurnStepScales& c) {
    uint32_t scale = load_u16(rdram, c.turn_scale);
    if (x > 0.0f) {
        return unsigned_truncation(x * load_f32(rdram, c.right) * static_cast<float>(scale),
                                   load_f32(rdram, c.right_bound));
    }
    if (x < 0.0f) {
        return unsigned_truncation(-x * load_f32(rdram, c.left) * static_cast<float>(scale),
                                   load_f32(rdram, c.left_bound));
    }
    return scale;
}

// A clip rate converted to the record's unsigned 16-bit rate.
void store_clip_rate(uint8_t* rdram, uint32_t unit, float rate, uint32_t bound) {
    store_u16(rdram, anim_record_of(rdram, unit) + anim_record::rate,
              static_cast<uint16_t>(unsigned_truncation(rate, load_f32(rdram, bound))));
}

// The walk's turn toward the stick (turning mode 2), stick x kept across the call.
void walk_turn(uint8_t* rdram, recomp_context* ctx, uint32_t control, uint32_t unit) {
    uint32_t direction = load_u16(rdram, control + player_control::stick_angle);
    uint32_t pitch = load_u32(rdram, direction != 0 ? walk_pitch_steering : walk_pitch_centred);
    if (load_s32(rdram, walk_turning_mode) != static_cast<int32_t>(turn_with_stick)) {
        return;
    }
    store_u16(rdram, large_turn_step_used, load_u16(rdram, walk_large_turn_step));
    if (points_backward(direction)) {
        pitch = 0;  // 0.0
    }
    uint32_t x = load_u32(rdram, control + player_control::stick_x);
    StackFrame frame(rdram, ctx, turn_frame_size);
    frame.call(func_80014430, unit, control, pitch, 1, static_cast<uint32_t>(load_u16(rdram, large_turn_step_used)),
               static_cast<uint32_t>(load_u16(rdram, walk_small_turn_step)), walk_tolerance);
    store_u32(rdram, control + player_control::stick_x, x);
}

// Handlers whose whole work is one animation, or one animation followed by the action step.
template <uint32_t Animation, bool ThenActionStep>
void animation_handler(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    set_animation(rdram, ctx, unit, Animation);
    if constexpr (ThenActionStep) {
        action_step(rdram, ctx, control, unit);
    }
}

// By the sign of stick x: `left` below 0, `right` otherwise.
uint32_t by_stick_side(const uint8_t* rdram, uint32_t control, uint32_t left, uint32_t right) {
    return stick_x(rdram, control) < 0.0f ? left : right;
}

// The ground probe (func_80051D20) from the unit's x and z at the ground height under it,
// `probe_distance` along `heading`, raised by `lift`: the ground height there minus the start,
// 0.0 without ground.
float probe_ground(uint8_t* rdram, recomp_context* ctx, uint32_t unit, float lift, uint32_t heading) {
    uint32_t record = anim_record_of(rdram, unit);
    StackFrame frame(rdram, ctx, probe_call_frame_size);
    frame.call(func_80051D20, load_f32(rdram, unit + unit_object::x),
               load_f32(rdram, record + anim_record::ground_height), load_f32(rdram, unit + unit_object::z),
               probe_distance, lift, heading & 0xFFFF);
    return result_f32(ctx);
}

}  // namespace

extern "C" void func_80051374(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<1, false>(rdram, ctx);
}
extern "C" void func_800513B4(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<3, false>(rdram, ctx);
}
extern "C" void func_800513D4(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<4, false>(rdram, ctx);
}
extern "C" void func_800513F4(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<5, false>(rdram, ctx);
}

// Stick x non-zero: the side-step; otherwise walk.
extern "C" void func_80051414(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (stick_x(rdram, control) != 0.0f) {
        call_routine(rdram, ctx, func_80051454, control, unit);
    } else {
        call_routine(rdram, ctx, func_800515E8, control, unit);
    }
}

// Side-step: needs the strafe bit held and stick x non-zero, else it walks on (animation 70); a
// deflection below the threshold strafes instead. Otherwise it alerts the other teams (100),
// probes the ground 5.0 to the side it steps to, steps (animation 76 to the left, 75 to the
// right) and stands still where the ground there lies at or below the limit; then the action
// step.
extern "C" void func_80051454(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    float x = stick_x(rdram, control);
    if (!holds(rdram, control, strafe_bit) || x == 0.0f) {
        call_routine(rdram, ctx, func_80052F9C, control, unit);
        return;
    }
    if (load_f32(rdram, control + player_control::magnitude) < threshold(rdram)) {
        call_routine(rdram, ctx, func_800522B8, control, unit);
        return;
    }
    alert(rdram, ctx, unit, walk_alert);
    bool left = x < 0.0f;
    uint32_t facing = load_u16(rdram, unit + unit_object::heading);
    uint32_t heading = left ? facing - quarter_turn : facing + quarter_turn;
    float side =
        probe_ground(rdram, ctx, unit, load_f32(rdram, left ? side_step_lift_left : side_step_lift_right), heading);
    set_animation(rdram, ctx, unit, left ? 76 : 75);
    if (side <= load_f32(rdram, side_step_drop_limit)) {
        store_f32(rdram, unit + unit_object::forward_speed, 0.0f);
    }
    action_step(rdram, ctx, control, unit);
}

// Walk: below the deflection threshold the unit stands. The forward speed approaches the walk's
// target by a step that grows with stick y. On the ground, a weapon of type 12 with fire held
// (and the blocker bit neither pressed nor held) starts animation 68, anything else alerts the
// other teams (100). Without the strafe bit the side-step and strafe animations hand back to
// walking and the unit turns toward the stick; then the action step.
extern "C" void func_800515E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (load_f32(rdram, control + player_control::magnitude) < threshold(rdram)) {
        call_routine(rdram, ctx, func_80053014, control, unit);
        return;
    }
    float step = largest_step(rdram, load_f32(rdram, control + player_control::stick_y), walk_steps);
    call_routine(rdram, ctx, func_80040758, load_f32(rdram, unit + unit_object::forward_speed),
                 load_f32(rdram, walk_target_speed), load_f32(rdram, walk_rate), step);
    store_f32(rdram, unit + unit_object::forward_speed, result_f32(ctx));
    if (!on_ground(rdram, unit)) {
        return;
    }
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon != 0 && load_u32(rdram, weapon + groups::weapon_object::weapon_type) == fire_weapon_type &&
        holds(rdram, control, fire_bit) && !pressed(rdram, control, fire_blocker) &&
        !holds(rdram, control, fire_blocker)) {
        set_animation(rdram, ctx, unit, 68);
    } else {
        alert(rdram, ctx, unit, walk_alert);
    }
    if (!holds(rdram, control, strafe_bit)) {
        switch (load_u32(rdram, unit + unit_object::animation)) {
            case 65:
            case 66:
            case 75:
            case 76:
                call_routine(rdram, ctx, func_80052F9C, control, unit);
                break;
            default:
                break;
        }
        walk_turn(rdram, ctx, control, unit);
    }
    action_step(rdram, ctx, control, unit);
}

// Animation 77 with stick x below 0, else 78.
extern "C" void func_800518E4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    set_animation(rdram, ctx, unit, by_stick_side(rdram, control, 77, 78));
}

// Jump: standing on the ground, at most once every 250 clock units (the stamp R+0xE0); a clock
// below the stamp lowers the stamp and counts as elapsed. Otherwise walk.
extern "C" void func_80051960(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    uint32_t record = anim_record_of(rdram, unit);
    uint32_t clock = load_u32(rdram, unit + unit_object::clock);
    uint32_t stamp = load_u32(rdram, record + anim_record::created);
    uint32_t elapsed = clock - stamp;
    if (clock < stamp) {
        store_u32(rdram, record + anim_record::created, clock);
    }
    if (standing_on_ground(rdram, unit) && elapsed >= jump_period) {
        store_u32(rdram, record + anim_record::created, clock);
        set_animation(rdram, ctx, unit, 142);
        return;
    }
    call_routine(rdram, ctx, func_800515E8, control, unit);
}

extern "C" void func_80051A38(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<80, false>(rdram, ctx);
}

// Strafe bit held: animation 65 (func_80051CA8) or 66 (func_80051CE4); otherwise stand.
template <uint32_t Animation>
void strafe_or_stand(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (holds(rdram, control, strafe_bit)) {
        set_animation(rdram, ctx, unit, Animation);
    } else {
        call_routine(rdram, ctx, func_80053014, control, unit);
    }
}
extern "C" void func_80051CA8(uint8_t* rdram, recomp_context* ctx) {
    strafe_or_stand<65>(rdram, ctx);
}
extern "C" void func_80051CE4(uint8_t* rdram, recomp_context* ctx) {
    strafe_or_stand<66>(rdram, ctx);
}

// Ground probe: the start point x, y, z, the distance and the lift (floats, placed by the
// calling convention: x in f12, y in f14, the rest as their bits in a2, a3 and sp+0x10) and the
// heading (sp+0x14, low 16 bits). The point moved by the distance along the heading and raised
// by the lift; f0 = the ground height under it minus the start y, 0.0 without ground.
extern "C" void func_80051D20(uint8_t* rdram, recomp_context* ctx) {
    auto [x, start_y, z, distance, lift, heading] =
        read_arguments<float, float, float, float, float, uint32_t>(rdram, ctx);

    StackFrame frame(rdram, ctx, probe_frame_size);
    uint32_t point = frame.address(probe_point);
    store_f32(rdram, point, x);
    store_f32(rdram, point + 4, start_y);
    store_f32(rdram, point + 8, z);
    call_routine(rdram, ctx, func_80040600, point, distance, heading & 0xFFFF);
    store_f32(rdram, point + 4, load_f32(rdram, point + 4) + lift);
    uint32_t ground = call_routine(rdram, ctx, func_800160E0, point);
    set_result_f32(ctx, ground == 0 ? 0.0f : load_f32(rdram, ground + ground_query_height) - start_y);
}

// The run's turn toward the stick (turning mode 2), stick x kept across the call; the aim pitch
// is stored first and passed on (0 with the stick pointing backward).
static void run_turn(uint8_t* rdram, recomp_context* ctx, uint32_t control, uint32_t unit) {
    uint32_t pitch = load_u32(rdram, run_pitch);
    call_routine(rdram, ctx, func_800147C0, unit, pitch);
    if (load_s32(rdram, run_turning_mode) != static_cast<int32_t>(turn_with_stick)) {
        return;
    }
    uint32_t x = load_u32(rdram, control + player_control::stick_x);
    store_u16(rdram, run_turn_step_used,
              static_cast<uint16_t>(turn_step_from_stick(rdram, std::bit_cast<float>(x), run_turn_steps)));
    if (points_backward(load_u16(rdram, control + player_control::stick_angle))) {
        pitch = 0;  // 0.0
    }
    StackFrame frame(rdram, ctx, turn_frame_size);
    frame.call(func_80014430, unit, control, pitch, 1, static_cast<uint32_t>(load_u16(rdram, run_turn_step_used)),
               static_cast<uint32_t>(load_u16(rdram, run_small_turn_step)),
               static_cast<uint32_t>(load_u16(rdram, run_tolerance)));
    store_u32(rdram, control + player_control::stick_x, x);
}

// The run's clip rate: the model's own rate at full deflection, else scaled by the fraction.
static void set_run_clip_rate(uint8_t* rdram, recomp_context* ctx, uint32_t unit, float fraction) {
    uint32_t model = model_definition(rdram, ctx, unit);
    float rate = static_cast<double>(fraction) > load_f64(rdram, run_full_clip)
                     ? static_cast<float>(load_s32(rdram, model + model_def_rate))
                     : std::fabs(fraction * load_f32(rdram, run_clip_scale)) + load_f32(rdram, run_clip_offset);
    store_clip_rate(rdram, unit, rate, run_rate_bound);
}

// Run: turns with the stick unless strafing; stops at a drop ahead while on the ground; the
// speed approaches a target between the slowest and fastest run by the deflection; firing
// (weapon 12) goes through the standing fire handler; at the fastest run speed it hands over to
// walking (animation 70), otherwise it sets the clip rate, takes the action step and alerts the
// other teams within a distance that grows with the deflection.
extern "C" void func_80051D88(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    float deflection = load_f32(rdram, control + player_control::magnitude);
    if (!holds(rdram, control, strafe_bit)) {
        run_turn(rdram, ctx, control, unit);
    }
    float fraction = std::min(deflection * load_f32(rdram, run_fraction_scale), load_f32(rdram, run_fraction_limit));

    float ahead =
        probe_ground(rdram, ctx, unit, load_f32(rdram, run_probe_lift), load_u16(rdram, unit + unit_object::heading));
    if (ahead < load_f32(rdram, run_drop_limit) && on_ground(rdram, unit)) {
        return;
    }

    float slowest = load_f32(rdram, run_slowest);
    float target = slowest + (load_f32(rdram, run_fastest) - slowest) * fraction;
    float step = largest_step(rdram, load_f32(rdram, control + player_control::stick_y), run_steps);
    call_routine(rdram, ctx, func_80040758, load_f32(rdram, unit + unit_object::forward_speed), target,
                 load_f32(rdram, run_rate), step);
    store_f32(rdram, unit + unit_object::forward_speed, result_f32(ctx));

    if (fire_test(rdram, control, unit)) {
        call_routine(rdram, ctx, func_80053128, control, unit);
        if (load_u32(rdram, unit + unit_object::animation) == 27) {
            return;
        }
        store_f32(rdram, unit + unit_object::forward_speed, load_f32(rdram, run_fire_speed));
    }
    if (load_f32(rdram, unit + unit_object::forward_speed) >= load_f32(rdram, run_fastest)) {
        call_routine(rdram, ctx, func_80052F9C, control, unit);
        return;
    }
    set_run_clip_rate(rdram, ctx, unit, fraction);
    action_step(rdram, ctx, control, unit);
    alert(rdram, ctx, unit,
          unsigned_truncation(fraction * load_f32(rdram, run_alert_scale), load_f32(rdram, run_alert_bound)) & 0xFFFF);
}

// Stick x non-zero: the strafe step; otherwise the fall-or-land handler.
extern "C" void func_80052278(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (stick_x(rdram, control) != 0.0f) {
        call_routine(rdram, ctx, func_800522B8, control, unit);
    } else {
        call_routine(rdram, ctx, func_80053250, control, unit);
    }
}

// Strafe: needs the strafe bit held and stick x non-zero, else stand. A deflection of at least
// the threshold side-steps; a smaller one alerts (50) and strafes, animation 66 to the left,
// 65 to the right, then the action step.
extern "C" void func_800522B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    float x = stick_x(rdram, control);
    if (!holds(rdram, control, strafe_bit) || x == 0.0f) {
        call_routine(rdram, ctx, func_80053014, control, unit);
        return;
    }
    if (std::fabs(x) >= threshold(rdram)) {
        call_routine(rdram, ctx, func_80051454, control, unit);
        return;
    }
    alert(rdram, ctx, unit, strafe_alert);
    set_animation(rdram, ctx, unit, by_stick_side(rdram, control, 66, 65));
    action_step(rdram, ctx, control, unit);
}

// Jump start: standing on the ground, animation 151 and the jump's forward speed; else run.
extern "C" void func_800523BC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (standing_on_ground(rdram, unit)) {
        set_animation(rdram, ctx, unit, 151);
        store_f32(rdram, unit + unit_object::forward_speed, load_f32(rdram, jump_start_speed));
        return;
    }
    call_routine(rdram, ctx, func_80051D88, control, unit);
}

// Stick x non-zero: the strafe step; otherwise stand and aim.
extern "C" void func_80052490(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (stick_x(rdram, control) != 0.0f) {
        call_routine(rdram, ctx, func_800522B8, control, unit);
    } else {
        call_routine(rdram, ctx, func_80052524, control, unit);
    }
}

// The stand's turn toward the stick (turning mode 2, stick x non-zero): the large-error step from
// stick x goes to 0x80167086 and to the player record of the unit's slot (+0x8A, the last turn
// step of func_80014430); stick y holds the game's value for the turn call only.
static void stand_turn(uint8_t* rdram, recomp_context* ctx, uint32_t control, uint32_t unit, float x, uint32_t pitch) {
    uint16_t step = static_cast<uint16_t>(turn_step_from_stick(rdram, x, stand_turn_steps));
    store_u16(rdram, stand_turn_step_used, step);
    uint32_t player = generated::objects::player_object(rdram, load_u8(rdram, unit + unit_object::slot));
    store_u16(rdram, player + generated::objects::player::start_angle, step);
    uint32_t y = load_u32(rdram, control + player_control::stick_y);
    store_u32(rdram, control + player_control::stick_y, load_u32(rdram, stand_turn_stick_y));
    StackFrame frame(rdram, ctx, turn_frame_size);
    frame.call(func_80014430, unit, control, pitch, 1, static_cast<uint32_t>(load_u16(rdram, stand_turn_step_used)),
               static_cast<uint32_t>(load_u16(rdram, stand_small_turn_step)),
               static_cast<uint32_t>(load_u16(rdram, stand_tolerance)));
    store_u32(rdram, control + player_control::stick_y, y);
}

// Stand and aim: command 1 with stick x inside the threshold stands, command 3 likewise
// crouches. Otherwise, on the ground or close above it, the aim pitch eases toward its target
// (off-centre or centred stick) and the unit turns with the stick (turning mode 2), then the
// action step; higher above the ground the unit falls (animation 155).
extern "C" void func_80052524(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    float x = stick_x(rdram, control);
    bool centred = std::fabs(x) < threshold(rdram);
    int32_t command = load_s32(rdram, control + player_control::action);
    if (command == 1 && centred) {
        call_routine(rdram, ctx, func_80053014, control, unit);
        return;
    }
    if (command == 3 && centred) {
        call_routine(rdram, ctx, func_8005331C, control, unit);
        return;
    }
    if (!on_ground(rdram, unit) && !(height_gap(rdram, unit) > load_f32(rdram, stand_height_gap))) {
        start_falling(rdram, ctx, unit);
        return;
    }
    call_routine(rdram, ctx, func_800147E4, unit);
    float pitch = result_f32(ctx);
    float target = load_f32(rdram, x != 0.0f ? stand_pitch_off_centre : stand_pitch_centred);
    pitch = pitch + (target - pitch) * load_f32(rdram, stand_pitch_rate) * frame_time(rdram);
    call_routine(rdram, ctx, func_800147C0, unit, std::bit_cast<uint32_t>(pitch));
    if (x != 0.0f && load_s32(rdram, stand_turning_mode) == static_cast<int32_t>(turn_with_stick)) {
        stand_turn(rdram, ctx, control, unit, x, std::bit_cast<uint32_t>(pitch));
    }
    action_step(rdram, ctx, control, unit);
}

// Animation 19, its clip time raised to at least the word at 0x800ABDFC.
extern "C" void func_80052AF4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 1);
    set_animation(rdram, ctx, unit, 19);
    raise_clip_time(rdram, unit, shortest_19_clip_time);
}

// Idle: in a one-player game an idle count of 30000 picks a random idle variant and restarts
// the count; otherwise stand and aim.
extern "C" void func_80052B58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (generated::system::players(rdram) == 1 &&
        load_u32(rdram, control + player_control::idle_time) >= idle_count_limit) {
        store_u32(rdram, idle_variant, call_routine(rdram, ctx, func_800417D4, idle_variants));
        store_u32(rdram, control + player_control::idle_time, 0);
        return;
    }
    call_routine(rdram, ctx, func_80052524, control, unit);
}

// Walk backward: the backward speed approaches a target between the slowest and fastest by
// stick y, the clip rate follows; on the ground or close above it the unit turns away from the
// stick (turning modes 0 and 2; mode 2 keeps stick x across the turn) and takes the action step,
// otherwise it falls (animation 155). The large-error turn step comes from stick x by the run's
// rule: scaled on either side, the turn scale itself with the stick centred.
extern "C" void func_80052BBC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    float y = load_f32(rdram, control + player_control::stick_y);
    float b = y > 0.0f ? y * load_f32(rdram, backward_forward_scale) : -y * load_f32(rdram, backward_back_scale);
    float slowest = load_f32(rdram, backward_slowest);
    call_routine(rdram, ctx, func_80040758, -load_f32(rdram, unit + unit_object::forward_speed),
                 slowest + (load_f32(rdram, backward_fastest) - slowest) * b, load_f32(rdram, backward_rate),
                 load_f32(rdram, backward_largest_step));
    store_f32(rdram, unit + unit_object::forward_speed, -result_f32(ctx));

    uint32_t model = model_definition(rdram, ctx, unit);
    float rate = static_cast<double>(b) > load_f64(rdram, backward_full_clip)
                     ? static_cast<float>(load_s32(rdram, model + model_def_rate))
                     : std::fabs(b * load_f32(rdram, backward_clip_scale)) + load_f32(rdram, backward_clip_offset);
    store_clip_rate(rdram, unit, rate, backward_rate_bound);

    if (!on_ground(rdram, unit) && !(height_gap(rdram, unit) > load_f32(rdram, backward_height_gap))) {
        start_falling(rdram, ctx, unit);
        return;
    }
    int32_t mode = load_s32(rdram, backward_turning_mode);
    if (mode == 0 || mode == 2) {
        uint32_t x = load_u32(rdram, control + player_control::stick_x);
        uint32_t step = turn_step_from_stick(rdram, std::bit_cast<float>(x),
                                             mode == 0 ? backward_turn_steps_mode_0 : backward_turn_steps_mode_2);
        uint32_t small_step = load_u16(rdram, backward_turn);
        StackFrame frame(rdram, ctx, turn_frame_size);
        frame.call(func_80014430, unit, control, load_u32(rdram, backward_pitch), 0, step & 0xFFFF, small_step,
                   small_step);
        if (mode == 2) {
            store_u32(rdram, control + player_control::stick_x, x);
        }
    }
    action_step(rdram, ctx, control, unit);
}

// Walk with animation 70, keeping the forward speed and the clip time, then the walk handler.
extern "C" void func_80052F9C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    uint32_t record = anim_record_of(rdram, unit);
    uint32_t time = load_u32(rdram, record + anim_record::clip_time);
    set_animation_keeping_speed(rdram, ctx, unit, 70);
    store_u32(rdram, record + anim_record::clip_time, time);
    call_routine(rdram, ctx, func_800515E8, control, unit);
}

// Stand: animation 59 with a non-zero posture byte, else 47, keeping the forward speed; then
// the action step.
extern "C" void func_80053014(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    set_animation_keeping_speed(rdram, ctx, unit, load_u8(rdram, unit + unit_object::posture) != 0 ? 59 : 47);
    action_step(rdram, ctx, control, unit);
}

// Fire while standing: the tank turn, animation 26 and the action step; else fall or land.
extern "C" void func_80053080(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (!fire_test(rdram, control, unit)) {
        call_routine(rdram, ctx, func_80053250, control, unit);
        return;
    }
    tank_turn(rdram, ctx, control, unit);
    set_animation(rdram, ctx, unit, 26);
    action_step(rdram, ctx, control, unit);
}

// Fire test: animation `Animation` and the action step; else the `otherwise` handler.
template <uint32_t Animation>
void fire_or(uint8_t* rdram, recomp_context* ctx, void (*otherwise)(uint8_t*, recomp_context*)) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (!fire_test(rdram, control, unit)) {
        call_routine(rdram, ctx, otherwise, control, unit);
        return;
    }
    set_animation(rdram, ctx, unit, Animation);
    action_step(rdram, ctx, control, unit);
}
extern "C" void func_80053128(uint8_t* rdram, recomp_context* ctx) {
    fire_or<68>(rdram, ctx, func_80053014);
}
extern "C" void func_800531BC(uint8_t* rdram, recomp_context* ctx) {
    fire_or<69>(rdram, ctx, func_8005331C);
}

// On the ground or close above it: animation 141 from at least the word at 0x800ABE3C, then the
// action step; otherwise falling (animation 155, vertical speed 0).
extern "C" void func_80053250(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (on_ground(rdram, unit) || height_gap(rdram, unit) > load_f32(rdram, fall_height_gap)) {
        set_animation(rdram, ctx, unit, 141);
        raise_clip_time(rdram, unit, shortest_141_clip_time);
        action_step(rdram, ctx, control, unit);
        return;
    }
    start_falling(rdram, ctx, unit);
}

// Crouch: animation 60 with a non-zero posture byte, else 48; then the action step.
extern "C" void func_8005331C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    set_animation(rdram, ctx, unit, load_u8(rdram, unit + unit_object::posture) != 0 ? 60 : 48);
    action_step(rdram, ctx, control, unit);
}

extern "C" void func_8005347C(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<84, true>(rdram, ctx);
}
extern "C" void func_800534C0(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<83, false>(rdram, ctx);
}

// Stand up: when nothing of the world lies between two heights above the unit (its type's body
// size times the game's two factors), the trigger state of the weapon object it holds is cleared
// and it stands up (animation 101).
extern "C" void func_800534E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 1);
    uint32_t type = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, unit + unit_object::type));
    float size = load_f32(rdram, type + unit_type::body_size);
    float x = load_f32(rdram, unit + unit_object::x);
    float y = load_f32(rdram, unit + unit_object::y);
    float z = load_f32(rdram, unit + unit_object::z);
    // The upper factor is a double: the height is summed in double and stored as a float.
    float high =
        static_cast<float>(static_cast<double>(y) + static_cast<double>(size) * load_f64(rdram, stand_up_high));
    if (world_blocks(rdram, ctx, {x, y + size * load_f32(rdram, stand_up_low), z}, {x, high, z})) {
        return;
    }
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon != 0) {
        groups::set_trigger_state(rdram, weapon, 0);
    }
    set_animation(rdram, ctx, unit, 101);
}

// Aim pitch from the game's data, the tank turn and the action step.
extern "C" void func_800535EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_800147C0, unit, load_u32(rdram, aim_pitch_535EC));
    tank_turn(rdram, ctx, control, unit);
    action_step(rdram, ctx, control, unit);
}

extern "C" void func_80053664(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<121, false>(rdram, ctx);
}
extern "C" void func_80053684(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<102, false>(rdram, ctx);
}

// Stick x below 0: animation 103, above: 104, at 0 nothing.
extern "C" void func_800536A4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    float x = stick_x(rdram, control);
    if (x < 0.0f) {
        set_animation(rdram, ctx, unit, 103);
    } else if (x > 0.0f) {
        set_animation(rdram, ctx, unit, 104);
    }
}

// Lying: animation 105 unless the posture byte has bit 0 or 2.
static void lie_down(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    if ((load_u8(rdram, unit + unit_object::posture) & 0x05) == 0) {
        set_animation(rdram, ctx, unit, 105);
    }
}

// Aim pitch from the game's data, lying, the tank turn and the action step.
extern "C" void func_80053730(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_800147C0, unit, load_u32(rdram, aim_pitch_53730));
    lie_down(rdram, ctx, unit);
    tank_turn(rdram, ctx, control, unit);
    action_step(rdram, ctx, control, unit);
}

extern "C" void func_800537C0(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<112, false>(rdram, ctx);
}
extern "C" void func_800537E0(uint8_t* rdram, recomp_context* ctx) {
    animation_handler<113, false>(rdram, ctx);
}

// Stick x below 0: animation 116, above: 117; then the action step.
extern "C" void func_80053800(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    float x = stick_x(rdram, control);
    if (x < 0.0f) {
        set_animation(rdram, ctx, unit, 116);
    } else if (x > 0.0f) {
        set_animation(rdram, ctx, unit, 117);
    }
    action_step(rdram, ctx, control, unit);
}

// An animation, then the tank turn.
template <uint32_t Animation>
void animation_and_turn(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    set_animation(rdram, ctx, unit, Animation);
    tank_turn(rdram, ctx, control, unit);
}
extern "C" void func_800538B4(uint8_t* rdram, recomp_context* ctx) {
    animation_and_turn<114>(rdram, ctx);
}
extern "C" void func_80053900(uint8_t* rdram, recomp_context* ctx) {
    animation_and_turn<115>(rdram, ctx);
}

// The empty handler: a table entry that does nothing.
extern "C" void func_8005394C(uint8_t*, recomp_context*) {}

// The tank turn and the action step.
extern "C" void func_80053954(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    tank_turn(rdram, ctx, control, unit);
    action_step(rdram, ctx, control, unit);
}

// Record flag bit 23: animation 16; else, outside the clip's window, the unit stands at the point
// its link record holds (+0x70).
extern "C" void func_800539A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 1);
    uint32_t record = anim_record_of(rdram, unit);
    uint32_t flags = load_u32(rdram, record + anim_record::flags);
    if ((flags & anim_record::ceiling_pushed) != 0) {
        set_animation(rdram, ctx, unit, 16);
        return;
    }
    if ((flags & anim_record::in_window) == 0) {
        uint32_t link = load_u32(rdram, unit + unit_object::link);
        copy_within_console(rdram, unit + unit_object::position, link + link_record::patrol_point, 12);
    }
}

// Free movement (the player's unit ignores gravity): lying (animation 105) unless the posture
// byte has bit 0 or 2; the tank turn by stick x, then by stick y reversed for the pitch; the
// unit moves along its heading and pitch at the game's free speed, standing still while the
// stop bit is held; then the action step.
extern "C" void func_80053A34(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    lie_down(rdram, ctx, unit);
    tank_turn(rdram, ctx, control, unit);
    call_routine(rdram, ctx, func_80014808, unit, control, 1, 1);
    float speed = holds(rdram, control, stop_bit) ? 0.0f : load_f32(rdram, free_move_speed);
    store_f32(rdram, unit + unit_object::forward_speed, speed);
    uint32_t angles = (static_cast<uint32_t>(load_u16(rdram, unit + unit_object::heading)) << 16) |
                      load_u16(rdram, unit + unit_object::pitch);
    call_routine(rdram, ctx, func_80040668, unit + unit_object::position,
                 load_f32(rdram, unit + unit_object::forward_speed) * frame_time(rdram), angles);
    action_step(rdram, ctx, control, unit);
}
