#pragma once
// The console's clocks and timers: the processor counter at 46,875,000 ticks per second,
// derived from the host's monotonic clock (or, in tests, from a console clock the test sets and
// advances); the console's settable time base; and the Timer Thread, which posts each armed
// timer's message to its queue when it expires.
#include <chrono>
#include <cstdint>

namespace osrt {

inline constexpr uint64_t counts_per_second = 46'875'000;

// The counter: whole microseconds of the console clock × 46875 / 1000.
uint64_t get_cpu_count();
// The count as a point on the host's monotonic clock.
std::chrono::steady_clock::time_point count_to_time_point(uint64_t count);
// The console's time base: count − offset; set_time makes it continue from `value`.
uint64_t get_time();
void set_time(uint64_t value);
// The console clock: the time since the process started, or the time a test has set.
std::chrono::nanoseconds time_since_start();
// The host's own time since the process started, whatever the console clock shows (the video
// interrupt keeps real time).
std::chrono::nanoseconds steady_time_since_start();

// For tests: the console clock (the counter, the time base and the timers' schedule) stops at
// `since_start` and moves only when advanced; the Timer Thread then fires what has become due.
// The product never calls these.
void set_manual_console_clock(std::chrono::nanoseconds since_start);
void advance_manual_console_clock(std::chrono::nanoseconds step);
void use_steady_console_clock();
bool console_clock_is_manual();

// Sleeps until `deadline`, for whole milliseconds rounded up; returns at once when it has passed.
void sleep_until(std::chrono::steady_clock::time_point deadline);
// How long sleep_until sleeps when called at `now`.
std::chrono::milliseconds sleep_duration_until(std::chrono::steady_clock::time_point deadline,
                                               std::chrono::steady_clock::time_point now);
void sleep_milliseconds(uint32_t milliseconds);

// 0x80000000..0xBFFFFFFF lose their segment bits; any other address is returned unchanged.
uint32_t virtual_to_physical(uint32_t address);

// Timer records (32 bytes in console memory).
namespace timer_record {
inline constexpr uint32_t interval = 0x08;   // 64-bit count; 0 = one-shot
inline constexpr uint32_t fire_time = 0x10;  // 64-bit absolute count
inline constexpr uint32_t queue = 0x18;
inline constexpr uint32_t message = 0x1C;
}  // namespace timer_record

// Arms the timer at console address `timer`: it fires `countdown` counts from now (or
// `interval` counts when countdown is 0) and then every `interval` counts when that is not
// 0. Re-arming a pending timer replaces it. Returns 0.
int32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                  uint32_t message);
// Disarms the timer; a message it has not posted yet is never posted. Returns 0.
int32_t stop_timer(uint32_t timer);

// The Timer Thread runs from start_timer_thread until join_timer_thread, which stops it and
// waits for it (before console memory goes away).
void start_timer_thread(uint8_t* rdram);
void join_timer_thread();

}  // namespace osrt
