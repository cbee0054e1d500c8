#pragma once
// The RCP scheduler's record, its clients and the tasks the game posts to it.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

// The RCP scheduler's record, its clients and the tasks the game posts to it.
inline constexpr uint32_t rcp_scheduler = 0x80166DF0;
// The main thread's queue of scheduler messages (retraces, finished frames, the reset warning),
// and the word holding the address of the scheduler's command queue.
inline constexpr uint32_t main_client_queue = 0x800B9FF0;
inline constexpr uint32_t scheduler_command_queue = 0x80166DEC;

namespace scheduler_record {
inline constexpr uint32_t retrace_message = 0x000;  // 32 bytes: halfword type 1
inline constexpr uint32_t pre_nmi_message = 0x020;  // 32 bytes: halfword type 4
inline constexpr uint32_t interrupt_queue = 0x040;  // 8 slots at interrupt_slots
inline constexpr uint32_t interrupt_slots = 0x058;
inline constexpr uint32_t command_queue = 0x078;  // 8 slots at command_slots
inline constexpr uint32_t command_slots = 0x090;
inline constexpr uint32_t thread = 0x0B0;
inline constexpr uint32_t clients = 0x260;  // head of the client list
inline constexpr uint32_t audio_head = 0x264;
inline constexpr uint32_t graphics_head = 0x268;
inline constexpr uint32_t audio_tail = 0x26C;
inline constexpr uint32_t graphics_tail = 0x270;
inline constexpr uint32_t current_rsp_task = 0x274;  // 0 = the signal processor is free
inline constexpr uint32_t current_rdp_task = 0x278;  // 0 = the display processor is free
inline constexpr uint32_t retrace_count = 0x27C;
inline constexpr uint32_t audio_pending = 0x280;
}  // namespace scheduler_record

// Messages on the scheduler's interrupt queue.
inline constexpr uint32_t retrace_interrupt = 666;
inline constexpr uint32_t rsp_done_interrupt = 667;
inline constexpr uint32_t rdp_done_interrupt = 668;
inline constexpr uint32_t pre_nmi_interrupt = 669;

// Message types of the records the clients receive (the first halfword).
inline constexpr uint16_t retrace_message_type = 1;
inline constexpr uint16_t pre_nmi_message_type = 4;

// SchedulerClient: a client's place in the list and the queue its messages go to.
namespace scheduler_client {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t queue = 0x04;
}  // namespace scheduler_client

// SchedulerTask: one task on its way through the scheduler.
namespace scheduler_task {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t state = 0x04;
inline constexpr uint32_t flags = 0x08;
inline constexpr uint32_t framebuffer = 0x0C;  // shown when the task completes
inline constexpr uint32_t os_task = 0x10;      // the OSTask the signal processor runs
inline constexpr uint32_t task_type = os_task + 0x00;
inline constexpr uint32_t output_buffer = os_task + 0x28;
inline constexpr uint32_t output_size_address = os_task + 0x2C;
inline constexpr uint32_t reply_queue = 0x50;
inline constexpr uint32_t reply_message = 0x54;
inline constexpr uint32_t start_time = 0x58;  // 64-bit console times, high word first
inline constexpr uint32_t run_time = 0x60;
inline constexpr uint32_t rsp_time = 0x68;
inline constexpr uint32_t rdp_time = 0x70;
}  // namespace scheduler_task

// Bits of a task's state word.
inline constexpr uint32_t task_needs_rdp = 0x01;
inline constexpr uint32_t task_needs_rsp = 0x02;
inline constexpr uint32_t task_yield_requested = 0x10;
inline constexpr uint32_t task_yielded = 0x20;
// Bits of a task's flags word: its kind in bits 0..2 (the low two also seed the state), then
// the signal processor ahead of a waiting audio task, the last task of a frame, the swap.
inline constexpr uint32_t task_kind_mask = 0x07;
inline constexpr uint32_t task_both_units_at_once = 3;  // kind
inline constexpr uint32_t task_rsp_ahead_of_audio = 0x10;
inline constexpr uint32_t task_last_of_frame = 0x20;
inline constexpr uint32_t task_swaps_framebuffer = 0x40;

inline constexpr uint32_t graphics_task_type = 1;
inline constexpr uint32_t audio_task_type = 2;

// The free units a choice is made for (and what stays free afterwards).
inline constexpr uint32_t rsp_free = 0x02;
inline constexpr uint32_t rdp_free = 0x01;

}  // namespace generated::system
