#pragma once
// The ballistic motion that flying ordnance and stream puffs share: over a clock step, along the
// heading by speed × cos(pitch), vertically by speed × sin(pitch) less the gathered fall speed
// (for types under gravity, clamped at a terminal speed), with the travel counted.
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "objects/ordnance_layout.h"
#include "recomp/recomp.h"

namespace generated::objects {

// The clamp of the vertical speed: a speed at or below the double at `limit` becomes the float
// at `speed`.
struct TerminalSpeed {
    uint32_t limit;
    uint32_t speed;
};

// Moves the object over `dt` and returns the vertical displacement; the fall speed gains
// dt × the type's gravity and the travel the horizontal step's size.
inline float move_ballistically(uint8_t* rdram, recomp_context* ctx, uint32_t object, float dt,
                                const TerminalSpeed& terminal) {
    using namespace recomp;
    uint32_t pitch = load_u16(rdram, object + ordnance::pitch);
    float speed = load_f32(rdram, object + ordnance::speed);
    call_routine(rdram, ctx, func_80042670, pitch);
    float horizontal = dt * speed * result_f32(ctx);
    float fall_speed = load_f32(rdram, object + ordnance::fall_speed) +
                       dt * load_f32(rdram, ordnance_type_of(rdram, object) + ordnance_type::gravity);
    store_f32(rdram, object + ordnance::fall_speed, fall_speed);
    call_routine(rdram, ctx, func_80042610, pitch);
    float vertical = speed * result_f32(ctx);
    if ((load_u32(rdram, object + ordnance::flags) & ordnance_flag::gravity) != 0) {
        vertical -= fall_speed;
        if (static_cast<double>(vertical) <= load_f64(rdram, terminal.limit)) {
            vertical = load_f32(rdram, terminal.speed);
        }
    }
    uint32_t position = object + ordnance::position;
    float rise = vertical * dt;
    store_f32(rdram, position + 4, load_f32(rdram, position + 4) + rise);
    call_routine(rdram, ctx, func_80040600, position, horizontal,
                 static_cast<uint32_t>(load_u16(rdram, object + ordnance::heading)));
    store_f32(rdram, object + ordnance::travel, load_f32(rdram, object + ordnance::travel) + std::fabs(horizontal));
    return rise;
}

// The spin angle turned by dt × spin rate and kept in [0, W), W the float at `wrap`, by one
// wrap either way.
inline void turn_spin_angle(uint8_t* rdram, uint32_t object, float dt, uint32_t wrap) {
    using namespace recomp;
    float w = load_f32(rdram, wrap);
    float angle = load_f32(rdram, object + ordnance::spin_angle) + dt * load_f32(rdram, object + ordnance::spin_rate);
    if (angle >= w) {
        angle -= w;
    } else if (angle < 0.0f) {
        angle += w;
    }
    store_f32(rdram, object + ordnance::spin_angle, angle);
}

}  // namespace generated::objects
