#pragma once
// The runtime's exit flag. The runtime core sets it when a quit is requested; every runtime
// thread that loops (Gfx Thread, VI Thread, thread cleaner, save thread) and the main
// thread's pump test it to know when to stop. It is never cleared.
namespace osrt {

void set_runtime_exit_flag();
bool runtime_exit_requested();

}  // namespace osrt
