#pragma once
// How long recurring pieces of renderer work take: a ring of the last N measurements in
// milliseconds, for the inspector's statistics and plots. Two ways of use: start/end pairs around
// the work add up in an accumulator that log stores once per period (then clear), or
// logAndRestart once per period stores the time since its previous call. A timer is written by
// its owner's thread only; readers on other threads are the owner's concern.
#include <cstdint>
#include <vector>

#include "ulvo/timing.h"

namespace Ulvo {

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint64_t sampleCount, TimingClock& clock = steadyTimingClock());

    void start();
    // Ends the running measurement, adds it to the accumulator and returns it in microseconds.
    int64_t end();
    // Empties the accumulator.
    void clear();
    // Stores the accumulator as the next sample (without emptying it).
    void log();
    void addSample(double milliseconds);
    // Stores the time since the previous call (about 0 on the first) plus the accumulator as the
    // next sample, empties the accumulator and restarts the measurement.
    void logAndRestart();
    // The mean of all N samples, unwritten ones counting as 0.
    double average() const;
    const double* samples() const;
    // The slot the next sample goes to.
    uint32_t index() const;
    uint64_t sampleCount() const;
    // Zeroes every sample, the index and the accumulator.
    void reset();
    // Replaces the ring by `count` zeros. The accumulator is kept, and so is the index unless it
    // would fall outside the new ring, in which case the next sample goes to slot 0.
    void resize(uint64_t count);

private:
    int64_t nowNanoseconds() const;
    // Microseconds since startMark_, truncated.
    int64_t microsecondsSinceStart() const;
    void store(double milliseconds);

    std::vector<double> samples_;
    uint32_t index_ = 0;
    double accumulated_ = 0.0;  // milliseconds since the last sample
    int64_t startMark_ = 0;     // clock nanoseconds of the running measurement; 0 = none
    TimingClock* clock_;
};

}  // namespace Ulvo
