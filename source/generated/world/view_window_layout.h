#pragma once
// The view window of the single-player game view, which the view layouts read and the scenes
// and the frame code set, and the two-player split.
#include <cstdint>

namespace generated::world {

// Byte (game data): with two players, 0 splits the screen side by side, non-zero one above the
// other.
inline constexpr uint32_t split_orientation = 0x800B04C0;  // also: split_horizontal, horizontal_split
// The game view's width and height as fractions of the screen (floats) and its x and y offset
// (integers).
inline constexpr uint32_t view_scale_x = 0x800B04C4;  // also: view_window, view_parameters
inline constexpr uint32_t view_scale_y = 0x800B04C8;
inline constexpr uint32_t view_offset_x = 0x800B04CC;
inline constexpr uint32_t view_offset_y = 0x800B04D0;

}  // namespace generated::world
