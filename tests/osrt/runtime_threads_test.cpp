/*
 * Starts the whole runtime in a child process and compares everything it prints, so both the steps
 * and their order are checked. One case follows a successful start from the renderer's callback to
 * the joins of the timer and cleaner threads; the other makes the renderer fail and expects the
 * error callback before the exception.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "osrt/event_threads.h"
#include "osrt/runtime_threads.h"
#include "osrt/threads.h"
#include "osrt/timers.h"
#include "recomp/console_memory.h"
#include "support/child_process.h"
#include "support/event_fixture.h"

namespace runtime_threads_test {

namespace {

using test_support::install_test_callbacks;
using test_support::renderer_behaviour;

TEST(RuntimeThreads, StartStepsRunInOrder) {
    auto outcome = test_support::run_in_child([] {
        install_test_callbacks({.gfx_init_callback = [] {
            std::printf("renderer ready\n");
        }});
        // The reservation is released from its owner so that the console memory stays mapped for
        // the threads until the child exits.
        osrt::init_runtime_threads(recomp::ConsoleMemory::reserve().release()->base(), {});
        std::printf("game thread %d\n", osrt::is_game_thread());
        osrt::join_timer_thread();
        std::printf("timer thread joined\n");
        osrt::join_thread_cleaner();  // started by the last step
        std::printf("cleaner joined\n");
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "renderer ready\ngame thread 1\ntimer thread joined\ncleaner joined\n");
}

TEST(RuntimeThreads, ARendererThatCannotStartStopsTheStartAfterItsMessage) {
    auto outcome = test_support::run_in_child([] {
        // Must be set before the start, which reads it while setting up the renderer.
        renderer_behaviour() = {.valid = false, .setup_result = 4};
        install_test_callbacks();
        try {
            osrt::init_runtime_threads(recomp::ConsoleMemory::reserve().release()->base(), {});
        } catch (const osrt::renderer_start_failure& failure) {
            std::printf("raised: %s\n", failure.what());
        }
        // The event threads are joined even though the start was abandoned by the exception.
        osrt::join_event_threads();
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out,
              "error callback: An error has been encountered on startup: Unable to find compatible graphics device.\n"
              "Please make sure your GPU drivers and your OS are up to date.\n"
              "raised: Failed to initialize the renderer\n");
}

}  // namespace

}  // namespace runtime_threads_test
