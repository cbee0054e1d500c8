#pragma once
// Console addresses of the in-game menu, its HUD panels and the settings its items switch,
// shared by the menu's navigation and drawing, the panels and the item handlers.
#include <cstdint>

namespace generated::math::pause_menu {

// --- game state ---------------------------------------------------------------------------------
inline constexpr uint32_t game_mode = 0x80101500;            // the play-mode machine's mode
inline constexpr uint32_t next_level = 0x800B9818;           // the level the next level change goes to
inline constexpr uint32_t current_view = 0x80101510;         // GameState +0xE0
inline constexpr uint32_t play_stage = 0x80101508;           // GameState +0xD8
inline constexpr uint32_t player_count = 0x800AADAC;
inline constexpr uint32_t player_objects = 0x801643D0;       // four words
inline constexpr uint32_t player_flags = 0x70;               // word of a player object
inline constexpr uint32_t game_mode_restart = 4;
inline constexpr uint32_t game_mode_next_level = 5;
inline constexpr uint32_t game_mode_chosen_level = 6;

// --- menu ---------------------------------------------------------------------------------------
inline constexpr uint32_t current_page = 0x80159684;
inline constexpr uint32_t page_table = 0x800AA688;           // entry k: page k's menu record
inline constexpr uint32_t selection_sound = 0x800AA6A4;      // halfword
inline constexpr uint32_t stick_gate = 0x800AA6A8;
inline constexpr uint32_t stick_threshold = 0x8009BC20;      // integer, compared as a float
inline constexpr uint32_t ownership_flag = 0x800A8AD0;       // halfword
inline constexpr uint32_t owner_index = 0x800A8AD2;          // halfword
inline constexpr uint32_t status_list_open = 0x80164170;     // byte
inline constexpr uint32_t resumed = 0x800AB2AC;              // byte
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
inline constexpr uint32_t display_list_head = 0x801013E8;
inline constexpr uint32_t screen_scale_x = 0x800A5DC8;       // floats: design units to pixels
inline constexpr uint32_t screen_scale_y = 0x800A5DCC;
inline constexpr uint32_t hud_image_buffer = 0x80164174;
inline constexpr uint32_t hud_image_id = 0x80164178;         // byte
inline constexpr uint32_t status_list_table = 0x8014D948;
inline constexpr uint32_t status_list_count = 0x8014D96C;    // signed
inline constexpr uint32_t subtitle_text = 0x801596A4;

}  // namespace generated::math::pause_menu
