// Directions as 16-bit angles: interpolation of angle triples, a direction's yaw and pitch
// (by the table arc cosine, or by the arc sine with the length) and the direction of a yaw
// and pitch. Yaw 0 points along -z and 0x4000 along +x; pitch 0x4000 points straight up.
#include <cstdint>

#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "recomp/recomp.h"

using namespace recomp;
using generated::math::angle_from_product;
using generated::math::load_vector;
using generated::math::table_cosine;
using generated::math::table_sine;

namespace {

constexpr uint32_t angle_to_float_scale = 0x80099000;  // double
constexpr uint32_t divisor_guard = 0x800990D0;         // float added to every divisor

// The doubles that turn an arc sine into angle units (two factors, then the threshold of the
// unsigned conversion), one set for a downward and one for an upward direction.
struct PitchConversion {
    uint32_t first_factor;
    uint32_t second_factor;
    uint32_t threshold;
};
constexpr PitchConversion downward_pitch{0x80099280, 0x80099288, 0x80099290};
constexpr PitchConversion upward_pitch{0x80099298, 0x800992A0, 0x800992A8};

constexpr uint32_t quarter_turn = 0x4000;
constexpr uint32_t straight_up = 0x4000;
constexpr uint32_t straight_down = 0xC666;  // what the game writes for straight down, not 0xC000

constexpr uint32_t pair_yaw = 0;
constexpr uint32_t pair_pitch = 2;

// The arc sine of `sine` in angle units.
uint32_t pitch_units(uint8_t* rdram, recomp_context* ctx, float sine, const PitchConversion& conversion) {
    call_routine(rdram, ctx, func_80041F80, sine);
    double product =
        cvt_d_s(result_f32(ctx)) * load_f64(rdram, conversion.first_factor) * load_f64(rdram, conversion.second_factor);
    return angle_from_product(product, load_f64(rdram, conversion.threshold));
}

// The angle whose cosine is c and whose sine has the sign of s (the table arc cosine).
uint32_t signed_arc_cosine(uint8_t* rdram, recomp_context* ctx, float s, float c) {
    return call_routine(rdram, ctx, func_800421C4, s, c);
}

// Yaw of the horizontal direction (x, z) whose length is `divisor`.
uint32_t yaw_of(uint8_t* rdram, recomp_context* ctx, float x, float z, float divisor) {
    return (quarter_turn - signed_arc_cosine(rdram, ctx, -z, x / divisor)) & 0xFFFF;
}

}  // namespace

// Interpolates the three 16-bit angles at a0 toward those at a1 by the fraction a3 (float
// bits), each the short way round, and stores them at a2 as floats scaled by a double of the
// game's data. The sum is not wrapped, so a value may fall below 0 or pass 0xFFFF.
extern "C" void func_8004183C(uint8_t* rdram, recomp_context* ctx) {
    auto [from, to, out, t] = read_arguments<uint32_t, uint32_t, uint32_t, float>(rdram, ctx);
    for (uint32_t i = 0; i < 3; ++i) {
        int16_t start = load_s16(rdram, from + 2 * i);
        int16_t difference = static_cast<int16_t>(load_u16(rdram, to + 2 * i) - static_cast<uint16_t>(start));
        int16_t moved = static_cast<int16_t>(trunc_w_s(cvt_s_w(difference) * t));
        float angle = cvt_s_w(start + moved);
        store_f32(rdram, out + 4 * i, cvt_s_d(cvt_d_s(angle) * load_f64(rdram, angle_to_float_scale)));
    }
}

// The yaw and pitch of the direction (a1, a2, a3 as float bits), returned by value: written
// at a0 as one 4-byte record (yaw, then pitch), with v0 = a0. A small float of the game's
// data is added to each divisor, so a zero direction gives angles rather than not-a-number.
extern "C" void func_80042550(uint8_t* rdram, recomp_context* ctx) {
    auto [record, x, y, z] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    float guard = load_f32(rdram, divisor_guard);
    float ground = sqrt_s(x * x + z * z);
    uint32_t yaw = yaw_of(rdram, ctx, x, z, ground + guard);
    float length = sqrt_s(y * y + ground * ground);
    uint32_t pitch = signed_arc_cosine(rdram, ctx, y, ground / (length + guard));
    generated::math::store_halfword_pair(rdram, record, yaw, pitch);
    set_result(ctx, record);
}

// The yaw and pitch of the vector at a0, written as two halfwords at a1, and its length,
// written at a2. The pitch comes from the arc sine; a vertical vector gets yaw 0 and pitch
// 0x4000 up or 0xC666 down. A zero vector gets angles 0 and leaves the length word alone.
extern "C" void func_800447C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t vector = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    uint32_t length_out = argument(rdram, ctx, 2);
    auto [x, y, z] = load_vector(rdram, vector);
    float length = sqrt_s((y * y + x * x) + z * z);
    if (length == 0.0f) {
        store_u16(rdram, angles + pair_yaw, 0);
        store_u16(rdram, angles + pair_pitch, 0);
        return;
    }
    uint32_t pitch = y < 0.0f ? (0 - pitch_units(rdram, ctx, -y / length, downward_pitch)) & 0xFFFF
                              : pitch_units(rdram, ctx, y / length, upward_pitch);
    uint32_t yaw = 0;
    float ground = sqrt_s(z * z + x * x);
    if (ground == 0.0f) {
        pitch = cvt_d_s(y) < 0.0 ? straight_down : straight_up;
    } else {
        yaw = yaw_of(rdram, ctx, x, z, ground);
    }
    store_u16(rdram, angles + pair_yaw, static_cast<uint16_t>(yaw));
    store_u16(rdram, angles + pair_pitch, static_cast<uint16_t>(pitch));
    store_f32(rdram, length_out, length);
}

// The vector of length a1 (float bits) in the direction of the yaw and pitch at a0, stored at
// a2 (in the order y, x, z), with the table sine and cosine.
extern "C" void func_8004474C(uint8_t* rdram, recomp_context* ctx) {
    auto [angles, length, out] = read_arguments<uint32_t, float, uint32_t>(rdram, ctx);
    uint32_t yaw = load_u16(rdram, angles + pair_yaw);
    uint32_t pitch = load_u16(rdram, angles + pair_pitch);
    float y = length * table_sine(rdram, ctx, pitch);
    float ground = length * table_cosine(rdram, ctx, pitch);
    float x = ground * table_sine(rdram, ctx, yaw);
    float z = -ground * table_cosine(rdram, ctx, yaw);
    store_f32(rdram, out + 4, y);
    store_f32(rdram, out, x);
    store_f32(rdram, out + 8, z);
}
