// The timer thread "TIMR": a start-up module whose thread wakes on every video retrace and
// advances clock 2 (milliseconds) and clock 3 (retraces), with their periodic calls.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/clock_layout.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::system;

namespace {

// The clock records and the timer state after them, cleared at registration.
constexpr uint32_t clocks_and_timer_state_size = 0x248;
constexpr uint32_t timer_step_counter = 0x8016B5A0;  // 0, 1, 2: place in the 17, 17, 16 ms pattern
constexpr uint32_t timer_tick_hook = 0x8016B5A4;     // called after every retrace; 0 = none
constexpr uint32_t timer_stack = 0x8016B5A8;         // 0 = allocate at start
constexpr uint32_t timer_stack_size = 0x8016B5AC;
constexpr uint32_t timer_priority = 0x8016B5B0;
constexpr uint32_t timer_scheduler = 0x8016B5B4;  // the scheduler to join; 0 = the video event itself
constexpr uint32_t timer_thread = 0x8016B5B8;
constexpr uint32_t timer_scheduler_client = 0x8016B768;
constexpr uint32_t timer_queue = 0x8016B770;
constexpr uint32_t timer_queue_slots = 0x8016B788;  // also the message of the video event
constexpr uint32_t timer_queue_capacity = 4;

constexpr uint32_t default_stack_size = 0x400;
constexpr uint32_t default_priority = 252;
constexpr uint32_t timer_thread_id = 0x54494D52;  // "TIMR"
constexpr uint32_t timer_thread_entry = 0x8007BA14;
constexpr uint32_t stack_alignment = 8;

constexpr uint32_t allocate_aligned = 4;  // the allocator callback's operation
constexpr uint32_t allocation_failed = 0xFFFFFFFF;
constexpr uint32_t every_retrace = 1;

// Milliseconds per retrace: 20 at 50 Hz; at 60 Hz 17, 17, 16 (50 ms per three retraces).
constexpr uint32_t pal_frame_rate = 50;
constexpr uint32_t pal_step = 20;
constexpr uint32_t ntsc_step = 17;
constexpr uint32_t ntsc_short_step = 16;
constexpr uint32_t ntsc_steps_before_short = 2;

bool clock_runs(const uint8_t* rdram, uint32_t clock) {
    return load_u32(rdram, clock_address(clock) + clock_record::stopped) == 0;
}
bool clock_has_periodic_call(const uint8_t* rdram, uint32_t clock) {
    return load_u32(rdram, clock_address(clock) + clock_record::routine) != 0 &&
           load_u32(rdram, clock_address(clock) + clock_record::period) != 0;
}
void add_to_clock(uint8_t* rdram, uint32_t clock, uint32_t amount) {
    uint32_t value = clock_address(clock) + clock_record::value;
    store_u32(rdram, value, load_u32(rdram, value) + amount);
}

// The milliseconds of this retrace, and the next place in the 60 Hz pattern.
uint32_t millisecond_step(uint8_t* rdram) {
    if (load_u32(rdram, frame_rate) == pal_frame_rate) {
        return pal_step;
    }
    uint32_t step_counter = load_u32(rdram, timer_step_counter);
    if (step_counter < ntsc_steps_before_short) {
        store_u32(rdram, timer_step_counter, step_counter + 1);
        return ntsc_step;
    }
    store_u32(rdram, timer_step_counter, 0);
    return ntsc_short_step;
}

// The timer thread's frame: the message each retrace sends.
namespace timer_frame {
constexpr uint32_t message = 0x10;
constexpr uint32_t size = message + 4;
}  // namespace timer_frame

}  // namespace

