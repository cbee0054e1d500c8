#pragma once
// SDL's keys under the Windows virtual-key codes that bindings are stored with.
#include <SDL2/SDL_keycode.h>

namespace platform {

// The virtual-key code of a key of the current layout (letters by their layout meaning, as
// Windows assigns them); 0 for keys Windows has no code for.
int virtual_key_from_sdl(SDL_Keycode key);

// The side-independent code that a left or right Shift, Ctrl or Alt also holds down (16, 17,
// 18); 0 for every other code.
int side_independent_modifier(int virtual_key);

}  // namespace platform
