#pragma once
// The start configuration the host hands to the runtime: version, window and callbacks.
#include "recomp/game.h"

namespace host {

// Windowed runs let the runtime create the game window and draw with the Ulvo renderer;
// headless runs pass a placeholder window owned by the calling thread and the diagnostic
// renderer, and have no window callbacks.
recomp::StartConfig make_start_config(bool headless);

}  // namespace host
