/*
 * Merges one controller's new button presses and stick into a command word, which the help-panel
 * check and the step helpers then decode.
 */
#include "frontend/menu_commands.h"

#include "frontend/front_end_layout.h"
#include "generated/routines.h"
#include "system/game_state_layout.h"

using namespace recomp;
using generated::system::player_port;

namespace generated::frontend {

uint32_t read_menu_commands(uint8_t* rdram, recomp_context* ctx) {
    uint32_t controller = load_u8(rdram, player_port);
    // A stick direction restarts its 200-unit repeat delay here, so a second read straight after
    // would lose it.
    uint32_t commands = menu_buttons_pressed(rdram) | call_routine(rdram, ctx, func_800370B4, controller);
    // Filtering precedes the sounds: Start with down (0x1404) becomes 0x1000 and plays only effect
    // 21.
    commands = call_routine(rdram, ctx, func_80039CCC, commands);
    call_routine(rdram, ctx, func_80037260, commands);
    return commands;
}

bool help_panel_takes_commands(uint8_t* rdram, uint32_t commands) {
    if ((commands & menu_command::z) != 0) {
        store_u8(rdram, menu_help_shown, load_u8(rdram, menu_help_shown) == 0 ? 1 : 0);
        // Also true when Z has just hidden the panel.
        return true;
    }
    return load_u8(rdram, menu_help_shown) != 0;
}

int32_t vertical_step(uint32_t commands) {
    // Tests either bit of the mask, so 0x0808 still gives -1, not -2.
    return ((commands & menu_command::up) != 0 ? -1 : 0) + ((commands & menu_command::down) != 0 ? 1 : 0);
}

int32_t horizontal_step(uint32_t commands) {
    return ((commands & menu_command::left) != 0 ? -1 : 0) + ((commands & menu_command::right) != 0 ? 1 : 0);
}

}  // namespace generated::frontend
