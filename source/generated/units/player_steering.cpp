// The steering helpers of a player's unit: facing the stick relative to the camera (slowing the
// unit while it is still off course), the tank-style turn rate that eases toward the stick's
// deflection, and the one float of the player's camera record the command handlers hand over.
//
// func_80014430 and the two camera-float routines take the player record by the unit's slot
// byte; func_80014808 takes it by the player index in the unit's flags. They name the same
// record while the players' units, created first at level set-up, hold the slots equal to their
// player indexes; the game checks nothing here.
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "groups/steering_calls.h"
#include "math/angle_conversion.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

using namespace recomp;
namespace player_view = generated::world::player_view;
using namespace generated::units;
namespace objects = generated::objects;

namespace {

// Globals of this module.
constexpr uint32_t speed_factor = 0x80146AD0;       // float: last factor of func_80014430
constexpr uint32_t turn_acceleration = 0x80146AD4;  // float, per frame tick
constexpr uint32_t largest_turn_change = 0x80146AD8;
constexpr uint32_t full_turn_rate = 0x80146ADC;

// Data words of the game, read in place (nothing writes them).
constexpr uint32_t handed_float_override = 0x8009C000;  // float: stored instead of a2 when not 0.0
constexpr uint32_t turn_by_steps = 0x8009C004;          // word: 0 sets the heading directly
struct TurnTuning {
    uint32_t acceleration, largest_change, full_rate;
};
constexpr TurnTuning normal_tuning{0x8009C008, 0x8009C010, 0x8009C018};
constexpr TurnTuning eyes_tuning{0x8009C00C, 0x8009C014, 0x8009C01C};

// Constants of the game's data.
struct YawConversion {
    uint32_t scale, bound;  // doubles: camera yaw to a 16-bit angle, the unsigned bound
};
constexpr YawConversion error_yaw{0x80096540, 0x80096548};
constexpr YawConversion stepped_yaw{0x80096568, 0x80096570};
constexpr YawConversion direct_yaw{0x80096578, 0x80096580};
constexpr YawConversion stepped_away_yaw{0x80096588, 0x80096590};
constexpr YawConversion direct_away_yaw{0x80096598, 0x800965A0};
constexpr uint32_t factor_per_error = 0x80096550;    // float
constexpr uint32_t factor_at_zero = 0x80096554;      // float
constexpr uint32_t factor_facing_away = 0x80096558;  // float
constexpr uint32_t smallest_factor = 0x80096560;     // double
constexpr uint32_t cubic_stick_gain = 0x800965AC;    // float
constexpr uint32_t reversed_gain = 0x800965B0;       // float
constexpr uint32_t forward_gain = 0x800965B4;        // float
constexpr uint32_t rate_to_float = 0x800965C8;       // double
constexpr uint32_t rate_wrap_at = 0x800965D0;        // float
constexpr uint32_t rate_wrap = 0x800965D4;           // float
constexpr uint32_t rate_to_halfword = 0x800965D8;    // double
constexpr uint32_t rate_bound = 0x800965E0;          // double

// The player record's halfword start_angle holds the turn step func_80014430 used last; the
// camera record's angle_rate is the float handed over between the handlers.

constexpr uint32_t half_turn = 0x8000;

uint32_t slot_player(const uint8_t* rdram, uint32_t unit) {
    return objects::player_object(rdram, load_u8(rdram, unit + unit_object::slot));
}

uint32_t slot_camera(const uint8_t* rdram, uint32_t unit) {
    return load_u32(rdram, slot_player(rdram, unit) + objects::player::camera);
}

// The camera's float yaw as an unsigned 16-bit angle.
uint32_t camera_yaw(const uint8_t* rdram, uint32_t camera, YawConversion conversion) {
    double yaw = static_cast<double>(load_f32(rdram, camera + player_view::yaw)) * load_f64(rdram, conversion.scale);
    return generated::math::angle_from_product(yaw, load_f64(rdram, conversion.bound));
}

// Slows the unit while it is off course: by the factor that falls with the error when it faces
// the stick, by a fixed factor when it faces away; never below the smallest factor.
void slow_off_course(uint8_t* rdram, uint32_t unit, uint32_t mode, uint32_t raw_error) {
    float factor =
        mode != 0 ? load_f32(rdram, factor_at_zero) - static_cast<float>(raw_error) * load_f32(rdram, factor_per_error)
                  : load_f32(rdram, factor_facing_away);
    store_f32(rdram, speed_factor, factor);
    double smallest = load_f64(rdram, smallest_factor);
    double magnitude = std::fabs(static_cast<double>(factor));
    double speed = load_f32(rdram, unit + unit_object::forward_speed);
    store_f32(rdram, unit + unit_object::forward_speed,
              static_cast<float>(speed * (magnitude > smallest ? magnitude : smallest)));
}

uint32_t bounded_turn(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t target, uint32_t step) {
    return generated::groups::bounded_turn(rdram, ctx, load_u16(rdram, unit + unit_object::heading), target & 0xFFFF,
                                           step);
}

// The unit's new heading: the stick direction relative to the camera, or its opposite.
uint32_t new_heading(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t camera, uint32_t mode,
                     uint32_t direction, uint32_t step) {
    bool stepped = load_u32(rdram, turn_by_steps) != 0;
    if (mode != 0) {
        if (!stepped) {
            return camera_yaw(rdram, camera, direct_yaw) + direction;
        }
        return bounded_turn(rdram, ctx, unit, camera_yaw(rdram, camera, stepped_yaw) + direction, step);
    }
    if (!stepped) {
        return camera_yaw(rdram, camera, direct_away_yaw) - direction + half_turn;
    }
    return bounded_turn(rdram, ctx, unit, camera_yaw(rdram, camera, stepped_away_yaw) - direction - half_turn, step);
}

void load_tuning(uint8_t* rdram, TurnTuning tuning, float scale) {
    store_f32(rdram, full_turn_rate, load_f32(rdram, tuning.full_rate) * scale);
    store_f32(rdram, turn_acceleration, load_f32(rdram, tuning.acceleration) * scale);
    store_f32(rdram, largest_turn_change, load_f32(rdram, tuning.largest_change) * scale);
}

// The unit's 16-bit turn rate as a signed float.
float current_turn_rate(const uint8_t* rdram, uint32_t unit) {
    float rate = static_cast<float>(static_cast<double>(load_u16(rdram, unit + unit_object::turn_rate)) *
                                    load_f64(rdram, rate_to_float));
    if (rate >= load_f32(rdram, rate_wrap_at)) {
        rate -= load_f32(rdram, rate_wrap);
    }
    return rate;
}

// Eases the unit's turn rate toward the stick's target rate: a rate that has to slow down or
// reverse stops at once first.
void ease_turn_rate(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t player, float turning,
                    uint32_t reversed) {
    uint32_t camera = load_u32(rdram, player + objects::player::camera);
    if (load_u32(rdram, camera + player_view::mode) == player_view::first_person) {
        load_tuning(rdram, eyes_tuning, 1.0f);
    } else {
        turning = turning * turning * turning * load_f32(rdram, cubic_stick_gain);
    }
    float gain = reversed != 0 ? -load_f32(rdram, reversed_gain) : load_f32(rdram, forward_gain);
    float target = turning * gain * load_f32(rdram, full_turn_rate);
    float rate = current_turn_rate(rdram, unit);
    if ((rate >= 0.0f && rate > target) || (rate < 0.0f && target > rate)) {
        rate = 0.0f;
    }
    call_routine(rdram, ctx, func_80040758, std::fabs(rate), std::fabs(target), load_f32(rdram, turn_acceleration),
                 load_f32(rdram, largest_turn_change));
    float eased = result_f32(ctx);
    if (target < 0.0f) {
        eased = -eased;
    }
    double scaled = static_cast<double>(eased) * load_f64(rdram, rate_to_halfword);
    store_u16(rdram, unit + unit_object::turn_rate,
              static_cast<uint16_t>(unsigned_truncation(scaled, load_f64(rdram, rate_bound))));
}

}  // namespace

