// Console timers and the Timer Thread. set_timer and stop_timer, on game threads, only write
// the record and queue an action carrying the timer's values; the Timer Thread keeps its own
// copy of every armed timer, ordered by (fire time, address), so no ordering key ever changes
// while it is in the set and no fire time is read while a game thread writes it.
#include <thread>

#include "blocking_queue.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "osrt/timers.h"
#include "recomp/memory.h"
#include "timer_schedule.h"
#include "timer_wakeup.h"

namespace osrt {
namespace {

struct TimerAction {
    enum class Kind {
        add,
        remove,
        clock_moved,
        stop
    };
    Kind kind;
    uint32_t timer;
    ArmedTimer armed;
};

struct TimerThread {
    BlockingQueue<TimerAction> actions;
    std::thread thread;
};

TimerThread& timer_thread() {
    // Never destroyed: game threads may arm timers until the process ends.
    static TimerThread& instance = *new TimerThread;
    return instance;
}

// Applies one action; false for the stop action.
bool apply(TimerSchedule& schedule, const TimerAction& action) {
    switch (action.kind) {
        case TimerAction::Kind::add:
            schedule.add(action.timer, action.armed);
            return true;
        case TimerAction::Kind::remove:
            schedule.remove(action.timer);
            return true;
        case TimerAction::Kind::clock_moved:
            return true;
        case TimerAction::Kind::stop:
            return false;
    }
    return false;
}

void fire(TimerSchedule& schedule, uint32_t timer, ArmedTimer armed) {
    // A periodic timer's period runs from each firing: the count is taken before the message
    // goes out, so a receiver that moves the clock on seeing it cannot shift the next firing.
    uint64_t fired_at = get_cpu_count();
    schedule.remove(timer);
    post_external_message(armed.queue, armed.message, false, MessageKind::timer);
    if (armed.interval != 0) {
        armed.fire_time = fired_at + armed.interval;
        schedule.add(timer, armed);
    }
}

// Waits until the count `fire_time` or the next action, whichever comes first; true with the
// action. Under a test's console clock only an action (a clock move among them) ends the wait.
bool wait_for_action_before(uint64_t fire_time, BlockingQueue<TimerAction>& actions, TimerAction& action) {
    if (console_clock_is_manual()) {
        if (fire_time <= get_cpu_count()) {
            return false;
        }
        action = actions.pop();
        return true;
    }
    auto delay = count_to_time_point(fire_time) - std::chrono::steady_clock::now();
    return delay.count() >= 0 && actions.pop_for(action, std::chrono::duration_cast<std::chrono::microseconds>(delay));
}

void timer_thread_func() {
    set_native_thread_name("Timer Thread");
    check_thread_priority(3);
    BlockingQueue<TimerAction>& actions = timer_thread().actions;
    TimerSchedule schedule;
    TimerAction action{};
    while (true) {
        while (actions.try_pop(action)) {
            if (!apply(schedule, action)) {
                return;
            }
        }
        while (schedule.empty()) {
            if (!apply(schedule, actions.pop())) {
                return;
            }
        }
        auto [timer, armed] = schedule.earliest();
        if (wait_for_action_before(armed.fire_time, actions, action)) {
            if (!apply(schedule, action)) {
                return;
            }
            continue;
        }
        fire(schedule, timer, armed);
    }
}

// 64-bit timer fields are host 64-bit values: the low half in the word at the lower address.
void store_timer_count(uint8_t* rdram, uint32_t address, uint64_t value) {
    recomp::store_u32(rdram, address, static_cast<uint32_t>(value));
    recomp::store_u32(rdram, address + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace

int32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                  uint32_t message) {
    ArmedTimer armed{get_cpu_count() + (countdown != 0 ? countdown : interval), interval, queue, message};
    store_timer_count(rdram, timer + timer_record::fire_time, armed.fire_time);
    store_timer_count(rdram, timer + timer_record::interval, armed.interval);
    recomp::store_u32(rdram, timer + timer_record::queue, queue);
    recomp::store_u32(rdram, timer + timer_record::message, message);
    timer_thread().actions.push({TimerAction::Kind::add, timer, armed});
    return 0;
}

int32_t stop_timer(uint32_t timer) {
    timer_thread().actions.push({TimerAction::Kind::remove, timer, {}});
    return 0;
}

void wake_timer_thread() {
    timer_thread().actions.push({TimerAction::Kind::clock_moved, 0, {}});
}

void start_timer_thread(uint8_t* /*rdram*/) {
    timer_thread().thread = std::thread(timer_thread_func);
}

void join_timer_thread() {
    TimerThread& state = timer_thread();
    if (state.thread.joinable()) {
        state.actions.push({TimerAction::Kind::stop, 0, {}});
        state.thread.join();
    }
}

}  // namespace osrt
