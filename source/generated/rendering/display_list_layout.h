#pragma once
// Console addresses of the frame's display lists and images: the write pointer every writer
// advances, the main and alternate lists of the two frame buffers, the frame's matrix area, the
// graphics task records, the colour and depth buffers and the scene settings they are drawn with.
#include <cstdint>

#include "system/game_state_layout.h"

namespace generated::rendering {

// --- the tail of the graphics frame record ------------------------------------------------------

// This frame's matrix area (0x800BA140 for odd frames, 0x800DDA90 for even ones): the projection
// at its start, model matrices in the slots behind it.
inline constexpr uint32_t matrix_area = 0x801013E0;
inline constexpr uint32_t display_list_start = 0x801013E4;  // start of this frame's main list
inline constexpr uint32_t display_list_head = 0x801013E8;   // where the next command goes
inline constexpr uint32_t alt_list_start = 0x801013EC;      // start of this frame's alternate list
// The write pointer of the list not being written.
inline constexpr uint32_t alt_list_parked = 0x801013F0;
inline constexpr uint32_t main_list_parked = 0x801013F4;
inline constexpr uint32_t matrix_slot_count = 0x801013FC;  // matrix slots used this frame

inline constexpr uint32_t odd_frame_matrix_area = 0x800BA140;
inline constexpr uint32_t even_frame_matrix_area = 0x800DDA90;
// The matrix slots behind the frame start's matrices, one fixed-point matrix each.
inline constexpr uint32_t matrix_slots_offset = 0x140;
inline constexpr uint32_t fixed_matrix_size = 64;

// --- the two lists ---------------------------------------------------------------------------------

// Halfword: 0 while output goes to the main list, 1 to the alternate list, 0xFFFF right after
// the frame start pointed both lists at their buffers.
inline constexpr uint32_t alt_list_active = 0x80163D32;
inline constexpr uint16_t main_list = 0;
inline constexpr uint16_t alternate_list = 1;
inline constexpr uint16_t no_list_yet = 0xFFFF;

// Per frame parity: the display-list buffers (word each) and the alternate part of each, which
// lies right behind the main part.
inline constexpr uint32_t list_buffers = 0x80163C38;
inline constexpr uint32_t alt_list_buffers = 0x80163C40;
inline constexpr uint32_t alt_list_capacity = 0x80163C52;  // halfword, in commands
inline constexpr uint32_t command_size = 8;

// --- frames and their graphics tasks ---------------------------------------------------------------

inline constexpr uint32_t frame_parity = 0x801014F8;       // word, 0 or 1
inline constexpr uint32_t framebuffer_index = 0x80163D10;  // halfword, 0 or 1; also: frame parity halfword
inline uint32_t framebuffer(const uint8_t* rdram) {
    return recomp::load_u16(rdram, framebuffer_index);
}
inline constexpr uint32_t frame_end_skip = 0x80163CEC;    // halfword: the frame end posts nothing
inline constexpr uint32_t current_gfx_task = 0x800BA00C;  // the task record filled last
// GameState +0xCC: cleared by every frame end (its +0x00, system::frame_counter, counts them).
inline constexpr uint32_t frame_end_cleared_word = 0x801014FC;

// The graphics task records and their done messages, one of each per frame parity.
inline constexpr uint32_t odd_frame_gfx_task = 0x800BA010;
inline constexpr uint32_t even_frame_gfx_task = 0x800BA088;
inline constexpr uint32_t odd_frame_done_message = 0x800BA100;
inline constexpr uint32_t even_frame_done_message = 0x800BA120;

// --- images ------------------------------------------------------------------------------------------

inline constexpr uint32_t framebuffers = 0x80163CC0;  // two words: the 16-bit colour buffers
inline constexpr uint32_t depth_buffer = 0x80163CE8;
inline constexpr uint32_t depth_buffer_present = 0x80163D30;  // halfword
inline constexpr uint32_t antialias_enable = 0x80163CB0;      // halfword
inline constexpr uint32_t overlay_pass_enable = 0x80163C60;   // halfword

inline constexpr uint32_t full_screen_viewport = 0x80163D68;  // 16-byte viewport record
// Byte: while non-zero every frame start first fills the whole screen black.
inline constexpr uint32_t clear_to_black_request = 0x80163D60;

// Fields of the scene settings record (0x80141430) that the frame start and the clears read.
namespace scene_settings {
inline constexpr uint32_t near_distance = 0x80141E0C;      // float
inline constexpr uint32_t far_distance = 0x80141E10;       // float
inline constexpr uint32_t far_distance_copy = 0x80141E14;  // float, written by every frame start; also: far_distance
inline constexpr uint32_t fog_colour = 0x80141E1C;         // bytes R, G, B, A; also: world_tint_colour
inline constexpr uint32_t fog_start = 0x80141E20;          // halfword; also: near_distance_setting
inline constexpr uint32_t fog_end = 0x80141E22;            // halfword; also: far_distance_setting
// Word: fog on when non-zero; the frame builders hand it to the display-list start.
inline constexpr uint32_t fog_enable = 0x80141E24;  // also: world_tint_enable, frame_timing_word
}  // namespace scene_settings

// Images and the viewport go into commands as physical addresses.
inline constexpr uint32_t physical(uint32_t console_address) {
    return console_address + 0x80000000u;
}

}  // namespace generated::rendering