// The timer thread: on every retrace message, clock 2 gains the retrace's milliseconds and
// clock 3 one retrace while they run, their periodic routines are advanced, and the tick hook
// is called with (clock 3's value, the milliseconds). Never returns.
extern "C" void func_8007BA14(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, timer_frame::size);
    uint32_t message = frame.address(timer_frame::message);
    while (true) {
        call_routine(rdram, ctx, func_80088730, timer_queue, message, message_block);
        uint32_t milliseconds = 0;
        if (clock_runs(rdram, millisecond_clock)) {
            milliseconds = millisecond_step(rdram);
            add_to_clock(rdram, millisecond_clock, milliseconds);
        }
        if (clock_runs(rdram, retrace_clock)) {
            add_to_clock(rdram, retrace_clock, 1);
        }
        if (clock_runs(rdram, millisecond_clock) && clock_has_periodic_call(rdram, millisecond_clock)) {
            call_routine(rdram, ctx, func_8007B990, millisecond_clock, milliseconds);
        }
        if (clock_runs(rdram, retrace_clock) && clock_has_periodic_call(rdram, retrace_clock)) {
            call_routine(rdram, ctx, func_8007B990, retrace_clock, 1);
        }
        if (uint32_t hook = load_u32(rdram, timer_tick_hook); hook != 0) {
            call_indirect(rdram, ctx, hook, load_u32(rdram, clock_address(retrace_clock) + clock_record::value),
                          milliseconds);
        }
    }
}

// Registration of the timer module: every clock stopped at 0, no stack yet, the default stack
// size and priority.
extern "C" void func_8007BB68(uint8_t* rdram, recomp_context* /*ctx*/) {
    fill_console(rdram, clock_records, 0, clocks_and_timer_state_size);
    store_u32(rdram, timer_stack_size, default_stack_size);
    store_u32(rdram, timer_priority, default_priority);
}

// Initialisation of the timer module (a0 the allocator callback, a1 its context): allocates the
// stack unless one was given, starts the timer thread and has it hear every retrace, from the
// scheduler when one was given, else from the video event. v0 = the bytes allocated, 0 when
// the stack was given, -1 when it could not be allocated.
extern "C" void func_8007BBAC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t allocator = argument(rdram, ctx, 0);
    uint32_t allocator_context = argument(rdram, ctx, 1);
    uint32_t allocated = 0;
    if (load_u32(rdram, timer_stack) == 0) {
        uint32_t size = load_u32(rdram, timer_stack_size);
        uint32_t stack =
            call_indirect(rdram, ctx, allocator, allocate_aligned, allocator_context, size, stack_alignment);
        if (stack == 0) {
            set_result(ctx, allocation_failed);
            return;
        }
        store_u32(rdram, timer_stack, stack);
        allocated = size;
    }
    call_routine(rdram, ctx, func_80087670, timer_queue, timer_queue_slots, timer_queue_capacity);
    {
        StackFrame frame(rdram, ctx, call_frame_size(2));
        frame.call(func_800876A0, timer_thread, timer_thread_id, timer_thread_entry, 0,
                   load_u32(rdram, timer_stack) + load_u32(rdram, timer_stack_size), load_u32(rdram, timer_priority));
    }
    call_routine(rdram, ctx, func_80088AE0, timer_thread);

    uint32_t scheduler = load_u32(rdram, timer_scheduler);
    if (scheduler == 0) {
        call_routine(rdram, ctx, func_8008D890, timer_queue, timer_queue_slots, every_retrace);
    } else {
        call_routine(rdram, ctx, func_8005C4E4, scheduler, timer_scheduler_client, timer_queue);
    }
    set_result(ctx, allocated);
}

// Gives the timer thread the stack at a0 of a1 bytes (rounded down to a multiple of 8).
extern "C" void func_8007BCCC(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, timer_stack, argument(rdram, ctx, 0));
    store_u32(rdram, timer_stack_size, argument(rdram, ctx, 1) & ~(stack_alignment - 1));
}

// The scheduler record the timer thread joins as a client (0: none).
extern "C" void func_8007BCFC(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, timer_scheduler, argument(rdram, ctx, 0));
}
