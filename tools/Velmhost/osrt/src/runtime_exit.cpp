/*
 * Holds one process-wide exit flag, which nothing here clears once it is set.
 */
#include "osrt/runtime_exit.h"

#include <atomic>

namespace osrt {
namespace {

std::atomic<bool> exit_flag{false};

}  // namespace

void set_runtime_exit_flag() {
    exit_flag.store(true);
}

bool runtime_exit_requested() {
    return exit_flag.load();
}

}  // namespace osrt
