#pragma once
// The settings of the main menu's options screen, which the save keeps and the game reads.
#include <cstdint>

namespace generated::frontend {

// Word, 0..2: indexes the per-setting hit-point tables and reload times.
inline constexpr uint32_t difficulty_setting = 0x800A7294;  // also: option word, skill_setting, cycled_option
// Byte, 0 or 1: selectable only while the console has its memory expansion.
inline constexpr uint32_t option_row3 = 0x800A7265;  // also: option byte
// Signed byte, 0 or 1: the single-player screen format (black bands above and below the view);
// also: letterbox_enable, widescreen_option, display_setting, on/off option.
inline constexpr uint32_t screen_format_setting = 0x800A729C;

}  // namespace generated::frontend
