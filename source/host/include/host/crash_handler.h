#pragma once
// Crash reports: the handler that writes a report and a dump when the process crashes, and
// the snapshot of the process's threads printed at the end of a timed run.
#include <filesystem>

namespace host {

// Stores the runtime folder (reports go to its "crashes" folder) and installs the handler.
void install_crash_handler(const std::filesystem::path& runtime_dir);

// Prints every other thread of the process (name, registers, return addresses) on standard error.
void log_thread_snapshot();

}  // namespace host
