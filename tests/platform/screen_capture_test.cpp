// Copies of the screen under a window (Xvfb in the test script; skipped where no display is
// set). The windows are plain X11 windows with solid backgrounds, so the colours are known.
// Other tests may show windows on the same display at the same time, at its top-left corner:
// these windows sit at the bottom-right corner and are raised again just before each copy.
// (GoogleTest comes before Xlib, whose macros None and Bool would clash with its names.)
#include <gtest/gtest.h>

#include "platform/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <thread>

namespace screen_capture_test {

namespace {

struct Colour {
    uint8_t red, green, blue;
};

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0' || (display = XOpenDisplay(nullptr)) == nullptr) {
            GTEST_SKIP() << "no X11 display";
        }
    }
    void TearDown() override {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    // A mapped window at (x, y) on the screen, filled with `colour` by the server.
    ::Window solid_window(int x, int y, unsigned width, unsigned height, Colour colour) {
        const int screen = DefaultScreen(display);
        XColor pixel{};
        pixel.red = static_cast<unsigned short>(colour.red * 257);
        pixel.green = static_cast<unsigned short>(colour.green * 257);
        pixel.blue = static_cast<unsigned short>(colour.blue * 257);
        XAllocColor(display, DefaultColormap(display, screen), &pixel);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = pixel.pixel;
        attributes.override_redirect = True;  // placed exactly where asked, with or without a window manager
        ::Window window = XCreateWindow(display, RootWindow(display, screen), x, y, width, height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        XMapRaised(display, window);
        XSync(display, False);
        wait_until_viewable(window);
        return window;
    }

    void wait_until_viewable(::Window window) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        XWindowAttributes attributes{};
        while (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state != IsViewable &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XSync(display, False);
    }

    platform::NativeWindow native(::Window window) const {
        return {display, static_cast<uint64_t>(window)};
    }

    int screen_width() const {
        return DisplayWidth(display, DefaultScreen(display));
    }
    int screen_height() const {
        return DisplayHeight(display, DefaultScreen(display));
    }

    void raise(std::initializer_list<::Window> bottom_to_top) {
        for (::Window window : bottom_to_top) {
            XRaiseWindow(display, window);
        }
        XSync(display, False);
    }

    static void expect_pixel(const platform::RgbaImage& image, uint32_t x, uint32_t y, Colour colour) {
        const uint8_t* pixel = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        EXPECT_EQ(pixel[0], colour.red) << x << "," << y;
        EXPECT_EQ(pixel[1], colour.green) << x << "," << y;
        EXPECT_EQ(pixel[2], colour.blue) << x << "," << y;
        EXPECT_EQ(pixel[3], 255) << x << "," << y;
    }

    Display* display = nullptr;
};

TEST_F(ScreenCaptureTest, TheClientAreaIsCopiedFromTheScreenWithWhatLiesOverIt) {
    const Colour red{255, 0, 0};
    const Colour blue{0, 0, 255};
    const int x = screen_width() - 150;
    const int y = screen_height() - 120;
    ::Window game = solid_window(x, y, 64, 48, red);
    ::Window cover = solid_window(x + 48, y + 32, 50, 50, blue);  // over the game window's bottom-right corner

    raise({game, cover});
    std::optional<platform::RgbaImage> image = platform::capture_client_area(native(game));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 64u);
    EXPECT_EQ(image->height, 48u);
    ASSERT_EQ(image->pixels.size(), 64u * 48u * 4u);
    expect_pixel(*image, 0, 0, red);
    expect_pixel(*image, 47, 31, red);
    expect_pixel(*image, 48, 32, blue);
    expect_pixel(*image, 63, 47, blue);
}

TEST_F(ScreenCaptureTest, PartsOutsideTheScreenAreBlackAndAHiddenWindowGivesNothing) {
    const Colour green{0, 255, 0};
    // 20 x 30 pixels of it lie on the screen, the rest beyond its right and bottom edges.
    ::Window window = solid_window(screen_width() - 20, screen_height() - 30, 30, 40, green);
    raise({window});
    std::optional<platform::RgbaImage> image = platform::capture_client_area(native(window));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 30u);
    EXPECT_EQ(image->height, 40u);
    expect_pixel(*image, 0, 0, green);
    expect_pixel(*image, 19, 29, green);
    expect_pixel(*image, 20, 0, {0, 0, 0});
    expect_pixel(*image, 0, 30, {0, 0, 0});
    expect_pixel(*image, 29, 39, {0, 0, 0});

    XUnmapWindow(display, window);
    XSync(display, False);
    EXPECT_FALSE(platform::capture_client_area(native(window)).has_value());
    EXPECT_FALSE(platform::capture_client_area({}).has_value());
}

}  // namespace

}  // namespace screen_capture_test
