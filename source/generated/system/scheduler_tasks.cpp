// The RCP scheduler's tasks: the audio and graphics lists, the choice of what runs on the
// free units, the start on the processors, the yield request and the completion with its
// frame-buffer swap and the black frames after a blanking.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/records.h"
#include "system/scheduler_layout.h"
#include "system/scheduler_times.h"

using namespace recomp;
using namespace generated::system;

namespace {

// Appends a task at the tail of the list whose head and tail words are at those offsets.
void append_to_list(uint8_t* rdram, uint32_t scheduler, uint32_t head, uint32_t tail, uint32_t task) {
    uint32_t last = record_word(rdram, scheduler, tail);
    if (last != 0) {
        set_record_word(rdram, last, scheduler_task::next, task);
    } else {
        set_record_word(rdram, scheduler, head, task);
    }
    set_record_word(rdram, scheduler, tail, task);
}

// Takes the first task off the list (its tail is cleared when the list becomes empty).
void pop_list(uint8_t* rdram, uint32_t scheduler, uint32_t head, uint32_t tail) {
    uint32_t next = record_word(rdram, record_word(rdram, scheduler, head), scheduler_task::next);
    set_record_word(rdram, scheduler, head, next);
    if (next == 0) {
        set_record_word(rdram, scheduler, tail, 0);
    }
}

// A graphics task whose kind runs on both units at once takes what the free units allow.
uint32_t choose_both_units_task(uint8_t* rdram, uint32_t scheduler, uint32_t task, uint32_t rsp_choice,
                                uint32_t rdp_choice, uint32_t free) {
    uint32_t state = record_word(rdram, task, scheduler_task::state);
    if ((state & task_yielded) != 0) {
        if ((free & rsp_free) == 0) {
            return free;
        }
        store_u32(rdram, rsp_choice, task);
        free &= ~rsp_free;
        if ((state & task_needs_rdp) != 0) {
            store_u32(rdram, rdp_choice, task);
            free &= ~rdp_free;
        }
    } else {
        if (free != (rsp_free | rdp_free)) {
            return free;
        }
        store_u32(rdram, rsp_choice, task);
        store_u32(rdram, rdp_choice, task);
        free = 0;
    }
    pop_list(rdram, scheduler, scheduler_record::graphics_head, scheduler_record::graphics_tail);
    return free;
}

// A graphics task that runs on the signal processor first and the display processor after:
// it stays on the list until its display-processor part is taken.
uint32_t choose_one_unit_at_a_time_task(uint8_t* rdram, uint32_t scheduler, uint32_t task, uint32_t rsp_choice,
                                        uint32_t rdp_choice, uint32_t free) {
    uint32_t state = record_word(rdram, task, scheduler_task::state);
    if ((state & task_needs_rsp) != 0) {
        if ((free & rsp_free) != 0) {
            store_u32(rdram, rsp_choice, task);
            free &= ~rsp_free;
        }
    } else if ((state & task_needs_rdp) != 0 && (free & rdp_free) != 0) {
        store_u32(rdram, rdp_choice, task);
        free &= ~rdp_free;
        pop_list(rdram, scheduler, scheduler_record::graphics_head, scheduler_record::graphics_tail);
    }
    return free;
}

}  // namespace

// The graphics task a0 when it can start (no frame-buffer swap is pending on the video
// output), else 0; 0 for no task.
extern "C" void func_8005CA4C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t task = argument(rdram, ctx, 0);
    if (task == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t current = call_routine(rdram, ctx, func_8008D340);
    uint32_t next = call_routine(rdram, ctx, func_8008D490);
    set_result(ctx, current == next ? task : 0);
}

// Completes task a1 of scheduler a0 once it needs neither processor: its message goes to its
// queue (blocking), and the last graphics task of a frame that swaps shows its frame buffer,
// ending the blanking when the last black frame has passed. v0 = 1 when completed, else 0.
extern "C" void func_8005CAA0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t task = argument(rdram, ctx, 1);
    if ((record_word(rdram, task, scheduler_task::state) & (task_needs_rdp | task_needs_rsp)) != 0) {
        set_result(ctx, 0);
        return;
    }
    add_time_since_start(rdram, ctx, task, scheduler_task::run_time);
    call_routine(rdram, ctx, func_80088860, record_word(rdram, task, scheduler_task::reply_queue),
                 record_word(rdram, task, scheduler_task::reply_message), message_block);
    constexpr uint32_t swap_at_frame_end = task_last_of_frame | task_swaps_framebuffer;
    if (record_word(rdram, task, scheduler_task::task_type) == graphics_task_type &&
        (record_word(rdram, task, scheduler_task::flags) & swap_at_frame_end) == swap_at_frame_end) {
        uint32_t black_frames = load_u32(rdram, black_frames_remaining);
        if (black_frames != 0) {
            store_u32(rdram, black_frames_remaining, --black_frames);
            if (black_frames == 0) {
                call_routine(rdram, ctx, func_8008DDF0, 0);
            }
        }
        call_routine(rdram, ctx, func_8008DAB0, record_word(rdram, task, scheduler_task::framebuffer));
    }
    set_result(ctx, 1);
}

