#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "osrt/timers.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/test_clock.h"
#include "timer_schedule.h"

namespace timers_test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t queue = 0x80200000;
constexpr uint32_t buffer = 0x80201000;
constexpr uint32_t out = 0x80202000;
constexpr uint32_t timer_a = 0x80210000;
constexpr uint32_t timer_b = 0x80210020;
constexpr int32_t queue_capacity = 64;

// How long a test waits for a message it expects: a guard against a timer that never fires, not
// a time the timer must keep (a loaded machine may not run the Timer Thread for a long while).
constexpr auto arrival_patience = 30s;

constexpr uint64_t counts(std::chrono::microseconds time) {
    return static_cast<uint64_t>(time.count()) * osrt::counts_per_second / 1'000'000;
}

// A message queue that the test thread (a game thread running no console thread) drains,
// with the Timer Thread running for the test's lifetime.
class Timers : public test_support::ConsoleTest {
protected:
    struct Arrival {
        uint32_t message;
        Clock::time_point when;
    };

    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);
        osrt::set_external_message_flags({});
        recomp::store_u32(rdram, queue + osrt::queue_record::capacity, queue_capacity);
        recomp::store_u32(rdram, queue + osrt::queue_record::buffer, buffer);
        osrt::start_timer_thread(rdram);
    }
    void TearDown() override {
        osrt::join_timer_thread();
        osrt::set_is_game_thread(false);
    }

    // Collects the timer messages that arrive within `window`, or until `enough` have.
    std::vector<Arrival> collect(std::chrono::milliseconds window, std::size_t enough = SIZE_MAX) {
        std::vector<Arrival> arrivals;
        Clock::time_point end = Clock::now() + window;
        while (Clock::now() < end && arrivals.size() < enough) {
            osrt::take_external_message_timed(rdram, 1);
            while (osrt::recv_message(rdram, queue, out, 0) == 0) {
                arrivals.push_back({recomp::load_u32(rdram, out), Clock::now()});
            }
        }
        return arrivals;
    }
};

TEST_F(Timers, ZeroCountdownWithAnIntervalIsPeriodic) {
    const auto period = 20ms;
    Clock::time_point armed = Clock::now();
    osrt::set_timer(rdram, timer_a, 0, counts(period), queue, 7);
    std::vector<Arrival> first = collect(arrival_patience, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GE(first[0].when - armed, period - 1ms);

    // It fires again and again: two more firings are waited for, not counted within a fixed
    // time, since a loaded machine may not run the Timer Thread for longer than a few periods.
    // More may be taken at once: the queue holds every firing of a time the receiver did not run.
    std::vector<Arrival> rest = collect(arrival_patience, 2);
    ASSERT_GE(rest.size(), 2u);

    // Each period runs from a firing, so however late the receiver looks, the firings before
    // the stop fit in the time since arming (one more may be under way when the stop is sent).
    std::this_thread::sleep_until(armed + 10 * period + period / 2);
    osrt::stop_timer(timer_a);
    std::size_t periods_before_stop = static_cast<std::size_t>((Clock::now() - armed) / period);
    std::vector<Arrival> after_stop = collect(100ms);
    rest.insert(rest.end(), after_stop.begin(), after_stop.end());
    EXPECT_LE(first.size() + rest.size(), periods_before_stop + 1);
    for (const Arrival& arrival : rest) {
        EXPECT_EQ(arrival.message, 7u);
    }
}

TEST_F(Timers, ZeroCountdownAndZeroIntervalFiresOnceAtOnce) {
    osrt::set_timer(rdram, timer_a, 0, 0, queue, 9);
    std::vector<Arrival> arrivals = collect(arrival_patience, 1);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].message, 9u);
    EXPECT_TRUE(collect(100ms).empty());  // and only once
}

TEST_F(Timers, AStoppedTimerNeverFires) {
    osrt::set_timer(rdram, timer_a, counts(30ms), 0, queue, 1);
    osrt::stop_timer(timer_a);
    // Re-arming a pending timer replaces it; stopping it then leaves nothing armed.
    osrt::set_timer(rdram, timer_b, counts(30ms), 0, queue, 2);
    osrt::set_timer(rdram, timer_b, counts(40ms), 0, queue, 3);
    osrt::stop_timer(timer_b);
    EXPECT_TRUE(collect(120ms).empty());
}

TEST_F(Timers, TimersFireInTimeOrderAndTheRecordHoldsTheArmedValues) {
    uint64_t before = osrt::get_cpu_count();
    osrt::set_timer(rdram, timer_a, counts(40ms), counts(1000ms), queue, 0xA);
    osrt::set_timer(rdram, timer_b, counts(10ms), 0, queue, 0xB);
    // 64-bit fields hold host 64-bit values: the low word at the lower address.
    uint64_t fire_time = recomp::load_u32(rdram, timer_a + osrt::timer_record::fire_time) |
                         uint64_t{recomp::load_u32(rdram, timer_a + osrt::timer_record::fire_time + 4)} << 32;
    EXPECT_GE(fire_time, before + counts(40ms));
    EXPECT_EQ(recomp::load_u32(rdram, timer_a + osrt::timer_record::interval), counts(1000ms));
    EXPECT_EQ(recomp::load_u32(rdram, timer_a + osrt::timer_record::queue), queue);
    EXPECT_EQ(recomp::load_u32(rdram, timer_a + osrt::timer_record::message), 0xAu);

    std::vector<Arrival> arrivals = collect(arrival_patience, 2);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].message, 0xBu);
    EXPECT_EQ(arrivals[1].message, 0xAu);
}

