// Shape objects (kind 6): effect models that play a chain of shape descriptors, growing or
// shrinking from the descriptor's start scale to its end scale over its duration while they fly,
// fall and spin, dropping trail effects (kind 5) as they travel. At a descriptor's end the object
// goes on with the next descriptor or is freed; a descriptor with the hold bit keeps its objects
// at its end until the bit is cleared.
#include <cstdint>

#include "generated/routines.h"
#include "math/distance_calls.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/effect_calls.h"
#include "triggers/shape_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::fast_distance;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::table_cosine;
using generated::math::table_sine;
using generated::math::Vector3;
using generated::oslib::unsigned_word_to_float;

namespace {

Vector3 operator*(Vector3 v, float factor) {
    return {v.x * factor, v.y * factor, v.z * factor};
}

// Floats and doubles of the game's data.
constexpr uint32_t two_point_trail_spacing = 0x800973A4;     // float
constexpr uint32_t two_point_trail_pull = 0x800973A8;        // float
constexpr uint32_t single_point_trail_spacing = 0x800973AC;  // float
constexpr uint32_t scale_progress_factor = 0x800973B8;       // float
constexpr uint32_t fall_limit = 0x800973E8;                  // double
constexpr uint32_t terminal_fall = 0x800973F0;               // float
constexpr uint32_t rise_floor = 0x800973F8;                  // double
constexpr uint32_t lowest_rise = 0x80097400;                 // float

// A spin angle's wrap: W1 added below 0, then W2 taken off above W2 (floats).
struct SpinAxis {
    uint32_t angle;
    uint32_t rate;
    uint32_t flag_bits;
    uint32_t below_zero_turn;
    uint32_t full_turn;
};
constexpr SpinAxis spin_axes[] = {
    {shape::spin + 8, shape::spin_rate + 8, shape_descriptor::spin_all | shape_descriptor::spin_third, 0x80097418,
     0x8009741C},
    {shape::spin, shape::spin_rate, shape_descriptor::spin_all | shape_descriptor::spin_first, 0x80097428, 0x8009742C},
    {shape::spin + 4, shape::spin_rate + 4, shape_descriptor::spin_all, 0x80097438, 0x8009743C},
};

constexpr uint32_t two_point_variant = 14;
constexpr uint32_t two_point_variant_16 = 16;
constexpr uint32_t single_point_variant = 29;
constexpr uint32_t free_object = 2;  // the walker's result word: free the object

// The update's frame: the two-point creator's three stack arguments, then the trail's end point.
namespace update_frame {
constexpr uint32_t end_point = 0x20;
constexpr uint32_t size = end_point + 16;
}  // namespace update_frame

// Whether the position is still within `spacing` (the address of the float) of the trail mark,
// by the fast distance estimate.
bool within_spacing(uint8_t* rdram, recomp_context* ctx, const Vector3& mark, const Vector3& position,
                    uint32_t spacing) {
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the distance's second point's y and z
    return fast_distance(ctx, frame, mark, position) <= load_f32(rdram, spacing);
}

// The two-point trail: an effect from the trail mark pulled toward the position (no further than
// the trail limit) to the position; the mark moves to the position.
void drop_two_point_trail(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t flags) {
    Vector3 mark = load_vector(rdram, object + shape::trail_mark);
    Vector3 position = load_vector(rdram, object + shape::position);
    if (within_spacing(rdram, ctx, mark, position, two_point_trail_spacing)) {
        return;
    }
    float pull = load_f32(rdram, two_point_trail_pull);
    Vector3 d = (mark - position) * pull;
    Vector3 limit = load_vector(rdram, object + shape::trail_limit);
    Vector3 e = limit - mark;
    Vector3 end = dot(d, d) > dot(e, e) ? limit : mark + d;
    StackFrame frame(rdram, ctx, update_frame::size);
    uint32_t end_point = frame.address(update_frame::end_point);
    store_vector(rdram, end_point, end);
    uint32_t variant = (flags & shape_flag::two_point_trail_16) != 0 ? two_point_variant_16 : two_point_variant;
    frame.call(func_800212A4, end_point, object + shape::position, 0u, 0.0f, 0.0f, 0.0f, variant);
    store_vector(rdram, object + shape::trail_mark, position);
}

void drop_single_point_trail(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    Vector3 mark = load_vector(rdram, object + shape::trail_mark);
    Vector3 position = load_vector(rdram, object + shape::position);
    if (within_spacing(rdram, ctx, mark, position, single_point_trail_spacing)) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(2));
    spawn_effect(frame, {.position = object + shape::position, .variant = single_point_variant});
    store_vector(rdram, object + shape::trail_mark, position);
}

// The scale t ticks into a descriptor of `duration` ticks, each axis from the start to the end
// scale; the tail's x / y multiply it with the object flags 0x20 / 0x40.
void update_scale(uint8_t* rdram, uint32_t object, uint32_t descriptor, uint32_t duration, uint32_t t) {
    float per_tick = load_f32(rdram, scale_progress_factor) / unsigned_word_to_float(duration);
    Vector3 start = load_vector(rdram, descriptor + shape_descriptor::start_scale);
    Vector3 end = load_vector(rdram, descriptor + shape_descriptor::end_scale);
    Vector3 scale = start + (end - start) * per_tick * unsigned_word_to_float(t);
    uint32_t flags = load_u16(rdram, object + shape::flags);
    if ((flags & shape_flag::tail_scales_x) != 0) {
        scale.x *= load_f32(rdram, object + shape::tail);
    }
    if ((flags & shape_flag::tail_scales_y) != 0) {
        scale.y *= load_f32(rdram, object + shape::tail + 4);
    }
    store_vector(rdram, object + shape::scale, scale);
}

