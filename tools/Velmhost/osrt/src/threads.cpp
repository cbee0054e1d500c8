// The life of a console thread: creation with its host thread, start, stop, destruction,
// priorities, and the body every game host thread runs.
#include <atomic>
#include <stdexcept>

#include "osrt/callbacks.h"
#include "osrt/threads.h"
#include "platform/thread_names.h"
#include "recomp/arithmetic.h"
#include "recomp/memory.h"
#include "thread_contexts.h"

namespace osrt {
namespace {

constexpr const char* source_path = "tools/Velmhost/osrt/src/threads.cpp";

std::atomic<ThreadEntryRunner> installed_entry_runner{nullptr};

uint16_t state_of(const uint8_t* rdram, uint32_t thread) {
    return recomp::load_u16(rdram, thread + thread_record::state);
}

uint32_t thread_or_caller(uint32_t thread, const char* operation) {
    return thread != 0 ? thread : calling_console_thread(operation);
}

bool is_caller(uint32_t thread) {
    return thread == 0 || thread == CallingHostThread::running_thread;
}

// The console thread no longer names its context, and no handle finds it any more.
void retire_context(uint8_t* rdram, uint32_t thread, UltraThreadContext* context) {
    store_record_context_handle(rdram, thread, {});
    thread_contexts().retire(context);
}

void run_entry(uint8_t* rdram, uint32_t thread, uint32_t entry, uint64_t argument) {
    ThreadEntryRunner runner = installed_entry_runner.load();
    if (runner == nullptr) {
        fatal_runtime_error(
            "No thread entry runner is installed to run console thread " + console_address_text(thread) + ".",
            source_path, __LINE__, "run_entry");
    }
    uint32_t stack_pointer = recomp::load_u32(rdram, thread + thread_record::initial_stack_pointer);
    runner(rdram, entry, recomp::sign_extend(stack_pointer), argument);
}

// Waits to be started, runs the entry, and hands the processor on when the entry ends. Returns
// when the host thread has nothing left to do for its console thread.
void run_console_thread(uint8_t* rdram, uint32_t thread, uint32_t entry, uint64_t argument,
                        UltraThreadContext* context) {
    try {
        wait_for_resumption(rdram, context);
    } catch (const thread_terminated&) {
        return;  // destroyed before it ever ran
    }
    try {
        run_entry(rdram, thread, entry, argument);
    } catch (const thread_terminated&) {
        // destroyed itself, or was destroyed while it waited
    }
    // Destroyed by another thread: that thread holds the processor and has cleared the record.
    if (context->retired.load(std::memory_order_acquire)) {
        return;
    }
    retire_context(rdram, thread, context);
    run_next_thread(rdram);
}

void game_thread_func(uint8_t* rdram, uint32_t thread, uint32_t entry, uint64_t argument, UltraThreadContext* context) {
    CallingHostThread::running_thread = thread;
    CallingHostThread::game_thread = true;
    CallingHostThread::own_context = context;
    set_native_thread_name(get_game_thread_name(rdram, thread));
    context->initialized.signal();
    try {
        run_console_thread(rdram, thread, entry, argument, context);
    } catch (const std::exception& error) {
        // Nothing can run console code any more (an empty run queue, or a failure inside the
        // game's code): end the process with the reason.
        std::string text = error.what();
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        fatal_runtime_error(text, source_path, __LINE__, "game_thread_func");
    }
    platform::forget_current_thread_name();
    hand_to_thread_cleaner(context);
}

}  // namespace

void set_thread_entry_runner(ThreadEntryRunner runner) {
    installed_entry_runner.store(runner);
}

void create_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint64_t argument,
                   uint32_t stack_pointer, int32_t priority) {
    recomp::store_u32(rdram, thread + thread_record::priority, static_cast<uint32_t>(priority));
    recomp::store_u32(rdram, thread + thread_record::next, 0);
    recomp::store_u32(rdram, thread + thread_record::initial_stack_pointer, stack_pointer - 16);
    recomp::store_u32(rdram, thread + thread_record::queue, 0);
    recomp::store_u32(rdram, thread + thread_record::id, static_cast<uint32_t>(id));
    recomp::store_u16(rdram, thread + thread_record::state, 0);

    UltraThreadContext* context = thread_contexts().add(std::make_unique<UltraThreadContext>(), thread);
    store_record_context_handle(rdram, thread, context->handle);
    try {
        context->host_thread = std::thread(game_thread_func, rdram, thread, entry, argument, context);
    } catch (...) {
        retire_context(rdram, thread, context);
        thread_contexts().free(context);
        throw;
    }
    context->initialized.wait();
}

