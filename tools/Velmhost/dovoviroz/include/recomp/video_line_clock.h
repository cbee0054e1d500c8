#pragma once
// The clock vi_get_current_line reads: the steady clock, or one a test installs so that lines
// are checked at exact times.
#include <chrono>

namespace recomp {

using SteadyNow = std::chrono::steady_clock::time_point (*)();

// Installs the clock (null restores the steady clock). The origin is still taken once, at the
// first call of vi_get_current_line after the process starts.
void set_video_line_clock(SteadyNow now);

}  // namespace recomp
