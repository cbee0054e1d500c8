// The RCP scheduler's record, its clients and its thread: the thread waits for the video
// retrace and for the signal and display processors to finish, and on each of them starts
// what can run next. The task lists and the choice of tasks are in scheduler_tasks.cpp.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/records.h"
#include "system/scheduler_layout.h"
#include "system/scheduler_times.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t queue_capacity = 8;
constexpr uint32_t vi_manager_priority = 254;
constexpr uint32_t scheduler_thread_id = 4;
constexpr uint32_t scheduler_thread_entry = 0x8005C5CC;

// Event numbers of the console library's set-event call.
constexpr uint32_t rsp_event = 4;
constexpr uint32_t rdp_event = 9;
constexpr uint32_t pre_nmi_event = 14;

constexpr uint32_t all_interrupts_masked = 1;

// The choice's frame: the signal and display processor tasks the choice writes.
namespace choice_frame {
constexpr uint32_t rsp_task = 0x10;
constexpr uint32_t rdp_task = rsp_task + 4;
constexpr uint32_t size = rdp_task + 4;
}  // namespace choice_frame

// The frame of a routine that receives from a queue: the message received.
namespace receive_frame {
constexpr uint32_t message = 0x10;
constexpr uint32_t size = message + 4;
}  // namespace receive_frame

// Sends the scheduler's message record at `message` to every client, without blocking, in
// client-list order.
void notify_clients(uint8_t* rdram, recomp_context* ctx, uint32_t scheduler, uint32_t message) {
    for (uint32_t client = record_word(rdram, scheduler, scheduler_record::clients); client != 0;
         client = load_u32(rdram, client + scheduler_client::next)) {
        call_routine(rdram, ctx, func_80088860, load_u32(rdram, client + scheduler_client::queue), scheduler + message,
                     message_no_block);
    }
}

// Chooses tasks for the free units and starts them when the choice took any unit.
void start_what_can_run(uint8_t* rdram, recomp_context* ctx, uint32_t scheduler) {
    uint32_t free = (record_word(rdram, scheduler, scheduler_record::current_rsp_task) == 0 ? rsp_free : 0) |
                    (record_word(rdram, scheduler, scheduler_record::current_rdp_task) == 0 ? rdp_free : 0);
    StackFrame frame(rdram, ctx, choice_frame::size);
    uint32_t rsp_task = frame.address(choice_frame::rsp_task);
    uint32_t rdp_task = frame.address(choice_frame::rdp_task);
    store_u32(rdram, rsp_task, 0);
    store_u32(rdram, rdp_task, 0);
    if (call_routine(rdram, ctx, func_8005CDA0, scheduler, rsp_task, rdp_task, free) != free) {
        call_routine(rdram, ctx, func_8005CC34, scheduler, load_u32(rdram, rsp_task), load_u32(rdram, rdp_task));
    }
}

}  // namespace

// Creates the scheduler in the record at a0: its lists and message records, the interrupt and
// command queues, the video mode a3 of the game's table with the screen blanked, the processor
// and reset events and the retrace every n retraces (n: the low byte of the stack word), and
// its thread (stack top a1, priority a2), which is started.
extern "C" void func_8005C3A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    uint32_t stack_top = argument(rdram, ctx, 1);
    uint32_t priority = argument(rdram, ctx, 2);
    uint32_t vi_mode_index = argument(rdram, ctx, 3);
    uint32_t retraces_per_message = argument(rdram, ctx, 4) & 0xFF;

    for (uint32_t offset = scheduler_record::clients; offset <= scheduler_record::retrace_count; offset += 4) {
        store_u32(rdram, scheduler + offset, 0);
    }
    store_u16(rdram, scheduler + scheduler_record::retrace_message, retrace_message_type);
    store_u16(rdram, scheduler + scheduler_record::pre_nmi_message, pre_nmi_message_type);

    uint32_t interrupt_queue = scheduler + scheduler_record::interrupt_queue;
    call_routine(rdram, ctx, func_80087670, interrupt_queue, scheduler + scheduler_record::interrupt_slots,
                 queue_capacity);
    call_routine(rdram, ctx, func_80087670, scheduler + scheduler_record::command_queue,
                 scheduler + scheduler_record::command_slots, queue_capacity);

    call_routine(rdram, ctx, func_8008D520, vi_manager_priority);  // the video manager, not needed here
    call_routine(rdram, ctx, func_8008D8F0, vi_mode_table + vi_mode_index * vi_mode_size);
    call_routine(rdram, ctx, func_8008DDF0, 1);

    call_routine(rdram, ctx, func_80088990, rsp_event, interrupt_queue, rsp_done_interrupt);
    call_routine(rdram, ctx, func_80088990, rdp_event, interrupt_queue, rdp_done_interrupt);
    call_routine(rdram, ctx, func_80088990, pre_nmi_event, interrupt_queue, pre_nmi_interrupt);
    call_routine(rdram, ctx, func_8008D890, interrupt_queue, retrace_interrupt, retraces_per_message);

    uint32_t thread = scheduler + scheduler_record::thread;
    {
        StackFrame frame(rdram, ctx, call_frame_size(2));
        frame.call(func_800876A0, thread, scheduler_thread_id, scheduler_thread_entry, scheduler, stack_top, priority);
    }
    call_routine(rdram, ctx, func_80088AE0, thread);
}

