#pragma once
// The game window and its message pump, as the runtime's window callbacks. The window is
// created once, on the main thread, when the runtime asks for it, and lives until the process
// ends; its events are drained on the main thread about every millisecond. Closing it is the
// normal end of an interactive run: pending saves are written (within a bound), the motors
// stop and the process ends with status 0.
#include "osrt/renderer/renderer_context.h"

namespace platform {
class Window;
}

namespace host {

// The runtime's create_gfx: the host keeps no graphics data (null).
void* create_host_gfx();

// The runtime's create_window, on the main thread: opens the game window, "Korvel: Dunmere 64
// Recompiled - Ulvo Preview" with a 1280 x 720 client area, hands it to input, screenshots and
// cinematics, and returns {the window, the calling thread's id}. Ends the process with status
// 6 when the window system cannot be reached and 7 when the window cannot be created.
osrt::renderer::WindowHandle create_main_window(void* gfx_data);

// The runtime's update_gfx, called by its pump on the main thread about every millisecond:
// updates the cinematic overlay, drains the window's events, takes a requested screenshot
// and re-evaluates the rumble motors.
void update_main_window(void* gfx_data);

// The game window behind a handle from create_main_window: the renderer creates its surface
// from its native() handles and follows its client_size().
platform::Window& game_window(const osrt::renderer::WindowHandle& handle);

// Asks the game window to close, as its close box does (any thread; nothing before the
// window exists). The request is handed to the window by the next window update on the main
// thread: queued on the asking thread it would run the window's event filters there, and the
// options overlay asks from inside the renderer's interface frame, holding the locks that the
// renderer's event filter on the main thread waits for.
void request_main_window_close();

}  // namespace host
