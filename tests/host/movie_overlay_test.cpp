// The cinematics' overlay: where a frame goes in the client area and how it is scaled, and, on the
// X display, the overlay the game window gets, what it shows, when the window's updates show and
// hide it, and that it never takes the focus or a click from the game window. The windowed cases
// run in child processes (the window and the overlay are process-wide); they need an X display
// (Xvfb in the test script) and are skipped without one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/main_window.h"
#include "movie_overlay.h"
#include "movie_player.h"
#include "platform/overlay_window.h"
#include "platform/screen_capture.h"
#include "platform/window.h"
#include "support/child_process.h"
#include "support/x_test_display.h"

namespace movie_overlay_test {

namespace {

using test_support::ChildOutcome;
using test_support::run_in_child;

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

constexpr Colour black{0, 0, 0};
constexpr Colour red{255, 0, 0};
constexpr Colour green{0, 255, 0};
constexpr Colour blue{0, 0, 255};
constexpr Colour white{255, 255, 255};

uint32_t word_of(Colour colour) {
    return 0xFF000000u | (uint32_t{colour.red} << 16) | (uint32_t{colour.green} << 8) | colour.blue;
}

// A movie frame of four quadrants: red, green over blue, white (or `other` instead of white, so
// two frames can be told apart).
std::vector<uint8_t> quadrant_frame(Colour other = white) {
    std::vector<uint8_t> frame(host::movie_frame_bytes);
    for (uint32_t y = 0; y < host::movie_frame_height; ++y) {
        for (uint32_t x = 0; x < host::movie_frame_width; ++x) {
            const bool right = x >= host::movie_frame_width / 2;
            const bool bottom = y >= host::movie_frame_height / 2;
            const Colour colour = bottom ? (right ? other : blue) : (right ? green : red);
            uint8_t* pixel = &frame[(static_cast<std::size_t>(y) * host::movie_frame_width + x) * 4];
            pixel[0] = colour.blue;
            pixel[1] = colour.green;
            pixel[2] = colour.red;
            pixel[3] = 255;
        }
    }
    return frame;
}

TEST(MovieFit, AFrameIsFittedTo4To3AndCentred) {
    struct Case {
        int32_t width;
        int32_t height;
        host::MovieRect expected;
    };
    const Case cases[] = {
        {1280, 720, {160, 0, 960, 720}},   // pillars left and right
        {800, 800, {0, 100, 800, 600}},    // bars above and below
        {1, 1, {0, 0, 1, 1}},              // 0.75 rounds up to a whole pixel
        {640, 480, {0, 0, 640, 480}},      // exactly 4:3
        {1000, 100, {433, 0, 133, 100}},   // 133.33 rounds down, the odd pixel goes right
        {1366, 768, {171, 0, 1024, 768}},  // the half pixel of the centring is dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::fit_movie_to_client(c.width, c.height), c.expected) << c.width << " x " << c.height;
    }
}

// The canvas, every word `fill`.
std::vector<uint32_t> canvas_of(uint32_t width, uint32_t height, uint32_t fill) {
    return std::vector<uint32_t>(static_cast<std::size_t>(width) * height, fill);
}

TEST(MovieScale, AtItsOwnSizeTheFrameIsCopiedUnchanged) {
    std::vector<uint8_t> frame = quadrant_frame();
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = static_cast<uint8_t>(i / 4);  // blue varies pixel by pixel
    }
    std::vector<uint32_t> canvas = canvas_of(host::movie_frame_width, host::movie_frame_height, 0);
    host::scale_movie_frame(frame, canvas, host::movie_frame_width, {0, 0, 320, 240});
    EXPECT_EQ(std::memcmp(canvas.data(), frame.data(), frame.size()), 0);
}

TEST(MovieScale, ScalingUpKeepsFlatAreasAndBlendsOnlyAtTheirEdgesInsideTheRectangle) {
    const std::vector<uint8_t> frame = quadrant_frame();
    constexpr uint32_t sentinel = 0x12345678;
    constexpr uint32_t width = 1000;
    constexpr uint32_t height = 760;
    std::vector<uint32_t> canvas = canvas_of(width, height, sentinel);
    const host::MovieRect rect{20, 10, 960, 720};  // three canvas pixels a frame pixel
    host::scale_movie_frame(frame, canvas, width, rect);
    auto at = [&](int32_t x, int32_t y) {
        return canvas[static_cast<std::size_t>(y) * width + x];
    };

    // Outside the rectangle nothing is written.
    EXPECT_EQ(at(19, 300), sentinel);
    EXPECT_EQ(at(980, 300), sentinel);
    EXPECT_EQ(at(500, 9), sentinel);
    EXPECT_EQ(at(500, 730), sentinel);
    // The corners and the middle of each quadrant are its colour exactly.
    EXPECT_EQ(at(20, 10), word_of(red));
    EXPECT_EQ(at(979, 10), word_of(green));
    EXPECT_EQ(at(20, 729), word_of(blue));
    EXPECT_EQ(at(979, 729), word_of(white));
    EXPECT_EQ(at(260, 190), word_of(red));
    EXPECT_EQ(at(740, 550), word_of(white));
    // Along the top row, red gives way to green within a frame pixel of the middle, the red
    // channel falling and the green one rising step by step.
    const int32_t middle = rect.x + rect.width / 2;
    for (int32_t x = rect.x; x < rect.x + rect.width - 1; ++x) {
        const uint32_t here = at(x, 10);
        const uint32_t next = at(x + 1, 10);
        EXPECT_GE((here >> 16) & 0xFF, (next >> 16) & 0xFF) << x;
        EXPECT_LE((here >> 8) & 0xFF, (next >> 8) & 0xFF) << x;
        if (x < middle - 3 || x >= middle + 3) {
            EXPECT_TRUE(here == word_of(red) || here == word_of(green)) << x;
        }
    }
    const uint32_t blended = at(middle - 1, 10);
    EXPECT_NE(blended, word_of(red));
    EXPECT_NE(blended, word_of(green));
}

// ---- On the X display

bool display_set() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

class MovieOverlayWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_set()) {
            GTEST_SKIP() << "no X11 display";
        }
    }
};