// Adds the client record a1 with the queue a2 at the head of scheduler a0's client list.
extern "C" void func_8005C4E4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    uint32_t client = argument(rdram, ctx, 1);
    uint32_t queue = argument(rdram, ctx, 2);
    uint32_t mask = call_routine(rdram, ctx, func_80087550, all_interrupts_masked);
    store_u32(rdram, client + scheduler_client::queue, queue);
    store_u32(rdram, client + scheduler_client::next, record_word(rdram, scheduler, scheduler_record::clients));
    store_u32(rdram, scheduler + scheduler_record::clients, client);
    call_routine(rdram, ctx, func_80087550, mask);
}

// The command queue of scheduler a0, on which tasks are posted.
extern "C" void func_8005C5C4(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, argument(rdram, ctx, 0) + scheduler_record::command_queue);
}

// The scheduler thread (a0: the scheduler): dispatches every message of its interrupt queue;
// values other than 666..669 are ignored. Never returns.
extern "C" void func_8005C5CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, receive_frame::size);
    uint32_t message = frame.address(receive_frame::message);
    while (true) {
        call_routine(rdram, ctx, func_80088730, scheduler + scheduler_record::interrupt_queue, message, message_block);
        switch (load_u32(rdram, message)) {
            case retrace_interrupt:
                call_routine(rdram, ctx, func_8005C6B8, scheduler);
                break;
            case rsp_done_interrupt:
                call_routine(rdram, ctx, func_8005C7B0, scheduler);
                break;
            case rdp_done_interrupt:
                call_routine(rdram, ctx, func_8005C934, scheduler);
                break;
            case pre_nmi_interrupt:
                notify_clients(rdram, ctx, scheduler, scheduler_record::pre_nmi_message);
                break;
            default:
                break;
        }
    }
}

// A retrace: takes the tasks posted since the last one into the lists, lets a waiting audio
// task ask the graphics task on the signal processor to yield or else starts what can run,
// then tells every client.
extern "C" void func_8005C6B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    store_u32(rdram, scheduler + scheduler_record::retrace_count,
              record_word(rdram, scheduler, scheduler_record::retrace_count) + 1);
    {
        StackFrame frame(rdram, ctx, receive_frame::size);
        uint32_t task = frame.address(receive_frame::message);
        while (call_routine(rdram, ctx, func_80088730, scheduler + scheduler_record::command_queue, task,
                            message_no_block) != no_message) {
            call_routine(rdram, ctx, func_8005CB8C, scheduler, load_u32(rdram, task));
        }
    }
    if (record_word(rdram, scheduler, scheduler_record::audio_pending) != 0 &&
        record_word(rdram, scheduler, scheduler_record::current_rsp_task) != 0) {
        call_routine(rdram, ctx, func_8005CD68, scheduler);
    } else {
        start_what_can_run(rdram, ctx, scheduler);
    }
    notify_clients(rdram, ctx, scheduler, scheduler_record::retrace_message);
}

// The signal processor is done: a task that yielded goes back to the head of the graphics
// list (a task of both units at once) or waits; any other has its signal-processor part done.
// Then whatever can run next is started.
extern "C" void func_8005C7B0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    uint32_t task = record_word(rdram, scheduler, scheduler_record::current_rsp_task);
    store_u32(rdram, scheduler + scheduler_record::current_rsp_task, 0);
    add_time_since_start(rdram, ctx, task, scheduler_task::rsp_time);

    uint32_t state = load_u32(rdram, task + scheduler_task::state);
    if ((state & task_yield_requested) != 0 &&
        call_routine(rdram, ctx, func_8008D2E0, task + scheduler_task::os_task) != 0) {
        store_u32(rdram, task + scheduler_task::state, state | task_yielded);
        add_time_since_start(rdram, ctx, task, scheduler_task::run_time);
        if ((load_u32(rdram, task + scheduler_task::flags) & task_kind_mask) == task_both_units_at_once) {
            store_u32(rdram, task + scheduler_task::next,
                      record_word(rdram, scheduler, scheduler_record::graphics_head));
            store_u32(rdram, scheduler + scheduler_record::graphics_head, task);
            if (record_word(rdram, scheduler, scheduler_record::graphics_tail) == 0) {
                store_u32(rdram, scheduler + scheduler_record::graphics_tail, task);
            }
        }
    } else {
        store_u32(rdram, task + scheduler_task::state, state & ~task_needs_rsp);
        call_routine(rdram, ctx, func_8005CAA0, scheduler, task);
    }
    start_what_can_run(rdram, ctx, scheduler);
}

// The display processor is done: the task's display-processor part is done; then whatever can
// run next is started.
extern "C" void func_8005C934(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scheduler = argument(rdram, ctx, 0);
    uint32_t task = record_word(rdram, scheduler, scheduler_record::current_rdp_task);
    store_u32(rdram, scheduler + scheduler_record::current_rdp_task, 0);
    add_time_since_start(rdram, ctx, task, scheduler_task::rdp_time);
    store_u32(rdram, task + scheduler_task::state, load_u32(rdram, task + scheduler_task::state) & ~task_needs_rdp);
    call_routine(rdram, ctx, func_8005CAA0, scheduler, task);
    start_what_can_run(rdram, ctx, scheduler);
}
