#pragma once
// The process's fatal signals routed to one crash callback. The callback runs inside the
// signal handler, on the crashing thread's alternate signal stack when it has one, so it may
// only make async-signal-safe calls (platform/signal_safe.h); when it returns, the signal's
// default action ends the process, so the process's status is the signal's.
#include <cstdint>

#include "platform/thread_names.h"

namespace platform {

enum class MemoryAccess : uint8_t {
    read,
    write,
    execute
};

// What a fatal signal tells about a crash.
struct CrashContext {
    int signal = 0;  // the fatal signal
    int code = 0;    // the signal's sub-code (si_code)
    NativeThreadId thread = 0;
    uint64_t instruction_pointer = 0;  // where the thread was stopped
    uint64_t stack_pointer = 0;
    uint64_t rax = 0;
    uint64_t rcx = 0;
    // For a segmentation fault raised by a memory access: what the access was, and its address.
    bool access_fault = false;
    MemoryAccess access = MemoryAccess::read;
    uint64_t target = 0;
    const void* native_context = nullptr;  // the interrupted ucontext_t, for the dump writer
};

using CrashCallback = void (*)(const CrashContext& crash);

// Routes SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS to `callback` and gives
// the calling thread an alternate signal stack. The handler stays armed while it runs, so a
// fault inside the callback enters it again (the callback decides what a second crash does).
// An unhandled C++ exception (std::terminate) prints its type and message and aborts, and
// that SIGABRT reaches the callback too.
void install_crash_signal_handlers(CrashCallback callback);

// Gives the calling thread its own alternate signal stack, released when the thread ends, so
// that a crash caused by overflowing the thread's stack can still be handled. Idempotent.
void use_alternate_signal_stack();

// Ends the process through `signal`'s default action, now. Safe inside a signal handler.
[[noreturn]] void end_process_with_signal(int signal);

}  // namespace platform
