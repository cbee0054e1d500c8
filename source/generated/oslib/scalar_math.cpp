// Scalar routines under the matrix builders and much of the game's math: the square root, float
// sine and cosine by argument reduction and an odd polynomial in double precision, sine and
// cosine of a 16-bit angle from a quarter-wave table, and the library's small random generator.
#include <bit>
#include <cmath>

#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

// Where the float sine or cosine finds its constants (doubles unless named a float).
struct TrigonometryData {
    uint32_t coefficients;  // the doubles of x^3, x^5, x^7, x^9, eight bytes apart
    uint32_t reciprocal_pi;
    uint32_t pi_high;
    uint32_t pi_low;
    uint32_t out_of_range;  // float: the result for arguments too large to reduce
};

constexpr TrigonometryData sine_data{0x8009B3F8, 0x8009B418, 0x8009B420, 0x8009B428, 0x8009B430};
constexpr TrigonometryData cosine_data{0x8009B2E8, 0x8009B308, 0x8009B310, 0x8009B318, 0x8009B320};

constexpr uint32_t not_a_number_result = 0x8009B340;  // float, shared by sine and cosine
constexpr uint32_t sine_round_up = 0x8009B438;        // added to a non-negative quotient
constexpr uint32_t sine_round_down = 0x8009B440;      // subtracted from a negative quotient
constexpr uint32_t cosine_half = 0x8009B328;          // added to the quotient, then used to round it
constexpr uint32_t cosine_quadrant_offset = 0x8009B330;

constexpr uint32_t quarter_sine_table = 0x800B3820;  // 1024 unsigned halfwords
constexpr uint32_t random_state = 0x800B4030;

// The classification word: exponent and top mantissa bit, without the sign.
constexpr uint32_t below_small = 230;           // |x| < 2^-12
constexpr uint32_t below_one_and_a_half = 255;  // |x| < 1.5
constexpr uint32_t below_huge = 310;            // |x| < 2^28

uint32_t classification(float x) {
    return (std::bit_cast<uint32_t>(x) >> 22) & 0x1FF;
}

// r + r^3 (c3 + r^2 (c5 + r^2 (c7 + r^2 c9))), in double, in the processor's order of work.
double odd_polynomial(const uint8_t* rdram, uint32_t coefficients, double r) {
    double c3 = load_f64(rdram, coefficients);
    double c5 = load_f64(rdram, coefficients + 8);
    double c7 = load_f64(rdram, coefficients + 16);
    double c9 = load_f64(rdram, coefficients + 24);
    double rsq = r * r;
    return r + (r * rsq) * (((c9 * rsq + c7) * rsq + c5) * rsq + c3);
}

// r - n pi, with pi in two parts so that the reduction keeps the argument's precision.
double reduce(const uint8_t* rdram, const TrigonometryData& data, double r, double n) {
    return (r - n * load_f64(rdram, data.pi_high)) - n * load_f64(rdram, data.pi_low);
}

// The polynomial of a reduced argument, rounded to float and negated in an odd half-turn.
float reduced_result(const uint8_t* rdram, const TrigonometryData& data, double r, int32_t turns) {
    float value = cvt_s_d(odd_polynomial(rdram, data.coefficients, r));
    return (turns & 1) != 0 ? -value : value;
}

// Not-a-number and arguments too large to reduce give constants of the game's data.
float unreducible_result(const uint8_t* rdram, const TrigonometryData& data, float x) {
    return load_f32(rdram, std::isnan(x) ? not_a_number_result : data.out_of_range);
}

// The table sine of a 16-bit angle: bits 4-13 pick the entry, bit 14 mirrors the quadrant,
// bit 15 negates; the rest are ignored.
int16_t table_sine(const uint8_t* rdram, uint32_t angle) {
    uint32_t step = (angle >> 4) & 0xFFF;
    uint32_t index = ((step & 0x400) != 0 ? ~step : step) & 0x3FF;
    uint16_t magnitude = load_u16(rdram, quarter_sine_table + 2 * index);
    return static_cast<int16_t>((step & 0x800) != 0 ? -magnitude : magnitude);
}

}  // namespace

