#pragma once
// Crash reports: the handler that writes a report and a dump when the process crashes.
#include <filesystem>

namespace host {

// Stores the runtime folder (reports go to its "crashes" folder) and installs the handler.
void install_crash_handler(const std::filesystem::path& runtime_dir);

}  // namespace host
