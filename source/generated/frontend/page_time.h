#pragma once
// The time a front-end page has been shown: the console time (46.875 MHz) noted when the page
// started, and the microseconds since, as ((now - start) × 64) ÷ 3000 in 64-bit arithmetic.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/arithmetic_calls.h"
#include "oslib/console_time.h"
#include "recomp/recomp.h"

namespace generated::frontend {

// The 64-bit console time at the page's start: high word, then low word.
inline constexpr uint32_t page_start_time_high = 0x80163E80;
inline constexpr uint32_t page_start_time_low = 0x80163E84;

inline void start_page_time(uint8_t* rdram, recomp_context* ctx) {
    uint64_t now = oslib::console_time(rdram, ctx);
    recomp::store_u32(rdram, page_start_time_high, static_cast<uint32_t>(now >> 32));
    recomp::store_u32(rdram, page_start_time_low, static_cast<uint32_t>(now));
}

// Whether more than `microseconds` have passed since the page's start: the elapsed time's high
// word is non-zero or its low word is greater.
inline bool page_time_passed(uint8_t* rdram, recomp_context* ctx, uint32_t microseconds) {
    constexpr uint32_t count_shift = 6;  // × 64
    constexpr uint32_t count_divisor = 3000;
    uint64_t start =
        uint64_t{recomp::load_u32(rdram, page_start_time_high)} << 32 | recomp::load_u32(rdram, page_start_time_low);
    uint64_t counts = (oslib::console_time(rdram, ctx) - start) << count_shift;
    uint64_t elapsed = oslib::divide_unsigned64(rdram, ctx, counts, count_divisor);
    return (elapsed >> 32) != 0 || static_cast<uint32_t>(elapsed) > microseconds;
}

}  // namespace generated::frontend
