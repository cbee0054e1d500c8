/*
 * Ends the process with a failure status when an unbuilt operation is reached.
 */
#include "ulvo/not_built.h"

#include <cstdio>
#include <cstdlib>

namespace Ulvo {

void operationNotBuilt(const char* operation) {
    std::fprintf(stderr, "[ulvo] %s was reached but is not built yet\n", operation);
    // quick_exit need not flush open streams.
    std::fflush(nullptr);
    std::quick_exit(EXIT_FAILURE);
}

}  // namespace Ulvo
