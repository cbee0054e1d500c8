/*
 * Ends the program with a message, flushing streams first because quick_exit runs no destructors
 * or atexit handlers.
 */
#include "vantle/common/not_built.h"

#include <cstdio>
#include <cstdlib>

namespace vantle {

void operationNotBuilt(const char* operation) {
    std::fprintf(stderr, "[vantle] %s was reached but is not built yet\n", operation);
    std::fflush(nullptr);
    std::quick_exit(EXIT_FAILURE);
}

}  // namespace vantle
