#pragma once
// Showing a folder to the user in the desktop's file manager.
#include <filesystem>

namespace platform {

// Starts "xdg-open" with the folder's absolute path as its one argument (no shell is
// involved, so no character of the path has a meaning beyond the path) and collects its end
// in the background. False when xdg-open could not be started.
bool open_folder(const std::filesystem::path& folder);

}  // namespace platform
