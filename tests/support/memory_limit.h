#pragma once
// Limits on a test child's memory, for tests that check that a small hostile input cannot make
// the code under test allocate what it claims: in a child whose writable private memory may grow
// by a few MiB only, an allocation of the claimed size fails at once instead of taking the
// machine's memory.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace test_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool under_sanitizer = true;  // their shadow memory needs terabytes of address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool under_sanitizer = true;
#else
inline constexpr bool under_sanitizer = false;
#endif
#else
inline constexpr bool under_sanitizer = false;
#endif

// The writable private memory the process has mapped (heap, anonymous mappings, thread
// stacks), from /proc/self/status: what the kernel weighs against RLIMIT_DATA.
inline uint64_t private_data_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmData:") {
            uint64_t kibibytes = 0;
            status >> kibibytes;
            return kibibytes << 10;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// Keeps the process's writable private memory within `headroom` of what it holds now; ends the
// process with status 90 when the limit cannot be set. The whole address space is not limited:
// threads started before the limit make their first allocations whenever they are scheduled,
// and each first allocation reserves an allocator arena of 64 MiB of address space (not yet
// writable). Neither a reservation nor a read-only file mapping counts here; an allocation of a
// claimed size does.
inline void limit_private_data(uint64_t headroom) {
    const rlim_t limit = private_data_bytes() + headroom;
    const rlimit bound{limit, limit};
    if (private_data_bytes() == 0 || setrlimit(RLIMIT_DATA, &bound) != 0) {
        _exit(90);
    }
}

}  // namespace test_support
