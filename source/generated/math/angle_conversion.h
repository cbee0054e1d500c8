#pragma once
// Conversions from a float or a double to the game's unsigned words and 16-bit angles, as the
// game's compiler emits them: a value at or above a threshold (a float or double of the game's
// data, 2^31 in practice) has the threshold taken off before truncation and bit 31 set
// afterwards; anything else, negative values and not-a-number included, is truncated toward zero
// as a signed word.
#include <cstdint>

#include "recomp/arithmetic.h"

namespace generated::math {

inline uint32_t unsigned_truncation(double value, double threshold) {
    if (threshold <= value) {
        return static_cast<uint32_t>(recomp::trunc_w_d(value - threshold)) | 0x80000000u;
    }
    return static_cast<uint32_t>(recomp::trunc_w_d(value));
}

inline uint32_t unsigned_truncation(float value, float threshold) {
    if (threshold <= value) {
        return static_cast<uint32_t>(recomp::trunc_w_s(value - threshold)) | 0x80000000u;
    }
    return static_cast<uint32_t>(recomp::trunc_w_s(value));
}

// The 16-bit angle of a float angle already widened and scaled to angle units: the low 16 bits
// of its unsigned truncation, so negative products wrap through the mask.
inline uint32_t angle_from_product(double product, double threshold) {
    return unsigned_truncation(product, threshold) & 0xFFFF;
}

}  // namespace generated::math
