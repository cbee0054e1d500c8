#pragma once
// The 2D screens' scales from design units to pixels, and the switches of the in-game menu's
// items that other subsystems read.
#include <cstdint>

namespace generated::math {

// Floats: design units to pixels.
inline constexpr uint32_t screen_scale_x = 0x800A5DC8;  // also: screen_hud_scale_x, text_scale_x, layout_scale
inline constexpr uint32_t screen_scale_y = 0x800A5DCC;  // also: screen_hud_scale_y, text_scale_y
// Byte: with three or four players the map panel is drawn.
inline constexpr uint32_t split_map_visible = 0x800A5DD0;
// Word: non-zero shows the debug read-out.
inline constexpr uint32_t debug_readout = 0x801599E4;
// Word: non-zero keeps the players' cameras as they are (first-person view).
inline constexpr uint32_t camera_switch = 0x8015FC5C;

}  // namespace generated::math
