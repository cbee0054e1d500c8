#pragma once
// Keys as the X server delivers them to a window: a press and a release sent to it, so that
// they travel SDL's event queue and the window's event filters as a real key does. Xlib's
// macros (None, Success, ...) clash with the renderer's names, so they stay in x11_keys.cpp.
#include "platform/window.h"

namespace application_tests {

// Sends a key press and release of the key whose X key symbol is named `keySymbol` ("F1").
void sendKey(const platform::Window& window, const char* keySymbol);

}  // namespace application_tests
