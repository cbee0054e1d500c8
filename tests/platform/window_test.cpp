// The window on the X11 display (Xvfb in the test script; skipped where no display is set).
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using platform::Window;
using platform::WindowSize;

bool displaySet() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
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
    EXPECT_EQ(window->client_size(), (WindowSize{320, 240}));

    window->set_client_size(200, 100);
    EXPECT_EQ(window->client_size(), (WindowSize{200, 100}));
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
    second.reset();
    EXPECT_EQ(first->client_size(), (WindowSize{64, 48}));
    EXPECT_EQ(platform::native_client_size({}), (WindowSize{0, 0}));
}

}  // namespace
