#pragma once
// The menu controller's commands as the menu screens read them each frame: the newly pressed
// buttons with the stick's directions, reduced to the one button that counts, with the menu
// sounds played; Z and the help panel; and the steps the direction bits give.
#include <cstdint>

#include "recomp/recomp.h"

namespace generated::frontend {

namespace menu_command {
inline constexpr uint32_t a = 0x8000;
inline constexpr uint32_t b = 0x4000;
inline constexpr uint32_t z = 0x2000;
inline constexpr uint32_t start = 0x1000;
inline constexpr uint32_t up = 0x0808;  // on the direction pad or the C buttons
inline constexpr uint32_t down = 0x0404;
inline constexpr uint32_t left = 0x0202;
inline constexpr uint32_t right = 0x0101;
}  // namespace menu_command

// The menu controller's newly pressed buttons OR its stick's directions, through the button
// filter, with the menu sound of each command played.
uint32_t read_menu_commands(uint8_t* rdram, recomp_context* ctx);

// Z toggles the help panel. True when the screen does nothing more this frame: Z was pressed,
// or the panel is shown.
bool help_panel_takes_commands(uint8_t* rdram, uint32_t commands);

// -1 for up, +1 for down (both cancel); -1 for left, +1 for right.
int32_t vertical_step(uint32_t commands);
int32_t horizontal_step(uint32_t commands);

}  // namespace generated::frontend
