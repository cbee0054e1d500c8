// Names, priorities and sleeps of renderer threads.
#include "ulvo/thread_utilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/thread_names.h"

namespace thread_utilities_test {

namespace {

using platform::ThreadPriority;

// Checks names, priorities and sleeps against what the platform layer reports. The name is read
// back on the thread that set it, and join orders that write before the comparison outside, so no
// lock is needed.
TEST(ThreadUtilities, ANameIsKeptWholeForTheNamingThread) {
    std::optional<std::string> seen;
    std::thread([&] {
        Ulvo::setThreadName("Ulvo Shader Compiler 12");
        seen = platform::registered_thread_name(platform::current_native_thread_id());
        platform::forget_current_thread_name();
    }).join();
    EXPECT_EQ(seen, "Ulvo Shader Compiler 12");
}

TEST(ThreadUtilities, PriorityCodesMapOntoThreadPriorities) {
    struct Case {
        int code;
        ThreadPriority priority;
    };
    // Codes 0 to 5 climb the scale one step at a time; 6 and -1, the neighbours just outside it,
    // fall back to normal like the far values.
    const Case cases[] = {
        {0, ThreadPriority::idle},      {1, ThreadPriority::lowest},       {2, ThreadPriority::below_normal},
        {3, ThreadPriority::normal},    {4, ThreadPriority::above_normal}, {5, ThreadPriority::highest},
        {6, ThreadPriority::normal},    {-1, ThreadPriority::normal},      {-15, ThreadPriority::normal},
        {1000, ThreadPriority::normal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ulvo::threadPriorityFromCode(c.code), c.priority) << c.code;
    }
}

TEST(ThreadUtilities, SleepingNeverReturnsEarly) {
    auto start = platform::now();
    Ulvo::sleepMilliseconds(15);
    // Only a lower bound is checked, because a busy machine may wake the thread much later.
    EXPECT_GE(platform::now() - start, std::chrono::milliseconds(15));
    start = platform::now();
    Ulvo::sleepMilliseconds(0);
    EXPECT_GE(platform::now(), start);
}

}  // namespace

}  // namespace thread_utilities_test
