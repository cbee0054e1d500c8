#pragma once
// Clocks for the workload queue's frame pacing in tests: one that moves only when told to, so no
// frame is skipped however slow the machine, and one that moves by a fixed step on every
// reading, a machine where everything takes that long. Sleeping returns at once.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "ulvo/timing.h"

namespace workload_recording_tests {

class ManualClock final : public Ulvo::TimingClock {
public:
    platform::TimePoint now() override {
        return platform::TimePoint(std::chrono::microseconds(micros.load()));
    }
    void sleepUntil(platform::TimePoint) override {}

    std::atomic<int64_t> micros{1000000};
};

class SteppingClock final : public Ulvo::TimingClock {
public:
    explicit SteppingClock(int64_t step) : step_(step) {}
    platform::TimePoint now() override {
        return platform::TimePoint(std::chrono::microseconds(micros_.fetch_add(step_)));
    }
    void sleepUntil(platform::TimePoint) override {}

private:
    int64_t step_;
    std::atomic<int64_t> micros_{1000000};
};

}  // namespace workload_recording_tests