void start_thread(uint8_t* rdram, uint32_t thread) {
    if (CallingHostThread::running_thread != 0) {
        ready_thread(rdram, thread);
        schedule_running_thread(rdram);
    } else {
        // The game's start, which runs no console thread, starts the first one directly.
        recomp::store_u16(rdram, thread + thread_record::state, 1);
        resume_thread(rdram, thread);
    }
}

void stop_thread(uint8_t* rdram, uint32_t thread) {
    if (!is_caller(thread)) {
        return;
    }
    calling_console_thread("stop_thread");
    UltraThreadContext* context = CallingHostThread::own_context;
    run_next_thread(rdram);
    wait_for_resumption(rdram, context);
}

void destroy_thread(uint8_t* rdram, uint32_t thread) {
    if (is_caller(thread)) {
        throw thread_terminated{};
    }
    if (state_of(rdram, thread) != 0) {
        thread_queue_remove(rdram, recomp::load_u32(rdram, thread + thread_record::queue), thread);
    }
    ThreadContextHandle handle = record_context_handle(rdram, thread);
    if (handle.is_null()) {
        return;
    }
    store_record_context_handle(rdram, thread, {});
    // A handle that names no live context of this record (finished long ago, or bytes the game
    // overwrote) has nothing to end.
    if (UltraThreadContext* context = thread_contexts().find(handle, thread)) {
        thread_contexts().retire(context);
        context->running.signal();  // it wakes, finds itself retired and unwinds
    }
}

int32_t get_thread_id(uint8_t* rdram, uint32_t thread) {
    return recomp::load_s32(rdram, thread_or_caller(thread, "get_thread_id") + thread_record::id);
}

int32_t get_thread_priority(uint8_t* rdram, uint32_t thread) {
    return recomp::load_s32(rdram, thread_or_caller(thread, "get_thread_priority") + thread_record::priority);
}

void set_thread_priority(uint8_t* rdram, uint32_t thread, int32_t priority) {
    thread = thread_or_caller(thread, "set_thread_priority");
    if (get_thread_priority(rdram, thread) == priority) {
        return;
    }
    recomp::store_u32(rdram, thread + thread_record::priority, static_cast<uint32_t>(priority));
    uint32_t queue = recomp::load_u32(rdram, thread + thread_record::queue);
    if (thread != CallingHostThread::running_thread && state_of(rdram, thread) != 0 && queue != 0) {
        // Re-inserted only when it really was on that queue: a stale queue field (a destroyed
        // thread) must not put a thread on a queue it never waited on.
        if (thread_queue_remove(rdram, queue, thread)) {
            thread_queue_insert(rdram, queue, thread);
        }
    }
    schedule_running_thread(rdram);
}

void check_thread_priority(int level) {
    if (level < 0 || level > 4) {
        throw std::runtime_error("Invalid thread priority!");
    }
}

void set_native_thread_name(const std::string& name) {
    platform::set_current_thread_name(name);
}

std::string get_game_thread_name(uint8_t* rdram, uint32_t thread) {
    if (auto name_callback = callbacks().threads.get_game_thread_name) {
        return name_callback(reinterpret_cast<const ConsoleThread*>(recomp::host_address(rdram, thread)));
    }
    return "Game Thread " + std::to_string(recomp::load_s32(rdram, thread + thread_record::id));
}

}  // namespace osrt
