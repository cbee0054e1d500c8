#pragma once
// The random numbers of math/random_numbers.cpp as other routines call them: each draw moves
// its own generator state on.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::math {

// A random float in [0, limit) (func_80041778).
inline float random_float(uint8_t* rdram, recomp_context* ctx, float limit) {
    recomp::call_routine(rdram, ctx, func_80041778, limit);
    return recomp::result_f32(ctx);
}

// A random integer in [0, limit) (func_800417D4).
inline int32_t random_integer(uint8_t* rdram, recomp_context* ctx, int32_t limit) {
    return static_cast<int32_t>(recomp::call_routine(rdram, ctx, func_800417D4, static_cast<uint32_t>(limit)));
}

}  // namespace generated::math
