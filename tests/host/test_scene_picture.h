#pragma once
// The picture a window should show of the test scene (test_scene.h), computed from the scene's
// description alone: where the framebuffer's pixels land in the window, what colour each point
// of the framebuffer has, and a comparison of a window's picture with it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support::test_scene {

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
};

// The colour of the scene at the point (x, y) of the framebuffer, in console pixels (pixel
// (i, j) covers [i, i + 1) x [j, j + 1)), 8 bits a channel; none outside the image.
std::optional<Rgb8> colour_at(double x, double y);

// Where the framebuffer lies in a window: the window position of its upper-left corner and the
// window pixels one console pixel covers along each axis. A widened picture (the program's
// widescreen presentation) shows the whole-image background fill across the window's full
// width, beside the framebuffer's columns too.
struct Placement {
    double left = 0;
    double top = 0;
    double scale_x = 1;
    double scale_y = 1;
    bool widened = false;
};

// How far a window pixel may be from the picture: points of the framebuffer within `edge`
// console pixels of the pixel's centre along each axis may lend it their colours (or any blend
// of them); pixels within `border` console pixels of the window's edges may blend toward black;
// each channel may be `before_gamma` steps off before the video interface's gamma curve
// (exponent `gamma`) and `after_gamma` steps after it.
struct Tolerance {
    double edge = 0;
    double border = 0;
    int before_gamma = 0;
    int after_gamma = 0;
    double gamma = 1;
};

struct Comparison {
    uint32_t wrong = 0;              // pixels outside the tolerance
    std::vector<std::string> first;  // descriptions of the first few of them
};

// Compares a window's picture (`width` x `height` RGBA pixels, row by row) with the scene placed
// in it; the window outside the framebuffer must be black.
Comparison compare_with_scene(const uint8_t* rgba, int width, int height, const Placement& placement,
                              const Tolerance& tolerance);

}  // namespace test_support::test_scene
