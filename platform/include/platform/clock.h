#pragma once
// The monotonic clock every host timing decision uses.
#include <chrono>
#include <cstdint>

namespace platform {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

inline TimePoint now() {
    return Clock::now();
}

// Sleeps until `deadline` has passed (returns at once when it already has).
void sleep_until(TimePoint deadline);
void sleep_for(Clock::duration duration);

// A moment of the local wall clock, as file names stamped with the date show it.
struct LocalTime {
    uint32_t year = 0;
    uint32_t month = 0;  // 1..12
    uint32_t day = 0;    // 1..31
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    uint32_t millisecond = 0;
};

// The local wall-clock time now, in the system's time zone.
LocalTime local_time_now();

}  // namespace platform
