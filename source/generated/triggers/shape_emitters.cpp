// Shape emitters: effect script steps that create shape objects (kind 6) next to the effect. The
// shape emitter creates one, taking its motion from the effect or from the emitter settings;
// the ring emitter spreads a number of them around a circle, writing the emitter settings for
// each; the ground emitter first puts the effect on the ground. Each is reached only through a
// script step: a0 the effect object, a1..a3 the step's three words; v0 = 1.
#include <cstdint>

#include "generated/routines.h"
#include "math/random_calls.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/random_word_calls.h"
#include "triggers/emitter_layout.h"
#include "triggers/shape_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::load_vector;
using generated::math::random_float;
using generated::math::store_vector;
using generated::math::Vector3;

namespace {

// Floats and doubles of the game's data.
namespace constant {
constexpr uint32_t ring_speed_divisor = 0x80097358;  // float
constexpr uint32_t ring_x_reach = 0x8009735C;        // float
constexpr uint32_t ring_z_reach = 0x80097360;        // float
// The aimed pitch's spread and limits: each factor, then the threshold of its conversion to an
// unsigned word.
constexpr uint32_t pitch_spread_factor = 0x80097364;  // float
constexpr uint32_t pitch_spread_threshold = 0x80097368;
constexpr uint32_t pitch_limit_factor = 0x8009736C;  // float
constexpr uint32_t pitch_limit_threshold = 0x80097370;
constexpr uint32_t pitch_fallback_factor = 0x80097374;  // float
constexpr uint32_t pitch_fallback_threshold = 0x80097378;
constexpr uint32_t first_spin_rate = 0x8009737C;        // float
constexpr uint32_t third_spin_factor = 0x80097380;      // double
constexpr uint32_t third_spin_rate_set = 0x80097388;    // float, with bit 4 of the draw
constexpr uint32_t third_spin_rate_clear = 0x8009738C;  // float
constexpr uint32_t spin_rate_limit = 0x80097390;        // float
constexpr uint32_t spin_rate_offset = 0x80097398;       // double
constexpr uint32_t ground_lift = 0x800973A0;            // float
}  // namespace constant

constexpr uint32_t shape_kind = 6;
constexpr uint32_t on_list_a = 1;

// The emitter flags of the shape emitter's third word (its low halfword is also the shape's
// flags).
namespace emit {
constexpr uint32_t motion_from_settings = 0x1;
constexpr uint32_t spin_from_settings = 0x8;
constexpr uint32_t aim_along_offset = 0x10;
constexpr uint32_t tail_x_from_settings = 0x20;
constexpr uint32_t tail_y_from_settings = 0x40;
constexpr uint32_t speed_times_settings = 0x80;
constexpr uint32_t shortened_duration = 0x100;
constexpr uint32_t random_dx = 0x400;
constexpr uint32_t aim_wide = 0x800;
constexpr uint32_t own_heading = 0x1000;  // ring emitter: the effect's heading, no ring
}  // namespace emit

// The aim along the offset: heading spread −2730..+2731 around the offset's; a pitch above the
// half turn (downward) is replaced by 1820..5460; otherwise the pitch is lifted by 3640 plus a
// random share of the spread of limit w, and one beyond w's limit is replaced.
constexpr uint32_t heading_spread_base = 0xF556;
constexpr uint32_t heading_spread = 5462;
constexpr uint32_t downward_pitch = 0x8000;
constexpr uint32_t downward_pitch_base = 1820;
constexpr uint32_t downward_pitch_spread = 3641;
constexpr uint32_t pitch_lift = 3640;
constexpr int32_t pitch_spread_margin = 20;
constexpr uint32_t pitch_fallback_spread = 911;
constexpr int32_t wide_limit = 80;
constexpr int32_t narrow_limit = 45;

constexpr uint32_t third_spin_rate_bit = 0x10;
constexpr uint32_t no_first_element = 0x3FFF;
constexpr uint32_t advance = 1;
constexpr uint32_t full_turn = 0xFFFF;

uint32_t hi(uint32_t word) {
    return word >> 16;
}
uint32_t lo(uint32_t word) {
    return word & 0xFFFF;
}
uint32_t low16(uint32_t word) {
    return word & 0xFFFF;
}

// The upper halfword of a new random word.
uint32_t random_halfword(uint8_t* rdram, recomp_context* ctx) {
    return generated::system::random_word(rdram, ctx) >> 16;
}

// The unsigned word of w × the factor at `factor`, converted as the compiler does.
uint32_t scaled_limit(const uint8_t* rdram, int32_t w, uint32_t factor, uint32_t threshold) {
    return unsigned_truncation(cvt_s_w(w) * load_f32(rdram, factor), load_f32(rdram, threshold));
}

struct Offset {
    int32_t dx, dy, dz;
};

// The aim frame: the offset vector, the two angles and the length the direction routine writes.
namespace aim_frame {
constexpr uint32_t vector = call_frame_size(0);
constexpr uint32_t angles = vector + 12;  // two halfwords
constexpr uint32_t length = angles + 4;   // float
constexpr uint32_t size = length + 4;
}  // namespace aim_frame

// The heading (a) and pitch (b) changes that aim along the offset vector with a random spread;
// flag 0x800 gives the wider pitch limit.
void aim_along_offset(uint8_t* rdram, recomp_context* ctx, const Offset& offset, uint32_t flags, uint32_t& a,
                      uint32_t& b) {
    StackFrame frame(rdram, ctx, aim_frame::size);
    uint32_t vector = frame.address(aim_frame::vector);
    uint32_t angles = frame.address(aim_frame::angles);
    store_vector(rdram, vector, {cvt_s_w(offset.dx), cvt_s_w(offset.dy), cvt_s_w(offset.dz)});
    call_routine(rdram, ctx, func_800447C4, vector, angles, frame.address(aim_frame::length));
    a = load_u16(rdram, angles);
    b = load_u16(rdram, angles + 2);
    uint32_t r = random_halfword(rdram, ctx);
    a = a != 0 ? a + heading_spread_base + ((r * heading_spread) >> 16) : r;
    r = random_halfword(rdram, ctx);
    if (b > downward_pitch) {
        b = downward_pitch_base + ((r * downward_pitch_spread) >> 16);
        return;
    }
    int32_t w = (flags & emit::aim_wide) != 0 ? wide_limit : narrow_limit;
    uint32_t n = low16(
        scaled_limit(rdram, w - pitch_spread_margin, constant::pitch_spread_factor, constant::pitch_spread_threshold));
    b += pitch_lift + ((r * (n + 1)) >> 16);
    if (low16(scaled_limit(rdram, w, constant::pitch_limit_factor, constant::pitch_limit_threshold)) < b) {
        r = random_halfword(rdram, ctx);
        b = scaled_limit(rdram, w, constant::pitch_fallback_factor, constant::pitch_fallback_threshold) +
            ((r * pitch_fallback_spread) >> 16);
    }
}

// Heading, pitch, speed, acceleration and gravity: the effect's own (its param_a, param_b and
// hold as the three floats), or with flag 0x1 the effect's angles plus the emitter's and the
// emitter's motion; with flag 0x10 or 0x800 the angles are aimed along the offset instead.
void set_motion(uint8_t* rdram, recomp_context* ctx, uint32_t effect_object, uint32_t shape_object, uint32_t flags,
                const Offset& offset) {
    uint32_t heading = load_u16(rdram, effect_object + effect::angles);
    uint32_t pitch = load_u16(rdram, effect_object + effect::angles + 2);
    if ((flags & emit::motion_from_settings) != 0) {
        store_u16(rdram, shape_object + shape::heading,
                  static_cast<uint16_t>(heading + load_u16(rdram, emitter_heading)));
        store_u16(rdram, shape_object + shape::pitch, static_cast<uint16_t>(pitch + load_u16(rdram, emitter_pitch)));
        copy_within_console(rdram, shape_object + shape::speed, emitter_motion, 12);
    } else {
        store_u16(rdram, shape_object + shape::heading, static_cast<uint16_t>(heading));
        store_u16(rdram, shape_object + shape::pitch, static_cast<uint16_t>(pitch));
        copy_within_console(rdram, shape_object + shape::speed, effect_object + effect::param_a, 12);
    }
    if ((flags & (emit::aim_along_offset | emit::aim_wide)) != 0) {
        uint32_t a = 0;
        uint32_t b = 0;
        aim_along_offset(rdram, ctx, offset, flags, a, b);
        store_u16(rdram, shape_object + shape::heading, static_cast<uint16_t>(heading + a));
        store_u16(rdram, shape_object + shape::pitch, static_cast<uint16_t>(pitch + b));
    }
}

// The descriptor's duration, with flag 0x100 shortened at random by up to a quarter.
uint32_t emitted_duration(uint8_t* rdram, recomp_context* ctx, uint32_t descriptor, uint32_t flags) {
    uint32_t duration = load_u32(rdram, descriptor + shape_descriptor::duration);
    if ((flags & emit::shortened_duration) != 0) {
        uint32_t r = random_halfword(rdram, ctx);
        duration -= (((low16(duration) >> 2) + 1) * r) >> 16;
    }
    return duration;
}

// The tail: the current effect's target with descriptor flag 0x20000, else the position; its x
// and y from the emitter settings with flags 0x20 and 0x40.
void set_tail(uint8_t* rdram, uint32_t shape_object, uint32_t descriptor, uint32_t flags, const Vector3& position) {
    uint32_t descriptor_flags = load_u32(rdram, descriptor + shape_descriptor::flags);
    Vector3 tail = (descriptor_flags & shape_descriptor::tail_at_target) != 0
                       ? load_vector(rdram, load_u32(rdram, effect_current_target))
                       : position;
    store_vector(rdram, shape_object + shape::tail, tail);
    if ((flags & emit::tail_x_from_settings) != 0) {
        store_u32(rdram, shape_object + shape::tail, load_u32(rdram, emitter_tail_x));
    }
    if ((flags & emit::tail_y_from_settings) != 0) {
        store_u32(rdram, shape_object + shape::tail + 4, load_u32(rdram, emitter_tail_y));
    }
}

// Spin angles from the emitter settings with flag 0x8, else 0; the spin rates the descriptor's
// flags ask for, from a congruential draw q (0x80: a random third angle and one of two third
// rates) or three random rates (0x800000).
void set_spin(uint8_t* rdram, recomp_context* ctx, uint32_t shape_object, uint32_t descriptor, uint32_t flags) {
    if ((flags & emit::spin_from_settings) != 0) {
        copy_within_console(rdram, shape_object + shape::spin, emitter_spin, 12);
    } else {
        store_vector(rdram, shape_object + shape::spin, {0.0f, 0.0f, 0.0f});
    }
    uint32_t q = call_routine(rdram, ctx, func_80041730);
    uint32_t descriptor_flags = load_u32(rdram, descriptor + shape_descriptor::flags);
    store_f32(rdram, shape_object + shape::spin_rate + 8, 0.0f);
    if ((descriptor_flags & shape_descriptor::spin_first) != 0) {
        store_u32(rdram, shape_object + shape::spin_rate, load_u32(rdram, constant::first_spin_rate));
    }
    if ((descriptor_flags & shape_descriptor::spin_third) != 0) {
        double angle =
            static_cast<double>(cvt_s_w(static_cast<int32_t>(low16(q)))) * load_f64(rdram, constant::third_spin_factor);
        store_f32(rdram, shape_object + shape::spin + 8, static_cast<float>(angle));
        uint32_t rate =
            (q & third_spin_rate_bit) != 0 ? constant::third_spin_rate_set : constant::third_spin_rate_clear;
        store_u32(rdram, shape_object + shape::spin_rate + 8, load_u32(rdram, rate));
    } else if ((descriptor_flags & shape_descriptor::spin_all) != 0) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            float r = random_float(rdram, ctx, load_f32(rdram, constant::spin_rate_limit));
            double rate = static_cast<double>(r) - load_f64(rdram, constant::spin_rate_offset);
            store_f32(rdram, shape_object + shape::spin_rate + 4 * axis, static_cast<float>(rate));
        }
    }
}

