#pragma once
// The game's state words that the game system layer keeps and every subsystem reads: the
// GameState record, the players, the frame clock, the level's per-frame update and the game
// options the start-up sets.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

// --- the GameState record -----------------------------------------------------------------------
inline constexpr uint32_t game_state_record = 0x80101430;
// +0x00: one more at every frame end.
inline constexpr uint32_t frame_counter = game_state_record;
// +0x0C: set to 1 once the button sequence has been entered in the model viewer.
inline constexpr uint32_t sequence_entered = 0x8010143C;
// +0x08: 1 shows the first time bar, 2 both.
inline constexpr uint32_t performance_display = 0x80101438;
// +0x14: the clip ratio the frame start sets, 1..6.
inline constexpr uint32_t clip_ratio = 0x80101444;
// +0x18: while 0 the scripted mover puts its record at a fixed height.
inline constexpr uint32_t height_lock = 0x80101448;
// +0x58: the level's 64-byte unit entries, ended by a zero first word.
inline constexpr uint32_t unit_entry_table = 0x80101488;  // also: unit_placement_table
// +0x5C: the level's 60-byte group entries.
inline constexpr uint32_t group_entry_table = 0x8010148C;  // also: group_list, group_entries
// +0x64: the level's 52-byte sliding-door records, ended by a zero first word (0: none).
inline constexpr uint32_t sliding_door_list = 0x80101494;  // also: placement_52
// +0x68: the level's 36-byte spawn-point records, ended by a zero first word (0: none).
inline constexpr uint32_t spawn_point_list = 0x80101498;  // also: placement_36
// +0x6C: the level's 44-byte world cells (0 when the level has none).
inline constexpr uint32_t world_cell_table =
    0x8010149C;  // also: world_piece_table, cell_table, world collision records
// +0x70: the level's box list: a word, then 44-byte boxes ended by a zero first word.
inline constexpr uint32_t level_box_list = 0x801014A0;
// +0x74: the level's 24-byte trigger boxes of the sliding doors.
inline constexpr uint32_t trigger_box_table = 0x801014A4;
// +0x80: the display list of the last cell the ground query walked.
inline constexpr uint32_t last_walked_list = 0x801014B0;  // also: pair_owner
// +0x88: the view's 24-byte light record.
inline constexpr uint32_t view_light_record = 0x801014B8;  // also: light_record
// +0xA0: a routine the frame builders call every frame when non-zero.
inline constexpr uint32_t frame_routine = 0x801014D0;
// +0xB4: the level's 64-byte camera set-up entries, ended by a zero kind word.
inline constexpr uint32_t level_camera_entries = 0x801014E4;  // also: view_target_list
// +0xB8: the level's path nodes, 16 bytes each.
inline constexpr uint32_t path_nodes = 0x801014E8;  // also: level_paths
// +0xBC: the level's 76-byte door records, ended by a zero first word (0: none).
inline constexpr uint32_t door_list = 0x801014EC;  // also: placement_76
// +0xC0: the level's kind-15 set-up list; its first word is 0 when the level places no structures.
inline constexpr uint32_t structure_setup_list = 0x801014F0;
inline constexpr uint32_t game_mode = 0x80101500;      // +0xD0: the play-mode machine's mode
inline constexpr uint32_t current_level = 0x80101504;  // +0xD4
// +0xD8: the index of the current view record, set to 3 when play begins.
inline constexpr uint32_t play_stage = 0x80101508;  // also: view index, current_view_index
// +0xE0: the current view (camera) record.
inline constexpr uint32_t current_view = 0x80101510;

// --- players ------------------------------------------------------------------------------------
inline constexpr uint32_t player_count = 0x800AADAC;  // word, 1 to 4
// The number of players, signed as the game compares it.
inline int32_t players(const uint8_t* rdram) {
    return recomp::load_s32(rdram, player_count);
}
// Each player's controller (bytes); player 0's drives the menus.
inline constexpr uint32_t player_port = 0x800B9A54;  // also: menu_controller
// Per player (bytes): set while play waits for that player's controller in the controller
// pause.
inline constexpr uint32_t controller_wait_flags = 0x800B9A10;  // also: player_rumble_missing
// The controllers present on consecutive ports from port 0 at start-up.
inline constexpr uint32_t connected_controllers = 0x801640A8;  // also: setup_player_count
// Each controller's input for the frame, 48 bytes per controller.
inline constexpr uint32_t controller_frame_inputs = 0x80142840;  // also: input_records, PlayerControlRecord
inline constexpr uint32_t controller_frame_input_size = 48;
// The split-screen view records (view record 3 and the ones after it), 960 bytes each.
inline constexpr uint32_t split_screen_views = 0x80143458;  // also: level_view, player_view_3, camera_records
inline constexpr uint32_t split_screen_view_size = 960;
inline uint32_t split_screen_view(uint32_t k) {
    return split_screen_views + split_screen_view_size * k;
}

