// Motion routines that moving objects call every frame: steps of a position along a 16-bit
// heading (with per-axis damping, or with a pitch), the points of a waypoint path, and the
// frame-rate-independent approach of a value toward a target. Positions are three floats x, y,
// z; heading 0 points along -z and a quarter turn along +x.
#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "math/table_trigonometry.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"

using namespace recomp;
using generated::math::table_cosine;
using generated::math::table_sine;

namespace {

// Full-step factors of the damped step (floats): a damping factor equal to one leaves its axis
// still.
constexpr uint32_t full_step_x = 0x80098FA8;
constexpr uint32_t full_step_z = 0x80098FAC;
// Bound of the frame time's float-to-unsigned conversion (float).
constexpr uint32_t conversion_bound = 0x80098FB0;

// The point handed out for a missing path (three floats of the game's data).
constexpr uint32_t default_point = 0x800A85B0;

// WaypointPath (12 bytes).
namespace path {
constexpr uint32_t points = 0x0;   // word: address of the points, 12 bytes each
constexpr uint32_t count = 0x4;    // signed word
constexpr uint32_t grouped = 0x8;  // word: non-zero steps over groups of three points
}  // namespace path
constexpr uint32_t point_size = 12;

// The approach moves by at most this many milliseconds of frame time.
constexpr uint32_t longest_frame = 66;

void add_to(uint8_t* rdram, uint32_t address, float step) {
    store_f32(rdram, address, load_f32(rdram, address) + step);
}

void subtract_from(uint8_t* rdram, uint32_t address, float step) {
    store_f32(rdram, address, load_f32(rdram, address) - step);
}

// One axis of the damped step: a positive factor k scales the move by (full - k), any other by
// (1 + k), the move being multiplied in after or added after.
float damped(float move, float factor, float full) {
    if (factor > 0.0f) {
        return (full - factor) * move;
    }
    return move * factor + move;
}

}  // namespace

// Damped step of the position at a0 by the distance a1 (float) along the heading a2: x moves by
// sin(h) x d and z by -cos(h) x d, each scaled by its factor (a3 for x, sp+0x14 for z; the y
// factor at sp+0x10 is not used).
extern "C" void func_80040534(uint8_t* rdram, recomp_context* ctx) {
    auto [position, distance, heading, kx, ky, kz] =
        read_arguments<uint32_t, float, uint32_t, float, float, float>(rdram, ctx);
    (void)ky;
    heading &= 0xFFFF;
    float s = table_sine(rdram, ctx, heading);
    float c = table_cosine(rdram, ctx, heading);
    add_to(rdram, position, damped(s * distance, kx, load_f32(rdram, full_step_x)));
    subtract_from(rdram, position + 8, damped(c * distance, kz, load_f32(rdram, full_step_z)));
}

// Step of the position at a0 by the distance a1 (float) along the heading a2 on the ground
// plane: x += sin(h) x d, z -= cos(h) x d.
extern "C" void func_80040600(uint8_t* rdram, recomp_context* ctx) {
    auto [position, distance, heading] = read_arguments<uint32_t, float, uint32_t>(rdram, ctx);
    heading &= 0xFFFF;
    float s = table_sine(rdram, ctx, heading);
    float c = table_cosine(rdram, ctx, heading);
    add_to(rdram, position, s * distance);
    subtract_from(rdram, position + 8, c * distance);
}

// Step of the position at a0 by the distance a1 (float) along the heading in a2's high half and
// the pitch in its low half: the ground move cos(p) x d goes along the heading, sin(p) x d up.
extern "C" void func_80040668(uint8_t* rdram, recomp_context* ctx) {
    auto [position, distance, angles] = read_arguments<uint32_t, float, uint32_t>(rdram, ctx);
    uint32_t heading = angles >> 16;
    uint32_t pitch = angles & 0xFFFF;
    float ground = table_cosine(rdram, ctx, pitch) * distance;
    float rise = table_sine(rdram, ctx, pitch) * distance;
    float s = table_sine(rdram, ctx, heading);
    float c = table_cosine(rdram, ctx, heading);
    add_to(rdram, position, ground * s);
    add_to(rdram, position + 4, rise);
    subtract_from(rdram, position + 8, ground * c);
}

// Address of point a1 (low 8 bits) of the path at a0, or the default point when a0 is 0. The
// index is not checked against the count: callers keep it in range.
extern "C" void func_800406F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t waypoints = argument(rdram, ctx, 0);
    uint32_t index = argument(rdram, ctx, 1) & 0xFF;
    if (waypoints == 0) {
        set_result(ctx, default_point);
        return;
    }
    set_result(ctx, load_u32(rdram, waypoints + path::points) + point_size * index);
}

// The index after a1 (low 8 bits) on the path at a0: one point on, or three in grouped mode,
// wrapping to 8 bits and back to 0 at the point count.
extern "C" void func_80040724(uint8_t* rdram, recomp_context* ctx) {
    uint32_t waypoints = argument(rdram, ctx, 0);
    uint32_t index = argument(rdram, ctx, 1) & 0xFF;
    uint32_t step = load_u32(rdram, waypoints + path::grouped) != 0 ? 3 : 1;
    uint32_t next = (index + step) & 0xFF;
    set_result(ctx, static_cast<int32_t>(next) >= load_s32(rdram, waypoints + path::count) ? 0 : next);
}

// The value f12 moved toward the target f14 by the rate a2 (per millisecond, float) times the
// whole milliseconds of the last frame (at most 66), the step bounded by a3 (float); the result
// in f0 never passes the target.
extern "C" void func_80040758(uint8_t* rdram, recomp_context* ctx) {
    auto [current, target, rate, largest_step] = read_arguments<float, float, float, float>(rdram, ctx);
    uint32_t milliseconds = unsigned_truncation(load_f32(rdram, generated::system::elapsed_milliseconds),
                                                load_f32(rdram, conversion_bound));
    if (milliseconds > longest_frame) {
        milliseconds = longest_frame;
    }
    float step = cvt_s_w(static_cast<int32_t>(milliseconds)) * rate;
    if (step > largest_step) {
        step = largest_step;
    }
    float approached;
    if (target > current) {
        approached = current + step;
        if (approached > target) {
            approached = target;
        }
    } else {
        approached = current - step;
        if (target > approached) {
            approached = target;
        }
    }
    set_result_f32(ctx, approached);
}
