#pragma once
// Keyboard, mouse and game-pad input as the runtime's input callbacks.
#include <cstdint>

#include "osrt/callbacks.h"

namespace host {

void poll_input();
// False for a port above 3 or one that is not connected.
bool get_input(int port, uint16_t* buttons, float* x, float* y);
osrt::ConnectedDeviceInfo get_connected_device_info(int port);

}  // namespace host
