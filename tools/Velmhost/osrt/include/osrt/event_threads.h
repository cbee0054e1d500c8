#pragma once
// The runtime's event threads and the routing of signal-processor tasks.
//
// The "Gfx Thread" owns the renderer context and executes every request addressed to the
// renderer: graphics tasks, screen updates from the VI Thread, configuration changes and the
// dummy workloads shown before the game starts. The "SP Task Thread" runs every other task
// (audio) through the runtime core's microcode runner. Both post the signal-processor and
// display-processor messages back to the game.
#include <cstdint>
#include <stdexcept>

#include "osrt/renderer/renderer_context.h"

namespace osrt {

// Raised by init_events when the renderer cannot draw, after its message has been shown.
class renderer_start_failure : public std::runtime_error {
public:
    renderer_start_failure() : std::runtime_error("Failed to initialize the renderer") {}
};

// Starts the Gfx Thread and the SP Task Thread and waits until both are ready. When the
// renderer is ready it starts the VI Thread and returns; otherwise it shows the start-up
// error text for the renderer's setup result and raises renderer_start_failure.
// Called once, on the Game Start Thread.
void init_events(uint8_t* rdram, renderer::WindowHandle window);

// Routes the task record at console address `task`: a graphics task is copied (the game may
// reuse the record at once) and goes to the Gfx Thread; any other task goes by reference to
// the SP Task Thread, so the game leaves it unchanged until its signal-processor message.
void submit_rsp_task(uint8_t* rdram, uint32_t task);

// Lets the Gfx Thread, once it has seen the runtime's exit flag, shut its renderer down.
void signal_gfx_shutdown();
// Joins the Gfx Thread, the VI Thread and the SP Task Thread (threads never started are skipped).
void join_event_threads();

// A one-shot message for a display list: posted when a graphics task whose display-list
// address is `display_list` reaches `stage` (0 before the renderer processes it, 1 and 2 after
// its display-processor message).
void register_display_list_event(uint32_t queue, uint32_t message, uint32_t display_list, uint32_t stage);
// Posts and forgets every registration for this display list and stage.
void fire_display_list_events(uint32_t display_list, uint32_t stage);

}  // namespace osrt
