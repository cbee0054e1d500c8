#pragma once
// The VI Thread's pure steps: the video state record, the register snapshot built from it,
// the special-feature bits, and the tick schedule.
#include <chrono>
#include <cstdint>

#include "osrt/vi.h"

namespace osrt {

// One of the two video states (current and next).
struct ViState {
    // The mode record: host address of the one in console memory, or the built-in one.
    const uint8_t* mode = nullptr;
    uint32_t framebuffer = 0;
    uint32_t queue = 0;  // queue of the retrace message; 0 = none
    uint32_t message = 0;
    uint32_t flags = 0;  // vi_flag_blank, vi_flag_repeat_line
    uint32_t control = 0;
    uint32_t retrace_count = 1;
};

// The built-in mode record, laid out as one in console memory.
const uint8_t* builtin_vi_mode();

// A word of a mode record.
uint32_t vi_mode_word(const uint8_t* mode, uint32_t offset);

// The registers the renderer is given for a state. A state without a mode shows the built-in one.
ViRegisterSnapshot build_vi_snapshot(const ViState& state);

// The control word after the special-feature bits `features`, applied in the console's order;
// `mode_control` is the control word of the state's mode.
uint32_t apply_vi_special_features(uint32_t control, uint32_t features, uint32_t mode_control);

using ViClock = std::chrono::steady_clock;

// When tick `tick_counter` is due: clock start + tick_counter / 60 s, in whole microseconds, so
// the error of a tick never accumulates. A tick two seconds or more ahead of `now` (the host
// clock went back) is due at once.
ViClock::time_point vi_tick_time(uint64_t tick_counter, ViClock::time_point clock_start, ViClock::time_point now);
// The tick counter after waking `since_start` after the clock start: one past the last tick due.
uint64_t vi_tick_counter_after(std::chrono::nanoseconds since_start);

}  // namespace osrt
