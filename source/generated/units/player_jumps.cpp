// The command handlers of a player's unit in the air and at ledges: the running jump and the
// standing jump in flight (a released jump bit cuts the speed; the landing keeps both speeds),
// the jump press that uses a fixture or else climbs or jumps, and the ledge hang of the climb
// and jump animations, which catches a ledge in reach or moves on until the world blocks the
// way. Every frame in the air ends in the ledge catch (func_8005B450).
//
// Contract of every handler: a0 the PlayerControlRecord, a1 the unit object; no result.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "units/player_command_helpers.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using namespace generated::units::commands;

namespace {

// The jumps' tuning (player_move_params) and constants.
constexpr uint32_t jump_target_speed = 0x800ABD84;             // float (animation 142)
constexpr uint32_t jump_released_speed = 0x800ABD88;           // float: after the jump bit is released
constexpr uint32_t jump_rate = 0x800ABD8C;                     // float
constexpr uint32_t jump_largest_step = 0x800ABD90;             // float
constexpr uint32_t standing_jump_released_speed = 0x800ABD98;  // float (animation 151)
constexpr uint32_t jump_reach = 0x80099A2C;                    // float: added to the frame's way ahead
// The ledge hang's constants.
constexpr uint32_t hang_speed_scale = 0x80099AB0;  // float: times stick y over the threshold
constexpr uint32_t hang_reach = 0x80099AB4;        // float: added to the frame's way ahead

// An animation change that keeps the unit's forward and vertical speeds (a landing).
void land(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t animation) {
    uint32_t forward = load_u32(rdram, unit + unit_object::forward_speed);
    uint32_t vertical = load_u32(rdram, unit + unit_object::vertical_speed);
    set_animation(rdram, ctx, unit, animation);
    store_u32(rdram, unit + unit_object::forward_speed, forward);
    store_u32(rdram, unit + unit_object::vertical_speed, vertical);
}

// Whether the world blocks the way the unit covers this frame at its forward speed, plus
// `reach`, along its heading from the top of its box.
bool way_blocked(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t reach) {
    float distance = load_f32(rdram, unit + unit_object::forward_speed) * frame_time(rdram) + load_f32(rdram, reach);
    uint32_t heading = load_u16(rdram, unit + unit_object::heading);
    return world_blocks_ahead(rdram, ctx, box_top_point(rdram, unit), distance, heading);
}

uint32_t animation_of(const uint8_t* rdram, uint32_t unit) {
    return load_u32(rdram, unit + unit_object::animation);
}

}  // namespace

// The running jump in flight. In animation 142 the unit stops dead (and aims at speed 0) where
// the world blocks its way, a released jump bit cuts the speed and its target to the released
// speed, and the landing (on the ground) changes to animation 143 keeping both speeds. In the
// air, in any animation, the forward speed approaches the target, then the ledge catch.
extern "C" void func_80051A58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    float target = load_f32(rdram, jump_target_speed);
    if (animation_of(rdram, unit) == 142) {
        if (way_blocked(rdram, ctx, unit, jump_reach)) {
            store_f32(rdram, unit + unit_object::forward_speed, 0.0f);
            target = 0.0f;
        }
        if (released(rdram, control, jump_bit)) {
            target = load_f32(rdram, jump_released_speed);
            store_f32(rdram, unit + unit_object::forward_speed, target);
        }
        if (on_ground(rdram, unit)) {
            land(rdram, ctx, unit, 143);
            return;
        }
    }
    call_routine(rdram, ctx, func_80040758, load_f32(rdram, unit + unit_object::forward_speed), target,
                 load_f32(rdram, jump_rate), load_f32(rdram, jump_largest_step));
    store_f32(rdram, unit + unit_object::forward_speed, result_f32(ctx));
    call_routine(rdram, ctx, func_8005B450, unit);
}

// The standing jump in flight: in animation 151 a released jump bit cuts the speed and the
// landing changes to animation 152 keeping both speeds; in the air the ledge catch.
extern "C" void func_80051C00(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (animation_of(rdram, unit) == 151) {
        if (released(rdram, control, jump_bit)) {
            store_f32(rdram, unit + unit_object::forward_speed, load_f32(rdram, standing_jump_released_speed));
        }
        if (on_ground(rdram, unit)) {
            land(rdram, ctx, unit, 152);
            return;
        }
    }
    call_routine(rdram, ctx, func_8005B450, unit);
}

// A press of the jump bit uses a fixture in front of the unit, or else climbs or jumps
// (func_800533C4). Without the press nothing happens (the command that reaches this handler is
// the press).
extern "C" void func_800524D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (!pressed(rdram, control, jump_bit)) {
        return;
    }
    if (call_routine(rdram, ctx, func_8005AD94, unit) != 0) {
        return;
    }
    call_routine(rdram, ctx, func_800533C4, control, unit);
}

// The ledge hang, after the ledge catch found nothing: animation 19 goes on hanging
// (func_80052AF4); the climb's animation 144 turns to 145 inside its clip's window; 145 and the
// fall (155) hang on once on the ground inside the window, and the fall otherwise does nothing.
// In every other case the unit moves on: inside the window its speed follows stick y, and it
// stops where the world blocks its way this frame.
extern "C" void func_800528D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (call_routine(rdram, ctx, func_8005B450, unit) != 0) {
        return;
    }
    bool in_window = (load_u32(rdram, anim_record_of(rdram, unit) + anim_record::flags) & anim_record::in_window) != 0;
    bool landed_in_window = in_window && on_ground(rdram, unit);
    switch (animation_of(rdram, unit)) {
        case 19:
            call_routine(rdram, ctx, func_80052AF4, control, unit);
            return;
        case 144:
            if (in_window) {
                set_animation(rdram, ctx, unit, 145);
                return;
            }
            break;
        case 145:
            if (landed_in_window) {
                call_routine(rdram, ctx, func_80052AF4, control, unit);
                return;
            }
            break;
        case 155:
            if (landed_in_window) {
                call_routine(rdram, ctx, func_80052AF4, control, unit);
            }
            return;
        default:
            break;
    }
    if (in_window) {
        float y = load_f32(rdram, control + player_control::stick_y);
        store_f32(rdram, unit + unit_object::forward_speed, y / threshold(rdram) * load_f32(rdram, hang_speed_scale));
    }
    if (way_blocked(rdram, ctx, unit, hang_reach)) {
        store_f32(rdram, unit + unit_object::forward_speed, 0.0f);
    }
}

// Climb or jump from standing: standing on the ground with no ledge to climb (func_8005AF08
// found none), the jump's animation 144 and its first frame of the ledge hang. A climb that
// started, or a unit not standing on the ground, does nothing more here.
extern "C" void func_800533C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    if (!standing_on_ground(rdram, unit) || call_routine(rdram, ctx, func_8005AF08, unit) != 0) {
        return;
    }
    set_animation(rdram, ctx, unit, 144);
    call_routine(rdram, ctx, func_800528D4, control, unit);
}
