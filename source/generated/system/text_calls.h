#pragma once
// The 2D text printer's calls as the screens make them: the text position and colour, and a
// text or a number printed from the position into the display list at `display_list_head` (or,
// centred, at the pointer word given).
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"

namespace generated::system {

// The text position, in screen pixels (func_8005E2CC).
inline void set_text_position(uint8_t* rdram, recomp_context* ctx, uint32_t x, uint32_t y) {
    recomp::call_routine(rdram, ctx, func_8005E2CC, x, y);
}

// The text colour: red, green, blue and alpha, the low byte of each (func_8005E348).
inline void set_text_colour(uint8_t* rdram, recomp_context* ctx, uint32_t red, uint32_t green, uint32_t blue,
                            uint32_t alpha) {
    recomp::call_routine(rdram, ctx, func_8005E348, red, green, blue, alpha);
}

// Prints the zero-terminated `text`, escapes included, at the text position (func_8005E44C).
inline void print_text(uint8_t* rdram, recomp_context* ctx, uint32_t text) {
    recomp::call_routine(rdram, ctx, func_8005E44C, rendering::display_list_head, text);
}

// Prints `number` in decimal at the text position (func_8005E574).
inline void print_number(uint8_t* rdram, recomp_context* ctx, int64_t number) {
    recomp::call_routine(rdram, ctx, func_8005E574, rendering::display_list_head,
                         recomp::Word64{static_cast<uint64_t>(number)});
}

// Prints `text` at the text position's y, centred between the x positions `left` and `right`,
// into the display list at the pointer word `pointer_word` (func_8005EA70).
inline void print_centred(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word, uint32_t text, uint32_t left,
                          uint32_t right) {
    recomp::call_routine(rdram, ctx, func_8005EA70, pointer_word, text, left, right);
}

}  // namespace generated::system
