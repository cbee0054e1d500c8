#pragma once
// Console addresses of the main menu page, its options and code-entry screens, and the level
// list pages: the settings they change and the state they share.
#include <cstdint>

#include "levels/save_layout.h"
#include "recomp/memory.h"

namespace generated::frontend {

// The cursor rows of the main menu's first screen and of its options screen (words, 0..5),
// and the first screen's load row, skipped and drawn grey while this byte is set.
inline constexpr uint32_t main_menu_row = 0x800A7244;
inline constexpr uint32_t options_row = 0x800A7248;
inline constexpr uint32_t load_row_disabled = 0x800A72A8;

// The options screen's settings, which the save keeps: the difficulty (word, 0..2), a
// two-valued setting (byte) and the screen format (byte, 0..1).
inline constexpr uint32_t difficulty_setting = levels::option_word;
inline constexpr uint32_t option_row3 = levels::option_byte;
inline constexpr uint32_t screen_format_setting = levels::on_off_option;

// The main menu's image bundles (words): background and banners; the code-entry keyboard.
inline constexpr uint32_t menu_bundle = 0x80163ED4;
inline constexpr uint32_t code_bundle = 0x801640AC;

// The single-player start: start at level 0 (0) or at the chosen level (1) (word); a code
// has chosen the level (word, the level itself in the reached-level word); the started level
// + 1 for the level flow (word).
inline constexpr uint32_t start_choice = 0x800A724C;
inline constexpr uint32_t chosen_level_set = 0x80163FF8;
inline constexpr uint32_t level_parameter = 0x800B9818;

// Multiplayer: the mode of the main menu's second row (byte, 0..3; mode 3 starts as mode 0
// with the flag byte set).
inline constexpr uint32_t multiplayer_mode = 0x80163FFC;
inline constexpr uint32_t multiplayer_mode_flag = 0x80163FF0;
// The players that can take part: the connected controllers (word).
inline constexpr uint32_t setup_player_count = 0x801640A8;

// The console address of the message the code-entry screen shows (word), and its first one.
inline constexpr uint32_t code_message = 0x8016403C;
inline constexpr uint32_t first_code_message = 0x80098204;
// The code table (game data): 28 words, each the address of a CodeEntry {code text, message,
// routine}.
inline constexpr uint32_t code_table = 0x800A7E28;
inline constexpr uint32_t code_count = 28;
namespace code_entry_field {
inline constexpr uint32_t code = 0x0;
inline constexpr uint32_t message = 0x4;
inline constexpr uint32_t routine = 0x8;
}  // namespace code_entry_field

// The page's full-screen image block of the level list pages (word).
inline constexpr uint32_t front_end_image = 0x8016404C;

// Pages the main menu and the list pages switch to.
namespace page {
inline constexpr uint32_t credits = 6;
inline constexpr uint32_t after_level_list_b = 8;
inline constexpr uint32_t multiplayer_setup = 10;
inline constexpr uint32_t further_page = 11;  // the main menu's fifth row
}  // namespace page

// The menus' cursor, count and setting words are signed (read with recomp::load_s32).
inline void store_word(uint8_t* rdram, uint32_t address, int32_t value) {
    recomp::store_u32(rdram, address, static_cast<uint32_t>(value));
}

}  // namespace generated::frontend
