// Handing the one console processor from host thread to host thread: readying threads, the
// preemption check, and the hand-off primitives. The running semaphores carry the processor:
// a thread releases the next one, then waits on its own.
#include <stdexcept>

#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "recomp/memory.h"
#include "thread_contexts.h"

namespace osrt {
namespace {

constexpr const char* source_path = "tools/Velmhost/osrt/src/scheduler.cpp";

int32_t priority_of(const uint8_t* rdram, uint32_t thread) {
    return recomp::load_s32(rdram, thread + thread_record::priority);
}

// Releases the running semaphore of the thread's host context, after checking that the
// record's handle really names a live context of that record.
void release_processor_to(uint8_t* rdram, uint32_t thread) {
    UltraThreadContext* context = thread_contexts().find(record_context_handle(rdram, thread), thread);
    if (context == nullptr) {
        fatal_runtime_error("Console thread " + console_address_text(thread) + " has no host thread to run it.",
                            source_path, __LINE__, "release_processor_to");
    }
    context->running.signal();
}

}  // namespace

thread_local uint32_t CallingHostThread::running_thread = 0;
thread_local bool CallingHostThread::game_thread = false;
thread_local UltraThreadContext* CallingHostThread::own_context = nullptr;

uint32_t current_thread() {
    return CallingHostThread::running_thread;
}
bool is_game_thread() {
    return CallingHostThread::game_thread;
}
void set_is_game_thread(bool game_thread) {
    CallingHostThread::game_thread = game_thread;
}

uint32_t calling_console_thread(const char* operation) {
    if (CallingHostThread::running_thread == 0) {
        fatal_runtime_error(std::string(operation) + " needs a console thread, but the calling host thread runs none.",
                            source_path, __LINE__, "calling_console_thread");
    }
    return CallingHostThread::running_thread;
}

void ready_thread(uint8_t* rdram, uint32_t thread) {
    thread_queue_insert(rdram, run_queue, thread);
    recomp::store_u16(rdram, thread + thread_record::state, 1);
}

void schedule_running_thread(uint8_t* rdram) {
    uint32_t caller = CallingHostThread::running_thread;
    if (caller == 0 || thread_queue_empty(rdram, run_queue)) {
        return;
    }
    uint32_t head = thread_queue_peek(rdram, run_queue);
    if (priority_of(rdram, caller) >= priority_of(rdram, head)) {
        return;  // only a strictly higher priority preempts
    }
    thread_queue_pop(rdram, run_queue);
    ready_thread(rdram, caller);
    switch_to_thread(rdram, head);
}

void wait_for_resumption(uint8_t* rdram, UltraThreadContext* context) {
    context->running.wait();
    // A destroyed thread is told by its context, so that it never reads console memory while
    // the thread that destroyed it still runs.
    if (context->retired.load(std::memory_order_acquire)) {
        throw thread_terminated{};
    }
    uint32_t thread = CallingHostThread::running_thread;
    if (record_context_handle(rdram, thread) != context->handle) {
        fatal_runtime_error("Console thread " + console_address_text(thread) + " no longer names its host thread.",
                            source_path, __LINE__, "wait_for_resumption");
    }
}

void switch_to_thread(uint8_t* rdram, uint32_t thread) {
    calling_console_thread("switch_to_thread");
    release_processor_to(rdram, thread);
    wait_for_resumption(rdram, CallingHostThread::own_context);
}

void run_next_thread(uint8_t* rdram) {
    if (thread_queue_empty(rdram, run_queue)) {
        throw std::runtime_error("No threads left to run!\n");
    }
    release_processor_to(rdram, thread_queue_pop(rdram, run_queue));
}

void yield_to_next_thread(uint8_t* rdram) {
    calling_console_thread("yield_to_next_thread");
    run_next_thread(rdram);
    wait_for_resumption(rdram, CallingHostThread::own_context);
}

void yield_to_thread(uint8_t* rdram, uint32_t thread) {
    ready_thread(rdram, calling_console_thread("yield_to_thread"));
    switch_to_thread(rdram, thread);
}

void resume_thread(uint8_t* rdram, uint32_t thread) {
    release_processor_to(rdram, thread);
}

void idle_thread_loop(uint8_t* rdram) {
    uint32_t caller = calling_console_thread("idle_thread_loop");
    for (;;) {
        take_external_message(rdram);
        if (!thread_queue_empty(rdram, run_queue) &&
            priority_of(rdram, thread_queue_peek(rdram, run_queue)) > priority_of(rdram, caller)) {
            uint32_t head = thread_queue_pop(rdram, run_queue);
            ready_thread(rdram, caller);
            switch_to_thread(rdram, head);
        }
    }
}

}  // namespace osrt