// The game window, made and announced as the program makes it.
platform::Window& open_game_window() {
    return host::game_window(host::create_main_window(host::create_host_gfx()));
}

Colour colour_at(const platform::RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {pixel[0], pixel[1], pixel[2]};
}

// What the screen shows over the game window's client area, at a few points: "size" then, for
// each point, "x,y=r,g,b". The overlay lies over the client, so a capture of it shows the overlay.
std::string describe_screen(const platform::Window& window, const std::vector<std::pair<uint32_t, uint32_t>>& points) {
    const std::optional<platform::RgbaImage> image = platform::capture_client_area(window.native());
    if (!image) {
        return "no capture";
    }
    std::string text = std::to_string(image->width) + "x" + std::to_string(image->height);
    for (auto [x, y] : points) {
        const Colour colour = colour_at(*image, x, y);
        text += " " + std::to_string(x) + "," + std::to_string(y) + "=" + std::to_string(colour.red) + "," +
                std::to_string(colour.green) + "," + std::to_string(colour.blue);
    }
    return text;
}

// The pillars (x < 160 and x >= 1120) and the middles of the four quadrants of a 1280 x 720 client.
const std::vector<std::pair<uint32_t, uint32_t>> client_points = {{0, 100},   {159, 600}, {1120, 100}, {1279, 600},
                                                                  {400, 180}, {880, 180}, {400, 540},  {880, 540}};
const std::string quadrants_shown =
    "1280x720 0,100=0,0,0 159,600=0,0,0 1120,100=0,0,0 1279,600=0,0,0 "
    "400,180=255,0,0 880,180=0,255,0 400,540=0,0,255 880,540=255,255,255";

