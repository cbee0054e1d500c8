#pragma once
// The screen the video set-up chose and the words the frame pump paces frames by.
#include <cstdint>

namespace generated::system {

inline constexpr uint32_t screen_width = 0x8015FBF8;   // word, pixels per line
inline constexpr uint32_t screen_height = 0x8015FCCC;  // word, lines
// The current screen rectangle: halfwords x, y, width, height.
inline constexpr uint32_t screen_rect = 0x80163C48;  // also: view_rect
// The fewest retraces between two frames (halfword).
inline constexpr uint32_t frame_interval = 0x80163C2A;
// The game's table of 80-byte VI mode records.
inline constexpr uint32_t vi_mode_table = 0x800B4420;
inline constexpr uint32_t vi_mode_size = 80;

}  // namespace generated::system
