#pragma once
// The 2D text printer's calls as the screens make them: the text position, and a text printed
// from it into the display list at `display_list_head`.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"

namespace generated::system {

// The text position, in screen pixels (func_8005E2CC).
inline void set_text_position(uint8_t* rdram, recomp_context* ctx, uint32_t x, uint32_t y) {
    recomp::call_routine(rdram, ctx, func_8005E2CC, x, y);
}

// Prints the zero-terminated `text`, escapes included, at the text position (func_8005E44C).
inline void print_text(uint8_t* rdram, recomp_context* ctx, uint32_t text) {
    recomp::call_routine(rdram, ctx, func_8005E44C, rendering::display_list_head, text);
}

}  // namespace generated::system
