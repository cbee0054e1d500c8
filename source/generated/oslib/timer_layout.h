#pragma once
// The console library's timer service as the game carries it: the timer record, the word
// holding the list's head record, and the clock words that the timer interrupt and the retrace
// manager keep.
#include <cstdint>

namespace generated::oslib {

// A timer (32 bytes). Listed timers form a circular, doubly linked list from the head record,
// ordered by expiry; each keeps its remaining ticks as the difference to the timer before it.
namespace timer_record {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t previous = 0x04;
inline constexpr uint32_t interval = 0x08;   // 64-bit count ticks; 0 = one-shot
inline constexpr uint32_t remaining = 0x10;  // 64-bit count ticks
inline constexpr uint32_t queue = 0x18;      // message queue, 0 = none
inline constexpr uint32_t message = 0x1C;
}  // namespace timer_record

inline constexpr uint32_t timer_list_head = 0x800B40B0;      // word: the head record (never a timer)
inline constexpr uint32_t retrace_count_value = 0x8016BD60;  // count value at the last retrace
inline constexpr uint32_t retrace_interrupts = 0x8016BD64;   // retraces seen
inline constexpr uint32_t current_time = 0x8016BD68;         // 64-bit, high word first
inline constexpr uint32_t armed_count_value = 0x8016BD70;    // count value when the compare was armed

}  // namespace generated::oslib
