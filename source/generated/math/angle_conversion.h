#pragma once
// Conversions from a float or a double to the game's 16-bit angles, through the compiler's
// unsigned conversion (recomp::unsigned_truncation).
#include <cstdint>

#include "recomp/arithmetic.h"

namespace generated::math {

using recomp::unsigned_truncation;

// The 16-bit angle of a float angle already widened and scaled to angle units: the low 16 bits
// of its unsigned truncation, so negative products wrap through the mask.
inline uint32_t angle_from_product(double product, double threshold) {
    return unsigned_truncation(product, threshold) & 0xFFFF;
}

}  // namespace generated::math
