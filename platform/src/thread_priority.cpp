#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

constexpr int highest_nice = -20;
constexpr int lowest_nice = 19;

int nice_offset(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::idle:
            return 19;
        case ThreadPriority::lowest:
            return 10;
        case ThreadPriority::below_normal:
            return 5;
        case ThreadPriority::normal:
            return 0;
        case ThreadPriority::above_normal:
            return -5;
        case ThreadPriority::highest:
            return -10;
    }
    return 0;
}

// The process's nice value as it was when a thread first asked for a priority: the main
// thread's (the process id names it), before any thread moved away from it through here.
int process_nice_value() {
    static const int value = [] {
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        return errno == 0 ? nice : 0;
    }();
    return value;
}

}  // namespace

int thread_nice_value(ThreadPriority priority, int process_nice) {
    return std::clamp(process_nice + nice_offset(priority), highest_nice, lowest_nice);
}

bool set_current_thread_priority(ThreadPriority priority) {
    // On Linux each thread has its own nice value, addressed by its kernel thread id.
    int nice = thread_nice_value(priority, process_nice_value());
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

}  // namespace platform
