#pragma once
// The host side of console threads, inside the runtime.
//
// A thread record in console memory names its host context only by a handle (slot index and
// generation) into the table below, never by a host pointer: game or mod code can write any
// value into its records, and a pointer read back from there would let it steer the runtime
// to any host address. Every use of a handle checks it against the table: a slot in range, a
// live context in it, the same generation, and the same owning record.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osrt/threads.h"
#include "platform/semaphore.h"

namespace osrt {

struct ThreadContextHandle {
    uint32_t slot = 0;
    uint32_t generation = 0;  // never 0 for a context; {0, 0} names none

    bool is_null() const {
        return generation == 0;
    }
    friend bool operator==(const ThreadContextHandle&, const ThreadContextHandle&) = default;
};

struct UltraThreadContext {
    std::thread host_thread;
    platform::Semaphore running{0};      // released once each time the thread is handed the processor
    platform::Semaphore initialized{0};  // released once the host thread waits to be started
    ThreadContextHandle handle;          // set when the table takes the context
    // Set (before the wake-up) when the console thread finishes or is destroyed; a retired
    // context is no longer found through any handle.
    std::atomic<bool> retired{false};
};

// The process-wide table of host contexts. Contexts are added by create_thread, retired when
// their console thread ends and freed by the thread cleaner once their host thread has ended.
class ThreadContextTable {
public:
    // Takes the context, gives it a handle and records the console thread that owns it.
    UltraThreadContext* add(std::unique_ptr<UltraThreadContext> context, uint32_t owner);
    // The live context the handle names, or null when the handle is not valid for `owner`.
    UltraThreadContext* find(ThreadContextHandle handle, uint32_t owner);
    // No handle finds the context any more; its host thread learns it from `retired`.
    void retire(UltraThreadContext* context);
    // Frees the context and makes its handle stale for good.
    void free(UltraThreadContext* context);
    std::size_t live_count();

private:
    struct Slot {
        uint32_t generation = 1;
        uint32_t owner = 0;   // console address of the owning thread record
        bool active = false;  // found through handles (added and not retired)
        std::unique_ptr<UltraThreadContext> context;
    };

    Slot* slot_of(const UltraThreadContext* context);

    std::mutex lock_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_slots_;
    std::size_t live_ = 0;
};

ThreadContextTable& thread_contexts();

// Thread-local state of every host thread.
struct CallingHostThread {
    static thread_local uint32_t running_thread;          // console thread it runs; 0 for none
    static thread_local bool game_thread;                 // see is_game_thread()
    static thread_local UltraThreadContext* own_context;  // context of the console thread it runs
};

// The handle stored in a thread record, and storing one.
ThreadContextHandle record_context_handle(const uint8_t* rdram, uint32_t thread);
void store_record_context_handle(uint8_t* rdram, uint32_t thread, ThreadContextHandle handle);

// The console thread the caller runs; ends the program with a clear message when the calling
// host thread runs none, since `operation` has no thread to act on.
uint32_t calling_console_thread(const char* operation);

// Puts an ended thread's context on the thread cleaner's queue (the host thread's last act).
void hand_to_thread_cleaner(UltraThreadContext* context);

// "0x" and eight upper-case hexadecimal digits.
std::string console_address_text(uint32_t address);

// Shows `text` and ends the process through the located fatal exit with status 1.
[[noreturn]] void fatal_runtime_error(const std::string& text, const char* path, int line, const char* function);

}  // namespace osrt
