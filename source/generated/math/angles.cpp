// The game's 16-bit angles and its table trigonometry: sine and cosine interpolated in the
// 257-float sine table, whole degrees, and the arc sine and arc cosines that search the same
// table backwards. Every constant is a word of the game's data, read where it lies.
#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

// Entry i is the sine of i/256 of a full turn, i = 0..256 (entry 256 closes the last step).
constexpr uint32_t sine_table = 0x800A8660;
// From entry 64 on the table falls from 1 to -1: the cosine of 0 to a half turn.
constexpr uint32_t cosine_half_turn = sine_table + 4 * 64;

constexpr uint32_t sine_step_scale = 0x800990D8;           // double: fraction of a step per angle unit
constexpr uint32_t cosine_step_scale = 0x800990E0;         // double
constexpr uint32_t arc_sine_negative_offset = 0x80099040;  // float
constexpr uint32_t arc_sine_step_angle = 0x80099048;       // double: radians of one step
constexpr uint32_t quarter_turn_radians = 0x80099050;      // double
constexpr uint32_t full_turn_radians = 0x80099058;         // double
constexpr uint32_t half_turn_cosine = 0x80099060;          // float: selects step 128 directly
constexpr uint32_t angle_units_per_step = 0x80099068;      // double
constexpr uint32_t unsigned_threshold = 0x80099070;        // double

constexpr uint32_t quarter_turn_steps = 64;
constexpr uint32_t half_turn_steps = 128;
constexpr uint32_t units_per_step = 256;

float sine_entry(const uint8_t* rdram, uint32_t index) {
    return load_f32(rdram, sine_table + 4 * index);
}

float cosine_entry(const uint8_t* rdram, uint32_t index) {
    return load_f32(rdram, cosine_half_turn + 4 * index);
}

// Entry `step` moved toward entry step + 1 by `position` 256ths of a step: the difference is
// scaled in single precision, added in double.
float interpolate(const uint8_t* rdram, uint32_t step, uint32_t position, uint32_t scale) {
    float low = sine_entry(rdram, step);
    float difference = (sine_entry(rdram, step + 1) - low) * cvt_s_w(static_cast<int32_t>(position));
    return cvt_s_d(cvt_d_s(low) + cvt_d_s(difference) * load_f64(rdram, scale));
}

// Step 1..63 of the first quarter whose interval holds x (or whose interval is extrapolated
// when none does): a binary search from step 32 that moves by 16, 8, 4, 2 and 1.
int32_t arc_sine_step(const uint8_t* rdram, float x) {
    int32_t step = 32;
    int32_t move = 16;
    do {
        bool at_or_above = x >= sine_entry(rdram, step);
        if (at_or_above && x < sine_entry(rdram, step + 1)) {
            break;
        }
        step = at_or_above ? step + move : step - move;
        move >>= 1;
    } while (move != 0);
    return step;
}

// Step 0..127 of the half turn whose cosine interval holds c, found bit by bit from the top;
// 0 when c is not below the cosine of step 1.
uint32_t arc_cosine_step(const uint8_t* rdram, float c) {
    uint32_t step = 0;
    if (!(cosine_entry(rdram, 1) > c)) {
        return step;
    }
    for (uint32_t bit = 64; bit != 0; bit >>= 1) {
        uint32_t candidate = step | bit;
        if (!(c > cosine_entry(rdram, candidate))) {
            step = candidate;
        }
        if (cosine_entry(rdram, step + 1) <= c) {
            break;
        }
    }
    return step;
}

}  // namespace

// Sine of the 16-bit angle a0 (bits above 15 ignored) in f0: the table entry of the angle's
// high byte interpolated toward the next by its low byte.
extern "C" void func_80042610(uint8_t* rdram, recomp_context* ctx) {
    uint32_t angle = argument(rdram, ctx, 0) & 0xFFFF;
    set_result_f32(ctx, interpolate(rdram, angle >> 8, angle & 0xFF, sine_step_scale));
}

// Cosine of the 16-bit angle a0 in f0: the sine a quarter turn ahead, the step wrapping at 256.
extern "C" void func_80042670(uint8_t* rdram, recomp_context* ctx) {
    uint32_t angle = argument(rdram, ctx, 0) & 0xFFFF;
    uint32_t step = ((angle >> 8) + quarter_turn_steps) & 0xFF;
    set_result_f32(ctx, interpolate(rdram, step, angle & 0xFF, cosine_step_scale));
}

// The 16-bit angle a0 in whole degrees, as a float in f0 (rounded down: 0xFFFF is 359).
extern "C" void func_800426D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t angle = argument(rdram, ctx, 0) & 0xFFFF;
    set_result_f32(ctx, cvt_s_w(static_cast<int32_t>(angle * 360 / 0x10000)));
}

// Arc sine of f12 in radians in f0, by interpolation in the first quarter of the table. A
// negative x is searched as it is (callers pass magnitudes); only the result gets an offset.
extern "C" void func_80041F80(uint8_t* rdram, recomp_context* ctx) {
    auto [x] = read_arguments<float>(rdram, ctx);
    float offset = x < 0.0f ? load_f32(rdram, arc_sine_negative_offset) : 0.0f;
    int32_t step = arc_sine_step(rdram, x);
    float low = sine_entry(rdram, step);
    float fraction = (x - low) / (sine_entry(rdram, step + 1) - low);
    float steps = cvt_s_w(step) + fraction;
    set_result_f32(ctx, cvt_s_d(cvt_d_s(offset) + cvt_d_s(steps) * load_f64(rdram, arc_sine_step_angle)));
}

// Arc cosine of f12 in radians in f0: a quarter turn less the arc sine, moved up by a full
// turn when that falls below 0.
extern "C" void func_80042054(uint8_t* rdram, recomp_context* ctx) {
    auto [x] = read_arguments<float>(rdram, ctx);
    call_routine(rdram, ctx, func_80041F80, x);
    float angle = cvt_s_d(load_f64(rdram, quarter_turn_radians) - cvt_d_s(result_f32(ctx)));
    if (angle < 0.0f) {
        angle = cvt_s_d(cvt_d_s(angle) + load_f64(rdram, full_turn_radians));
    }
    set_result_f32(ctx, angle);
}

// The 16-bit angle 0..0x8000 whose cosine is f12, in v0: the table step found bit by bit plus
// the interpolated position inside it, in angle units.
extern "C" void func_800420A8(uint8_t* rdram, recomp_context* ctx) {
    auto [c] = read_arguments<float>(rdram, ctx);
    uint32_t step = c == load_f32(rdram, half_turn_cosine) ? half_turn_steps : arc_cosine_step(rdram, c);
    float high = cosine_entry(rdram, step);
    float above = high - c;
    float width = high - cosine_entry(rdram, step + 1);
    double units = load_f64(rdram, angle_units_per_step) * cvt_d_s(above) / cvt_d_s(width);
    uint32_t position = unsigned_truncation(units, load_f64(rdram, unsigned_threshold));
    set_result(ctx, (step * units_per_step + position) & 0xFFFF);
}

// The 16-bit angle whose cosine is f14 and whose sine has the sign of f12, in v0 (-0.0 counts
// as not negative).
extern "C" void func_800421C4(uint8_t* rdram, recomp_context* ctx) {
    auto [s, c] = read_arguments<float, float>(rdram, ctx);
    uint32_t angle = call_routine(rdram, ctx, func_800420A8, c);
    if (s < 0.0f) {
        angle = (0x10000 - angle) & 0xFFFF;
    }
    set_result(ctx, angle);
}
