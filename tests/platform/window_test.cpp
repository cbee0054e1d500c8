// The window on the X11 display (Xvfb in the test script; skipped where no display is set).
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/main_thread.h"
#include "support/child_process.h"

namespace window_test {

namespace {

using platform::Window;
using platform::WindowEvent;
using platform::WindowEventKind;
using platform::WindowSize;

// Checks the platform window against a real X11 display. Tests that need one skip when DISPLAY is
// unset or empty, while the missing-display case removes the variable itself and runs regardless.
// The event tests empty the window's queue before acting, so that events left over from creation
// are not taken for results. Cases that change the environment or end the process run in a child,
// whose output and signal are then compared.
bool displaySet() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Every event waiting now, in order (the drain ends with an empty queue).
std::vector<WindowEvent> drain(Window& window) {
    std::vector<WindowEvent> events;
    while (std::optional<WindowEvent> event = window.next_event()) {
        events.push_back(*event);
    }
    return events;
}

// Position in the list does not matter, so unrelated events before or after the wanted one do not
// fail a check.
bool contains(const std::vector<WindowEvent>& events, const WindowEvent& wanted) {
    return std::find(events.begin(), events.end(), wanted) != events.end();
}

// The close and quit requests among `events`, in order.
std::vector<WindowEventKind> requests_in(const std::vector<WindowEvent>& events) {
    std::vector<WindowEventKind> requests;
    for (const WindowEvent& event : events) {
        if (event.kind == WindowEventKind::close_requested || event.kind == WindowEventKind::quit) {
            requests.push_back(event.kind);
        }
    }
    return requests;
}

TEST(Window, ReportsItsClientSizeAndZeroWhileHidden) {
    if (!displaySet()) {
        GTEST_SKIP() << "no X11 display";
    }
    auto window = Window::create("window test", 320, 240);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->native().display, nullptr);
    EXPECT_NE(window->native().window, 0u);
    EXPECT_EQ(window->client_size(), (WindowSize{320, 240}));

    window->hide();
    EXPECT_EQ(window->client_size(), (WindowSize{0, 0}));
    window->show();
    // The earlier size must come back without a new set_client_size, so hiding only masks the
    // reported size.
    EXPECT_EQ(window->client_size(), (WindowSize{320, 240}));

    window->set_client_size(200, 100);
    EXPECT_EQ(window->client_size(), (WindowSize{200, 100}));
    // The free function has just the native handle to work from, and must agree with the window's
    // own answer.
    EXPECT_EQ(platform::native_client_size(window->native()), (WindowSize{200, 100}));
}

TEST(Window, TwoWindowsAtOnceAndANullHandleHasNoSize) {
    if (!displaySet()) {
        GTEST_SKIP() << "no X11 display";
    }
    auto first = Window::create("first", 64, 48);
    auto second = Window::create("second", 32, 16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->native().window, second->native().window);
    // Destroying one window must leave the other alive and measurable, so nothing both depend on
    // may be shut down with the first to go.
    second.reset();
    EXPECT_EQ(first->client_size(), (WindowSize{64, 48}));
    EXPECT_EQ(platform::native_client_size({}), (WindowSize{0, 0}));
}

TEST(Window, WithoutADisplayNoWindowSystemIsReported) {
    // The environment belongs to the whole process, so DISPLAY is removed in a child and later
    // tests still find it.
    auto outcome = test_support::run_in_child([] {
        unsetenv("DISPLAY");
        platform::WindowOpening opening = Window::open("no display", 64, 48);
        std::printf("%d %d %s\n", opening.window == nullptr,
                    opening.failure == platform::WindowOpenFailure::no_window_system, opening.failed_call.c_str());
    });
    EXPECT_EQ(outcome.out, "1 1 SDL_InitSubSystem\n") << outcome.err;
}

TEST(WindowEvents, ResizeCloseAndQuitRequestsArriveInOrder) {
    if (!displaySet()) {
        GTEST_SKIP() << "no X11 display";
    }
    auto window = Window::create("events", 320, 240);
    ASSERT_NE(window, nullptr);
    drain(*window);

    window->set_client_size(2560, 1080);
    EXPECT_TRUE(contains(drain(*window), (WindowEvent{WindowEventKind::resized, 2560, 1080})));

    // Requests come from other threads (an overlay's quit button, a test) and reach the owner's drain.
    std::thread([&] {
        // Both requests come from one thread, which fixes their order, and the join below ensures
        // they are made before the drain looks for them.
        window->request_close();
        window->request_quit();
    }).join();
    // Focus changes and late size reports of the window may come between them: only the
    // requests are compared.
    EXPECT_EQ(requests_in(drain(*window)), (std::vector{WindowEventKind::close_requested, WindowEventKind::quit}));
    // A second drain finds no request, since each is delivered once.
    EXPECT_TRUE(requests_in(drain(*window)).empty());
}

TEST(MainThread, SdlCallsOfTheWindowEndTheProcessOffTheMainThread) {
    if (!displaySet()) {
        GTEST_SKIP() << "no X11 display";
    }
    EXPECT_TRUE(platform::on_main_thread());
    // The expected abort would take the test runner down with it, hence the child process.
    auto outcome = test_support::run_in_child([] {
        auto window = Window::create("wrong thread", 64, 48);
        std::printf("created %d\n", window != nullptr);
        // abort does not flush stdio buffers, so without this flush the "created 1" line could be
        // lost when stdout is a pipe.
        std::fflush(stdout);
        std::thread([&] {
            window->next_event();
        }).join();
        std::printf("still running\n");
    });
    // The exact match also proves that "still running" was never printed, so the process ended
    // inside the thread's call.
    EXPECT_EQ(outcome.out, "created 1\n");
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.err.find("[platform] Window::next_event must run on the main thread\n"), std::string::npos)
        << outcome.err;
}

}  // namespace

}  // namespace window_test
