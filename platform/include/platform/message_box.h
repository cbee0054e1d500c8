#pragma once
// A modal error message for the user. Without a display (headless runs, CI) the text goes
// to standard error instead.
#include <string>

namespace platform {

void show_error_box(const std::string& title, const std::string& text);

}  // namespace platform
