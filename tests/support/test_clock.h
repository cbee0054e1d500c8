#pragma once
// Drives the console clock for a test's lifetime: the counter, the console time and the timers'
// schedule stand still at the chosen time and move only when the test advances them, so routines
// that read time are checked to the microsecond. The steady clock comes back at the end.
#include <chrono>

#include "osrt/timers.h"

namespace test_support {

class TestClock {
public:
    explicit TestClock(std::chrono::microseconds start = std::chrono::seconds(1)) {
        osrt::set_manual_console_clock(start);
    }
    ~TestClock() {
        osrt::use_steady_console_clock();
    }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void advance(std::chrono::microseconds step) {
        osrt::advance_manual_console_clock(step);
    }
};

}  // namespace test_support
