// The renderer's window on the X11 display (Xvfb in the test script; skipped where no display
// is set): its own window, attaching to the host's, the event routing to the listener, full
// screen, the refresh rate and the move test. Other windowed tests may run at the same time on
// the same display, so only events of this test's own windows are looked at.
#include "ulvo/application_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/event_filter.h"
#include "support/child_process.h"

namespace application_window_test {

namespace {

using platform::WindowEventKind;
using platform::WindowRect;
using Ulvo::ApplicationWindow;

bool displaySet() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

#define REQUIRE_DISPLAY()                 \
    if (!displaySet()) {                  \
        GTEST_SKIP() << "no X11 display"; \
    }

// A listener that watches one window's close requests and consumes them on demand.
class CloseRequestListener final : public ApplicationWindow::Listener {
public:
    bool usesEventFilters() override {
        return usesFilters;
    }
    bool sdlEventFilter(const platform::SystemEvent& event) override {
        if (!isCloseRequestOf(event, watched)) {
            return false;
        }
        ++closeRequestsSeen;
        return consumeCloseRequests;
    }

    static bool isCloseRequestOf(const platform::SystemEvent& event, const platform::Window* window) {
        if (window == nullptr) {
            return false;
        }
        std::optional<platform::WindowEvent> windowEvent = event.window_event_of(*window);
        return windowEvent && windowEvent->kind == WindowEventKind::close_requested;
    }

    bool usesFilters = false;
    bool consumeCloseRequests = false;
    const platform::Window* watched = nullptr;
    int closeRequestsSeen = 0;
};

// A filter installed before the renderer's, as a host or a library might have.
struct EarlierFilter {
    explicit EarlierFilter(const platform::Window* watched)
        : filter(platform::EventFilter::install([this, watched](const platform::SystemEvent& event) {
              if (!CloseRequestListener::isCloseRequestOf(event, watched)) {
                  return false;
              }
              ++consulted;
              return drops;
          })) {}