// Under the test clock a timer fires when the clock reaches its count, not a microsecond before,
// however long the machine takes; a periodic one again each interval after that.
TEST_F(Timers, UnderTheTestClockATimerFiresExactlyWhenTheClockReachesIt) {
    test_support::TestClock clock;
    osrt::set_timer(rdram, timer_a, counts(1000us), counts(3000us), queue, 4);
    clock.advance(999us);
    EXPECT_TRUE(collect(50ms).empty());
    clock.advance(1us);
    ASSERT_EQ(collect(arrival_patience, 1).size(), 1u);

    clock.advance(2999us);
    EXPECT_TRUE(collect(50ms).empty());
    clock.advance(1us);
    std::vector<Arrival> second = collect(arrival_patience, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].message, 4u);
    osrt::stop_timer(timer_a);
    clock.advance(10000us);
    EXPECT_TRUE(collect(50ms).empty());
}

TEST(TimerSchedule, OrdersByFireTimeThenAddressAndReplacesARearmedTimer) {
    osrt::TimerSchedule schedule;
    schedule.add(0x80000200, {100, 0, 1, 1});
    schedule.add(0x80000100, {100, 0, 2, 2});
    schedule.add(0x80000300, {50, 0, 3, 3});
    EXPECT_EQ(schedule.earliest().first, 0x80000300u);
    schedule.remove(0x80000300);
    EXPECT_EQ(schedule.earliest().first, 0x80000100u);  // equal fire times: ascending address
    schedule.add(0x80000100, {200, 0, 4, 4});           // re-armed: its old entry goes
    EXPECT_EQ(schedule.earliest().first, 0x80000200u);
    schedule.remove(0x80000200);
    EXPECT_EQ(schedule.earliest().second.message, 4u);
    schedule.remove(0x80000100);
    EXPECT_TRUE(schedule.empty());
    schedule.remove(0x80000100);  // removing an unarmed timer does nothing
    EXPECT_TRUE(schedule.empty());
}

TEST(Clocks, TimeBaseAndCounter) {
    auto since_start = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(osrt::time_since_start());
    };
    auto before = since_start();
    uint64_t count = osrt::get_cpu_count();
    EXPECT_GE(count, counts(before));
    EXPECT_LE(count, counts(since_start()));

    // The time base starts from 0 when set: at most the counts that passed since the call.
    auto before_set = since_start();
    osrt::set_time(0);
    uint64_t first = osrt::get_time();
    auto after_set = since_start();
    EXPECT_LE(first, counts(after_set) - counts(before_set));
    std::this_thread::sleep_for(5ms);
    EXPECT_GT(osrt::get_time(), first);
    osrt::set_time(counts(10s));
    EXPECT_GE(osrt::get_time(), counts(10s));
    uint64_t count_after_set = osrt::get_cpu_count();
    EXPECT_LE(count_after_set, counts(since_start()));  // the counter is not affected
}

TEST(Clocks, CountsConvertToTimePointsAndBack) {
    Clock::time_point now = Clock::now();
    Clock::time_point converted = osrt::count_to_time_point(osrt::get_cpu_count());
    EXPECT_LE(converted, Clock::now());
    EXPECT_GT(converted, now - 1ms);
}

TEST(Clocks, SleepUntilSleepsWholeMillisecondsRoundedUp) {
    Clock::time_point now = Clock::now();
    EXPECT_EQ(osrt::sleep_duration_until(now + 1200us, now), 2ms);
    EXPECT_EQ(osrt::sleep_duration_until(now + 3ms, now), 3ms);
    EXPECT_EQ(osrt::sleep_duration_until(now, now), 0ms);
    EXPECT_EQ(osrt::sleep_duration_until(now - 1s, now), 0ms);

    Clock::time_point start = Clock::now();
    osrt::sleep_until(start + 1200us);
    EXPECT_GE(Clock::now() - start, 1200us);
    // A deadline ten seconds past returns at once: well under the ten seconds a sleep for the
    // distance would take, with room for a loaded machine.
    start = Clock::now();
    osrt::sleep_until(start - 10s);
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(Clocks, VirtualToPhysical) {
    struct Case {
        uint32_t virtual_address, physical;
    };
    for (Case c : {Case{0x80000400, 0x00000400}, Case{0x9FFFFFFF, 0x1FFFFFFF}, Case{0xA4000000, 0x04000000},
                   Case{0xBFFFFFFF, 0x1FFFFFFF}, Case{0xC0000000, 0xC0000000}, Case{0x7FFFFFFF, 0x7FFFFFFF},
                   Case{0x00001000, 0x00001000}}) {
        EXPECT_EQ(osrt::virtual_to_physical(c.virtual_address), c.physical) << std::hex << c.virtual_address;
    }
}

}  // namespace

}  // namespace timers_test
