/*
 * Passes task pointers through a queue to a single thread, which runs each one, sends its
 * signal-processor message and then reports it finished to the lockstep count.
 */
#include "sp_task_thread.h"

#include <cstdio>

#include "blocking_queue.h"
#include "osrt/callbacks.h"
#include "osrt/errors.h"
#include "osrt/events.h"
#include "osrt/lockstep.h"
#include "osrt/threads.h"
#include "platform/semaphore.h"

namespace osrt {
namespace {

constexpr const char* sp_task_thread_source_path = "tools/Velmhost/osrt/src/sp_task_thread.cpp";

BlockingQueue<const OSTask*>& task_queue() {
    // Never destroyed: game threads may submit tasks until the process ends.
    static BlockingQueue<const OSTask*>& queue = *new BlockingQueue<const OSTask*>;
    return queue;
}

void run_task(uint8_t* rdram, const OSTask* task) {
    if (!callbacks().rsp.run_task(rdram, task)) {
        std::fprintf(stderr, "Failed to execute task type: %u\n", task->type);
        quick_exit_with_location(sp_task_thread_source_path, __LINE__, "task_thread_func", 1);
    }
    // Only now may the game reuse the task record.
    send_sp_message();
    // Reported after the message is sent, so in lockstep pacing wait_for_lockstep_tasks cannot see
    // a count of zero while a message is still to come. Without that pacing the call does nothing.
    lockstep_task_finished();
}

}  // namespace

void queue_rsp_task(const OSTask* task) {
    task_queue().push(task);
}

void sp_task_thread_func(uint8_t* rdram, platform::Semaphore* ready) {
    set_native_thread_name("SP Task Thread");
    check_thread_priority(1);
    ready->signal();
    while (const OSTask* task = task_queue().pop()) {
        run_task(rdram, task);
    }
}

}  // namespace osrt
