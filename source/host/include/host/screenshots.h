#pragma once
// Screenshots of the game window, written as PNG files.
#include <filesystem>

#include "platform/window.h"

namespace host {

// Stores and creates the screenshots folder.
void init_screenshots(const std::filesystem::path& folder);

// The window that screenshots capture; set once when the main window is created.
void set_screenshot_window(const platform::NativeWindow& window);

// Asks for a screenshot at the next window update (any thread).
void request_screenshot();

// Takes the requested screenshot, if any. The main window's update, main thread.
void take_pending_screenshot();

}  // namespace host
