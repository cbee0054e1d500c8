#pragma once
// Synthetic data for the game's math routines and a fixture that plants it: the 257-float sine
// table filled from sin(2 pi i / 256), the interpolation and conversion constants of the angle
// routines in radians and angle units, and distinct weights for every branch of the distance
// estimates (each a power of two times 3, so a branch is recognised by its exact result).
#include <cmath>
#include <cstdint>
#include <numbers>

#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace math_data {

inline constexpr uint32_t sine_table = 0x800A8660;
inline constexpr uint32_t sine_table_entries = 257;

inline constexpr double two_pi = 2.0 * std::numbers::pi;

// Table trigonometry.
inline constexpr uint32_t sine_step_scale = 0x800990D8;
inline constexpr uint32_t cosine_step_scale = 0x800990E0;
inline constexpr uint32_t arc_sine_negative_offset = 0x80099040;
inline constexpr uint32_t arc_sine_step_angle = 0x80099048;
inline constexpr uint32_t quarter_turn_radians = 0x80099050;
inline constexpr uint32_t full_turn_radians = 0x80099058;
inline constexpr uint32_t half_turn_cosine = 0x80099060;
inline constexpr uint32_t angle_units_per_step = 0x80099068;
inline constexpr uint32_t unsigned_threshold = 0x80099070;

// Vectors and directions.
inline constexpr uint32_t angle_to_float_scale = 0x80099000;
inline constexpr uint32_t unit_length = 0x80099078;
inline constexpr uint32_t zero_length_factor = 0x8009907C;
inline constexpr uint32_t divisor_guard = 0x800990D0;
inline constexpr uint32_t pitch_doubles[6] = {0x80099280, 0x80099288, 0x80099290,   // downward
                                              0x80099298, 0x800992A0, 0x800992A8};  // upward
inline constexpr uint32_t box_centre_weight = 0x800992B0;
inline constexpr uint32_t sorted_middle_weight = 0x800992B8;
inline constexpr uint32_t sorted_smallest_weight = 0x800992C0;
inline constexpr uint32_t parallel_limit = 0x800992D0;

// The first float of each weight pair of the distance estimates, in address order.
inline constexpr uint32_t first_weight_pair = 0x80099080;
inline constexpr uint32_t weight_pairs = 10;

// The values planted.
inline constexpr double step_scale = 1.0 / 256.0;
inline constexpr float negative_offset_marker = 10.0f;  // recognisable, not the game's value
inline constexpr double radians_per_step = two_pi / 256.0;
inline constexpr double radians_per_unit = two_pi / 65536.0;
inline constexpr double degrees_per_radian = 180.0 / std::numbers::pi;
inline constexpr double units_per_degree = 65536.0 / 360.0;
inline constexpr double two_to_the_31 = 2147483648.0;
inline constexpr float unit_length_value = 2.0f;  // not 1, so that the factor is seen
inline constexpr float zero_length_factor_value = 7.0f;
inline constexpr float divisor_guard_value = 1.0e-6f;
inline constexpr float box_weight = 0.5f;
inline constexpr double sorted_middle = 0.375;
inline constexpr double sorted_smallest = 0.25;
inline constexpr double parallel_limit_value = 1.0e-4;

// Weights of pair k (0..9, in address order): w1 = 2^-(k+1), w2 = 3.
inline float first_weight(uint32_t pair) {
    return std::ldexp(1.0f, -static_cast<int>(pair + 1));
}
inline constexpr float second_weight = 3.0f;
inline uint32_t weight_pair_address(uint32_t pair) {
    return first_weight_pair + 8 * pair;
}

inline float table_entry(uint32_t i) {
    return static_cast<float>(std::sin(two_pi * i / 256.0));
}

inline void plant(uint8_t* rdram) {
    using recomp::store_f32;
    using recomp::store_f64;
    for (uint32_t i = 0; i < sine_table_entries; ++i) {
        store_f32(rdram, sine_table + 4 * i, table_entry(i));
    }
    store_f64(rdram, sine_step_scale, step_scale);
    store_f64(rdram, cosine_step_scale, step_scale);
    store_f32(rdram, arc_sine_negative_offset, negative_offset_marker);
    store_f64(rdram, arc_sine_step_angle, radians_per_step);
    store_f64(rdram, quarter_turn_radians, two_pi / 4.0);
    store_f64(rdram, full_turn_radians, two_pi);
    store_f32(rdram, half_turn_cosine, table_entry(192));
    store_f64(rdram, angle_units_per_step, 256.0);
    store_f64(rdram, unsigned_threshold, two_to_the_31);

    store_f64(rdram, angle_to_float_scale, radians_per_unit);
    store_f32(rdram, unit_length, unit_length_value);
    store_f32(rdram, zero_length_factor, zero_length_factor_value);
    store_f32(rdram, divisor_guard, divisor_guard_value);
    for (uint32_t direction = 0; direction < 2; ++direction) {
        store_f64(rdram, pitch_doubles[3 * direction], degrees_per_radian);
        store_f64(rdram, pitch_doubles[3 * direction + 1], units_per_degree);
        store_f64(rdram, pitch_doubles[3 * direction + 2], two_to_the_31);
    }
    store_f32(rdram, box_centre_weight, box_weight);
    store_f64(rdram, sorted_middle_weight, sorted_middle);
    store_f64(rdram, sorted_smallest_weight, sorted_smallest);
    store_f64(rdram, parallel_limit, parallel_limit_value);
    for (uint32_t pair = 0; pair < weight_pairs; ++pair) {
        store_f32(rdram, weight_pair_address(pair), first_weight(pair));
        store_f32(rdram, weight_pair_address(pair) + 4, second_weight);
    }
}

}  // namespace math_data

// Console memory with the math data planted.
class MathTest : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
    }
};
