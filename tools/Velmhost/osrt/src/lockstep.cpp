// Lockstep pacing: one mutex and condition variable shared by the console thread that waits for
// a tick, the VI Thread that runs it, and the host threads that finish the console's tasks.
// Every wait also ends when the runtime exits, so shutdown never hangs on a partner that is gone.
#include "osrt/lockstep.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "osrt/runtime_exit.h"
#include "osrt/timers.h"

namespace osrt {
namespace {

struct Lockstep {
    std::atomic<bool> enabled{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool console_waits = false;     // a console thread waits for a tick
    uint64_t turns_ended = 0;       // ticks the VI Thread has run in lockstep
    uint32_t unfinished_tasks = 0;  // tasks handed to host threads whose messages are not posted yet
};

Lockstep& lockstep() {
    // Never destroyed: console and host threads may use it until the process ends.
    static Lockstep& instance = *new Lockstep;
    return instance;
}

// How often a wait looks at the runtime's exit flag; it does not pace anything.
constexpr std::chrono::milliseconds exit_check_interval{10};

// Waits under `lock` until `done` holds; false when the runtime exits first.
template <typename Done>
bool wait_unless_exiting(std::unique_lock<std::mutex>& lock, Done done) {
    while (!done()) {
        if (runtime_exit_requested()) {
            return false;
        }
        lockstep().changed.wait_for(lock, exit_check_interval);
    }
    return true;
}

}  // namespace

void use_lockstep_pacing() {
    lockstep().enabled = true;
    set_manual_console_clock(std::chrono::nanoseconds(0));
}

bool lockstep_pacing() {
    return lockstep().enabled.load(std::memory_order_relaxed);
}

void wait_for_lockstep_tick() {
    Lockstep& state = lockstep();
    std::unique_lock lock(state.mutex);
    const uint64_t turn = state.turns_ended;
    state.console_waits = true;
    state.changed.notify_all();
    wait_unless_exiting(lock, [&] {
        return state.turns_ended != turn;
    });
    state.console_waits = false;
}

void lockstep_task_started() {
    if (!lockstep_pacing()) {
        return;
    }
    Lockstep& state = lockstep();
    std::lock_guard lock(state.mutex);
    ++state.unfinished_tasks;
}

void lockstep_task_finished() {
    if (!lockstep_pacing()) {
        return;
    }
    Lockstep& state = lockstep();
    std::lock_guard lock(state.mutex);
    --state.unfinished_tasks;
    state.changed.notify_all();
}

void wait_for_lockstep_tasks() {
    if (!lockstep_pacing()) {
        return;
    }
    Lockstep& state = lockstep();
    std::unique_lock lock(state.mutex);
    wait_unless_exiting(lock, [&] {
        return state.unfinished_tasks == 0;
    });
}

bool wait_for_lockstep_turn() {
    Lockstep& state = lockstep();
    std::unique_lock lock(state.mutex);
    return wait_unless_exiting(lock, [&] {
        return state.console_waits;
    });
}

void end_lockstep_turn() {
    Lockstep& state = lockstep();
    std::lock_guard lock(state.mutex);
    ++state.turns_ended;
    state.console_waits = false;
    state.changed.notify_all();
}

}  // namespace osrt
