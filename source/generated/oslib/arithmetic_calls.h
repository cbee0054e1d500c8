#pragma once
// The library's arithmetic (oslib/scalar_math.cpp, oslib/arithmetic64.cpp) as the game's code
// calls it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::oslib {

// The single-precision square root of `value` (func_80084640).
inline float square_root(uint8_t* rdram, recomp_context* ctx, float value) {
    recomp::call_routine(rdram, ctx, func_80084640, value);
    return recomp::result_f32(ctx);
}

// The unsigned 64-bit quotient dividend / divisor (func_800953B0).
inline uint64_t divide_unsigned64(uint8_t* rdram, recomp_context* ctx, uint64_t dividend, uint64_t divisor) {
    recomp::call_routine(rdram, ctx, func_800953B0, recomp::Word64{dividend}, recomp::Word64{divisor});
    return recomp::result_u64(ctx);
}

}  // namespace generated::oslib
