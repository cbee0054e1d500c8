#pragma once
// The game's four numbered clocks.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

// The four numbered clocks: 0 follows the video beam, 1 the console time, 2 counts
// milliseconds and 3 retraces; 2 and 3 are advanced by the timer thread.
inline constexpr uint32_t clock_records = 0x8016B550;
inline constexpr uint32_t clock_record_size = 20;
inline constexpr uint32_t clock_count = 4;
inline constexpr uint32_t video_clock = 0;
inline constexpr uint32_t time_clock = 1;
inline constexpr uint32_t millisecond_clock = 2;
inline constexpr uint32_t retrace_clock = 3;

namespace clock_record {
inline constexpr uint32_t stopped = 0x00;      // 1 stopped, 0 running
inline constexpr uint32_t value = 0x04;        // clocks 0 and 1: base of the live reading; 2 and 3: the count
inline constexpr uint32_t accumulator = 0x08;  // towards the period
inline constexpr uint32_t period = 0x0C;       // 0 = no periodic call
inline constexpr uint32_t routine = 0x10;      // called with the value each period; 0 = none
}  // namespace clock_record

inline uint32_t clock_address(uint32_t clock) {
    return clock_records + clock_record_size * clock;
}

}  // namespace generated::system
