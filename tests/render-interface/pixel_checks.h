#pragma once
// Pixels as the GPU tests read them back, and a count of those that differ from what a test
// expects, for both backends' drawing tests.
#include <cstdint>
#include <vector>

namespace render_interface_tests {

// RGBA8 pixels as read back: R in the lowest byte.
inline constexpr uint32_t red = 0xFF0000FF;
inline constexpr uint32_t green = 0xFF00FF00;
inline constexpr uint32_t blue = 0xFFFF0000;
inline constexpr uint32_t black = 0xFF000000;

// Counts the pixels of a width-wide image that differ from what `expected` says for them.
template <typename Expected>
int mismatches(const std::vector<uint32_t>& pixels, uint32_t width, Expected expected) {
    int count = 0;
    for (size_t i = 0; i < pixels.size(); i++) {
        uint32_t x = static_cast<uint32_t>(i % width);
        uint32_t y = static_cast<uint32_t>(i / width);
        if (pixels[i] != expected(x, y)) {
            count++;
        }
    }
    return count;
}

}  // namespace render_interface_tests
