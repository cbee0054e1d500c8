#include "platform/thread_snapshot.h"

#include <dirent.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "platform/process.h"
#include "platform/signal_safe.h"

namespace platform {
namespace {

// The handshake between the snapshot and the thread it examines is one futex word: the
// examined thread's id shifted left by three bits, and a phase. The snapshot writes
// "requested" and signals the thread; its handler moves the word to "capturing", stores its
// registers, moves it to "captured" and waits until the snapshot has read its stack and
// writes "idle". A handler whose request was given up (the word names another thread or
// phase) returns at once, so a late signal does no harm.
enum Phase : uint32_t {
    idle = 0,
    requested = 1,
    capturing = 2,
    captured = 3
};

constexpr auto answer_timeout = std::chrono::seconds(1);

std::atomic<uint32_t> handshake = idle;
// Written by the examined thread between "capturing" and "captured".
uint64_t held_instruction_pointer = 0;
uint64_t held_stack_pointer = 0;

std::mutex snapshot_lock;  // one snapshot at a time
std::once_flag handler_installed;

uint32_t handshake_word(NativeThreadId id, Phase phase) {
    return (static_cast<uint32_t>(id) << 3) | phase;
}

// A real-time signal that nothing else in the process uses.
int snapshot_signal() {
    return SIGRTMIN + 4;
}

void futex_wait(uint32_t expected, const timespec* timeout) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&handshake), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void futex_wake() {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&handshake), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void on_snapshot_signal(int, siginfo_t*, void* raw_context) {
    const int saved_errno = errno;
    const NativeThreadId self = current_native_thread_id();
    uint32_t expected = handshake_word(self, requested);
    if (handshake.compare_exchange_strong(expected, handshake_word(self, capturing))) {
        const greg_t* registers = static_cast<const ucontext_t*>(raw_context)->uc_mcontext.gregs;
        held_instruction_pointer = static_cast<uint64_t>(registers[REG_RIP]);
        held_stack_pointer = static_cast<uint64_t>(registers[REG_RSP]);
        const uint32_t held = handshake_word(self, captured);
        handshake.store(held);
        futex_wake();
        while (handshake.load() == held) {
            futex_wait(held, nullptr);
        }
    }
    errno = saved_errno;
}

void install_snapshot_handler() {
    struct sigaction action {};
    action.sa_sigaction = on_snapshot_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigaction(snapshot_signal(), &action, nullptr);
}

std::optional<std::vector<NativeThreadId>> list_threads() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return std::nullopt;
    }
    std::vector<NativeThreadId> ids;
    while (const dirent* entry = readdir(tasks)) {
        char* end = nullptr;
        long id = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && id > 0) {
            ids.push_back(static_cast<NativeThreadId>(id));
        }
    }
    closedir(tasks);
    return ids;
}

// Whether thread `id` blocks the snapshot signal now (libraries that block every signal in
// their worker threads, say). Nothing when its status cannot be read (it has ended).
std::optional<bool> snapshot_signal_blocked(NativeThreadId id) {
    std::ifstream status("/proc/self/task/" + std::to_string(id) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) {
            const uint64_t blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
            return (blocked >> (snapshot_signal() - 1)) & 1;
        }
    }
    return std::nullopt;
}

// A thread that blocks the signal cannot answer, so it is not asked. Unknown: asked, and left
// out when it does not answer.
bool blocks_snapshot_signal(NativeThreadId id) {
    return snapshot_signal_blocked(id).value_or(false);
}

bool has_ended(NativeThreadId id) {
    return tgkill(getpid(), id, 0) != 0 && errno == ESRCH;
}

// Waits until thread `id` holds in its handler. False when it did not answer in time or ended
// before it could (the request is then withdrawn).
bool wait_until_held(NativeThreadId id) {
    // A thread that ends after the signal was sent never answers; it is looked for again at
    // this interval instead of being waited for until the deadline.
    constexpr auto end_check_interval = std::chrono::milliseconds(5);
    const auto deadline = std::chrono::steady_clock::now() + answer_timeout;
    const uint32_t asked = handshake_word(id, requested);
    for (;;) {
        uint32_t word = handshake.load();
        if (word == handshake_word(id, captured)) {
            return true;
        }
        auto left = deadline - std::chrono::steady_clock::now();
        if (word == asked && (left <= std::chrono::nanoseconds::zero() || has_ended(id))) {
            uint32_t expected = asked;
            if (handshake.compare_exchange_strong(expected, idle)) {
                return false;
            }
            continue;  // its handler took the request just now
        }
        // While the handler is storing its registers, only a moment is left to wait.
        auto wait = word == asked ? std::min<std::chrono::nanoseconds>(left, end_check_interval)
                                  : std::chrono::nanoseconds(std::chrono::milliseconds(1));
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        futex_wait(word, &timeout);
    }
}

