/*
 * Reports errors on stderr and through the host's callback when one is set, and ends the process
 * on request.
 */
#include "osrt/errors.h"

#include <cstdio>
#include <cstdlib>

#include "osrt/callbacks.h"

namespace osrt {

void show_error_message(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (callbacks().errors.show_error_message != nullptr) {
        callbacks().errors.show_error_message(text);
    }
}

void quick_exit_with_location(const char* path, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, path, line);
    // std::quick_exit need not flush stdio buffers, so every open output stream is flushed first.
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace osrt