// Face the stick: a0 unit, a1 control record, a2 the float for camera record +0x8C (its bits),
// a3 mode (non-zero faces the stick direction, 0 faces away), sp+0x10 the turn step while off
// course, sp+0x14 the step while on course, sp+0x18 the course tolerance (signed 16 bits).
extern "C" void func_80014430(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t control = argument(rdram, ctx, 1);
    uint32_t handed = argument(rdram, ctx, 2);
    uint32_t mode = argument(rdram, ctx, 3);
    uint32_t off_course_step = argument(rdram, ctx, 4) & 0xFFFF;
    uint32_t on_course_step = argument(rdram, ctx, 5) & 0xFFFF;
    int32_t tolerance = static_cast<int16_t>(argument(rdram, ctx, 6));

    uint32_t player = slot_player(rdram, unit);
    uint32_t camera = slot_camera(rdram, unit);
    uint32_t direction = load_u16(rdram, control + player_control::stick_angle);
    uint32_t raw_error =
        (load_u16(rdram, unit + unit_object::heading) - direction - camera_yaw(rdram, camera, error_yaw)) & 0xFFFF;
    int32_t error = static_cast<int16_t>(raw_error);

    uint32_t step = on_course_step;
    if (tolerance < std::abs(error)) {
        slow_off_course(rdram, unit, mode, raw_error);
        step = off_course_step;
    }
    if (direction == load_u16(rdram, control + player_control::previous_stick_angle)) {
        uint32_t last = load_u16(rdram, player + objects::player::start_angle);
        step = step > last ? step : last;
    }
    store_u16(rdram, player + objects::player::start_angle, static_cast<uint16_t>(step));
    store_u16(rdram, unit + unit_object::heading,
              static_cast<uint16_t>(new_heading(rdram, ctx, unit, camera, mode, direction, step)));

    float override = load_f32(rdram, handed_float_override);
    if (override != 0.0f) {
        store_f32(rdram, camera + player_view::angle_rate, override);
    } else {
        store_u32(rdram, camera + player_view::angle_rate, handed);
    }
}