    bool drops = false;
    int consulted = 0;
    std::unique_ptr<platform::EventFilter> filter;
};

// Asks `window` to close and tells whether the request reached its event queue.
bool closeRequestArrives(platform::Window& window) {
    window.request_close();
    bool arrived = false;
    while (std::optional<platform::WindowEvent> event = window.next_event()) {
        arrived = arrived || event->kind == WindowEventKind::close_requested;
    }
    return arrived;
}

void drain(platform::Window& window) {
    while (window.next_event()) {
    }
}

TEST(ApplicationWindowOwn, IsA1280By720WindowTitledUlvoCentredOnTheDisplay) {
    REQUIRE_DISPLAY();
    CloseRequestListener listener;
    ApplicationWindow window;
    window.setup("Ulvo", &listener);
    ASSERT_NE(window.windowHandle(), nullptr);
    platform::Window& own = *window.windowHandle();
    EXPECT_EQ(own.title(), "Ulvo");
    WindowRect rect = own.rect();
    EXPECT_EQ(rect.width, 1280u);
    EXPECT_EQ(rect.height, 720u);
    EXPECT_EQ(own.client_size(), (platform::WindowSize{1280, 720}));

    platform::DisplayQuery display = own.display();
    ASSERT_EQ(display.failure, platform::DisplayQueryFailure::none);
    const WindowRect& bounds = display.mode.bounds;
    if (bounds.width >= 1280 && bounds.height >= 720) {
        EXPECT_EQ(rect.x, bounds.x + static_cast<int32_t>(bounds.width - 1280) / 2);
        EXPECT_EQ(rect.y, bounds.y + static_cast<int32_t>(bounds.height - 720) / 2);
    }
}

TEST(ApplicationWindowOwn, WithoutADisplayTheRendererGoesOnWithANullWindow) {
    auto outcome = test_support::run_in_child([] {
        unsetenv("DISPLAY");
        CloseRequestListener listener;
        listener.usesFilters = true;
        ApplicationWindow window;
        window.setup("Ulvo", &listener);
        window.installSdlEventFilter();
        window.setFullScreen(true);
        window.detectRefreshRate();
        std::printf("%d %d %u\n", window.windowHandle() == nullptr, window.detectWindowMoved(),
                    window.getRefreshRate());
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.out, "1 0 0\n");
    EXPECT_EQ(outcome.err.rfind("[window] SDL_InitSubSystem failed", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("GetMonitorInfo failed.\n"), std::string::npos) << outcome.err;
}

TEST(ApplicationWindowEvents, WithoutDeveloperModeNoFilterIsInstalled) {
    REQUIRE_DISPLAY();
    CloseRequestListener listener;
    ApplicationWindow window;
    window.setup("Ulvo", &listener);
    ASSERT_NE(window.windowHandle(), nullptr);
    listener.watched = window.windowHandle();
    listener.consumeCloseRequests = true;
    window.installSdlEventFilter();
    EXPECT_TRUE(closeRequestArrives(*window.windowHandle()));
    EXPECT_EQ(listener.closeRequestsSeen, 0);

    // Attached to a host window without event filters, the window never routes events, even
    // when the listener asks for them later.
    std::unique_ptr<platform::Window> host = platform::Window::create("host", 320, 240);
    ASSERT_NE(host, nullptr);
    CloseRequestListener hostListener;
    hostListener.watched = host.get();
    hostListener.consumeCloseRequests = true;
    ApplicationWindow attached;
    attached.setupFromHandle(host.get(), &hostListener);
    EXPECT_EQ(attached.windowHandle(), host.get());
    hostListener.usesFilters = true;
    attached.installSdlEventFilter();
    EXPECT_TRUE(closeRequestArrives(*host));
    EXPECT_EQ(hostListener.closeRequestsSeen, 0);
}

TEST(ApplicationWindowEvents, TheListenerSeesEventsFirstAndTheEarlierFilterAnswersTheRest) {
    REQUIRE_DISPLAY();
    std::unique_ptr<platform::Window> host = platform::Window::create("host", 320, 240);
    ASSERT_NE(host, nullptr);
    EarlierFilter earlier(host.get());
    CloseRequestListener listener;
    listener.usesFilters = true;
    listener.watched = host.get();
    ApplicationWindow window;
    window.setupFromHandle(host.get(), &listener);
    window.installSdlEventFilter();

    struct Case {
        bool listenerConsumes;
        bool earlierDrops;
        bool arrives;
        int earlierConsulted;
    };
    for (Case c : {Case{true, false, false, 0}, Case{true, true, false, 0}, Case{false, true, false, 1},
                   Case{false, false, true, 1}}) {
        SCOPED_TRACE(std::to_string(c.listenerConsumes) + " " + std::to_string(c.earlierDrops));
        listener.consumeCloseRequests = c.listenerConsumes;
        listener.closeRequestsSeen = 0;
        earlier.drops = c.earlierDrops;
        earlier.consulted = 0;
        EXPECT_EQ(closeRequestArrives(*host), c.arrives);
        EXPECT_EQ(listener.closeRequestsSeen, 1);
        EXPECT_EQ(earlier.consulted, c.earlierConsulted);
    }
}

// The filter is installed from every screen update but acts once: SDL discards the waiting
// events whenever a filter is installed, so a second installation would lose them.
TEST(ApplicationWindowEvents, LaterInstallationsKeepTheWaitingEvents) {
    REQUIRE_DISPLAY();
    std::unique_ptr<platform::Window> host = platform::Window::create("host", 320, 240);
    ASSERT_NE(host, nullptr);
    CloseRequestListener listener;
    listener.usesFilters = true;
    listener.watched = host.get();
    ApplicationWindow window;
    window.setupFromHandle(host.get(), &listener);
    window.installSdlEventFilter();
    drain(*host);

    host->request_close();
    window.installSdlEventFilter();
    bool arrived = false;
    while (std::optional<platform::WindowEvent> event = host->next_event()) {
        arrived = arrived || event->kind == WindowEventKind::close_requested;
    }
    EXPECT_TRUE(arrived);
    EXPECT_EQ(listener.closeRequestsSeen, 1);
}

// SDL keeps a filter for the rest of the process; once the renderer's window is gone the
// filter must neither reach the listener nor break the earlier filter.
TEST(ApplicationWindowEvents, AfterTheWindowIsDestroyedEventsBypassTheListener) {
    REQUIRE_DISPLAY();
    std::unique_ptr<platform::Window> host = platform::Window::create("host", 320, 240);
    ASSERT_NE(host, nullptr);
    EarlierFilter earlier(host.get());
    earlier.drops = true;
    CloseRequestListener listener;
    listener.usesFilters = true;
    listener.watched = host.get();
    {
        ApplicationWindow window;
        window.setupFromHandle(host.get(), &listener);
        window.installSdlEventFilter();
        EXPECT_FALSE(closeRequestArrives(*host));
        EXPECT_EQ(listener.closeRequestsSeen, 1);
    }
    EXPECT_FALSE(closeRequestArrives(*host));
    EXPECT_EQ(earlier.consulted, 2);
    earlier.drops = false;
    EXPECT_TRUE(closeRequestArrives(*host));
    EXPECT_EQ(listener.closeRequestsSeen, 1);
}

TEST(ApplicationWindowFullScreen, CoversTheDisplayAndReturnsANormalWindowToItsRectangle) {
    REQUIRE_DISPLAY();
    CloseRequestListener listener;
    ApplicationWindow window;
    window.setup("Ulvo", &listener);
    ASSERT_NE(window.windowHandle(), nullptr);
    platform::Window& own = *window.windowHandle();
    own.set_rect({40, 30, 640, 360});
    drain(own);
    const WindowRect windowed = own.rect();
    platform::DisplayQuery display = own.display();
    ASSERT_EQ(display.failure, platform::DisplayQueryFailure::none);

    window.setFullScreen(false);  // the current mode: nothing happens
    EXPECT_EQ(own.rect(), windowed);

    window.setFullScreen(true);
    drain(own);
    EXPECT_EQ(own.rect(), display.mode.bounds);
    EXPECT_FALSE(own.maximized());

    // Asking for full screen again does nothing, not even putting the window back in place.
    const WindowRect moved{10, 20, 300, 200};
    own.set_rect(moved);
    window.setFullScreen(true);
    EXPECT_EQ(own.rect(), moved);

    window.setFullScreen(false);
    drain(own);
    EXPECT_EQ(own.rect(), windowed);
    EXPECT_FALSE(own.maximized());
}

TEST(ApplicationWindowFullScreen, AMaximisedWindowReturnsMaximised) {
    REQUIRE_DISPLAY();
    CloseRequestListener listener;
    ApplicationWindow window;
    window.setup("Ulvo", &listener);
    ASSERT_NE(window.windowHandle(), nullptr);
    platform::Window& own = *window.windowHandle();
    own.maximize();
    drain(own);
    ASSERT_TRUE(own.maximized());

    window.setFullScreen(true);
    drain(own);
    EXPECT_EQ(own.rect(), own.display().mode.bounds);
    window.setFullScreen(false);
    drain(own);
    EXPECT_TRUE(own.maximized());
}

TEST(ApplicationWindowMoves, TheFirstTestSeesAMoveThenOnlyRealMovesCount) {
    REQUIRE_DISPLAY();
    CloseRequestListener listener;
    ApplicationWindow window;
    window.setup("Ulvo", &listener);
    ASSERT_NE(window.windowHandle(), nullptr);
    platform::Window& own = *window.windowHandle();

    EXPECT_TRUE(window.detectWindowMoved());
    EXPECT_FALSE(window.detectWindowMoved());
    WindowRect rect = own.rect();
    own.set_rect({rect.x + 40, rect.y + 30, rect.width, rect.height});
    // The present thread asks, not the window's owner.
    bool moved = false;
    bool movedAgain = true;
    std::thread([&] {
        moved = window.detectWindowMoved();
        movedAgain = window.detectWindowMoved();
    }).join();
    EXPECT_TRUE(moved);
    EXPECT_FALSE(movedAgain);
    own.set_rect({rect.x + 40, rect.y + 30, rect.width + 100, rect.height});
    EXPECT_FALSE(window.detectWindowMoved()) << "a resize alone is no move";
}

TEST(ApplicationWindowRefreshRate, RatesJustBelowARoundRateAreRaised) {
    const std::pair<uint32_t, uint32_t> cases[] = {{59, 60},   {119, 120}, {143, 143}, {60, 60},
                                                   {144, 144}, {29, 30},   {75, 75},   {239, 240}};
    for (auto [frequency, reported] : cases) {
        EXPECT_EQ(ApplicationWindow::reportedRefreshRate(frequency), reported) << frequency;
    }
}

// What each answer of the display query gives: a failed query says which step failed (and the
// rate stays); a display that names no rate, as a virtual X server's, is no failure and says
// nothing.
TEST(ApplicationWindowRefreshRate, EachDisplayAnswerGivesItsRateOrKeepsTheOldOne) {
    using platform::DisplayQueryFailure;
    struct Case {
        DisplayQueryFailure failure;
        uint32_t displayRate;
        std::optional<uint32_t> rate;
        const char* message;
    };
    const Case cases[] = {
        {DisplayQueryFailure::display_not_found, 60, std::nullopt, "GetMonitorInfo failed.\n"},
        {DisplayQueryFailure::mode_unreadable, 60, std::nullopt, "EnumDisplaySettings failed.\n"},
        {DisplayQueryFailure::none, 0, std::nullopt, ""},
        {DisplayQueryFailure::none, 59, 60u, ""},
        {DisplayQueryFailure::none, 144, 144u, ""},
    };
    for (const Case& c : cases) {
        platform::DisplayQuery display;
        display.failure = c.failure;
        display.mode.refresh_rate = c.displayRate;
        ::testing::internal::CaptureStderr();
        const std::optional<uint32_t> rate = ApplicationWindow::refreshRateOf(display);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.displayRate;
        EXPECT_EQ(rate, c.rate) << c.displayRate;
    }
}

TEST(ApplicationWindowRefreshRate, AFailedQueryKeepsTheRateAndSaysWhy) {
    ApplicationWindow withoutWindow;
    ::testing::internal::CaptureStderr();
    withoutWindow.detectRefreshRate();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "GetMonitorInfo failed.\n");
    EXPECT_EQ(withoutWindow.getRefreshRate(), 0u);

    if (!displaySet()) {
        return;
    }
    // Xvfb's display reports no refresh rate (the rate stays 0, silently); a real one does.
    CloseRequestListener listener;
    ApplicationWindow window;
    window.setup("Ulvo", &listener);
    ASSERT_NE(window.windowHandle(), nullptr);
    ::testing::internal::CaptureStderr();
    window.detectRefreshRate();
    window.detectRefreshRate();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    if (window.getRefreshRate() != 0) {
        EXPECT_NE(window.getRefreshRate() % 10, 9u);
    }
}

}  // namespace

}  // namespace application_window_test
