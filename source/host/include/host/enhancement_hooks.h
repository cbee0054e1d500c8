#pragma once
// The enhancements the host applies from inside game code: for now the game window's aspect
// ratio, which the widescreen enhancement gives the game's camera.
#include <cstdint>

namespace host {

// Width over height of the game window's client area, never below 4:3; 16:9 until the
// window first reports its size. Any thread.
float window_aspect();

// The main window on every size change: width / height, floored at 4:3; a zero width or
// height (a minimised window) leaves the aspect as it was.
void set_enhancement_aspect_ratio(uint32_t width, uint32_t height);

}  // namespace host
