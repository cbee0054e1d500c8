#pragma once
// The Gfx Thread: the one thread that drives the renderer context, and the actions the other
// threads hand it.
#include <cstdint>
#include <variant>

#include "osrt/os_task.h"
#include "osrt/renderer/renderer_context.h"
#include "osrt/vi.h"

namespace platform {
class Semaphore;
}

namespace osrt {

// A graphics task, copied word for word from console memory when it was submitted.
struct SpTaskAction {
    OSTask task;
};
// A screen update from the VI Thread with the registers to present.
struct ScreenUpdateAction {
    ViRegisterSnapshot snapshot;
};
// Apply the current graphics configuration (read when the action runs).
struct UpdateConfigAction {};
// Keep the renderer presenting before the game starts.
struct DummyWorkloadAction {
    uint32_t framebuffer;
};

using GfxAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

// Any thread.
void queue_gfx_action(const GfxAction& action);

// The Gfx Thread's body. Creates the renderer context, stores its setup result and releases
// `ready` (also when the renderer fails to start, whatever the failure), then executes actions
// until the runtime's exit flag and, after signal_gfx_shutdown, shuts the renderer down.
void gfx_thread_func(uint8_t* rdram, platform::Semaphore* ready, renderer::WindowHandle window);

// What the renderer reported at start-up, for init_events once `ready` has been released.
int32_t renderer_setup_result();
int32_t renderer_chosen_api();

}  // namespace osrt
