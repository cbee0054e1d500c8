#pragma once
// Thread names. The kernel keeps only 15 characters of a name, so the full name of every
// thread named through here is also kept in a process-wide registry keyed by the thread's
// kernel id, for crash reports and thread snapshots.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using NativeThreadId = int32_t;  // the kernel's thread id (gettid)

NativeThreadId current_native_thread_id();

// Names the calling thread: the kernel name gets the first 15 characters, the registry the whole name.
// A named thread also gets its own alternate signal stack (platform/crash_handler.h), so that
// the crash handler can report an overflow of the thread's stack.
void set_current_thread_name(const std::string& name);

// The full name given to a thread through set_current_thread_name, if any.
std::optional<std::string> registered_thread_name(NativeThreadId id);

// Drops the calling thread's registry entry (called when a named thread ends).
void forget_current_thread_name();

}  // namespace platform
