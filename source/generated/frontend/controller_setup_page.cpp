// The controller set-up page: the start-up's default button maps, the page's enter routine and
// its input (each player assigns buttons to actions, restores the default map and moves to the
// done row), the assignment that swaps buttons between actions, and the timed controller-pak
// poll of the pages.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "frontend/front_end_layout.h"
#include "frontend/menu_commands.h"
#include "frontend/menu_layout.h"
#include "frontend/page_time.h"
#include "frontend/setup_layout.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/controller_layout.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::system::connected_controllers;
using generated::system::controller_record_address;
using generated::system::player_port;

namespace {

// The page's image file's path (game data).
constexpr uint32_t setup_images_path = 0x80098C84;

// The buttons a player can assign: A, B, Z, L, R and the four C buttons.
constexpr uint32_t assignable_buttons = 0xE03F;
constexpr uint32_t pad_up = 0x0800;
constexpr uint32_t pad_down = 0x0400;

constexpr uint32_t pak_poll_microseconds = 1000000;

// Player i's controller: the byte i after the menu controller's.
uint32_t player_controller(const uint8_t* rdram, uint32_t player) {
    return load_u8(rdram, player_port + player);
}

uint32_t player_buttons(const uint8_t* rdram, uint32_t player) {
    return load_u16(rdram, controller_record_address(player_controller(rdram, player)) + pressed_buttons);
}

// Copies the default map over player p's map and makes the default map controller p's active
// map.
void install_default_map(uint8_t* rdram, recomp_context* ctx, uint32_t player) {
    call_routine(rdram, ctx, func_8007C680, button_map_address(player), default_button_map, button_map_size);
    call_routine(rdram, ctx, func_80079EB8, player, default_button_map);
}

// Player i's row before this frame's move: a pressed assignable button goes to the row's
// action (the lowest one when several are pressed).
void assign_pressed_button(uint8_t* rdram, recomp_context* ctx, uint32_t player, int32_t row) {
    uint32_t pressed = player_buttons(rdram, player) & assignable_buttons;
    if (pressed == 0) {
        return;
    }
    uint32_t bit_number = call_routine(rdram, ctx, func_8003BC2C, pressed);
    call_routine(rdram, ctx, func_8003BC88, player, row, 1u << (bit_number - 1));
}

// Leaves the page for the main menu, on its options screen after B, its first screen after A.
void leave_page(uint8_t* rdram, recomp_context* ctx, uint32_t buttons) {
    call_routine(rdram, ctx, func_8002F418);
    call_routine(rdram, ctx, func_8007871C, load_u32(rdram, setup_images));
    store_u32(rdram, main_menu_screen, (buttons & menu_command::b) != 0 ? 1 : 0);
    switch_page(rdram, ctx, page::main_menu);
}

}  // namespace

// Timed poll: from one second after the page time was started, polls the controller ports
// for paks every frame.
extern "C" void func_8003A730(uint8_t* rdram, recomp_context* ctx) {
    if (page_time_passed(rdram, ctx, pak_poll_microseconds)) {
        call_routine(rdram, ctx, func_80018514);
    }
}

// Controller set-up enter: loads the page's images, puts every player's cursor on the done
// row and hides the help panel.
extern "C" void func_8003A7BC(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, setup_images, call_routine(rdram, ctx, func_80036750, setup_images_path));
    for (uint32_t player = 0; player < button_map_count; ++player) {
        store_u32(rdram, setup_rows + 4 * player, done_row);
    }
    store_u8(rdram, menu_help_shown, 0);
}

// Controller set-up input, once per frame. Player 0's Z on the done row toggles the help panel;
// while it is shown nothing else happens. Otherwise each player in turn assigns a pressed
// button to the row's action, restores the default map with A on row 9 and moves the row with
// the direction pad (the stick as pad bits); when every player so far is on the done row and
// the player presses A or B, the page is left for the main menu.
//
// The page is left at most once a frame: the game's loop would go on with the later players,
// and a second player pressing A on the done row in the same frame would free the image block
// again after the main menu's enter routine has allocated its own.
extern "C" void func_8003B944(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player_0_buttons = call_routine(rdram, ctx, func_80039CCC, player_buttons(rdram, 0));
    if (load_s32(rdram, setup_rows) == done_row && (player_0_buttons & menu_command::z) != 0) {
        store_u8(rdram, menu_help_shown, load_u8(rdram, menu_help_shown) ^ 1);
        return;
    }
    if (load_u8(rdram, menu_help_shown) != 0) {
        return;
    }
    bool all_done = true;
    for (int32_t i = 0; i < load_s32(rdram, connected_controllers); ++i) {
        uint32_t player = static_cast<uint32_t>(i);
        uint32_t row_word = setup_rows + 4 * player;
        int32_t row = load_s32(rdram, row_word);
        if (row < action_rows) {
            assign_pressed_button(rdram, ctx, player, row);
        }
        uint32_t buttons =
            player_buttons(rdram, player) | call_routine(rdram, ctx, func_8003718C, player_controller(rdram, player));
        int32_t delta = ((buttons & pad_up) != 0 ? -1 : 0) + ((buttons & pad_down) != 0 ? 1 : 0);
        if ((buttons & menu_command::a) != 0 && row == restore_row) {
            install_default_map(rdram, ctx, player);
        }
        row = std::clamp(row + delta, 0, done_row);
        store_word(rdram, row_word, row);
        if (row != done_row) {
            all_done = false;
        }
        if (all_done && (buttons & (menu_command::a | menu_command::b)) != 0) {
            leave_page(rdram, ctx, buttons);
            return;
        }
    }
}

// Start-up: every player's map is the default map, and the default map is every controller's
// active map.
extern "C" void func_8003BBC0(uint8_t* rdram, recomp_context* ctx) {
    for (uint32_t player = 0; player < button_map_count; ++player) {
        install_default_map(rdram, ctx, player);
    }
}

// Empty routine.
extern "C" void func_8003BBB8(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}

// The 1-based number of the lowest set bit of mask a0; 0 for mask 0.
extern "C" void func_8003BC2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t mask = argument(rdram, ctx, 0);
    set_result(ctx, mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask)) + 1);
}

// The glyph number of the button that action a1 of player a0's map holds: the 1-based number
// of its mask's lowest set bit, 0 for an empty mask.
extern "C" void func_8003BC54(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player = argument(rdram, ctx, 0);
    uint32_t action = argument(rdram, ctx, 1);
    uint32_t mask = load_u16(rdram, button_map_entry(button_map_address(player), action));
    set_result(ctx, call_routine(rdram, ctx, func_8003BC2C, mask));
}

// Gives action a1 of player a0 the button mask a2. The action among 0..8 that held the mask
// before (the first) takes the action's old mask, so no button serves two actions. Player
// a0's map then becomes controller a0's active map.
extern "C" void func_8003BC88(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player = argument(rdram, ctx, 0);
    uint32_t action = argument(rdram, ctx, 1);
    uint32_t mask = argument(rdram, ctx, 2);
    uint32_t map = button_map_address(player);
    int32_t holder = -1;
    for (int32_t k = 0; k < action_rows && holder < 0; ++k) {
        if (load_u16(rdram, button_map_entry(map, static_cast<uint32_t>(k))) == mask) {
            holder = k;
        }
    }
    uint16_t old = load_u16(rdram, button_map_entry(map, action));
    store_u16(rdram, button_map_entry(map, action), static_cast<uint16_t>(mask));
    if (holder >= 0) {
        store_u16(rdram, button_map_entry(map, static_cast<uint32_t>(holder)), old);
    }
    call_routine(rdram, ctx, func_80079EB8, player, map);
}
