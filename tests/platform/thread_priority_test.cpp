// Thread priorities as nice values of single threads.
#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace thread_priority_test {

namespace {

using platform::ThreadPriority;

int current_thread_nice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

int process_nice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
}

// Runs `body` on a new thread, which starts with the process's nice value and takes whatever
// it changes with it when it ends.
void on_fresh_thread(const std::function<void()>& body) {
    std::thread(body).join();
}

// Whether the system lets a thread without CAP_SYS_NICE lower its nice value to `nice`.
bool nice_limit_allows(int nice) {
    rlimit limit{};
    getrlimit(RLIMIT_NICE, &limit);
    return limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(20 - nice) <= limit.rlim_cur;
}

// Drops CAP_SYS_NICE from the calling thread only (capabilities belong to single threads).
void drop_nice_capability_of_this_thread() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    data[0].permitted &= ~(1u << CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

TEST(ThreadPriority, LevelsAreNiceValuesRelativeToTheProcessWithinTheSystemRange) {
    struct Case {
        ThreadPriority priority;
        int process_nice;
        int expected;
    };
    const Case cases[] = {
        {ThreadPriority::idle, 0, 19},   {ThreadPriority::lowest, 0, 10},       {ThreadPriority::below_normal, 0, 5},
        {ThreadPriority::normal, 0, 0},  {ThreadPriority::above_normal, 0, -5}, {ThreadPriority::highest, 0, -10},
        {ThreadPriority::lowest, 5, 15}, {ThreadPriority::idle, 5, 19},         {ThreadPriority::highest, -15, -20},
        {ThreadPriority::normal, 7, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::thread_nice_value(c.priority, c.process_nice), c.expected)
            << static_cast<int>(c.priority) << " in a process at " << c.process_nice;
    }
}

TEST(ThreadPriority, LoweringChangesOnlyTheCallingThread) {
    const int base = process_nice();
    for (ThreadPriority priority :
         {ThreadPriority::idle, ThreadPriority::lowest, ThreadPriority::below_normal, ThreadPriority::normal}) {
        int seen = 99;
        bool applied = false;
        on_fresh_thread([&] {
            applied = platform::set_current_thread_priority(priority);
            seen = current_thread_nice();
        });
        EXPECT_TRUE(applied) << static_cast<int>(priority);
        EXPECT_EQ(seen, platform::thread_nice_value(priority, base)) << static_cast<int>(priority);
    }
    EXPECT_EQ(current_thread_nice(), base);
    EXPECT_EQ(process_nice(), base);
}

TEST(ThreadPriority, ARaiseTheSystemRefusesLeavesTheThreadAsItWas) {
    const int base = process_nice();
    const int lowered = platform::thread_nice_value(ThreadPriority::lowest, base);
    const int raised = platform::thread_nice_value(ThreadPriority::highest, base);
    bool applied = true;
    int seen = 99;
    on_fresh_thread([&] {
        drop_nice_capability_of_this_thread();
        ASSERT_TRUE(platform::set_current_thread_priority(ThreadPriority::lowest));
        applied = platform::set_current_thread_priority(ThreadPriority::highest);
        seen = current_thread_nice();
    });
    if (nice_limit_allows(raised)) {
        EXPECT_TRUE(applied);  // this system's nice limit allows the raise without privilege
        EXPECT_EQ(seen, raised);
    } else {
        EXPECT_FALSE(applied);
        EXPECT_EQ(seen, lowered);
    }
}

}  // namespace

}  // namespace thread_priority_test
