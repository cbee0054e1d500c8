// The console library's internal timer service: a circular, doubly linked list of timers ordered
// by expiry, each holding its remaining ticks as the difference to the timer before it; the
// service's initialiser, the timer interrupt that expires due timers and re-arms the count-compare
// interrupt, the insertion; and the removal of an element from a singly linked list. The runtime
// replaces the public timer calls, so only the retrace manager reaches these. Count-compare writes
// go to the host stub, and the interrupt-mask pair around the critical sections is the runtime's
// empty replacement.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/interrupt_mask.h"
#include "oslib/timer_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

uint32_t list_head(const uint8_t* rdram) {
    return load_u32(rdram, timer_list_head);
}
uint32_t next_of(const uint8_t* rdram, uint32_t timer) {
    return load_u32(rdram, timer + timer_record::next);
}
uint64_t remaining_of(const uint8_t* rdram, uint32_t timer) {
    return load_u64(rdram, timer + timer_record::remaining);
}
void set_remaining(uint8_t* rdram, uint32_t timer, uint64_t ticks) {
    store_u64(rdram, timer + timer_record::remaining, ticks);
}

// Joins the timer's neighbours and clears its own links.
void unlink(uint8_t* rdram, uint32_t timer) {
    uint32_t next = next_of(rdram, timer);
    uint32_t previous = load_u32(rdram, timer + timer_record::previous);
    store_u32(rdram, next + timer_record::previous, previous);
    store_u32(rdram, previous + timer_record::next, next);
    store_u32(rdram, timer + timer_record::next, 0);
    store_u32(rdram, timer + timer_record::previous, 0);
}

// The expired timer's message, sent without blocking; then a periodic timer starts its next
// interval.
void fire(uint8_t* rdram, recomp_context* ctx, uint32_t timer) {
    uint32_t queue = load_u32(rdram, timer + timer_record::queue);
    if (queue != 0) {
        call_routine(rdram, ctx, func_80088860, queue, load_u32(rdram, timer + timer_record::message), 0);
    }
    uint64_t interval = load_u64(rdram, timer + timer_record::interval);
    if (interval != 0) {
        set_remaining(rdram, timer, interval);
        call_routine(rdram, ctx, func_80088E30, timer);
    }
}

}  // namespace

// Removes element a1 from the singly linked list whose first link is the word at a0 (each
// element's first word links to the next; 0 ends the list): the link that pointed at a1 takes
// a1's next. An element not in the list changes nothing.
extern "C" void func_80088C00(uint8_t* rdram, recomp_context* ctx) {
    uint32_t link = argument(rdram, ctx, 0);
    uint32_t element = argument(rdram, ctx, 1);
    for (uint32_t current = load_u32(rdram, link); current != 0; current = load_u32(rdram, link)) {
        if (current == element) {
            store_u32(rdram, link, load_u32(rdram, element));
            return;
        }
        link = current;
    }
}

// Starts the timer service: the current time, the count at the last retrace and the retrace
// count are 0; the head record links to itself and holds no timer.
extern "C" void func_80088C40(uint8_t* rdram, recomp_context*) {
    store_u64(rdram, current_time, 0);
    store_u32(rdram, retrace_count_value, 0);
    store_u32(rdram, retrace_interrupts, 0);
    uint32_t head = list_head(rdram);
    store_u32(rdram, head + timer_record::next, head);
    store_u32(rdram, head + timer_record::previous, head);
    store_u64(rdram, head + timer_record::interval, 0);
    store_u64(rdram, head + timer_record::remaining, 0);
    store_u32(rdram, head + timer_record::queue, 0);
    store_u32(rdram, head + timer_record::message, 0);
}

// The timer interrupt: takes the ticks elapsed since the compare interrupt was armed off the
// first timer, expires every timer that is due (remaining up to the elapsed ticks, so a timer
// due exactly now expires), and arms the interrupt for the first one still waiting. When the
// list runs empty the compare is cleared and the armed count value becomes 0.
extern "C" void func_80088C94(uint8_t* rdram, recomp_context* ctx) {
    uint32_t head = list_head(rdram);
    if (next_of(rdram, head) == head) {
        return;
    }
    while (true) {
        uint32_t timer = next_of(rdram, head);
        if (timer == head) {
            call_routine(rdram, ctx, __osSetCompare, 0);
            store_u32(rdram, armed_count_value, 0);
            return;
        }
        uint32_t count = call_routine(rdram, ctx, func_80088280);
        uint32_t elapsed = count - load_u32(rdram, armed_count_value);
        store_u32(rdram, armed_count_value, count);
        uint64_t remaining = remaining_of(rdram, timer);
        if (remaining > elapsed) {
            set_remaining(rdram, timer, remaining - elapsed);
            call_routine(rdram, ctx, func_80088DD0, Word64{remaining - elapsed});
            return;
        }
        unlink(rdram, timer);
        fire(rdram, ctx, timer);
    }
}

// Arms the count-compare interrupt a0:a1 ticks from now: the count value now is kept as the
// armed count value, and the compare gets that count plus the low word of the ticks.
extern "C" void func_80088DD0(uint8_t* rdram, recomp_context* ctx) {
    auto [ticks] = read_arguments<uint64_t>(rdram, ctx);
    uint32_t mask = disable_interrupts(rdram, ctx);
    uint32_t count = call_routine(rdram, ctx, func_80088280);
    store_u32(rdram, armed_count_value, count);
    call_routine(rdram, ctx, __osSetCompare, count + static_cast<uint32_t>(ticks));
    restore_interrupts(rdram, ctx, mask);
}

// Inserts timer a0, whose remaining holds its absolute delay, before the first listed timer that
// expires no earlier (so before one of equal delay), turning the delay into the difference to the
// timer before it and taking that difference off the timer after it. v0:v1 = the stored difference.
extern "C" void func_80088E30(uint8_t* rdram, recomp_context* ctx) {
    uint32_t timer = argument(rdram, ctx, 0);
    uint32_t mask = disable_interrupts(rdram, ctx);
    uint32_t head = list_head(rdram);
    uint64_t delay = remaining_of(rdram, timer);
    uint32_t after = next_of(rdram, head);
    while (after != head && remaining_of(rdram, after) < delay) {
        delay -= remaining_of(rdram, after);
        after = next_of(rdram, after);
    }
    set_remaining(rdram, timer, delay);
    if (after != head) {
        set_remaining(rdram, after, remaining_of(rdram, after) - delay);
    }
    uint32_t before = load_u32(rdram, after + timer_record::previous);
    store_u32(rdram, timer + timer_record::next, after);
    store_u32(rdram, timer + timer_record::previous, before);
    store_u32(rdram, before + timer_record::next, timer);
    store_u32(rdram, after + timer_record::previous, timer);
    restore_interrupts(rdram, ctx, mask);
    set_result_u64(ctx, delay);
}
