/*
 * Measures time spans and keeps them in milliseconds in a ring of samples. Pairs of start and end
 * add to a running sum, which log stores as one sample and clear zeroes; logAndRestart does that
 * whole cycle in one call. Storing moves the write position on, so a full ring loses its oldest
 * sample first.
 */
#include "ulvo/profiling_timer.h"

#include <algorithm>
#include <chrono>
#include <numeric>

namespace Ulvo {

ProfilingTimer::ProfilingTimer(uint64_t sampleCount, TimingClock& clock) : samples_(sampleCount, 0.0), clock_(&clock) {}

void ProfilingTimer::start() {
    startMark_ = nowNanoseconds();
}

// Adds to the sum instead of replacing it, so several start/end pairs can form one sample. A span
// of 2,500,999 ns is cut to 2500 microseconds and adds 2.5 ms.
int64_t ProfilingTimer::end() {
    const int64_t microseconds = microsecondsSinceStart();
    startMark_ = 0;
    accumulated_ += static_cast<double>(microseconds) / 1000.0;
    return microseconds;
}

void ProfilingTimer::clear() {
    accumulated_ = 0.0;
}

void ProfilingTimer::log() {
    store(accumulated_);
}

void ProfilingTimer::addSample(double milliseconds) {
    store(milliseconds);
}

void ProfilingTimer::logAndRestart() {
    // A zero mark means no span is running, so the first call stores a sample near zero and drops
    // whatever end had summed before.
    if (startMark_ == 0) {
        accumulated_ = 0.0;
        startMark_ = nowNanoseconds();
    }
    accumulated_ += static_cast<double>(microsecondsSinceStart()) / 1000.0;
    store(accumulated_);
    accumulated_ = 0.0;
    startMark_ = nowNanoseconds();
}

double ProfilingTimer::average() const {
    // Slots not yet written count as 0.0, so the result is low until the ring has filled once.
    return std::accumulate(samples_.begin(), samples_.end(), 0.0) / static_cast<double>(samples_.size());
}

const double* ProfilingTimer::samples() const {
    return samples_.data();
}

uint32_t ProfilingTimer::index() const {
    return index_;
}

uint64_t ProfilingTimer::sampleCount() const {
    return samples_.size();
}

// The start mark is kept, so a span already running can still be ended.
void ProfilingTimer::reset() {
    std::fill(samples_.begin(), samples_.end(), 0.0);
    index_ = 0;
    accumulated_ = 0.0;
}

void ProfilingTimer::resize(uint64_t count) {
    // A fresh allocation of exactly `count`, so that a write past the ring is caught by the
    // address sanitizer rather than landing in leftover capacity.
    samples_ = std::vector<double>(count, 0.0);
    if (index_ >= count) {
        index_ = 0;
    }
}

int64_t ProfilingTimer::nowNanoseconds() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_->now().time_since_epoch()).count();
}

int64_t ProfilingTimer::microsecondsSinceStart() const {
    return (nowNanoseconds() - startMark_) / 1000;
}

void ProfilingTimer::store(double milliseconds) {
    samples_[index_] = milliseconds;
    // With 4 slots, index 3 wraps to 0; the ring must have at least one slot.
    index_ = static_cast<uint32_t>((index_ + 1) % samples_.size());
}

}  // namespace Ulvo
