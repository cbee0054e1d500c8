#pragma once
// The sine and cosine of the game's 16-bit angles (a full turn is 0x10000), read from the game's
// sine table by func_80042610 and func_80042670, as the routines that use them call them.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::math {

inline float table_sine(uint8_t* rdram, recomp_context* ctx, uint32_t angle) {
    recomp::call_routine(rdram, ctx, func_80042610, angle);
    return recomp::result_f32(ctx);
}

inline float table_cosine(uint8_t* rdram, recomp_context* ctx, uint32_t angle) {
    recomp::call_routine(rdram, ctx, func_80042670, angle);
    return recomp::result_f32(ctx);
}

}  // namespace generated::math
