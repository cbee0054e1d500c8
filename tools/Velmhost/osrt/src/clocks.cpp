/*
 * Supplies the runtime's time: a steady clock counted from process start, which a manual value can
 * replace, and console counts derived from it. time_since_start feeds get_cpu_count, and get_time
 * subtracts an adjustable offset from that count. Each change of the manual clock wakes the timer
 * thread once the mutex is released. The sleep functions and count_to_time_point stay on the
 * steady clock even while a manual time is set.
 */
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "osrt/timers.h"
#include "timer_wakeup.h"

namespace osrt {
namespace {

using Clock = std::chrono::steady_clock;

// Read during static initialisation: every runtime time is measured from here.
const Clock::time_point clock_start = Clock::now();

// Subtracted from get_cpu_count; negative once set_time moves ahead: at count 1000, set_time(5000)
// stores -4000.
std::atomic<int64_t> time_offset = 0;

// While a test drives the console clock, the time it has set; empty for the steady clock.
struct ManualClock {
    std::mutex mutex;
    std::optional<std::chrono::nanoseconds> now;
};

ManualClock& manual_clock() {
    static ManualClock instance;
    return instance;
}

}  // namespace

std::chrono::nanoseconds steady_time_since_start() {
    return Clock::now() - clock_start;
}

std::chrono::nanoseconds time_since_start() {
    ManualClock& manual = manual_clock();
    std::lock_guard lock(manual.mutex);
    return manual.now.value_or(steady_time_since_start());
}

bool console_clock_is_manual() {
    ManualClock& manual = manual_clock();
    std::lock_guard lock(manual.mutex);
    return manual.now.has_value();
}

void set_manual_console_clock(std::chrono::nanoseconds since_start) {
    {
        ManualClock& manual = manual_clock();
        std::lock_guard lock(manual.mutex);
        manual.now = since_start;
    }
    wake_timer_thread();
}

void advance_manual_console_clock(std::chrono::nanoseconds step) {
    {
        ManualClock& manual = manual_clock();
        std::lock_guard lock(manual.mutex);
        // The first step starts from the steady time. Calling time_since_start here would lock the
        // same non-recursive mutex twice.
        manual.now = manual.now.value_or(steady_time_since_start()) + step;
    }
    wake_timer_thread();
}

void use_steady_console_clock() {
    {
        ManualClock& manual = manual_clock();
        std::lock_guard lock(manual.mutex);
        manual.now.reset();
    }
    wake_timer_thread();
}

uint64_t get_cpu_count() {
    uint64_t microseconds = static_cast<uint64_t>(time_since_start().count()) / 1000;
    // 46.875 counts per microsecond, multiplied before dividing to keep the fraction: 1,000,000
    // microseconds give 46,875,000.
    return microseconds * 46875 / 1000;
}

Clock::time_point count_to_time_point(uint64_t count) {
    // Rounds down to whole microseconds, so a round trip can lose one: 1 microsecond becomes 46
    // counts, which become 0.
    uint64_t microseconds = count * 1000 / 46875;
    return clock_start + std::chrono::nanoseconds(microseconds * 1000);
}

uint64_t get_time() {
    return get_cpu_count() - static_cast<uint64_t>(time_offset.load());
}

void set_time(uint64_t value) {
    time_offset = static_cast<int64_t>(get_cpu_count() - value);
}

std::chrono::milliseconds sleep_duration_until(Clock::time_point deadline, Clock::time_point now) {
    if (deadline <= now) {
        return std::chrono::milliseconds(0);
    }
    // Rounded up so that the sleep cannot end before the deadline: 1.2 ms left gives 2 ms.
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
}

void sleep_until(Clock::time_point deadline) {
    std::chrono::milliseconds duration = sleep_duration_until(deadline, Clock::now());
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

void sleep_milliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t virtual_to_physical(uint32_t address) {
    if (address >= 0x80000000u && address <= 0xBFFFFFFFu) {
        // Both 0x80001234 and 0xA0001234 become 0x00001234.
        return address & 0x1FFFFFFFu;
    }
    return address;
}

}  // namespace osrt
