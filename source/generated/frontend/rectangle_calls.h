#pragma once
// The filled screen rectangle (frontend/textured_rectangles.cpp) as the screens draw it: into the
// display list at `display_list_head`.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"

namespace generated::frontend {

// A rectangle in screen pixels and its colour (alpha 255 is opaque).
struct FilledRectangle {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    uint32_t alpha;
};

// Fills the rectangle with its one colour (func_8000315C); the caller's frame has room for the
// five stack words.
inline void fill_rectangle(recomp::StackFrame& frame, const FilledRectangle& r) {
    frame.call(func_8000315C, rendering::display_list_head, r.x, r.y, r.width, r.height, r.red, r.green, r.blue,
               r.alpha);
}

}  // namespace generated::frontend
