#pragma once
// The process's main thread: the thread the process started with. SDL's window, event and
// keyboard-map calls must run on it; the window layer checks that they do.
namespace platform {

bool on_main_thread();

// Ends the process (abort) after "[platform] <call> must run on the main thread" on standard
// error unless the caller is on the main thread.
void require_main_thread(const char* call);

}  // namespace platform
