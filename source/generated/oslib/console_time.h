#pragma once
// The console library's 64-bit time in count ticks (func_800881F0), as the game reads it.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/arithmetic_calls.h"
#include "recomp/recomp.h"

namespace generated::oslib {

inline uint64_t console_time(uint8_t* rdram, recomp_context* ctx) {
    recomp::call_routine(rdram, ctx, func_800881F0);
    return recomp::result_u64(ctx);
}

// The console time in microseconds, as the game computes it: the count times 64, divided by
// 3000 with the game's unsigned 64-bit division (the count runs at 46.875 MHz).
inline uint64_t console_time_microseconds(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t count_shift = 6;  // × 64
    constexpr uint32_t count_divisor = 3000;
    uint64_t counts = console_time(rdram, ctx) << count_shift;
    return divide_unsigned64(rdram, ctx, counts, count_divisor);
}

}  // namespace generated::oslib
