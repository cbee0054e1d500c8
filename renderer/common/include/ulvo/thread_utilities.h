#pragma once
// What every renderer thread uses to name itself, set its priority and sleep.
#include <cstdint>
#include <string>

#include "platform/thread_priority.h"

namespace Ulvo {

// Names the calling thread (the full UTF-8 name is kept in the platform's registry of thread
// names; the system keeps its first 15 bytes). Every renderer thread calls it first.
void setThreadName(const std::string& name);

// The priority a code stands for: 0 idle, 1 lowest, 2 below normal, 4 above normal,
// 5 highest, any other code (3 included) normal.
platform::ThreadPriority threadPriorityFromCode(int code);

// Sets the calling thread's priority from a code as above. A raise the system refuses leaves
// the thread as it was. The shader compiler threads use 0, the texture stream threads 2.
void setThreadPriority(int code);

// Sleeps the calling thread for that many milliseconds.
void sleepMilliseconds(uint32_t milliseconds);

}  // namespace Ulvo
