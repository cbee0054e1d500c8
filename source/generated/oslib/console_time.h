#pragma once
// The console library's 64-bit time in count ticks (func_800881F0), as the game reads it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::oslib {

inline uint64_t console_time(uint8_t* rdram, recomp_context* ctx) {
    recomp::call_routine(rdram, ctx, func_800881F0);
    return recomp::result_u64(ctx);
}

}  // namespace generated::oslib
