#pragma once
// Start of the runtime's own threads, run once on the Game Start Thread.
#include <cstdint>

#include "osrt/renderer/renderer_context.h"

namespace osrt {

// Marks the calling thread as a game thread, then starts the event threads (Gfx, SP Task and,
// once the renderer is ready, VI), the Timer Thread, the audio state and the thread cleaner,
// in that order. A renderer that fails to start raises out of here after its message has been
// shown; the later steps are then not run.
void init_runtime_threads(uint8_t* rdram, renderer::WindowHandle window);

}  // namespace osrt
