// Ejected fragments (kind 8): the small piece a new ordnance object throws out. It flies off
// with a random speed, falls under its own gravity, bounces on the ground losing speed each
// time and is freed once a bounce leaves it too slow. Its look comes from its fragment type.
#include <cstdint>

#include "generated/routines.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/ordnance_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::objects;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::table_cosine;
using generated::math::table_sine;
using generated::oslib::unsigned_word_to_float;
using generated::system::level_clock;

namespace {

constexpr uint32_t list_a = 1;  // the creation's list selector for list A

// Floats and doubles of the game's data.
constexpr uint32_t speed_spread = 0x8009976C;    // float: the random part of the speed lies below it
constexpr uint32_t speed_base = 0x80099770;      // float
constexpr uint32_t gravity = 0x80099750;         // float: fall-speed gain per clock unit
constexpr uint32_t terminal_limit = 0x80099758;  // double: a vertical speed at or below it is clamped
constexpr uint32_t terminal_speed = 0x80099760;  // float
constexpr uint32_t bounce_damping = 0x80099764;  // float: the speed's factor at a bounce
constexpr uint32_t resting_speed = 0x80099768;   // float: a bounce that leaves this speed or less ends it

constexpr uint32_t alpha_opaque = 255;
constexpr uint32_t fragment_draw_flags = 16;
// The ground query's last stack word: start from the spatial tree's chain under the point.
constexpr uint32_t whole_chain = 0x3FFF;

// The update's frame: the ground query's three stack arguments, then its result record (the
// surface vector).
namespace update_frame {
constexpr uint32_t surface = 0x1C;
constexpr uint32_t size = surface + 12;
}  // namespace update_frame

}  // namespace

// Update of kind 8: a0 fragment, a1 address of the walker's result word. One step of flight
// over the clock step: along the heading by speed × cos(pitch), vertically by speed × sin(pitch)
// less the fall speed (clamped at the terminal speed). Reaching the ground is a bounce: the
// speed is damped, the fall speed reset, and the fragment freed when the speed is now at or
// below the resting speed. The previous clock stays on a bounce, so the next step spans both
// frames.
extern "C" void func_8004BC74(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, update_frame::size);
    uint32_t now = load_u32(rdram, level_clock);
    float dt = unsigned_word_to_float(now - load_u32(rdram, object + fragment::previous_clock));
    store_u32(rdram, object + fragment::clock, now);
    float speed = load_f32(rdram, object + fragment::speed);
    uint32_t pitch = load_u16(rdram, object + fragment::pitch);
    float horizontal = dt * speed * table_cosine(rdram, ctx, pitch);
    float fall_speed = load_f32(rdram, object + fragment::fall_speed) + dt * load_f32(rdram, gravity);
    store_f32(rdram, object + fragment::fall_speed, fall_speed);
    float vertical = speed * table_sine(rdram, ctx, pitch) - fall_speed;
    if (static_cast<double>(vertical) <= load_f64(rdram, terminal_limit)) {
        vertical = load_f32(rdram, terminal_speed);
    }
    uint32_t position = object + fragment::position;
    float rise = vertical * dt;
    float y = load_f32(rdram, position + 4) + rise;
    store_f32(rdram, position + 4, y);
    call_routine(rdram, ctx, func_80040600, position, horizontal,
                 static_cast<uint32_t>(load_u16(rdram, object + fragment::heading)));
    frame.call(func_80054444, position, rise, frame.address(update_frame::surface), 0u,
               generated::units::shared_ground_triangle, 0u, whole_chain);
    float ground = result_f32(ctx);
    if (ground >= load_f32(rdram, position + 4)) {
        speed = load_f32(rdram, object + fragment::speed) * load_f32(rdram, bounce_damping);
        store_f32(rdram, object + fragment::speed, speed);
        store_f32(rdram, object + fragment::fall_speed, 0.0f);
        if (speed <= load_f32(rdram, resting_speed)) {
            store_u32(rdram, result_word, update_result::free);
        }
        return;
    }
    store_u32(rdram, object + fragment::previous_clock, now);
    store_u32(rdram, result_word, update_result::keep);
}

// Draw of kind 8: a0 first view record of the frame, a1 fragment. Its type's model at its
// position and rotation, scaled by the type's vector, in the colours of its tint.
extern "C" void func_8004BE04(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, call_frame_size(3));
    uint32_t descriptor = load_u32(rdram, fragment_types + 4 * load_u32(rdram, object + fragment::type));
    call_routine(rdram, ctx, func_8005A6E8, static_cast<uint32_t>(load_u16(rdram, object + fragment::colour_index)),
                 0u);
    frame.call(func_80026A2C, first_view, load_u32(rdram, descriptor + fragment_type::model),
               object + fragment::rotation, object + fragment::position, descriptor + fragment_type::scale,
               alpha_opaque, fragment_draw_flags);
}

// Message routine of kind 8: fragments ignore every message.
extern "C" void func_8004BE88(uint8_t*, recomp_context*) {}

// Creator of a fragment: a0 start point, a1 rotation vector, a2 angle pair (heading, pitch;
// read byte by byte, so it needs no alignment), a3 fragment type, sp+0x10 tint. Its speed is a
// random part below one float of the game's data plus another. Nothing is created when the
// pool is exhausted.
extern "C" void func_8004BE90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t start = argument(rdram, ctx, 0);
    uint32_t rotation = argument(rdram, ctx, 1);
    uint32_t angle_pair = argument(rdram, ctx, 2);
    uint32_t type = argument(rdram, ctx, 3);
    uint32_t tint = argument(rdram, ctx, 4);
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, list_a, fragment_kind);
    if (object == 0) {
        return;
    }
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + fragment::previous_clock, now);
    store_u32(rdram, object + fragment::clock, now);
    store_vector(rdram, object + fragment::position, load_vector(rdram, start));
    store_vector(rdram, object + fragment::rotation, load_vector(rdram, rotation));
    store_u32(rdram, object + fragment::cleared_word, 0);
    store_f32(rdram, object + fragment::fall_speed, 0.0f);
    for (uint32_t i = 0; i < 4; ++i) {
        store_u8(rdram, object + fragment::angles + i, load_u8(rdram, angle_pair + i));
    }
    call_routine(rdram, ctx, func_80041778, load_f32(rdram, speed_spread));
    store_f32(rdram, object + fragment::speed, result_f32(ctx) + load_f32(rdram, speed_base));
    store_u32(rdram, object + fragment::type, type);
    store_u32(rdram, object + fragment::tint, tint);
}