// Fall, climb and horizontal travel over `ticks`; with the descriptor's no-motion bit the fall
// still changes but the position and the tail stay.
void update_motion(uint8_t* rdram, recomp_context* ctx, uint32_t object, bool moves, float ticks) {
    float fall = load_f32(rdram, object + shape::fall) + load_f32(rdram, object + shape::gravity) * ticks;
    if (static_cast<double>(fall) >= load_f64(rdram, fall_limit)) {
        fall = load_f32(rdram, terminal_fall);
    }
    store_f32(rdram, object + shape::fall, fall);
    uint32_t pitch = static_cast<uint32_t>(load_s16(rdram, object + shape::pitch));
    float speed = load_f32(rdram, object + shape::speed);
    float horizontal = table_cosine(rdram, ctx, pitch) * ticks * speed;
    float rise = table_sine(rdram, ctx, pitch) * speed - fall;
    if (static_cast<double>(rise) <= load_f64(rdram, rise_floor)) {
        rise = load_f32(rdram, lowest_rise);
    }
    if (!moves) {
        return;
    }
    store_f32(rdram, object + shape::position + 4, load_f32(rdram, object + shape::position + 4) + rise * ticks);
    uint32_t heading = static_cast<uint32_t>(load_s16(rdram, object + shape::heading));
    call_routine(rdram, ctx, func_80040600, object + shape::position, horizontal, heading);
    call_routine(rdram, ctx, func_80040600, object + shape::tail, horizontal, heading);
}

void update_spin(uint8_t* rdram, uint32_t object, uint32_t descriptor_flags, float ticks) {
    for (const SpinAxis& axis : spin_axes) {
        if ((descriptor_flags & axis.flag_bits) == 0) {
            continue;
        }
        float angle = load_f32(rdram, object + axis.angle) + ticks * load_f32(rdram, object + axis.rate);
        if (angle < 0.0f) {
            angle += load_f32(rdram, axis.below_zero_turn);
        }
        float full_turn = load_f32(rdram, axis.full_turn);
        if (angle > full_turn) {
            angle -= full_turn;
        }
        store_f32(rdram, object + axis.angle, angle);
    }
}

// Speed grows by the acceleration while positive; once it turns negative both stop.
void update_speed(uint8_t* rdram, uint32_t object) {
    float speed = load_f32(rdram, object + shape::speed);
    if (speed <= 0.0f) {
        return;
    }
    speed += load_f32(rdram, object + shape::acceleration);
    if (speed < 0.0f) {
        speed = 0.0f;
        store_f32(rdram, object + shape::acceleration, 0.0f);
    }
    store_f32(rdram, object + shape::speed, speed);
}

// The end of a descriptor: the next one begins now with the chain bit, else the object is freed.
void end_descriptor(uint8_t* rdram, uint32_t object, uint32_t descriptor_flags, uint32_t now, uint32_t result_word) {
    if ((descriptor_flags & shape_descriptor::chain_on) == 0) {
        store_u32(rdram, result_word, free_object);
        return;
    }
    store_u8(rdram, object + shape::descriptor, static_cast<uint8_t>(load_u8(rdram, object + shape::descriptor) + 1));
    store_u8(rdram, object + shape::chain_count, static_cast<uint8_t>(load_u8(rdram, object + shape::chain_count) + 1));
    store_u32(rdram, object + shape::started, now);
}

}  // namespace

// Shape update: a0 = the object, a1 = address of the walker's result word (2 frees the object).
// v0 = the game clock.
extern "C" void func_8001BE8C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    uint32_t descriptor = load_u32(rdram, shape_descriptor_table + 4 * load_u8(rdram, object + shape::descriptor));
    uint32_t descriptor_flags = load_u32(rdram, descriptor + shape_descriptor::flags);
    uint32_t now = load_u32(rdram, generated::system::level_clock);
    uint32_t t = now - load_u32(rdram, object + shape::started);
    uint32_t step_time = now - load_u32(rdram, object + shape::last);
    store_u32(rdram, object + shape::now, now);
    uint32_t duration = load_u32(rdram, object + shape::duration);
    if ((descriptor_flags & shape_descriptor::hold_at_end) != 0 && duration < t) {
        t = duration;  // held at the end: motion and spin step by the duration
        step_time = duration;
    }
    store_u32(rdram, object + shape::step_time, step_time);
    uint32_t flags = load_u16(rdram, object + shape::flags);
    if ((flags & (shape_flag::two_point_trail | shape_flag::two_point_trail_16)) != 0) {
        drop_two_point_trail(rdram, ctx, object, flags);
    }
    if ((flags & shape_flag::single_point_trail) != 0) {
        drop_single_point_trail(rdram, ctx, object);
    }
    if (duration < t) {
        end_descriptor(rdram, object, descriptor_flags, now, result_word);
    } else {
        store_u8(rdram, object + shape::visible, 1);
        update_scale(rdram, object, descriptor, duration, t);
        float ticks = unsigned_word_to_float(step_time);
        update_motion(rdram, ctx, object, (descriptor_flags & shape_descriptor::no_motion) == 0, ticks);
        update_spin(rdram, object, descriptor_flags, ticks);
        update_speed(rdram, object);
    }
    store_u32(rdram, object + shape::last, now);
    set_result(ctx, now);
}

// Shape message routine: ignores every message.
extern "C" void func_8001E0B0(uint8_t*, recomp_context*) {}
