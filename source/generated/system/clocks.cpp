// The four numbered clocks: reset, start, stop, read, waiting for a change, and the periodic
// call of clocks 2 and 3. Clock numbers of 4 and above are ignored (read gives 0).
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/clock_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

// Bit 0 of the video mode's type byte: clear when the mode shows every other line only.
constexpr uint32_t mode_type_full_lines = 0x01;

uint32_t clock_field(const uint8_t* rdram, uint32_t clock, uint32_t field) {
    return load_u32(rdram, clock_address(clock) + field);
}
void set_clock_field(uint8_t* rdram, uint32_t clock, uint32_t field, uint32_t value) {
    store_u32(rdram, clock_address(clock) + field, value);
}

// Sets the console time to 0 (clock 1 counts from there).
void reset_console_time(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80088AC0, 0, 0);
}

}  // namespace

// Advances clock a0's period accumulator by a1; when a period is complete it is taken off once
// and the periodic routine is called with the clock's value.
extern "C" void func_8007B990(uint8_t* rdram, recomp_context* ctx) {
    uint32_t clock = argument(rdram, ctx, 0);
    uint32_t amount = argument(rdram, ctx, 1);
    uint32_t accumulator = clock_field(rdram, clock, clock_record::accumulator) + amount;
    set_clock_field(rdram, clock, clock_record::accumulator, accumulator);
    uint32_t period = clock_field(rdram, clock, clock_record::period);
    if (accumulator >= period) {
        set_clock_field(rdram, clock, clock_record::accumulator, accumulator - period);
        call_indirect(rdram, ctx, clock_field(rdram, clock, clock_record::routine),
                      clock_field(rdram, clock, clock_record::value));
    }
}

// Resets clock a0: stopped, value and accumulator 0; for clock 1 the console time goes to 0.
extern "C" void func_8007BD30(uint8_t* rdram, recomp_context* ctx) {
    uint32_t clock = argument(rdram, ctx, 0);
    if (clock >= clock_count) {
        return;
    }
    set_clock_field(rdram, clock, clock_record::stopped, 1);
    set_clock_field(rdram, clock, clock_record::value, 0);
    set_clock_field(rdram, clock, clock_record::accumulator, 0);
    if (clock == time_clock) {
        reset_console_time(rdram, ctx);
    }
}

// Starts clock a0. Clock 1 started from value 0 first sets the console time to 0.
extern "C" void func_8007BD9C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t clock = argument(rdram, ctx, 0);
    if (clock >= clock_count) {
        return;
    }
    if (clock == time_clock && clock_field(rdram, clock, clock_record::value) == 0) {
        reset_console_time(rdram, ctx);
    }
    set_clock_field(rdram, clock, clock_record::stopped, 0);
}

// Stops clock a0; clocks 0 and 1 keep their current reading as their value.
extern "C" void func_8007BE0C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t clock = argument(rdram, ctx, 0);
    if (clock >= clock_count) {
        return;
    }
    if (clock == video_clock || clock == time_clock) {
        set_clock_field(rdram, clock, clock_record::value, call_routine(rdram, ctx, func_8007BE80, clock));
    }
    set_clock_field(rdram, clock, clock_record::stopped, 1);
}

// The reading of clock a0: its value for clocks 2 and 3 and for a stopped clock; for running
// clock 0 the value plus the current video line (halved in a mode that shows every other
// line), for running clock 1 the value plus the low word of the console time.
extern "C" void func_8007BE80(uint8_t* rdram, recomp_context* ctx) {
    uint32_t clock = argument(rdram, ctx, 0);
    if (clock >= clock_count) {
        set_result(ctx, 0);
        return;
    }
    uint32_t value = clock_field(rdram, clock, clock_record::value);
    if (clock == millisecond_clock || clock == retrace_clock || clock_field(rdram, clock, clock_record::stopped) != 0) {
        set_result(ctx, value);
    } else if (clock == video_clock) {
        uint32_t line = call_routine(rdram, ctx, vi_get_current_line);
        if ((call_routine(rdram, ctx, func_8008D4E0) & mode_type_full_lines) == 0) {
            line >>= 1;
        }
        set_result(ctx, value + line);
    } else {
        call_routine(rdram, ctx, func_800881F0);
        set_result(ctx, value + static_cast<uint32_t>(result_u64(ctx)));  // the low word of the time
    }
}

// Waits until the reading of running clock a0 changes. Every pass lets the runtime deliver a
// posted message and run the threads it readies (the timer thread among them), without which
// a clock advanced by the timer thread could never change here. A stopped clock returns at once.
extern "C" void func_8007C01C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t clock = argument(rdram, ctx, 0);
    if (clock >= clock_count || clock_field(rdram, clock, clock_record::stopped) != 0) {
        return;
    }
    uint32_t reading = call_routine(rdram, ctx, func_8007BE80, clock);
    do {
        call_routine(rdram, ctx, poll_messages_recomp);
    } while (call_routine(rdram, ctx, func_8007BE80, clock) == reading);
}
