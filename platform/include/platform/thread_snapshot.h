#pragma once
// Where the other threads of the process are executing: each is held for a moment inside a
// signal handler while its registers and the top of its stack are read, then let go. Only
// one thread is held at a time. A thread that blocks the signal is read where the system
// shows it waiting in a system call instead.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/thread_names.h"

namespace platform {

struct ThreadState {
    NativeThreadId id = 0;
    uint64_t instruction_pointer = 0;
    uint64_t stack_pointer = 0;
    std::vector<uint8_t> stack;  // what could be read of the stack, from the stack pointer up
};

inline constexpr std::size_t thread_stack_sample_limit = 2048;

// Every thread of this process except the caller, in the order the system lists them, with
// up to `stack_bytes` (at most thread_stack_sample_limit) of each stack. A thread that ends,
// does not answer within a second, or blocks the signal while it is not waiting in a system
// call is left out. Nothing when the system's thread list cannot be read.
std::optional<std::vector<ThreadState>> capture_other_threads(std::size_t stack_bytes);

}  // namespace platform
