/*
 * Applies a name, a priority or a sleep to the calling thread through the platform layer, with
 * priorities given as plain integer codes.
 */
#include "ulvo/thread_utilities.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/thread_names.h"

namespace Ulvo {

void setThreadName(const std::string& name) {
    platform::set_current_thread_name(name);
}

// Code 3 has no case of its own and falls to the default, normal. Codes outside 0 to 5, such as -1
// or 9, give normal too, so no input is rejected.
platform::ThreadPriority threadPriorityFromCode(int code) {
    switch (code) {
        case 0:
            return platform::ThreadPriority::idle;
        case 1:
            return platform::ThreadPriority::lowest;
        case 2:
            return platform::ThreadPriority::below_normal;
        case 4:
            return platform::ThreadPriority::above_normal;
        case 5:
            return platform::ThreadPriority::highest;
        default:
            return platform::ThreadPriority::normal;
    }
}

void setThreadPriority(int code) {
    platform::set_current_thread_priority(threadPriorityFromCode(code));
}

void sleepMilliseconds(uint32_t milliseconds) {
    platform::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace Ulvo
