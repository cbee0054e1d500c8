#pragma once
// What SDL's window events mean to a window's owner, shared by the window and the event filter.
#include <SDL2/SDL.h>

#include <optional>

#include "platform/window.h"

namespace platform {

// The event a window event of SDL means to the window's owner, if any.
std::optional<WindowEvent> owner_event(const SDL_WindowEvent& event);

}  // namespace platform
