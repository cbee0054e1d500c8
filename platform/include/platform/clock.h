#pragma once
// The monotonic clock every host timing decision uses.
#include <chrono>

namespace platform {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

inline TimePoint now() { return Clock::now(); }

// Sleeps until `deadline` has passed (returns at once when it already has).
void sleep_until(TimePoint deadline);
void sleep_for(Clock::duration duration);

}  // namespace platform
