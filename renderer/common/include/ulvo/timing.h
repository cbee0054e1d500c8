#pragma once
// Time measurement and precise waiting shared by the renderer's threads. Everything reads the
// platform's steady clock through TimingClock, so tests can substitute a scripted clock and check
// the arithmetic without depending on how fast the machine runs.
#include <cstdint>

#include "platform/clock.h"

namespace Ulvo {

class TimingClock {
public:
    virtual ~TimingClock() = default;
    virtual platform::TimePoint now() = 0;
    // The operating system's sleep: returns at or after `deadline`.
    virtual void sleepUntil(platform::TimePoint deadline) = 0;
};

// The platform's monotonic clock and sleep. Stateless, so every thread may share it.
TimingClock& steadyTimingClock();

// Elapsed time since construction or the last reset, in whole microseconds (truncated) and
// converted from there.
class Timer {
public:
    explicit Timer(TimingClock& clock = steadyTimingClock());

    void reset();
    int64_t elapsedMicroseconds() const;
    double elapsedMilliseconds() const;
    double elapsedSeconds() const;

private:
    TimingClock* clock_;
    platform::TimePoint start_;
};

// What one thread has learnt about its short sleeps: how long a 100-microsecond sleep really
// takes (running mean and squared deviations, the initial guess counting as the first sample)
// and from there the remaining time above which one more such sleep is still safe.
struct SleepEstimator {
    double estimate = 0.0001;  // seconds: mean + 2 standard deviations
    double mean = 0.0001;      // seconds
    double m2 = 0.0;
    uint64_t count = 1;

    // Adds one measured sleep of `seconds` and updates the estimate.
    void addSample(double seconds);
};

// Waits until `deadline` more precisely than the operating system's sleep: sleeps in
// 100-microsecond steps while more than the calling thread's estimate remains, then spins on the
// clock. Each thread keeps its own estimator, which only improves over its lifetime. Returns at
// once when the deadline has passed.
void preciseSleepUntil(platform::TimePoint deadline);
// The same wait with an explicit estimator and clock.
void preciseSleepUntil(platform::TimePoint deadline, SleepEstimator& estimator, TimingClock& clock);

}  // namespace Ulvo
