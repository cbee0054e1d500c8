#pragma once
// Scheduling priority of the calling thread, in the levels a Windows thread has within its
// process. Each level is a nice value relative to the process's own: idle +19, lowest +10,
// below normal +5, normal 0, above normal -5, highest -10 (kept within the system's -20..19).
// Lowering a thread's priority is always allowed; raising it needs the system's permission
// (CAP_SYS_NICE or a high enough RLIMIT_NICE), and a refused raise leaves the thread as it was.

namespace platform {

enum class ThreadPriority {
    idle,
    lowest,
    below_normal,
    normal,
    above_normal,
    highest,
};

// The nice value the level gives a thread of a process whose own nice value is `process_nice`.
int thread_nice_value(ThreadPriority priority, int process_nice);

// Sets the calling thread's priority; false when the system refused (the thread keeps the
// priority it had).
bool set_current_thread_priority(ThreadPriority priority);

}  // namespace platform
