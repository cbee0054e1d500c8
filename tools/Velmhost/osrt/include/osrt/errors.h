#pragma once
// The two reports every part of the runtime uses: an error shown to the user, and the
// located fatal exit.
#include <string>

namespace osrt {

// Prints the text and a newline on standard error, then passes it to the host's
// show-error-message callback when there is one.
void show_error_message(const std::string& text);

// Prints "Exiting with exit status '<status>'. Function <function>, at file <path>:<line>"
// on standard error and ends the process at once with `status` (no static destructors).
[[noreturn]] void quick_exit_with_location(const char* path, int line, const char* function, int status);

}  // namespace osrt
