/*
 * Turns fatal signals into a CrashContext for one process-wide callback, then lets the process die
 * of that same signal. Installing stores the callback, gives the calling thread an alternate stack
 * and registers one handler for the whole signal list. When a signal arrives, the handler reads
 * the saved registers, runs the callback on the crashing thread and restores the default action
 * before raising the signal again. The callback is shared by all threads, while the alternate
 * stack belongs to a single thread.
 */
#include "platform/crash_handler.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>

namespace platform {
namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Bits of the x86-64 page-fault error code the kernel hands to the handler.
constexpr uint64_t page_fault_write = 0x2;
constexpr uint64_t page_fault_instruction_fetch = 0x10;

constexpr std::size_t minimum_alternate_stack = 64 * 1024;

std::atomic<CrashCallback> installed_callback = nullptr;

// The fetch bit is tested first, so it wins over the write bit: 0x14 gives execute, 0x6 gives
// write and 0x4 gives read.
MemoryAccess access_of(uint64_t page_fault_error) {
    if (page_fault_error & page_fault_instruction_fetch) {
        return MemoryAccess::execute;
    }
    return (page_fault_error & page_fault_write) ? MemoryAccess::write : MemoryAccess::read;
}

CrashContext describe_crash(int signal, const siginfo_t* info, const ucontext_t* context) {
    const greg_t* registers = context->uc_mcontext.gregs;
    CrashContext crash;
    crash.signal = signal;
    crash.code = info->si_code;
    crash.thread = current_native_thread_id();
    crash.instruction_pointer = static_cast<uint64_t>(registers[REG_RIP]);
    crash.stack_pointer = static_cast<uint64_t>(registers[REG_RSP]);
    crash.rax = static_cast<uint64_t>(registers[REG_RAX]);
    crash.rcx = static_cast<uint64_t>(registers[REG_RCX]);
    // Only a fault the processor raised carries an access; a SIGSEGV sent with kill does not.
    crash.access_fault = signal == SIGSEGV && (info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR);
    if (crash.access_fault) {
        crash.access = access_of(static_cast<uint64_t>(registers[REG_ERR]));
        crash.target = reinterpret_cast<uint64_t>(info->si_addr);
    }
    // Points into the signal frame, so it is valid only until the handler ends; a callback that
    // needs it later must copy the contents.
    crash.native_context = context;
    return crash;
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
    if (CrashCallback callback = installed_callback.load()) {
        callback(describe_crash(signal, info, static_cast<const ucontext_t*>(context)));
    }
    end_process_with_signal(signal);
}

// One thread's alternate signal stack, with an inaccessible guard page below it so that
// overflowing it faults instead of running into other memory.
class AlternateStack {
public:
    AlternateStack() = default;
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

    ~AlternateStack() {
        if (memory_ == nullptr) {
            return;
        }
        stack_t disabled{};
        disabled.ss_flags = SS_DISABLE;
        // The kernel must forget this stack before its memory is unmapped, or a later signal on
        // the thread would be delivered onto unmapped pages.
        sigaltstack(&disabled, nullptr);
        munmap(memory_, mapped_size_);
    }

    void ensure() {
        if (memory_ != nullptr) {
            return;
        }
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::size_t size = std::max(minimum_alternate_stack, static_cast<std::size_t>(sysconf(_SC_SIGSTKSZ)));
        // Rounds up to whole pages: with 4096-byte pages, 70000 becomes 18 pages, 73728 bytes.
        size = (size + page - 1) / page * page;
        void* memory =
            mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) {
            return;  // the handler then runs on the thread's own stack
        }
        mprotect(memory, page, PROT_NONE);
        stack_t stack{};
        // The usable stack starts one page up, because stacks grow down towards the guard page at
        // the bottom of the mapping.
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, size + page);
            return;
        }
        memory_ = memory;
        mapped_size_ = size + page;
    }

private:
    void* memory_ = nullptr;
    std::size_t mapped_size_ = 0;
};

thread_local AlternateStack alternate_stack;

}  // namespace

void install_crash_signal_handlers(CrashCallback callback) {
    // Stored before any handler is registered, so that a signal arriving right after registration
    // already finds it.
    installed_callback.store(callback);
    use_alternate_signal_stack();
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK lets a stack overflow be handled, since the overflowed stack has no room left for
    // the handler's frame.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signal : fatal_signals) {
        sigaction(signal, &action, nullptr);
    }
    std::set_terminate(__gnu_cxx::__verbose_terminate_handler);
}

// Alternate stacks are set per thread, so each further thread has to call this itself; repeated
// calls keep the existing stack.
void use_alternate_signal_stack() {
    alternate_stack.ensure();
}

void end_process_with_signal(int signal) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal);
    // A blocked signal would merely stay pending after raise.
    sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of every fatal signal ends the process
}

}  // namespace platform
