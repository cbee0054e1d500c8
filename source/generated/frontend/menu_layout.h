#pragma once
// Console addresses of the main menu page, its options and code-entry screens, and the level
// list pages: the settings they change and the state they share.
#include <cstdint>

#include "frontend/options_layout.h"
#include "levels/save_layout.h"
#include "recomp/memory.h"

namespace generated::frontend {

// The cursor rows of the main menu's first screen and of its options screen (words, 0..5),
// and the first screen's load row, skipped and drawn grey while this byte is set.
inline constexpr uint32_t main_menu_row = 0x800A7244;
inline constexpr uint32_t options_row = 0x800A7248;
inline constexpr uint32_t load_row_disabled = 0x800A72A8;

// The main menu's image bundles (words): background and banners; the code-entry keyboard.
inline constexpr uint32_t menu_bundle = 0x80163ED4;
inline constexpr uint32_t code_bundle = 0x801640AC;

// The single-player start: start at level 0 (0) or at the chosen level (1) (word); a code
// has chosen the level (word, the level itself in the reached-level word). The level flow's
// next_level gets the started level + 1.
inline constexpr uint32_t start_choice = 0x800A724C;
inline constexpr uint32_t chosen_level_set = 0x80163FF8;

// Multiplayer: the mode of the main menu's second row is the game's multiplayer_mode (byte,
// 0..3); mode 3 starts as mode 0 with this flag byte set. The players that can take part are
// the connected controllers.
inline constexpr uint32_t multiplayer_mode_flag = 0x80163FF0;

// The console address of the message the code-entry screen shows (word), and its first one.
inline constexpr uint32_t code_message = 0x8016403C;
inline constexpr uint32_t first_code_message = 0x80098204;
// The code table (game data): 28 words, each the address of a CodeEntry {code text, message,
// routine}.
inline constexpr uint32_t code_table = 0x800A7E28;  // also: level_records
inline constexpr uint32_t code_count = 28;
namespace code_entry_field {
inline constexpr uint32_t code = 0x0;
inline constexpr uint32_t message = 0x4;
inline constexpr uint32_t routine = 0x8;
}  // namespace code_entry_field

// The page's full-screen image block of the level list pages (word).
inline constexpr uint32_t front_end_image = 0x8016404C;

// The menus' cursor, count and setting words are signed (read with recomp::load_s32).
inline void store_word(uint8_t* rdram, uint32_t address, int32_t value) {
    recomp::store_u32(rdram, address, static_cast<uint32_t>(value));
}

}  // namespace generated::frontend