// Single-precision square root of f12 in f0; a negative argument gives not-a-number.
extern "C" void func_80084640(uint8_t* rdram, recomp_context* ctx) {
    auto [x] = read_arguments<float>(rdram, ctx);
    set_result_f32(ctx, sqrt_s(x));
}

// Cosine of f12 (radians) in f0. The absolute value is reduced by a count of half-turns moved
// a quarter-turn on, so the sine polynomial gives the cosine; no small-argument shortcut.
extern "C" void func_80084650(uint8_t* rdram, recomp_context* ctx) {
    auto [x] = read_arguments<float>(rdram, ctx);
    if (classification(x) >= below_huge) {
        set_result_f32(ctx, unreducible_result(rdram, cosine_data, x));
        return;
    }
    float magnitude = x > 0.0f ? x : -x;  // -0 becomes +0
    double half = load_f64(rdram, cosine_half);
    double quotient = cvt_d_s(magnitude) * load_f64(rdram, cosine_data.reciprocal_pi) + half;
    quotient = quotient >= 0.0 ? quotient + half : quotient - half;
    int32_t turns = trunc_w_d(quotient);
    double shifted_turns = cvt_d_w(turns) - load_f64(rdram, cosine_quadrant_offset);
    double r = reduce(rdram, cosine_data, cvt_d_s(magnitude), shifted_turns);
    set_result_f32(ctx, reduced_result(rdram, cosine_data, r, turns));
}

// Table cosine of the 16-bit angle a0 in v0: the table sine a quarter-turn on.
extern "C" void func_800847A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t angle = argument(rdram, ctx, 0);
    uint32_t sine = call_routine(rdram, ctx, func_80086FF0, (angle + 0x4000) & 0xFFFF);
    set_result(ctx, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(sine))));
}

// Sine of f12 (radians) in f0: below 2^-12 the argument itself, below 1.5 the polynomial,
// below 2^28 the polynomial of the argument reduced by the nearest count of half-turns.
extern "C" void func_80086E50(uint8_t* rdram, recomp_context* ctx) {
    auto [x] = read_arguments<float>(rdram, ctx);
    uint32_t kind = classification(x);
    if (kind < below_one_and_a_half) {
        set_result_f32(ctx, kind >= below_small ? reduced_result(rdram, sine_data, cvt_d_s(x), 0) : x);
        return;
    }
    if (kind >= below_huge) {
        set_result_f32(ctx, unreducible_result(rdram, sine_data, x));
        return;
    }
    double quotient = cvt_d_s(x) * load_f64(rdram, sine_data.reciprocal_pi);
    quotient =
        quotient >= 0.0 ? quotient + load_f64(rdram, sine_round_up) : quotient - load_f64(rdram, sine_round_down);
    int32_t turns = trunc_w_d(quotient);
    double r = reduce(rdram, sine_data, cvt_d_s(x), cvt_d_w(turns));
    set_result_f32(ctx, reduced_result(rdram, sine_data, r, turns));
}

// Table sine of the 16-bit angle a0 in v0, sign-extended from 16 bits.
extern "C" void func_80086FF0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t angle = argument(rdram, ctx, 0);
    set_result(ctx, static_cast<uint32_t>(static_cast<int32_t>(table_sine(rdram, angle))));
}

// The library's generator: state = ((4s + 2)(4s + 3) mod 2^32) >> 2, stored back and returned.
extern "C" void func_80087410(uint8_t* rdram, recomp_context* ctx) {
    uint32_t state = load_u32(rdram, random_state);
    state = ((4 * state + 2) * (4 * state + 3)) >> 2;
    store_u32(rdram, random_state, state);
    set_result(ctx, state);
}
