#pragma once
// The colour-indexed image of an image bundle (frontend/front_end_images.cpp) as the front end's
// pages draw it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::frontend {

// Draws image `image` of the bundle at `bundle` at screen (x, y), `width` × `height` pixels, a
// texel to a pixel (func_80036820); the caller's frame has room for the two stack words.
inline void draw_bundle_image(recomp::StackFrame& frame, uint32_t bundle, uint32_t image, uint32_t x, uint32_t y,
                              uint32_t width, uint32_t height) {
    frame.call(func_80036820, bundle, image, x, y, width, height);
}

}  // namespace generated::frontend
