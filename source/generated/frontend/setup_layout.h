#pragma once
// Console addresses of the two set-up pages: the controller set-up page (the players' button
// maps and cursor rows) and the multiplayer set-up page (each player's three choices, ready
// flags and the blocks the page loads).
#include <cstdint>

#include "units/unit_layout.h"

namespace generated::frontend {

// --- controller set-up ----------------------------------------------------------------------

// Four 64-byte button maps, one per player: 16 four-byte entries, the halfword at entry +0 the
// button mask of the action with that entry's number. The page edits entries 0..8.
inline constexpr uint32_t button_maps = 0x80163EF0;  // also: live_button_maps
inline constexpr uint32_t button_map_size = 64;
inline constexpr uint32_t button_map_entry_size = 4;
// The default map (game data).
inline constexpr uint32_t default_button_map = 0x800A7ED0;
inline constexpr uint32_t button_map_count = 4;

inline constexpr uint32_t button_map_address(uint32_t player) {
    return button_maps + button_map_size * player;
}
inline constexpr uint32_t button_map_entry(uint32_t map, uint32_t action) {
    return map + button_map_entry_size * action;
}

// Each player's cursor row (four words): rows 0..8 the actions, 9 restores the default map, 10
// is the done row.
inline constexpr uint32_t setup_rows = 0x80163EC0;
inline constexpr int32_t action_rows = 9;
inline constexpr int32_t restore_row = 9;
inline constexpr int32_t done_row = 10;
// The page's image block (word).
inline constexpr uint32_t setup_images = 0x80164000;

// --- multiplayer set-up ---------------------------------------------------------------------

// Four 16-byte records, one per player: the first choice (word), the value the second choice
// looks up (word), the second choice (word) and the third choice (byte).
inline constexpr uint32_t mp_setup_records = 0x80164060;
inline constexpr uint32_t mp_setup_record_size = 16;
namespace mp_record {
inline constexpr uint32_t first_choice = 0x0;
inline constexpr uint32_t value = 0x4;
inline constexpr uint32_t second_choice = 0x8;
inline constexpr uint32_t third_choice = 0xC;
}  // namespace mp_record
inline constexpr uint32_t mp_setup_record(uint32_t player) {
    return mp_setup_records + mp_setup_record_size * player;
}
inline constexpr uint32_t mp_player_slots = 4;

// Each player's cursor row (four words, 0..2), ready flag (four bytes) and whether the player
// has become ready since the page's last animation reset (four words).
inline constexpr uint32_t mp_setup_rows = 0x800A7F24;
inline constexpr uint32_t mp_ready = 0x80163FF4;
inline constexpr uint32_t mp_joined = 0x800A7F14;

// The second choice's table of values (words, game data).
inline constexpr uint32_t mp_value_table = 0x800A7F88;

// The eleven model files the page loads (words) and its image block (word).
inline constexpr uint32_t mp_model_blocks = 0x80164008;
inline constexpr uint32_t mp_model_count = 11;
inline constexpr uint32_t mp_images = 0x80163ED0;
// The page's model files are the units' (units::unit_model_files, entries units::unit_model_file).

}  // namespace generated::frontend
