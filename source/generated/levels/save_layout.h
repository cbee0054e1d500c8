#pragma once
// The controller-pak save: the SaveDescriptor of the game's data, the 262-byte SaveBlock and the
// live settings it mirrors, the save flow's pak state and the PakDirectory its directory reads
// rebuild. Shared by the save block, the pak checks and the save file operations.
#include <cstdint>

namespace generated::levels {

// --- the save descriptor and the save block ---------------------------------------------------

// SaveDescriptor: game data, except the confirm flag and the flow's mode written at run time.
inline constexpr uint32_t save_descriptor = 0x8009C040;
namespace save_descriptor_field {
inline constexpr uint32_t company_code = 0x00;   // 2 bytes
inline constexpr uint32_t game_code = 0x04;      // 4 bytes
inline constexpr uint32_t file_name = 0x0C;      // ASCII, NUL-terminated
inline constexpr uint32_t confirm_flag = 0x1B;   // byte
inline constexpr uint32_t flow_mode = 0x1C;      // byte, 0..3
inline constexpr uint32_t block_address = 0x20;  // word: where the SaveBlock lives
}  // namespace save_descriptor_field
// A listed file is the save file when the first bytes of its display name, zeros included,
// are the descriptor's name's.
inline constexpr uint32_t compared_name_length = 14;

// SaveBlock: a 6-byte header of settings, then the four controllers' ButtonMaps.
inline constexpr uint32_t save_block_size = 262;
namespace save_block_byte {
inline constexpr uint32_t level = 0;
inline constexpr uint32_t sfx_volume = 1;
inline constexpr uint32_t music_volume = 2;
inline constexpr uint32_t option_word = 3;
inline constexpr uint32_t option_byte = 4;
inline constexpr uint32_t on_off_option = 5;
inline constexpr uint32_t button_maps = 6;
}  // namespace save_block_byte
inline constexpr uint32_t save_header_size = 6;

// ButtonMap (frontend/setup_layout.h): up to 16 entries {u16 mask, u16 result}, ended by the
// first whose mask is 0.
inline constexpr uint32_t button_map_entries = 16;
inline constexpr uint32_t controller_ports = 4;

// The level reached, 1..16 (word): the header keeps it with the volumes (system/frame_records.h),
// the options screen's settings (frontend/options_layout.h) and the button maps.
inline constexpr uint32_t level_reached = 0x800A7CA8;  // also: chosen_level, recorded next level

// --- the save flow's pak state ------------------------------------------------------------------

inline constexpr uint32_t pak_port = 0x80146E8C;           // word: the usable pak's port + 1; 0 = none
inline constexpr uint32_t pak_status = 0x80146E90;         // word: the last check's or operation's code
inline constexpr uint32_t pak_free = 0x80146E94;           // word: free bytes, as the save service reports them
inline constexpr uint32_t save_page = 0x80146E98;          // word: the save page shown
inline constexpr uint32_t pak_cursor = 0x80146E80;         // word: the selected directory row
inline constexpr uint32_t save_file_index = 0x80147814;    // word: -1 = no file; also: save_flow_result
inline constexpr uint32_t pak_present_flags = 0x80147800;  // four words: a pak seen by the last poll
inline constexpr uint32_t pak_recheck_time = 0x80147928;   // 64-bit console time, high word first
inline constexpr uint32_t no_save_file = 0xFFFFFFFF;

// --- the save dialog ------------------------------------------------------------------------------

// The front-end pages the step switches to on "done" and "back" (halfwords), and the page
// input's result of the last frame (byte; 0 while the player has not decided).
inline constexpr uint32_t done_page = 0x80146FA6;
inline constexpr uint32_t back_page = 0x80146FA8;
inline constexpr uint32_t save_page_result = 0x80147818;
inline constexpr uint32_t save_page_count = 12;

// Status codes of the save service's pak check.
namespace pak_status_code {
inline constexpr uint32_t ready = 0;
inline constexpr uint32_t no_controller = 1;
inline constexpr uint32_t different_pak = 2;
inline constexpr uint32_t no_usable_pak = 4;
inline constexpr uint32_t damaged_identity = 10;
inline constexpr uint32_t failed_device_check = 11;
}  // namespace pak_status_code

// --- the pak directory ----------------------------------------------------------------------------

inline constexpr uint32_t directory_rows = 16;
inline constexpr uint32_t directory_count = 0x80146CE0;  // byte
inline constexpr uint32_t raw_record_size = 25;
inline constexpr uint32_t display_name_size = 128;
inline uint32_t raw_record(uint32_t row) {
    return 0x80146CF0 + raw_record_size * row;
}
inline uint32_t display_name(uint32_t row) {
    return 0x80146FC0 + display_name_size * row;
}
inline uint32_t file_size_word(uint32_t row) {
    return 0x801477C0 + 4 * row;
}

// Format texts of the game's data: the save file's path (port, name) and a pak's directory path
// (port).
inline constexpr uint32_t file_path_format = 0x80096BE8;
inline constexpr uint32_t directory_path_format = 0x80096BF0;

}  // namespace generated::levels