// The ground emitter's frame: the ground query's three stack arguments, then the normal it
// writes.
namespace ground_frame {
constexpr uint32_t normal = call_frame_size(3);
constexpr uint32_t size = normal + 12;
}  // namespace ground_frame

}  // namespace

// Shape emitter: a1 = descriptor index (bits 16-23) and dx (low halfword, signed), a2 = dy (high
// halfword) and dz (low halfword, signed), a3 = emitter flags (the low halfword also the shape's
// flags). Creates one shape object at the effect's position plus the offset, playing the
// descriptor from its start. With the pool exhausted nothing is created; v0 = 1 either way.
extern "C" void func_8001B708(uint8_t* rdram, recomp_context* ctx) {
    uint32_t effect_object = argument(rdram, ctx, 0);
    uint32_t word1 = argument(rdram, ctx, 1);
    uint32_t word2 = argument(rdram, ctx, 2);
    uint32_t flags = argument(rdram, ctx, 3);
    uint32_t shape_object = call_routine(rdram, ctx, func_80046CF0, on_list_a, shape_kind);
    if (shape_object == 0) {
        set_result(ctx, advance);
        return;
    }
    uint32_t index = (word1 >> 16) & 0xFF;
    uint32_t descriptor = load_u32(rdram, shape_descriptor_table + 4 * index);
    Offset offset{static_cast<int16_t>(lo(word1)), static_cast<int16_t>(hi(word2)), static_cast<int16_t>(lo(word2))};
    set_motion(rdram, ctx, effect_object, shape_object, flags, offset);
    store_u16(rdram, shape_object + shape::flags, static_cast<uint16_t>(low16(flags)));
    store_f32(rdram, shape_object + shape::fall, 0.0f);
    store_u32(rdram, shape_object + shape::emitter_word, load_u32(rdram, effect_object + effect::shape_word));
    store_u8(rdram, shape_object + shape::descriptor, static_cast<uint8_t>(index));
    store_u8(rdram, shape_object + shape::chain_count, 0);
    store_u8(rdram, shape_object + shape::cleared_byte, 0);
    copy_within_console(rdram, shape_object + shape::scale, descriptor + shape_descriptor::start_scale, 12);
    uint32_t clock = load_u32(rdram, generated::system::level_timer);
    store_u32(rdram, shape_object + shape::started, clock);
    store_u32(rdram, shape_object + shape::now, clock);
    store_u32(rdram, shape_object + shape::last, clock);
    store_u32(rdram, shape_object + shape::duration, emitted_duration(rdram, ctx, descriptor, flags));
    if ((flags & emit::random_dx) != 0) {
        offset.dx =
            static_cast<int32_t>(call_routine(rdram, ctx, func_800417D4, static_cast<uint32_t>(2 * offset.dx))) -
            offset.dx;
    }
    Vector3 position = load_vector(rdram, effect_object + effect::position) +
                       Vector3{cvt_s_w(offset.dx), cvt_s_w(offset.dy), cvt_s_w(offset.dz)};
    store_vector(rdram, shape_object + shape::position, position);
    set_tail(rdram, shape_object, descriptor, flags, position);
    if ((low16(flags) & emit::speed_times_settings) != 0) {
        store_f32(rdram, shape_object + shape::speed,
                  load_f32(rdram, shape_object + shape::speed) * load_f32(rdram, emitter_speed));
    }
    set_spin(rdram, ctx, shape_object, descriptor, flags);
    store_vector(rdram, shape_object + shape::trail_mark, position);
    store_vector(rdram, shape_object + shape::trail_limit, position);
    store_u8(rdram, shape_object + shape::visible, 0);
    set_result(ctx, advance);
}

