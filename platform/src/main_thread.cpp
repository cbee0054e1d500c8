#include "platform/main_thread.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

// The main thread's kernel id is the process id (also in a forked child, whose only thread
// is the one that forked).
bool on_main_thread() {
    return gettid() == getpid();
}

void require_main_thread(const char* call) {
    if (!on_main_thread()) {
        std::fprintf(stderr, "[platform] %s must run on the main thread\n", call);
        std::fflush(stderr);
        std::abort();
    }
}

}  // namespace platform