// The lines of the cinematics and the test's own markers ("-- ...") in a child's standard error.
std::string movie_lines(const std::string& err) {
    std::string kept;
    for (const std::string& line : test_support::lines_of(err)) {
        if (line.starts_with("[ps1-movie]") || line.starts_with("--")) {
            kept += line + "\n";
        }
    }
    return kept;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(MovieOverlayWindow, TheGameWindowGetsAHiddenOverlayThatShowsAFittedFrameOverItsClientArea) {
    ChildOutcome outcome = run_in_child([] {
        platform::Window& window = open_game_window();
        platform::OverlayWindow* overlay = host::movie_overlay_window();
        auto x = test_support::XTestDisplay::open();
        std::printf("overlay %s, hidden %d\n", overlay != nullptr ? "made" : "missing",
                    overlay != nullptr && !x->viewable(overlay->native().window));
        host::movie_hand_over_frame(quadrant_frame());
        host::set_movie_playing(true);
        host::update_main_window(nullptr);
        std::printf("shown %d\n", overlay != nullptr && x->viewable(overlay->native().window));
        std::printf("%s\n", describe_screen(window, client_points).c_str());
        // The player presents every frame; only the first success of a movie is announced.
        std::printf("presented %d %d\n", host::movie_present_frame(), host::movie_present_frame());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "overlay made, hidden 1\nshown 1\n" + quadrants_shown + "\npresented 1 1\n");
    EXPECT_EQ(count_of(outcome.err, "[ps1-movie] layered video presentation ready\n"), 1u) << outcome.err;
    EXPECT_EQ(outcome.err.find("[pending] movie_"), std::string::npos) << outcome.err;
}

TEST_F(MovieOverlayWindow, UpdatesShowTheFirstWholeFrameOnceAndHideAndEmptyItAfterTheMovie) {
    ChildOutcome outcome = run_in_child([] {
        platform::Window& window = open_game_window();
        const uint64_t overlay = host::movie_overlay_window()->native().window;
        auto x = test_support::XTestDisplay::open();
        const std::vector<std::pair<uint32_t, uint32_t>> last_quadrant = {{880, 540}};

        host::set_movie_playing(true);
        host::update_main_window(nullptr);  // no frame yet: stays hidden
        std::printf("no frame: shown %d\n", x->viewable(overlay));

        host::movie_hand_over_frame(quadrant_frame(white));
        host::update_main_window(nullptr);
        std::printf("first frame: shown %d, %s\n", x->viewable(overlay),
                    describe_screen(window, last_quadrant).c_str());

        // Once shown, the window's updates leave the picture to the player.
        host::movie_hand_over_frame(quadrant_frame(red));
        host::update_main_window(nullptr);
        std::printf("next update: %s\n", describe_screen(window, last_quadrant).c_str());
        host::movie_present_frame();
        std::printf("player presents: %s\n", describe_screen(window, last_quadrant).c_str());

        host::set_movie_playing(false);
        host::update_main_window(nullptr);
        std::printf("after the movie: shown %d, frame kept %d\n", x->viewable(overlay), host::movie_present_frame());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "no frame: shown 0\n"
              "first frame: shown 1, 1280x720 880,540=255,255,255\n"
              "next update: 1280x720 880,540=255,255,255\n"
              "player presents: 1280x720 880,540=255,0,0\n"
              "after the movie: shown 0, frame kept 0\n");
}

TEST_F(MovieOverlayWindow, TheFocusAndTheClicksStayWithTheGameWindow) {
    ChildOutcome outcome = run_in_child([] {
        platform::Window& window = open_game_window();
        const uint64_t game = window.native().window;
        const uint64_t overlay = host::movie_overlay_window()->native().window;
        const platform::WindowPosition origin = *platform::native_window_position(window.native());
        auto x = test_support::XTestDisplay::open();
        x->focus(game);

        host::movie_hand_over_frame(quadrant_frame());
        host::set_movie_playing(true);
        host::update_main_window(nullptr);
        std::printf("shown %d, focus on the game %d, a click goes to the game %d, not the overlay %d\n",
                    x->viewable(overlay), x->focused_window() == game,
                    x->window_under_pointer(origin.x + 640, origin.y + 360) == game,
                    x->window_under_pointer(origin.x + 640, origin.y + 360) != overlay);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "shown 1, focus on the game 1, a click goes to the game 1, not the overlay 1\n");
}

TEST_F(MovieOverlayWindow, PartialFramesAndHiddenWindowsPresentNothingSilently) {
    ChildOutcome outcome = run_in_child([] {
        platform::Window& window = open_game_window();
        std::printf("empty %d", host::movie_present_frame());
        host::movie_hand_over_frame(std::vector<uint8_t>(host::movie_frame_bytes - 4, 0xFF));
        std::printf(", partial %d", host::movie_present_frame());
        host::movie_hand_over_frame(quadrant_frame());
        window.hide();
        std::printf(", hidden window %d", host::movie_present_frame());
        window.show();
        std::printf(", shown again %d\n", host::movie_present_frame());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "empty 0, partial 0, hidden window 0, shown again 1\n");
    EXPECT_EQ(count_of(outcome.err, "[ps1-movie]"), 1u) << outcome.err;  // only the ready line
}

TEST_F(MovieOverlayWindow, AFailingPresentationIsReportedOncePerMovie) {
    ChildOutcome outcome = run_in_child([] {
        open_game_window();
        host::movie_hand_over_frame(quadrant_frame());
        // Another program destroys the overlay: the display refuses every later picture.
        test_support::XTestDisplay::open()->destroy(host::movie_overlay_window()->native().window);
        std::printf("%d %d", host::movie_present_frame(), host::movie_present_frame());
        std::fflush(nullptr);
        std::fputs("-- next movie\n", stderr);
        host::movie_reset_presentation_messages();
        std::printf(" %d\n", host::movie_present_frame());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "0 0 0\n");
    const std::string failed = "[ps1-movie] UpdateLayeredWindow failed (error 3)\n";  // X's BadWindow
    EXPECT_EQ(movie_lines(outcome.err), failed + "-- next movie\n" + failed) << outcome.err;
}

}  // namespace

}  // namespace movie_overlay_test