// Ring emitter: hi(word1) = count, low byte of lo(word1) = descriptor index, lo(word2) = speed
// spread, hi(word2) = pitch spread, hi(word3) = y offset, lo(word3) = emitter flags. Spreads
// count shapes around a circle: each gets a heading in its share of the turn (0xFFFF / count
// apart), a random pitch above the emitter's and a random speed above it, and sits on the
// circle at that heading; the emitter settings keep the last shape's values. With flag 0x1000
// every shape starts from the effect's heading, pitch and param_a instead. The count divides
// as the processor divides: a count of 0 creates nothing and does not trap. v0 = 1.
extern "C" void func_8001B4E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t effect_object = argument(rdram, ctx, 0);
    uint32_t word1 = argument(rdram, ctx, 1);
    uint32_t word2 = argument(rdram, ctx, 2);
    uint32_t word3 = argument(rdram, ctx, 3);
    uint32_t count = hi(word1);
    uint32_t angle = 0;
    uint32_t step = 0;
    uint32_t pitch_base = 0;
    float speed_base = 0.0f;
    if ((lo(word3) & emit::own_heading) != 0) {
        angle = load_u16(rdram, effect_object + effect::angles);
        pitch_base = load_u16(rdram, effect_object + effect::angles + 2);
        speed_base = load_f32(rdram, effect_object + effect::param_a);
    } else {
        step = static_cast<uint32_t>(divu(full_turn, count).lo);
        pitch_base = load_u16(rdram, emitter_pitch);
        speed_base = load_f32(rdram, emitter_speed);
    }
    float speed_limit = cvt_s_w(static_cast<int32_t>(lo(word2))) / load_f32(rdram, constant::ring_speed_divisor);
    for (uint32_t k = 0; k < count; ++k, angle += step) {
        uint32_t heading = angle + ((random_halfword(rdram, ctx) * (2 * step + 1)) >> 16);
        store_u16(rdram, emitter_heading, static_cast<uint16_t>(heading));
        uint32_t pitch = pitch_base + ((random_halfword(rdram, ctx) * (hi(word2) + 1)) >> 16);
        store_u16(rdram, emitter_pitch, static_cast<uint16_t>(pitch));
        store_f32(rdram, emitter_speed, speed_base + random_float(rdram, ctx, speed_limit));
        uint32_t ring_heading = load_u16(rdram, emitter_heading);
        call_routine(rdram, ctx, func_80042610, ring_heading);
        int32_t dx = trunc_w_s(result_f32(ctx) * load_f32(rdram, constant::ring_x_reach));
        call_routine(rdram, ctx, func_80042670, ring_heading);
        int32_t dz = trunc_w_s(result_f32(ctx) * load_f32(rdram, constant::ring_z_reach));
        call_routine(rdram, ctx, func_8001B708, effect_object, (lo(word1) << 16) | low16(static_cast<uint32_t>(dx)),
                     (hi(word3) << 16) | low16(static_cast<uint32_t>(dz)), lo(word3) | emit::motion_from_settings);
    }
    set_result(ctx, advance);
}

// Ground emitter: a1..a3 as for the shape emitter. Puts the effect on the ground under it (its
// y = the ground height plus the game's lift, seen by the later steps too), then runs the shape
// emitter. v0 = the shape emitter's.
extern "C" void func_8001BDF8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t effect_object = argument(rdram, ctx, 0);
    uint32_t word1 = argument(rdram, ctx, 1);
    uint32_t word2 = argument(rdram, ctx, 2);
    uint32_t word3 = argument(rdram, ctx, 3);
    {
        StackFrame frame(rdram, ctx, ground_frame::size);
        frame.call(func_80054444, effect_object + effect::position, 0.0f, frame.address(ground_frame::normal), 0u,
                   generated::units::shared_ground_triangle, 0.0f, no_first_element);
        float height = result_f32(ctx);
        store_f32(rdram, effect_object + effect::position + 4, height + load_f32(rdram, constant::ground_lift));
    }
    set_result(ctx, call_routine(rdram, ctx, func_8001B708, effect_object, word1, word2, word3));
}
