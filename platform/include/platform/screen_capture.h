#pragma once
// Copies of what the screen shows.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window.h"

namespace platform {

// Pixels of 8-bit R, G, B, A, rows top to bottom, 4 x width bytes a row.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// What the screen shows in the client area of `window`, windows lying over it included,
// alpha 255 everywhere; parts outside the screen are black. Nothing when the window is not
// shown (its client size is 0) or the screen cannot be read. Call it on the thread that owns
// the window.
std::optional<RgbaImage> capture_client_area(const NativeWindow& window);

}  // namespace platform
