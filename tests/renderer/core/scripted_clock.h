#pragma once
// A timing clock that stands still except where the test moves it: every read moves it by
// `readStep` (so a spin on it ends), every sleep takes the next duration of `sleepDurations`
// (cycled), whatever deadline was asked for. It records the deadlines and the slept durations.
#include <chrono>
#include <cstddef>
#include <vector>

#include "ulvo/timing.h"

namespace renderer_core_tests {

class ScriptedClock final : public Ulvo::TimingClock {
public:
    platform::TimePoint now() override {
        const platform::TimePoint read = time;
        time += readStep;
        return read;
    }

    void sleepUntil(platform::TimePoint deadline) override {
        requestedDeadlines.push_back(deadline);
        const std::chrono::nanoseconds slept = sleepDurations.empty()
                                                   ? std::chrono::nanoseconds(0)
                                                   : sleepDurations[sleeps.size() % sleepDurations.size()];
        sleeps.push_back(slept);
        time += slept;
    }

    void advance(std::chrono::nanoseconds step) {
        time += step;
    }

    platform::TimePoint time{std::chrono::seconds(100)};
    std::chrono::nanoseconds readStep{0};
    std::vector<std::chrono::nanoseconds> sleepDurations;
    std::vector<platform::TimePoint> requestedDeadlines;
    std::vector<std::chrono::nanoseconds> sleeps;
};

}  // namespace renderer_core_tests
