#pragma once
// The host's immediate ends of the process (a timed run over, the graphics time-out, the window
// closed): what the game saved last is written first, and the process ends without the
// at-exit handlers.
#include <chrono>

namespace host {

// How long an end of the process waits for the save thread to write what is pending.
inline constexpr std::chrono::milliseconds save_flush_timeout = std::chrono::seconds(5);

// Has the save thread write what is pending, waiting at most save_flush_timeout; says so on
// standard error when that was not enough. The save thread waits a moment for further writes
// before it writes the file, so without this the last writes would be lost with the process.
void write_pending_saves();

// Flushes every output stream and ends the process at once with `status`.
[[noreturn]] void end_process_at_once(int status);

}  // namespace host