void release_held_thread() {
    handshake.store(idle);
    futex_wake();
}

// Waits until the thread let go has returned from its handler. Until then the system shows it
// blocking the signal (a handler runs with its own signal blocked), and a snapshot taken right
// after this one would read it as a thread that cannot answer and leave it out. A thread that
// blocks the signal itself as soon as it is back (one starting to end, say) is waited for no
// longer than an answer.
void wait_until_handler_left(NativeThreadId id) {
    const auto deadline = std::chrono::steady_clock::now() + answer_timeout;
    while (snapshot_signal_blocked(id).value_or(false) && std::chrono::steady_clock::now() < deadline) {
        sched_yield();
    }
}

// The registers of a thread held through the handshake, and the top of its stack read while
// it is held. Nothing when it cannot be signalled or does not answer in time.
std::optional<ThreadState> capture_by_handshake(NativeThreadId id, std::span<uint8_t> stack_copy) {
    handshake.store(handshake_word(id, requested));
    if (tgkill(getpid(), id, snapshot_signal()) != 0) {
        handshake.store(idle);  // it has ended
        return std::nullopt;
    }
    if (!wait_until_held(id)) {
        return std::nullopt;
    }
    // While the thread is held nothing here allocates or locks: it may own the allocator's
    // lock, or any other.
    const uint64_t instruction_pointer = held_instruction_pointer;
    const uint64_t stack_pointer = held_stack_pointer;
    const std::size_t copied = read_memory_signal_safe(stack_pointer, stack_copy.data(), stack_copy.size());
    release_held_thread();
    wait_until_handler_left(id);
    return ThreadState{id, instruction_pointer, stack_pointer,
                       std::vector<uint8_t>(stack_copy.begin(), stack_copy.begin() + static_cast<long>(copied))};
}

// A thread that blocks the signal is seen while it waits in a system call, where the kernel
// shows its stack pointer and program counter; its stack is read as it is (the thread may
// wake meanwhile, which can only make the sample stale). Nothing while it runs.
std::optional<ThreadState> capture_while_blocked(NativeThreadId id, std::span<uint8_t> stack_copy) {
    std::ifstream syscall_file("/proc/self/task/" + std::to_string(id) + "/syscall");
    std::vector<std::string> fields;
    for (std::string field; syscall_file >> field;) {
        fields.push_back(field);
    }
    // "<number> <six arguments> <sp> <pc>" in a system call, "-1 <sp> <pc>" when blocked
    // outside one, "running" otherwise.
    if (fields.size() != 9 && !(fields.size() == 3 && fields[0] == "-1")) {
        return std::nullopt;
    }
    const uint64_t stack_pointer = std::strtoull(fields[fields.size() - 2].c_str(), nullptr, 16);
    const uint64_t instruction_pointer = std::strtoull(fields[fields.size() - 1].c_str(), nullptr, 16);
    const std::size_t copied = read_memory_signal_safe(stack_pointer, stack_copy.data(), stack_copy.size());
    return ThreadState{id, instruction_pointer, stack_pointer,
                       std::vector<uint8_t>(stack_copy.begin(), stack_copy.begin() + static_cast<long>(copied))};
}

}  // namespace

std::optional<std::vector<ThreadState>> capture_other_threads(std::size_t stack_bytes) {
    std::call_once(handler_installed, install_snapshot_handler);
    std::lock_guard guard(snapshot_lock);
    std::optional<std::vector<NativeThreadId>> ids = list_threads();
    if (!ids) {
        return std::nullopt;
    }
    std::array<uint8_t, thread_stack_sample_limit> buffer;
    const std::span<uint8_t> stack_copy(buffer.data(), std::min(stack_bytes, thread_stack_sample_limit));
    const NativeThreadId self = current_native_thread_id();
    std::vector<ThreadState> states;
    for (NativeThreadId id : *ids) {
        if (id == self) {
            continue;
        }
        std::optional<ThreadState> state =
            blocks_snapshot_signal(id) ? capture_while_blocked(id, stack_copy) : capture_by_handshake(id, stack_copy);
        if (state) {
            states.push_back(std::move(*state));
        }
    }
    return states;
}

}  // namespace platform
