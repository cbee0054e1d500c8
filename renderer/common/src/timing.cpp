/*
 * Provides a replaceable clock, a stopwatch on top of it and a sleep that ends close to its
 * deadline. The precise sleep takes short system sleeps while enough time remains, learns from
 * each how long such a sleep really lasts, and spins on the clock for the rest. Passing the clock
 * and the estimator in lets a caller control both.
 */
#include "ulvo/timing.h"

#include <chrono>
#include <cmath>

namespace Ulvo {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

class SteadyTimingClock final : public TimingClock {
public:
    platform::TimePoint now() override {
        return platform::now();
    }
    void sleepUntil(platform::TimePoint deadline) override {
        platform::sleep_until(deadline);
    }
};

constexpr auto sleepStep = microseconds(100);
// A measured sleep this long means the thread was descheduled: it says nothing about the sleep.
constexpr double descheduledSeconds = 0.002;

// `from` plus one sleep step, held at the latest representable time point instead of wrapping.
platform::TimePoint afterOneStep(platform::TimePoint from) {
    constexpr platform::TimePoint latest = platform::TimePoint::max();
    // Compares against the limit less one step, because adding first could already overflow.
    if (from > latest - sleepStep) {
        return latest;
    }
    return from + sleepStep;
}

double secondsBetween(platform::TimePoint from, platform::TimePoint to) {
    return static_cast<double>(duration_cast<nanoseconds>(to - from).count()) / 1e9;
}

}  // namespace

TimingClock& steadyTimingClock() {
    // Created on first use, and the language makes that initialisation thread-safe; the reference
    // stays valid until static objects are destroyed.
    static SteadyTimingClock clock;
    return clock;
}

Timer::Timer(TimingClock& clock) : clock_(&clock), start_(clock.now()) {}

void Timer::reset() {
    start_ = clock_->now();
}

int64_t Timer::elapsedMicroseconds() const {
    // Whole microseconds, fractions cut off; the millisecond and second forms build on this value
    // and so share its resolution.
    return duration_cast<microseconds>(clock_->now() - start_).count();
}

double Timer::elapsedMilliseconds() const {
    return static_cast<double>(elapsedMicroseconds()) / 1000.0;
}

double Timer::elapsedSeconds() const {
    return static_cast<double>(elapsedMicroseconds()) / 1000000.0;
}

// Updates mean and variance in place (Welford's method), so no samples are kept. The estimate is
// the mean plus two standard deviations, a cautious guess at how long one sleep step may take.
void SleepEstimator::addSample(double seconds) {
    const double divisor = static_cast<double>(count);
    count += 1;
    const double delta = seconds - mean;
    mean += delta / static_cast<double>(count);
    // Needs both the old and the new mean: delta was taken before the mean moved, the other factor
    // after.
    m2 += (seconds - mean) * delta;
    estimate = mean + 2.0 * std::sqrt(m2 / divisor);
}

void preciseSleepUntil(platform::TimePoint deadline) {
    // One estimator per thread keeps what earlier calls learned and needs no lock.
    thread_local SleepEstimator estimator;
    preciseSleepUntil(deadline, estimator, steadyTimingClock());
}

void preciseSleepUntil(platform::TimePoint deadline, SleepEstimator& estimator, TimingClock& clock) {
    const platform::TimePoint start = clock.now();
    if (deadline < start) {
        return;
    }
    double remaining = secondsBetween(start, deadline);
    platform::TimePoint mark = clock.now();
    // Sleeps only while the time left exceeds the estimate for one step. With 1.0 ms left and an
    // estimate of 0.3 ms, steps that each last 0.2 ms leave 0.8, 0.6, 0.4 and then 0.2 ms, if the
    // estimate stays put, and the spin takes over.
    while (remaining > estimator.estimate) {
        clock.sleepUntil(afterOneStep(clock.now()));
        const platform::TimePoint woke = clock.now();
        const double slept = secondsBetween(mark, woke);
        remaining -= slept;
        // A long outlier still counts against the remaining time, but learning from it would
        // inflate the estimate and lengthen the spinning.
        if (slept < descheduledSeconds) {
            estimator.addSample(slept);
        }
        mark = woke;
    }
    // Busy-waits on the clock itself, so small errors in the remaining time don't shift the
    // wake-up.
    while (clock.now() < deadline) {
    }
}

}  // namespace Ulvo