// Appends task a1 to scheduler a0's audio list (and marks audio as pending) or graphics list;
// its state starts from the low two bits of its flags.
extern "C" void func_8005CB8C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    uint32_t task = argument(rdram, ctx, 1);
    if (record_word(rdram, task, scheduler_task::task_type) == audio_task_type) {
        append_to_list(rdram, scheduler, scheduler_record::audio_head, scheduler_record::audio_tail, task);
        set_record_word(rdram, scheduler, scheduler_record::audio_pending, 1);
    } else {
        append_to_list(rdram, scheduler, scheduler_record::graphics_head, scheduler_record::graphics_tail, task);
    }
    set_record_word(rdram, task, scheduler_task::next, 0);
    set_record_word(rdram, task, scheduler_task::state,
                    record_word(rdram, task, scheduler_task::flags) & (task_needs_rdp | task_needs_rsp));
}

// Starts task a1 on the signal processor and task a2 on the display processor (either may be
// 0; the same task on both starts on both at once).
extern "C" void func_8005CC34(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    uint32_t rsp_task = argument(rdram, ctx, 1);
    uint32_t rdp_task = argument(rdram, ctx, 2);
    if (rsp_task != 0) {
        if (record_word(rdram, rsp_task, scheduler_task::task_type) == audio_task_type) {
            call_routine(rdram, ctx, func_80087640);  // data cache write-back
        }
        set_record_word(rdram, rsp_task, scheduler_task::state,
                        record_word(rdram, rsp_task, scheduler_task::state) & ~(task_yield_requested | task_yielded));
        store_u64(rdram, rsp_task + scheduler_task::start_time, generated::oslib::console_time(rdram, ctx));
        call_routine(rdram, ctx, func_8008D12C, rsp_task + scheduler_task::os_task);
        set_record_word(rdram, scheduler, scheduler_record::current_rsp_task, rsp_task);
        if (rsp_task == rdp_task) {
            set_record_word(rdram, scheduler, scheduler_record::current_rdp_task, rdp_task);
        }
    }
    if (rdp_task != 0 && rdp_task != rsp_task) {
        uint32_t output_size = load_u32(rdram, record_word(rdram, rdp_task, scheduler_task::output_size_address));
        call_routine(rdram, ctx, func_8008CE60, record_word(rdram, rdp_task, scheduler_task::output_buffer),
                     output_size);
        set_record_word(rdram, scheduler, scheduler_record::current_rdp_task, rdp_task);
    }
}

// Asks the graphics task on scheduler a0's signal processor to yield to a waiting audio task.
extern "C" void func_8005CD68(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    uint32_t task = record_word(rdram, scheduler, scheduler_record::current_rsp_task);
    if (record_word(rdram, task, scheduler_task::task_type) == graphics_task_type) {
        set_record_word(rdram, task, scheduler_task::state,
                        record_word(rdram, task, scheduler_task::state) | task_yield_requested);
        call_routine(rdram, ctx, func_8008D2C0);  // the library's yield request
    }
}

// Chooses the tasks of scheduler a0 for the free units a3 (0x02 signal processor, 0x01
// display processor), storing them in the words at a1 and a2; a waiting audio task comes
// first. Chooses again while a choice takes a unit. v0 = the units left free.
extern "C" void func_8005CDA0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    uint32_t rsp_choice = argument(rdram, ctx, 1);
    uint32_t rdp_choice = argument(rdram, ctx, 2);
    uint32_t free_at_start = argument(rdram, ctx, 3);
    uint32_t free = free_at_start;
    uint32_t graphics = record_word(rdram, scheduler, scheduler_record::graphics_head);

    if (record_word(rdram, scheduler, scheduler_record::audio_pending) != 0 && (free & rsp_free) != 0) {
        if (graphics != 0 && (record_word(rdram, graphics, scheduler_task::flags) & task_rsp_ahead_of_audio) != 0) {
            store_u32(rdram, rsp_choice, graphics);
        } else {
            store_u32(rdram, rsp_choice, record_word(rdram, scheduler, scheduler_record::audio_head));
            set_record_word(rdram, scheduler, scheduler_record::audio_pending, 0);
            pop_list(rdram, scheduler, scheduler_record::audio_head, scheduler_record::audio_tail);
        }
        free &= ~rsp_free;
    } else if (call_routine(rdram, ctx, func_8005CA4C, graphics) != 0) {
        switch (record_word(rdram, graphics, scheduler_task::flags) & task_kind_mask) {
            case task_both_units_at_once:
                free = choose_both_units_task(rdram, scheduler, graphics, rsp_choice, rdp_choice, free);
                break;
            case 2:
            case 6:
            case 7:
                free = choose_one_unit_at_a_time_task(rdram, scheduler, graphics, rsp_choice, rdp_choice, free);
                break;
            default:  // kinds never started from the graphics list
                break;
        }
    }
    if (free != free_at_start) {
        free = call_routine(rdram, ctx, func_8005CDA0, scheduler, rsp_choice, rdp_choice, free);
    }
    set_result(ctx, free);
}
