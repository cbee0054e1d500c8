// The game window with the program's own callbacks, each case in a child process (the window
// and the input state are process-wide, and closing ends the process). Needs an X11 display
// (Xvfb in the test script); skipped without one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "fake_input.h"
#include "host/enhancement_hooks.h"
#include "host/input.h"
#include "host/main_window.h"
#include "host/release_thread.h"
#include "host/rumble.h"
#include "platform/thread_names.h"
#include "platform/window.h"
#include "recomp/game_start_state.h"
#include "support/child_process.h"

namespace main_window_test {

namespace {

using test_support::ChildOutcome;
using test_support::run_in_child;

constexpr int not_ended = 99;

bool display_set() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Pad 0's motor lines and the window's closing line, as regular expressions. Without a window
// manager, the windows of tests running beside these take the focus away at any moment, and
// every focus loss stops the motors with one more "off" line.
const std::string on_line = "\\[rumble\\] port=1 output=on XInput=0\n";
const std::string off_line = "\\[rumble\\] port=1 output=off XInput=0\n";
const std::string closed_line = "\\[window\\] closed by user\n";

// Standard error without the "[pending] ..." lines of services not built yet.
std::string host_lines(const std::string& err) {
    std::istringstream stream(err);
    std::string lines;
    for (std::string line; std::getline(stream, line);) {
        if (!line.starts_with("[pending] ")) {
            lines += line + "\n";
        }
    }
    return lines;
}

// Pumps the window as the runtime does until the process ends; if it does not within a few
// seconds, the child ends with `not_ended`.
[[noreturn]] void pump_until_the_process_ends() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        host::update_main_window(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fflush(nullptr);
    std::_Exit(not_ended);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_set()) {
            GTEST_SKIP() << "no X11 display";
        }
    }
};

TEST_F(MainWindowTest, TheWindowHasA1280x720ClientAreaAndIsAnnounced) {
    ChildOutcome outcome = run_in_child([] {
        osrt::renderer::WindowHandle handle = host::create_main_window(host::create_host_gfx());
        platform::WindowSize size = host::game_window(handle).client_size();
        std::printf("%ux%u owner %d\n", size.width, size.height,
                    handle.thread_id == static_cast<uint32_t>(platform::current_native_thread_id()));
        osrt::renderer::WindowHandle second = host::create_main_window(nullptr);
        std::printf("second %d\n", second.window != nullptr && second.window != handle.window);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "1280x720 owner 1\nsecond 1\n");
    EXPECT_NE(outcome.err.find("[window] created 1280x720 Ulvo preview window\n"), std::string::npos) << outcome.err;
}

TEST_F(MainWindowTest, AQuitEndsTheProcessWithStatus0AndTheMotorsOff) {
    ChildOutcome outcome = run_in_child([] {
        osrt::renderer::WindowHandle handle = host::create_main_window(nullptr);
        test_support::FakeInputDevices pads;
        test_support::start_pad0_vibrating(pads);
        host::game_window(handle).request_quit();
        pump_until_the_process_ends();
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_TRUE(std::regex_search(host_lines(outcome.err),
                                  std::regex(on_line + "(" + off_line + ")*" + closed_line + off_line + "$")))
        << outcome.err;
}

// A run whose game's start was refused (and reported) must not end as a success when the user
// closes the window.
TEST_F(MainWindowTest, AQuitAfterTheGamesStartWasRefusedEndsWithStatus9AndALineSayingSo) {
    ChildOutcome outcome = run_in_child([] {
        recomp::game_start_state().start_refused.store(true);  // as the Game Start Thread marks it
        osrt::renderer::WindowHandle handle = host::create_main_window(nullptr);
        host::game_window(handle).request_quit();
        pump_until_the_process_ends();
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 9) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(std::string("[window] closed by user\n") + host::game_not_started_line))
        << outcome.err;
}

TEST_F(MainWindowTest, ACloseRequestFromAnotherThreadStopsTheMotorsThenEndsTheProcess) {
    ChildOutcome outcome = run_in_child([] {
        host::create_main_window(nullptr);
        test_support::FakeInputDevices pads;
        test_support::start_pad0_vibrating(pads);
        std::thread(host::request_main_window_close).join();
        pump_until_the_process_ends();
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // The close shuts the motors down; the quit that follows finds them off and shut down.
    EXPECT_TRUE(std::regex_search(host_lines(outcome.err),
                                  std::regex(on_line + "(" + off_line + ")+" + closed_line + off_line + "$")))
        << outcome.err;
}

TEST_F(MainWindowTest, ResizingSetsTheWidescreenAspectWithA4To3Floor) {
    ChildOutcome outcome = run_in_child([] {
        osrt::renderer::WindowHandle handle = host::create_main_window(nullptr);
        platform::Window& window = host::game_window(handle);
        std::printf("%.4f", host::window_aspect());
        window.set_client_size(2560, 1080);
        host::update_main_window(nullptr);
        std::printf(" %.2f", host::window_aspect());
        window.set_client_size(1000, 1000);
        host::update_main_window(nullptr);
        std::printf(" %.7f\n", host::window_aspect());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "1.7778 2.37 1.3333334\n");
}

// The runtime polls input on a console thread while its pump drains the window on the main
// thread: the platform's main-thread checks would end the process if a poll reached SDL.
TEST_F(MainWindowTest, PollsFromAConsoleThreadRunBesideThePump) {
    ChildOutcome outcome = run_in_child(
        [] {
            host::create_main_window(nullptr);
            std::atomic<bool> done{false};
            int connected = 0;
            std::thread console([&] {
                for (int poll = 0; poll < 1000; ++poll) {
                    host::poll_input();
                    uint16_t buttons = 0;
                    float x = 0;
                    float y = 0;
                    connected += host::get_input(0, &buttons, &x, &y) ? 1 : 0;
                    host::get_connected_device_info(0);
                }
                done = true;
            });
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done && std::chrono::steady_clock::now() < deadline) {
                host::update_main_window(nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!done) {
                std::printf("deadlocked\n");
                std::fflush(nullptr);
                std::_Exit(not_ended);
            }
            console.join();
            std::printf("port 0 connected in %d polls\n", connected);
        },
        90);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "port 0 connected in 1000 polls\n");
    EXPECT_EQ(outcome.err.find("[platform]"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("[input] keyboard/mouse ready; XInput port 1 not connected\n"), std::string::npos);
}

TEST(MainWindow, WithoutADisplayTheProgramEndsWithStatus6) {
    ChildOutcome outcome = run_in_child([] {
        unsetenv("DISPLAY");
        host::create_main_window(nullptr);
        std::printf("created\n");
    });
    EXPECT_EQ(outcome.exit_status, 6);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("[window] SDL_InitSubSystem failed (", 0), 0u) << outcome.err;
}

}  // namespace

}  // namespace main_window_test
