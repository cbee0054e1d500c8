#pragma once
// Writing the frame's display lists: the one way game code appends a command at
// `display_list_head`, the command words the game writes in many places, and the frame's
// matrix slots. Every subsystem that draws includes this header.
#include <cstdint>

#include "recomp/memory.h"
#include "rendering/display_list_layout.h"

namespace generated::rendering {

// First words of the graphics microcode's commands (F3DEX2 encoding).
namespace gbi {
inline constexpr uint32_t call_display_list = 0xDE000000;  // G_DL, returning to the caller
inline constexpr uint32_t end_display_list = 0xDF000000;   // G_ENDDL
inline constexpr uint32_t full_sync = 0xE9000000;          // G_FULLSYNC
inline constexpr uint32_t pipe_sync = 0xE7000000;          // G_RDPPIPESYNC
// G_GEOMETRYMODE: keep no bit and set those of the argument; or keep the bits of the
// first word's low 24 bits and set none.
inline constexpr uint32_t set_geometry_mode = 0xD9FFFFFF;
inline constexpr uint32_t clear_geometry_mode = 0xD9000000;
inline constexpr uint32_t texture = 0xD7000000;         // G_TEXTURE; the enable value at bit 1
inline constexpr uint32_t texture_scales = 0x80008000;  // G_TEXTURE's second word: s and t scale 1.0
inline constexpr uint32_t set_cycle_type = 0xE3000A01;
inline constexpr uint32_t set_render_mode = 0xE200001C;
inline constexpr uint32_t set_primitive_colour = 0xFA000000;
inline constexpr uint32_t set_environment_colour = 0xFB000000;
inline constexpr uint32_t set_fog_colour = 0xF8000000;
inline constexpr uint32_t set_fill_colour = 0xF7000000;
inline constexpr uint32_t fill_rectangle = 0xF6000000;
inline constexpr uint32_t set_scissor = 0xED000000;
inline constexpr uint32_t set_colour_image_rgba16 = 0xFF100000;  // or the width - 1 (12 bits)
inline constexpr uint32_t set_depth_image = 0xFE000000;
inline constexpr uint32_t load_viewport = 0xDC080008;
inline constexpr uint32_t set_segment_0 = 0xDB060000;
inline constexpr uint32_t set_segment_14 = set_segment_0 + 4 * 14;  // the model's own segment
inline constexpr uint32_t set_segment_15 = set_segment_0 + 4 * 15;
inline constexpr uint32_t set_fog = 0xDB080000;
inline constexpr uint32_t set_perspective_normalisation = 0xDB0E0000;

// Cycle types, as the other-mode word holds them.
inline constexpr uint32_t one_cycle = 0;
inline constexpr uint32_t fill_cycle = 0x00300000;
}  // namespace gbi

// A screen coordinate as a 12-bit field of 10.2 fixed point, as the rectangle commands take it.
inline constexpr uint32_t fixed_point_field(uint32_t pixels) {
    return (pixels * 4) & 0xFFF;
}

namespace list_room {

// The list the write pointer is in: its start, its end, and the slots kept at its end for the
// commands that close it (the main list: the call of the alternate list, the full sync and the
// end; the alternate list: its end).
struct ListBounds {
    uint32_t start;
    uint32_t end;
    uint32_t closing_slots;
};

inline ListBounds current_list(const uint8_t* rdram) {
    uint32_t alternate_start = recomp::load_u32(rdram, alt_list_start);
    if (recomp::load_u16(rdram, alt_list_active) == alternate_list) {
        return {alternate_start, alternate_start + command_size * recomp::load_u16(rdram, alt_list_capacity), 1};
    }
    return {recomp::load_u32(rdram, display_list_start), alternate_start, 3};
}

// Whether one command more fits at `head` while the closing slots stay free (`closing`: they
// may be used). A head outside the frame's lists (a writer with a buffer of its own, or no
// frame started yet) is not limited.
inline bool fits(const uint8_t* rdram, uint32_t head, bool closing) {
    ListBounds list = current_list(rdram);
    if (head < list.start || head > list.end) {
        return true;
    }
    uint32_t kept = closing ? 0 : list.closing_slots;
    return list.end - head >= command_size * (kept + 1);
}

// Reports the first command of a frame that did not fit.
void report_full_list(const uint8_t* rdram);

inline void append(uint8_t* rdram, uint32_t pointer_word, uint32_t command, uint32_t argument, bool closing) {
    uint32_t head = recomp::load_u32(rdram, pointer_word);
    if (!fits(rdram, head, closing)) {
        report_full_list(rdram);
        return;
    }
    recomp::store_u32(rdram, pointer_word, head + command_size);
    recomp::store_u32(rdram, head, command);
    recomp::store_u32(rdram, head + 4, argument);
}

}  // namespace list_room

// Appends a command at `display_list_head`, in the list that is being written. The game writes
// on past a list's end; here a list of this frame stops at its end (the main list at the
// alternate list's start, the alternate list after its capacity), keeping the slots the
// commands that close it need: a command that does not fit is left out and the first one of a
// frame is reported. A write pointer outside this frame's lists is not limited.
inline void append_command(uint8_t* rdram, uint32_t command, uint32_t argument) {
    list_room::append(rdram, display_list_head, command, argument, false);
}

// Appends a command at the write pointer held in the console word `pointer_word`, for the
// routines that are given the address of the pointer word they write through (in practice
// `display_list_head`). The same room rule holds wherever that pointer points.
inline void append_command_at(uint8_t* rdram, uint32_t pointer_word, uint32_t command, uint32_t argument) {
    list_room::append(rdram, pointer_word, command, argument, false);
}

// Appends a command that closes a list: the end of the alternate list, its call from the main
// list and the full sync and end of the main list. These may use the slots kept for them.
inline void append_closing_command(uint8_t* rdram, uint32_t command, uint32_t argument) {
    list_room::append(rdram, display_list_head, command, argument, true);
}

// Lets the next command that does not fit be reported; the frame start calls it for each frame.
void start_display_list_reports();

// The next general matrix slot of this frame's matrix area; the slot count advances. The
// callers keep within the area's 1,600 slots.
inline uint32_t take_matrix_slot(uint8_t* rdram) {
    uint32_t slot = recomp::load_u32(rdram, matrix_slot_count);
    recomp::store_u32(rdram, matrix_slot_count, slot + 1);
    return recomp::load_u32(rdram, matrix_area) + matrix_slots_offset + fixed_matrix_size * slot;
}

}  // namespace generated::rendering
