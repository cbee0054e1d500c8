#pragma once
// What the runtime reports back to the host: graphics are up, a video tick happened, an error
// for the user. The two flags are set once and only read by the release thread.
#include <string>

namespace host {

// Gfx Thread, once the renderer context is valid: sets graphics_ready and says so on stderr.
void on_graphics_initialized();
// VI Thread, every video tick: sets first_vi_seen.
void on_vi();
// Prints "[runtime-error] <text>" on standard error; shows no window.
void on_runtime_error(const std::string& text);

bool graphics_ready();
bool first_vi_seen();

}  // namespace host
