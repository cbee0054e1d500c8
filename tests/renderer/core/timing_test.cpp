// Timers and the precise sleep: the arithmetic on a scripted clock, to the nanosecond, and the
// behaviour on the real steady clock with bounds measured around it.
#include "ulvo/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "scripted_clock.h"

namespace timing_test {

namespace {

using namespace std::chrono_literals;
using renderer_core_tests::ScriptedClock;
using std::chrono::nanoseconds;

TEST(Timer, TruncatesToWholeMicrosecondsBeforeConverting) {
    struct Case {
        nanoseconds elapsed;
        int64_t microseconds;
        double milliseconds;
        double seconds;
    };
    const std::vector<Case> cases = {
        {0ns, 0, 0.0, 0.0},
        {999ns, 0, 0.0, 0.0},
        {1999ns, 1, 0.001, 0.000001},
        {16'000'999ns, 16000, 16.0, 0.016},
        {3'000'000'000ns, 3'000'000, 3000.0, 3.0},
    };
    for (const Case& c : cases) {
        ScriptedClock clock;
        Ulvo::Timer timer(clock);
        clock.advance(c.elapsed);
        EXPECT_EQ(timer.elapsedMicroseconds(), c.microseconds) << c.elapsed.count() << " ns";
        EXPECT_EQ(timer.elapsedMilliseconds(), c.milliseconds) << c.elapsed.count() << " ns";
        EXPECT_EQ(timer.elapsedSeconds(), c.seconds) << c.elapsed.count() << " ns";
    }
}

TEST(Timer, ResetRestartsFromNow) {
    ScriptedClock clock;
    Ulvo::Timer timer(clock);
    clock.advance(5ms);
    timer.reset();
    clock.advance(250us);
    EXPECT_EQ(timer.elapsedMicroseconds(), 250);
}

TEST(Timer, MeasuresTheSteadyClock) {
    const auto before = platform::now();
    Ulvo::Timer timer;
    std::this_thread::sleep_for(2ms);
    const auto inner = platform::now();
    const int64_t elapsed = timer.elapsedMicroseconds();
    const auto outer = platform::now();
    EXPECT_GE(elapsed, std::chrono::duration_cast<std::chrono::microseconds>(inner - before).count() - 1000);
    EXPECT_LE(elapsed, std::chrono::duration_cast<std::chrono::microseconds>(outer - before).count());
}

// The mean plus two sample standard deviations (n - 1 divisor) of the values, computed in two
// passes, as the estimator's running statistics must come out.
double meanPlusTwoDeviations(const std::vector<double>& values) {
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    double squares = 0.0;
    for (double value : values) {
        squares += (value - mean) * (value - mean);
    }
    return mean + 2.0 * std::sqrt(squares / static_cast<double>(values.size() - 1));
}

TEST(SleepEstimator, FirstSampleDividesByOneAndTheInitialGuessCountsAsASample) {
    Ulvo::SleepEstimator estimator;
    EXPECT_EQ(estimator.estimate, 0.0001);
    estimator.addSample(0.0003);
    EXPECT_EQ(estimator.count, 2u);
    EXPECT_DOUBLE_EQ(estimator.mean, 0.0002);
    EXPECT_DOUBLE_EQ(estimator.estimate, meanPlusTwoDeviations({0.0001, 0.0003}));
}

class PreciseSleep : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.readStep = 100ns;
    }

    platform::TimePoint in(nanoseconds delay) const {
        return clock_.time + delay;
    }

