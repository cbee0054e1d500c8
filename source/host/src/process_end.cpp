/*
 * Waits a bounded time for pending saves, and ends the process without running atexit handlers.
 */
#include "host/process_end.h"

#include <cstdio>
#include <cstdlib>

#include "recomp/saves.h"

namespace host {

void write_pending_saves() {
    if (!recomp::flush_pending_saves(save_flush_timeout)) {
        std::fprintf(stderr, "[host] saves were still pending after %lld ms; the last save writes may be lost\n",
                     static_cast<long long>(save_flush_timeout.count()));
    }
}

void end_process_at_once(int status) {
    // quick_exit need not flush stdio buffers, so this must come first.
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace host
