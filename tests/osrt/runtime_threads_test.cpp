#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "osrt/runtime_threads.h"
#include "osrt/threads.h"
#include "osrt/timers.h"
#include "support/child_process.h"

namespace {

TEST(RuntimeThreads, StartStepsRunInOrder) {
    // Each step not built yet reports itself with one line, so the order is visible.
    auto outcome = test_support::run_in_child([] {
        osrt::init_runtime_threads(nullptr, {});
        std::printf("game thread %d\n", osrt::is_game_thread());
        osrt::join_timer_thread();
        std::printf("timer thread joined\n");
        osrt::join_thread_cleaner();  // started by the last step
        std::printf("cleaner joined\n");
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "game thread 1\ntimer thread joined\ncleaner joined\n");
    std::string expected_order[] = {"init_events"};
    std::size_t position = 0;
    for (const std::string& step : expected_order) {
        std::size_t found = outcome.err.find("[pending] " + step + " ", position);
        ASSERT_NE(found, std::string::npos) << step << " missing or out of order in:\n" << outcome.err;
        position = found;
    }
}

}  // namespace