    ScriptedClock clock_;
    Ulvo::SleepEstimator estimator_;
};

TEST_F(PreciseSleep, APastDeadlineReturnsWithoutSleepingOrLearning) {
    const platform::TimePoint start = clock_.time;
    Ulvo::preciseSleepUntil(start - 1ms, estimator_, clock_);
    EXPECT_TRUE(clock_.sleeps.empty());
    EXPECT_LT(clock_.time - start, 1us);
    EXPECT_EQ(estimator_.count, 1u);
}

TEST_F(PreciseSleep, ADeadlineCloserThanTheEstimateIsSpunForWithoutSleeping) {
    const platform::TimePoint deadline = in(50us);
    Ulvo::preciseSleepUntil(deadline, estimator_, clock_);
    EXPECT_TRUE(clock_.sleeps.empty());
    EXPECT_GE(clock_.time, deadline);
    EXPECT_LE(clock_.time, deadline + 2 * clock_.readStep);
}

TEST_F(PreciseSleep, EachStepAsksForOneHundredMicrosecondsFromNow) {
    clock_.sleepDurations = {100us};
    Ulvo::preciseSleepUntil(in(1ms), estimator_, clock_);
    ASSERT_GE(clock_.requestedDeadlines.size(), 2u);
    // Each step is asked for from the clock read just before it: the first after the two reads
    // that open the wait, the next after the read that ends the first step.
    const platform::TimePoint opened{std::chrono::seconds(100)};
    EXPECT_EQ(clock_.requestedDeadlines[0], opened + 2 * clock_.readStep + 100us);
    EXPECT_EQ(clock_.requestedDeadlines[1], clock_.requestedDeadlines[0] + 2 * clock_.readStep + 100us);
}

TEST_F(PreciseSleep, LearnsLongSleepsAndStopsSleepingOnceLessThanTheEstimateRemains) {
    // This thread's 100-microsecond sleeps take about a millisecond.
    clock_.sleepDurations = {900us, 1000us, 1100us, 1000us};
    Ulvo::preciseSleepUntil(in(300ms), estimator_, clock_);
    std::vector<double> samples = {0.0001};
    for (nanoseconds slept : clock_.sleeps) {
        samples.push_back(static_cast<double>(slept.count()) / 1e9);
    }
    EXPECT_GT(clock_.sleeps.size(), 250u);
    EXPECT_EQ(estimator_.count, samples.size());
    // Each measured step also holds the clock reads around the sleep: a few hundred nanoseconds.
    EXPECT_NEAR(estimator_.estimate, meanPlusTwoDeviations(samples), 1e-6);
    EXPECT_GT(estimator_.estimate, 0.0011);
    EXPECT_LT(estimator_.estimate, 0.0013);

    // With about 1.2 ms learnt, a wait of 10.5 ms sleeps while more than that remains (ten steps,
    // leaving 0.5 ms) and spins the rest, ending at the deadline.
    clock_.sleeps.clear();
    clock_.sleepDurations = {1ms};
    const platform::TimePoint deadline = in(10500us);
    Ulvo::preciseSleepUntil(deadline, estimator_, clock_);
    EXPECT_EQ(clock_.sleeps.size(), 10u);
    EXPECT_GE(clock_.time, deadline);
    EXPECT_LE(clock_.time, deadline + 2 * clock_.readStep);
}

TEST_F(PreciseSleep, DescheduledStepsShortenTheWaitButTeachNothing) {
    clock_.sleepDurations = {3ms};
    const platform::TimePoint deadline = in(10ms);
    Ulvo::preciseSleepUntil(deadline, estimator_, clock_);
    // 10 ms are used up after four 3 ms steps; the overshoot of the last one cannot be undone.
    EXPECT_EQ(clock_.sleeps.size(), 4u);
    EXPECT_EQ(estimator_.count, 1u);
    EXPECT_EQ(estimator_.estimate, 0.0001);
    EXPECT_GE(clock_.time, deadline);
}

TEST_F(PreciseSleep, AStepNearTheEndOfTimeAsksForTheLatestTimePoint) {
    // Only an estimate below one step lets a sleep start less than a step before the deadline;
    // a long history of 1-microsecond sleeps keeps it there.
    estimator_ = {0.000001, 0.000001, 0.0, 1'000'000'000};
    clock_.time = platform::TimePoint::max() - 150us;
    clock_.sleepDurations = {100us, 45us};
    Ulvo::preciseSleepUntil(platform::TimePoint::max() - 10us, estimator_, clock_);
    ASSERT_EQ(clock_.requestedDeadlines.size(), 2u);
    EXPECT_LT(clock_.requestedDeadlines[0], platform::TimePoint::max());
    EXPECT_EQ(clock_.requestedDeadlines[1], platform::TimePoint::max());
}

TEST(PreciseSleepOnTheSteadyClock, APastDeadlineReturnsAtOnce) {
    const auto start = platform::now();
    Ulvo::preciseSleepUntil(start - 1s);
    // Generous: returning at once must not take anything like a sleep, even on a loaded machine.
    EXPECT_LT(platform::now() - start, 500ms);
}

TEST(PreciseSleepOnTheSteadyClock, FiveMillisecondWaitsEndAtTheDeadlineCloserThanAPlainSleep) {
    // A fresh thread, so the estimator starts from its initial guess as every renderer thread
    // does. Precise waits alternate with plain sleeps to the same kind of deadline, so both see
    // the same load.
    std::vector<nanoseconds> precise;
    std::vector<nanoseconds> plain;
    std::thread waiter([&] {
        for (int i = 0; i < 100; i++) {
            platform::TimePoint deadline = platform::now() + 5ms;
            Ulvo::preciseSleepUntil(deadline);
            precise.push_back(platform::now() - deadline);
            deadline = platform::now() + 5ms;
            std::this_thread::sleep_until(deadline);
            plain.push_back(platform::now() - deadline);
        }
    });
    waiter.join();
    ASSERT_EQ(precise.size(), 100u);
    std::sort(precise.begin(), precise.end());
    std::sort(plain.begin(), plain.end());
    EXPECT_GE(precise.front(), 0ns);
    // Medians: the tail belongs to the scheduler. On a loaded machine a spinning thread is
    // preempted now and then, and the 95th percentile was measured at about 2 ms with the
    // machine's cores twice over-subscribed, so only the median carries a bound.
    EXPECT_LT(precise[50], 2ms);
    EXPECT_LT(precise[50], plain[50]) << "plain sleep median " << plain[50].count() << " ns, precise "
                                      << precise[50].count() << " ns";
}

}  // namespace

}  // namespace timing_test
