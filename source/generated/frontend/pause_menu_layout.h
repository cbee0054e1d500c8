#pragma once
// Console addresses of the in-game menu, its HUD panels and the settings its items switch,
// shared by the menu's navigation and drawing, the panels and the item handlers. The game's
// state, the screen scales and the status list's checkpoints are other headers' words.
#include <cstdint>

namespace generated::frontend::pause_menu {

// --- game state ---------------------------------------------------------------------------------
inline constexpr uint32_t game_mode_restart = 4;
inline constexpr uint32_t game_mode_next_level = 5;
inline constexpr uint32_t game_mode_chosen_level = 6;

// --- menu ---------------------------------------------------------------------------------------
// The current page (1 is the top page), and the page table: entry k is page k's menu record,
// whose first word is non-zero while the page is open.
inline constexpr uint32_t current_page = 0x80159684;     // also: active player index, pause_menu_page
inline constexpr uint32_t page_table = 0x800AA688;       // also: player_records, menu_pages
inline constexpr uint32_t selection_sound = 0x800AA6A4;  // halfword
inline constexpr uint32_t stick_gate = 0x800AA6A8;
inline constexpr uint32_t stick_threshold = 0x8009BC20;   // integer, compared as a float; also: stick_full_scale
inline constexpr uint32_t ownership_flag = 0x800A8AD0;    // halfword; also: menu_owned
inline constexpr uint32_t owner_index = 0x800A8AD2;       // halfword; also: menu_owner
inline constexpr uint32_t status_list_open = 0x80164170;  // byte; also: start_prompt
inline constexpr uint32_t confirmation_sound = 21;

// Menu record (one per page).
namespace menu_record {
inline constexpr uint32_t open = 0x00;
inline constexpr uint32_t layout = 0x04;
inline constexpr uint32_t cursor = 0x08;
inline constexpr uint32_t parent = 0x0C;
inline constexpr uint32_t item_count = 0x10;
inline constexpr uint32_t title = 0x14;
inline constexpr uint32_t title_x = 0x18;  // halfwords
inline constexpr uint32_t title_y = 0x1A;
inline constexpr uint32_t items = 0x1C;
}  // namespace menu_record

// Item of a menu record (24 bytes).
namespace menu_item {
inline constexpr uint32_t size = 24;
inline constexpr uint32_t text = 0x00;
inline constexpr uint32_t handler = 0x04;
inline constexpr uint32_t x = 0x08;  // halfwords
inline constexpr uint32_t y = 0x0A;
inline constexpr uint32_t value = 0x0C;
inline constexpr uint32_t value_texts = 0x10;
inline constexpr uint32_t grey_with_players = 0x14;  // halfword
}  // namespace menu_item

// The player's input record as the navigation reads it.
namespace menu_input {
inline constexpr uint32_t pressed = 0x00;  // halfword
inline constexpr uint32_t stick_y = 0x18;  // float
inline constexpr uint32_t move_state = 0x20;
inline constexpr uint32_t controller = 0x24;
}  // namespace menu_input

// --- HUD panels ---------------------------------------------------------------------------------
inline constexpr uint32_t hud_image_buffer = 0x80164174;
inline constexpr uint32_t hud_image_id = 0x80164178;   // byte
inline constexpr uint32_t subtitle_text = 0x801596A4;  // the level name; also: level_name_address

}  // namespace generated::frontend::pause_menu
