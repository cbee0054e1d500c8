#pragma once
// Faults the crash-handler tests cause on purpose. They are kept out of UndefinedBehavior-
// Sanitizer's checks, which would report them and end the process before the processor's
// signal reaches the handler under test. The pointer and divisor are volatile, so the compiler
// cannot see through them and the faults happen as written.

namespace test_support {

inline int* volatile null_pointer = nullptr;
inline volatile int zero_divisor = 0;

// Stores `value` at address 0: SIGSEGV, a write access to address 0.
__attribute__((noinline, no_sanitize("undefined"))) inline void write_through_null(int value) {
    *null_pointer = value;
}

// 7 divided by 0: SIGFPE.
__attribute__((noinline, no_sanitize("undefined"))) inline int divide_by_zero() {
    return 7 / zero_divisor;
}

}  // namespace test_support
