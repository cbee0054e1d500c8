#pragma once
// Synthetic data for the library's float sine and cosine and the builders over them: the
// Taylor coefficients of the sine, 1/pi, pi in a high part (its float) and a low part, the
// rounding halves, angle factors of pi/180, and recognisable out-of-range results.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "recomp/memory.h"

namespace trigonometry_data {

// Where the routines read the data.
inline constexpr uint32_t cosine_coefficients = 0x8009B2E8;  // x^3, x^5, x^7, x^9
inline constexpr uint32_t cosine_reciprocal_pi = 0x8009B308;
inline constexpr uint32_t cosine_pi_high = 0x8009B310;
inline constexpr uint32_t cosine_pi_low = 0x8009B318;
inline constexpr uint32_t cosine_out_of_range = 0x8009B320;
inline constexpr uint32_t cosine_half = 0x8009B328;
inline constexpr uint32_t cosine_quadrant_offset = 0x8009B330;
inline constexpr uint32_t not_a_number_result = 0x8009B340;
inline constexpr uint32_t sine_coefficients = 0x8009B3F8;
inline constexpr uint32_t sine_reciprocal_pi = 0x8009B418;
inline constexpr uint32_t sine_pi_high = 0x8009B420;
inline constexpr uint32_t sine_pi_low = 0x8009B428;
inline constexpr uint32_t sine_out_of_range = 0x8009B430;
inline constexpr uint32_t sine_round_up = 0x8009B438;
inline constexpr uint32_t sine_round_down = 0x8009B440;
inline constexpr uint32_t angle_factors[] = {0x800B3800, 0x800B3810, 0x800B4020};

// The values planted.
inline constexpr double coefficients[4] = {-1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0};
inline constexpr double reciprocal_pi = 1.0 / std::numbers::pi;
inline constexpr double pi_high = static_cast<double>(static_cast<float>(std::numbers::pi));
inline constexpr double pi_low = std::numbers::pi - pi_high;
inline constexpr float not_a_number_marker = 1234.5f;
inline constexpr float sine_out_of_range_marker = -77.25f;
inline constexpr float cosine_out_of_range_marker = 55.75f;
inline constexpr float degrees_to_radians = static_cast<float>(std::numbers::pi / 180.0);

inline void plant(uint8_t* rdram) {
    using recomp::store_f32;
    using recomp::store_f64;
    for (uint32_t i = 0; i < 4; ++i) {
        store_f64(rdram, cosine_coefficients + 8 * i, coefficients[i]);
        store_f64(rdram, sine_coefficients + 8 * i, coefficients[i]);
    }
    store_f64(rdram, cosine_reciprocal_pi, reciprocal_pi);
    store_f64(rdram, sine_reciprocal_pi, reciprocal_pi);
    store_f64(rdram, cosine_pi_high, pi_high);
    store_f64(rdram, sine_pi_high, pi_high);
    store_f64(rdram, cosine_pi_low, pi_low);
    store_f64(rdram, sine_pi_low, pi_low);
    store_f64(rdram, cosine_half, 0.5);
    store_f64(rdram, cosine_quadrant_offset, 0.5);
    store_f64(rdram, sine_round_up, 0.5);
    store_f64(rdram, sine_round_down, 0.5);
    store_f32(rdram, not_a_number_result, not_a_number_marker);
    store_f32(rdram, sine_out_of_range, sine_out_of_range_marker);
    store_f32(rdram, cosine_out_of_range, cosine_out_of_range_marker);
    for (uint32_t factor : angle_factors) {
        store_f32(rdram, factor, degrees_to_radians);
    }
}

}  // namespace trigonometry_data
