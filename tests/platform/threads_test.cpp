/*
 * Checks thread names, the counting semaphore and the clock against real threads and real time.
 * Results from other threads are read only after a join, so they need no further locking. The
 * timing checks use lower bounds for waits, which a loaded machine cannot break, and one generous
 * upper bound for a deadline already past.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/semaphore.h"
#include "platform/thread_names.h"

namespace threads_test {

namespace {

TEST(ThreadNames, FullNameIsKeptBeyondTheKernelLimit) {
    std::optional<std::string> seen;
    platform::NativeThreadId id = 0;
    char kernel_name[32] = {};
    // A thread of its own, so that the test runner's thread keeps its name.
    std::thread named([&] {
        platform::set_current_thread_name("Game Thread 1234567890");
        id = platform::current_native_thread_id();
        seen = platform::registered_thread_name(id);
        pthread_getname_np(pthread_self(), kernel_name, sizeof(kernel_name));
        platform::forget_current_thread_name();
    });
    named.join();
    EXPECT_EQ(seen, "Game Thread 1234567890");
    // Linux holds 15 characters plus the terminator, so the 22-character name is cut here while
    // the registry returns it whole.
    EXPECT_STREQ(kernel_name, "Game Thread 123");
    EXPECT_FALSE(platform::registered_thread_name(id).has_value());
}

TEST(Semaphore, CountsAndTimesOut) {
    platform::Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.try_wait());
    EXPECT_FALSE(semaphore.try_wait());
    auto start = platform::now();
    EXPECT_FALSE(semaphore.wait_for(std::chrono::milliseconds(20)));
    EXPECT_GE(platform::now() - start, std::chrono::milliseconds(20));

    std::atomic<int> woken = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            semaphore.wait();
            ++woken;
        });
    }
    // Some waiters may not have reached wait() yet; the count keeps their permits, so either order
    // wakes all four.
    semaphore.signal(4);
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken, 4);
}

TEST(Clock, SleepUntilNeverReturnsEarly) {
    auto deadline = platform::now() + std::chrono::microseconds(1500);
    platform::sleep_until(deadline);
    EXPECT_GE(platform::now(), deadline);
    // A deadline ten seconds past returns at once: well under the ten seconds a sleep for the
    // distance would take, with room for a loaded machine.
    auto before = platform::now();
    platform::sleep_until(before - std::chrono::seconds(10));
    EXPECT_LT(platform::now() - before, std::chrono::seconds(5));
}

}  // namespace

}  // namespace threads_test
