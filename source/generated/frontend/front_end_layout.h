#pragma once
// Console addresses of the front end's state that its page machine and pages share, and the
// menu controller's buttons.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/controller_layout.h"
#include "system/game_state_layout.h"

namespace generated::frontend {

// The page machine: the table of page records (word n = page n's record of four routine
// addresses: enter, draw, first and second update), the current page (word) and the end of the
// front end (byte).
inline constexpr uint32_t front_end_pages = 0x800A7370;
inline constexpr uint32_t front_end_page = 0x800A736C;
inline constexpr uint32_t front_end_done = 0x80164058;
inline constexpr uint32_t page_count = 12;

namespace page_record {
inline constexpr uint32_t enter = 0x00;
inline constexpr uint32_t draw = 0x04;
inline constexpr uint32_t first_update = 0x08;
inline constexpr uint32_t second_update = 0x0C;
}  // namespace page_record

inline uint32_t page_record_address(const uint8_t* rdram, uint32_t page) {
    return recomp::load_u32(rdram, front_end_pages + 4 * page);
}

// Makes `page` the front end's page through the page machine's switch (func_800365D4).
inline void switch_page(uint8_t* rdram, recomp_context* ctx, uint32_t page) {
    recomp::call_routine(rdram, ctx, func_800365D4, page);
}

// Byte: the current page's help panel is shown (and the menu pages' cursors are frozen).
inline constexpr uint32_t menu_help_shown = 0x800A7250;
// Word: the front end's image bundle; the path it is loaded from (game data).
inline constexpr uint32_t front_end_bundle = 0x80164038;
inline constexpr uint32_t front_end_bundle_path = 0x800981E4;
// The front end's frame: its field of view, the aspect of the game's data (float), and the
// frame end's microcode selector.
inline constexpr float front_end_field_of_view = 45.0f;
inline constexpr uint32_t front_end_aspect = 0x800981FC;
inline constexpr uint32_t front_end_microcode = 0;
// The main menu page's screen (word): 0 is its first screen.
inline constexpr uint32_t main_menu_screen = 0x80164044;
// Why the controller-pak page is entered (byte): 1 from the title, 2 from the main menu.
inline constexpr uint32_t pak_flow_reason = 0x8009C05C;  // also: controller_pak_page_byte
// Byte: set by the title page after 10 s; play then runs the demonstration and leaves it at once
// for the front end.
inline constexpr uint32_t demo_mode = 0x800A72A9;  // also: exit_request
// The clock-2 reading at each controller's last accepted stick direction (four words).
inline constexpr uint32_t menu_repeat_time = 0x80163E90;
// The first line of the no-controller page (game data), also the main menu's line without players.
inline constexpr uint32_t no_controller_line = 0x80098350;  // also: no_players_line

// Pages that other pages switch to: the main menu (shown on its first screen after the credits
// and the set-up pages), the controller-pak page, which the save flow runs, and the pages the
// main menu and the list pages switch to.
namespace page {
inline constexpr uint32_t main_menu = 5;
inline constexpr uint32_t credits = 6;
inline constexpr uint32_t controller_pak = 7;
inline constexpr uint32_t after_level_list_b = 8;
inline constexpr uint32_t multiplayer_setup = 10;
inline constexpr uint32_t further_page = 11;  // the main menu's fifth row
}  // namespace page

// The controller that drives the menus (player 0's port), and the buttons it pressed this frame.
inline constexpr uint32_t pressed_buttons = 0x06;  // halfword of the controller record
inline constexpr uint16_t start_button = 0x1000;

inline uint16_t menu_buttons_pressed(const uint8_t* rdram) {
    uint32_t controller = recomp::load_u8(rdram, system::player_port);
    return recomp::load_u16(rdram, system::controller_record_address(controller) + pressed_buttons);
}

}  // namespace generated::frontend