// a0 unit, a1 a float (its bits): camera record +0x8C of the unit's slot's player.
extern "C" void func_800147C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t value = argument(rdram, ctx, 1);
    store_u32(rdram, slot_camera(rdram, unit) + player_view::angle_rate, value);
}

// a0 unit: f0 = camera record +0x8C of the unit's slot's player.
extern "C" void func_800147E4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    set_result_f32(ctx, load_f32(rdram, slot_camera(rdram, unit) + player_view::angle_rate));
}

// Tank-style turn: a0 unit, a1 control record, a2 axis (0 turns with stick x, else stick y), a3
// direction (non-zero reverses the turn). The turn rate +0x40 of a player-steered unit eases
// toward the stick's target; pulling the other axis back doubles the tuning (not in the eyes
// camera). Every unit's heading then moves by its rate; v0 = the sum before truncation.
extern "C" void func_80014808(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t control = argument(rdram, ctx, 1);
    uint32_t axis = argument(rdram, ctx, 2);
    uint32_t reversed = argument(rdram, ctx, 3);

    float x = load_f32(rdram, control + player_control::stick_x);
    float y = load_f32(rdram, control + player_control::stick_y);
    float turning = axis == 0 ? x : y;
    float forward = axis == 0 ? y : x;
    load_tuning(rdram, normal_tuning, forward < 0.0f ? 2.0f : 1.0f);

    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    if ((flags & unit_object::player_steered) != 0) {
        uint32_t player = objects::player_object(rdram, (flags >> unit_object::player_index_shift) & 3);
        ease_turn_rate(rdram, ctx, unit, player, turning, reversed);
    }
    uint32_t heading = load_u16(rdram, unit + unit_object::heading) + load_u16(rdram, unit + unit_object::turn_rate);
    store_u16(rdram, unit + unit_object::heading, static_cast<uint16_t>(heading));
    set_result(ctx, heading);
}
