#pragma once
// Commands that the frame start and the clears share: the colour image, fill rectangles, and
// the host's answer whether the widescreen patch replaces the game's letterbox this frame.
#include <cstdint>

#include "generated/enhancement_hooks.h"
#include "recomp/memory.h"
#include "rendering/display_list.h"
#include "system/video_layout.h"

namespace generated::rendering {

// The 16-bit RGBA colour image at `image` (a console address), one screen line wide.
inline void set_colour_image(uint8_t* rdram, uint32_t image) {
    uint32_t width = recomp::load_u32(rdram, system::screen_width);
    append_command(rdram, gbi::set_colour_image_rgba16 | ((width - 1) & 0xFFF), physical(image));
}

// A fill rectangle from (left, top) to (right, bottom), both corners included.
inline void fill_rectangle(uint8_t* rdram, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    append_command(rdram, gbi::fill_rectangle | (right & 0x3FF) << 14 | (bottom & 0x3FF) << 2,
                   (left & 0x3FF) << 14 | (top & 0x3FF) << 2);
}

// A rectangle of the screen: x, y, width and height.
struct ScreenRect {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

inline ScreenRect current_view_rect(const uint8_t* rdram) {
    using system::screen_rect;
    return {recomp::load_u16(rdram, screen_rect), recomp::load_u16(rdram, screen_rect + 2),
            recomp::load_u16(rdram, screen_rect + 4), recomp::load_u16(rdram, screen_rect + 6)};
}

inline void fill_rectangle(uint8_t* rdram, const ScreenRect& rect) {
    fill_rectangle(rdram, rect.x, rect.y, rect.x + rect.width - 1, rect.y + rect.height - 1);
}

// True while this frame's widescreen patch is applied (the host's hook; false without one).
inline bool widescreen_applied() {
    bool (*hook)() = frame_enhancement_hooks().widescreen_applied;
    return hook != nullptr && hook();
}

}  // namespace generated::rendering
