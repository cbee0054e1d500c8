// Profiling timers: the sample ring, the accumulator and both ways of measuring, on a scripted
// clock to the microsecond and once on the steady clock.
#include "ulvo/profiling_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "scripted_clock.h"

namespace profiling_timer_test {

namespace {

using namespace std::chrono_literals;
using renderer_core_tests::ScriptedClock;

std::vector<double> samplesOf(const Ulvo::ProfilingTimer& timer) {
    return {timer.samples(), timer.samples() + timer.sampleCount()};
}

TEST(ProfilingTimer, AFreshTimerHoldsZerosAndAveragesZero) {
    Ulvo::ProfilingTimer timer(120);
    EXPECT_EQ(timer.sampleCount(), 120u);
    EXPECT_EQ(timer.index(), 0u);
    EXPECT_EQ(timer.average(), 0.0);
    EXPECT_EQ(samplesOf(timer), std::vector<double>(120, 0.0));
}

TEST(ProfilingTimer, LogAndRestartStoresThePeriodsBetweenCalls) {
    ScriptedClock clock;
    Ulvo::ProfilingTimer timer(4, clock);
    timer.logAndRestart();
    clock.advance(16ms);
    timer.logAndRestart();
    clock.advance(33'400'999ns);
    timer.logAndRestart();
    EXPECT_EQ(samplesOf(timer), (std::vector<double>{0.0, 16.0, 33.4, 0.0}));
    EXPECT_EQ(timer.index(), 3u);
}

TEST(ProfilingTimer, StartEndPairsAccumulateUntilLoggedAndCleared) {
    ScriptedClock clock;
    Ulvo::ProfilingTimer timer(4, clock);
    timer.start();
    clock.advance(1999ns);
    EXPECT_EQ(timer.end(), 1);  // whole microseconds, truncated
    timer.start();
    clock.advance(2500us);
    EXPECT_EQ(timer.end(), 2500);
    clock.advance(10ms);  // time outside start and end does not count

    timer.log();
    timer.log();  // the accumulator stays until cleared
    timer.clear();
    timer.log();
    EXPECT_EQ(samplesOf(timer), (std::vector<double>{2.501, 2.501, 0.0, 0.0}));
    EXPECT_EQ(timer.index(), 3u);
}

TEST(ProfilingTimer, TheRingWrapsAndOverwritesTheOldestSample) {
    Ulvo::ProfilingTimer timer(3);
    for (double sample : {1.0, 2.0, 6.0}) {
        timer.addSample(sample);
    }
    EXPECT_EQ(timer.index(), 0u);
    EXPECT_EQ(timer.average(), 3.0);
    timer.addSample(9.0);
    EXPECT_EQ(samplesOf(timer), (std::vector<double>{9.0, 2.0, 6.0}));
    EXPECT_EQ(timer.index(), 1u);

    timer.reset();
    EXPECT_EQ(samplesOf(timer), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(timer.index(), 0u);
}

TEST(ProfilingTimer, ResetAlsoEmptiesTheAccumulator) {
    ScriptedClock clock;
    Ulvo::ProfilingTimer timer(2, clock);
    timer.start();
    clock.advance(3ms);
    timer.end();
    timer.reset();
    timer.log();
    EXPECT_EQ(samplesOf(timer), (std::vector<double>{0.0, 0.0}));
}

TEST(ProfilingTimer, ResizeKeepsTheIndexOnlyWhileItStaysInsideTheRing) {
    struct Case {
        uint64_t newCount;
        uint32_t indexAfter;
    };
    // The timer has written five samples of a ring of eight: the next goes to slot 5.
    const std::vector<Case> cases = {{16, 5}, {6, 5}, {5, 0}, {4, 0}, {1, 0}};
    for (const Case& c : cases) {
        ScriptedClock clock;
        Ulvo::ProfilingTimer timer(8, clock);
        for (int i = 0; i < 5; i++) {
            timer.addSample(1.0);
        }
        timer.start();
        clock.advance(7ms);
        timer.end();

        timer.resize(c.newCount);
        EXPECT_EQ(timer.sampleCount(), c.newCount);
        EXPECT_EQ(timer.index(), c.indexAfter) << "resized to " << c.newCount;
        timer.log();  // the kept accumulator goes into the new ring
        std::vector<double> expected(c.newCount, 0.0);
        expected[c.indexAfter] = 7.0;
        EXPECT_EQ(samplesOf(timer), expected) << "resized to " << c.newCount;
        EXPECT_LT(timer.index(), timer.sampleCount());
    }
}

TEST(ProfilingTimer, MeasuresPeriodsOnTheSteadyClock) {
    Ulvo::ProfilingTimer timer(120);
    const auto beforeFirst = platform::now();
    timer.logAndRestart();
    const auto afterFirst = platform::now();
    std::this_thread::sleep_for(16ms);
    const auto beforeSecond = platform::now();
    timer.logAndRestart();
    const auto afterSecond = platform::now();

    // The period lies between the gap around the two calls and the span over both; it is at
    // least the 16 ms slept, however loaded the machine.
    const auto milliseconds = [](auto duration) {
        return std::chrono::duration_cast<std::chrono::microseconds>(duration).count() / 1000.0;
    };
    const double period = timer.samples()[1];
    EXPECT_GE(period, 16.0);
    EXPECT_GE(period, milliseconds(beforeSecond - afterFirst) - 0.001);
    EXPECT_LE(period, milliseconds(afterSecond - beforeFirst) + 0.001);
    EXPECT_LE(timer.samples()[0], milliseconds(afterFirst - beforeFirst) + 0.001);
}

}  // namespace

}  // namespace profiling_timer_test
