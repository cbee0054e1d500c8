#pragma once
// The game window and its message pump, as the runtime's window callbacks.
#include "osrt/renderer/renderer_context.h"

namespace host {

void* create_host_gfx();
osrt::renderer::WindowHandle create_main_window(void* gfx_data);
// The runtime's pump calls it on the main thread about every millisecond.
void update_main_window(void* gfx_data);

}  // namespace host
