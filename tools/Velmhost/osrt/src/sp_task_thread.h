#pragma once
// The SP Task Thread: runs every non-graphics signal-processor task through the runtime
// core's microcode runner, one after the other.
#include <cstdint>

#include "osrt/os_task.h"

namespace platform {
class Semaphore;
}

namespace osrt {

// Any thread. The record stays in console memory; the game leaves it unchanged until its
// signal-processor message arrives. A null task asks the thread to end.
void queue_rsp_task(const OSTask* task);

// The SP Task Thread's body: releases `ready`, then runs tasks until it receives the null
// task. A task the runner cannot execute ends the process with status 1.
void sp_task_thread_func(uint8_t* rdram, platform::Semaphore* ready);

}  // namespace osrt
