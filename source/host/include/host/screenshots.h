#pragma once
// Screenshots of the game window, written as PNG files.
#include <filesystem>

namespace host {

// Stores and creates the screenshots folder.
void init_screenshots(const std::filesystem::path& folder);

}  // namespace host
