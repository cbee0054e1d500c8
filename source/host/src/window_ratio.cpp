// The game window's width-to-height ratio, which the widescreen camera hook reads; never
// narrower than 4:3.
#include <algorithm>
#include <atomic>

#include "host/enhancement_hooks.h"

namespace host {
namespace {

constexpr float aspect_4_3 = 1.3333334f;
constexpr float aspect_16_9 = 1.7777778f;

// Written by the main thread, read by the game's console thread without a lock.
std::atomic<float> aspect{aspect_16_9};

}  // namespace

float window_aspect() {
    return aspect.load(std::memory_order_relaxed);
}

void set_enhancement_aspect_ratio(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) {
        return;
    }
    aspect.store(std::max(static_cast<float>(width) / static_cast<float>(height), aspect_4_3),
                 std::memory_order_relaxed);
}

}  // namespace host