// --- the front end and play -----------------------------------------------------------------------
inline constexpr uint32_t front_end_start_page = 0x800A728C;  // the page the front end opens on
// Byte: set after the final level; the credits then end the game.
inline constexpr uint32_t credits_final = 0x8009B9E0;
// Signed byte: the entry of the resolution table the play set-up takes, which two or more
// players force to 0; the options screen sets it from its screen-size row.
inline constexpr uint32_t resolution_index = 0x800A7264;  // also: option_row3_mapped, screen_size_index, stretch_option
// The resolution table (game data): 6 bytes per entry, halfword width, halfword height, byte
// flags.
inline constexpr uint32_t resolution_table = 0x800A726C;  // also: screen_size_table
inline constexpr uint32_t resolution_entry_size = 6;
namespace resolution {
inline constexpr uint32_t width = 0;  // halfwords
inline constexpr uint32_t height = 2;
}  // namespace resolution
inline uint32_t resolution_entry(const uint8_t* rdram) {
    return resolution_table + static_cast<uint32_t>(recomp::load_s8(rdram, resolution_index)) * resolution_entry_size;
}
// Byte: the multiplayer mode of the main menu (0..3), turned into a match setting at play set-up.
inline constexpr uint32_t multiplayer_mode = 0x80163FFC;  // also: difficulty setting
// Byte: rumble effects may play.
inline constexpr uint32_t rumble_enabled = 0x800AB2AC;  // also: rumble_allowed, resumed
// Byte: 0 at the start of a frame, 1 when the frame is drawn in the opening, a pause or under
// the start prompt (the player controls then wait).
inline constexpr uint32_t frame_mark = 0x801643E4;   // also: controls_suspended
inline constexpr uint32_t retry_count = 0x801643E8;  // retries from the results screen
// The six handles of the files the object kinds share, cleared at level start.
inline constexpr uint32_t shared_file_handles = 0x800AFA00;
// Byte: the number the second split-screen overlay prints (0xFF at play set-up).
inline constexpr uint32_t split_overlay_number = 0x801640A4;

// --- the level's per-frame update ----------------------------------------------------------------
inline constexpr uint32_t opening_routine = 0x80159688;  // called every frame of the opening when non-zero
// The sum of the opening's time steps; the opening ends when it reaches the length.
inline constexpr uint32_t opening_timer = 0x801599D4;  // also: opening_counter, opening_phase
inline constexpr uint32_t opening_length = 0x8015FC54;
// The sum of the level end's time steps, and its length (3000 at start-up).
inline constexpr uint32_t level_end_timer = 0x8015FBF4;   // also: game_mode_timer, update_time_accumulator
inline constexpr uint32_t level_end_length = 0x8015FCC8;  // also: update_time_limit
// With the checkpoint word set, A on the results resumes play.
inline constexpr uint32_t resume_word = 0x80159690;
// 20 at start-up and after each mission transition.
inline constexpr uint32_t transition_word = 0x8016A220;

// --- the frame clock (the world record at 0x80141430) ---------------------------------------------
// The console time in microseconds (high and low word); clock 2 (milliseconds) at the previous
// and at this frame, the milliseconds between them (float) and a copy of this frame's reading.
inline constexpr uint32_t time_microseconds_high = 0x80141CA0;
inline constexpr uint32_t time_microseconds_low = 0x80141CA4;
inline constexpr uint32_t previous_frame_clock = 0x80141CA8;
inline constexpr uint32_t level_clock = 0x80141CAC;           // also: game_clock, frame_clock, current_frame_clock
inline constexpr uint32_t elapsed_milliseconds = 0x80141CB0;  // also: frame_time, game_clock_step, frame_elapsed
inline constexpr uint32_t level_timer = 0x80141CB4;           // also: current_frame_clock_copy

// --- game options (set at start-up; the in-game menu and the front end's codes switch them) -------
// Option words whose bit 0 the player creation copies into a bit of each player control object.
inline constexpr uint32_t player_option_bit_31 = 0x8015969C;
inline constexpr uint32_t player_option_bit_30 = 0x8015FCBC;
inline constexpr uint32_t player_option_bit_27 = 0x80159680;
inline constexpr uint32_t player_option_bit_26 = 0x801596A0;
inline constexpr uint32_t player_option_bit_25 = 0x8015FCEC;
inline constexpr uint32_t player_option_bit_22 = 0x801599EC;
// Non-zero: the unit movement runs its world queries (bit 28 of the player objects follows it).
inline constexpr uint32_t collision_switch = 0x8015FC58;  // also: debug_switch
inline constexpr uint32_t auto_targeting = 0x8015FCC4;    // non-zero: player units aim automatically
inline constexpr uint32_t plain_switch = 0x8015FCD8;      // inverted by an in-game menu item
inline constexpr uint32_t music_option = 0x801599D0;      // 1 while music is on; also: music_enabled, music_switch
inline constexpr uint32_t sound_switch = 0x8015FCE4;      // 1 while sound effects are on
inline constexpr uint32_t gamma_feature = 0x801599E0;     // 1 gamma correction on, 2 off
inline constexpr uint32_t dither_feature = 0x8015FCD0;    // 0x40 dither filter on, 0x80 off
// Non-zero: the in-game menu draws its titles.
inline constexpr uint32_t titles_shown = 0x8015FCE0;  // also: save_page_titles
inline constexpr uint32_t last_level_flag = 0x8016099C;
// Non-zero: the unit type of the one-player game's player, replacing the level's.
inline constexpr uint32_t one_player_unit_type = 0x801609A0;  // also: player_unit_type
// Non-zero: the player's unit type gets the first or the second body height; the first word
// also switches the flash of the player units' firing events on.
inline constexpr uint32_t first_body_height = 0x8015FCDC;  // also: flash_lights
inline constexpr uint32_t second_body_height = 0x80159698;

}  // namespace generated::system
