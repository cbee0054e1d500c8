#pragma once
// Start and join of the VI Thread (the video calls themselves are in osrt/vi.h).
namespace osrt {

// Started by init_events once the renderer is ready; runs until the runtime's exit flag.
void start_vi_thread();
// Joins it when it was started.
void join_vi_thread();

}  // namespace osrt
