#pragma once
// Console addresses and record layouts that several files of the game system layer share.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

// The free memory above the program: the bump allocator's current top and the region's end.
inline constexpr uint32_t bump_top = 0x8007CAD8;
inline constexpr uint32_t bump_end = 0x8007CADC;

// A heap reference is the address of a word holding a heap's address; -1 names the default heap.
inline constexpr uint32_t default_heap = 0x800B3060;
inline constexpr uint32_t default_heap_reference = 0xFFFFFFFF;

// Heap: the header at the start of a heap's region.
namespace heap_record {
inline constexpr uint32_t end = 0x00;         // address one past the heap's last byte
inline constexpr uint32_t free_bytes = 0x04;  // payload bytes of the free blocks on bin lists
inline constexpr uint32_t bin_heads = 0x08;   // word i: first free block of bin i, 0 when empty
inline constexpr uint32_t bin_count = 32;
inline constexpr uint32_t first_block = 0x88;
}  // namespace heap_record

// HeapBlock: the header in front of every payload; blocks lie back to back up to the end.
namespace heap_block {
inline constexpr uint32_t prev = 0x00;       // the block directly below, 0 for the first
inline constexpr uint32_t size_word = 0x04;  // payload size, a multiple of 4, | free_bit
inline constexpr uint32_t owner = 0x08;      // the owning heap
inline constexpr uint32_t payload = 0x0C;    // a free block's first payload word links its bin
inline constexpr uint32_t free_bit = 1;
// A surplus below this stays with its block: a free block needs a header and 4 payload bytes.
inline constexpr uint32_t smallest_split = 16;
}  // namespace heap_block

inline uint32_t heap_end(const uint8_t* rdram, uint32_t heap) {
    return recomp::load_u32(rdram, heap + heap_record::end);
}
inline uint32_t bin_head_address(uint32_t heap, uint32_t bin) { return heap + heap_record::bin_heads + 4 * bin; }

inline uint32_t block_size(const uint8_t* rdram, uint32_t block) {
    return recomp::load_u32(rdram, block + heap_block::size_word) & ~heap_block::free_bit;
}
inline bool block_is_free(const uint8_t* rdram, uint32_t block) {
    return (recomp::load_u32(rdram, block + heap_block::size_word) & heap_block::free_bit) != 0;
}
// The block directly above `block`; it exists only while below the heap's end.
inline uint32_t block_above(const uint8_t* rdram, uint32_t block) {
    return block + heap_block::payload + block_size(rdram, block);
}
inline uint32_t next_in_bin(const uint8_t* rdram, uint32_t block) {
    return recomp::load_u32(rdram, block + heap_block::payload);
}

// ControllerRecord i of the four controllers, and what the controller code keeps beside them.
inline constexpr uint32_t controller_present_mask = 0x8016AE60;  // byte: bit i set while controller i answers
inline constexpr uint32_t button_map_table = 0x8016B058;         // word i: controller i's remap table, 0 = none
inline constexpr uint32_t controller_records = 0x8016B078;
inline constexpr uint32_t controller_record_size = 124;

namespace controller_record {
inline constexpr uint32_t stick_centre_x = 0x12;  // signed bytes, each pair x then y
inline constexpr uint32_t stick_centre_y = 0x13;
inline constexpr uint32_t stick_minimum_x = 0x14;
inline constexpr uint32_t stick_minimum_y = 0x15;
inline constexpr uint32_t stick_maximum_x = 0x16;
inline constexpr uint32_t stick_maximum_y = 0x17;
inline constexpr uint32_t dead_zone = 0x18;
// Halfword k of each belongs to button bit 1 << k.
inline constexpr uint32_t auto_repeat_countdown = 0x1A;
inline constexpr uint32_t auto_repeat_first_delay = 0x3A;
inline constexpr uint32_t auto_repeat_interval = 0x5A;
}  // namespace controller_record

inline uint32_t controller_record_address(uint32_t controller) {
    return controller_records + controller_record_size * controller;
}

// The block flag of the console library's message calls, and what a call that did not block
// returns when the queue was full (or empty).
inline constexpr uint32_t message_no_block = 0;
inline constexpr uint32_t message_block = 1;
inline constexpr uint32_t no_message = 0xFFFFFFFF;

// A word of a record in console memory.
inline uint32_t record_word(const uint8_t* rdram, uint32_t record, uint32_t offset) {
    return recomp::load_u32(rdram, record + offset);
}
inline void set_record_word(uint8_t* rdram, uint32_t record, uint32_t offset, uint32_t value) {
    recomp::store_u32(rdram, record + offset, value);
}

// 0 PAL, 1 NTSC, 2 MPAL: written by the runtime (word).
inline constexpr uint32_t tv_type = 0x80000300;
// Video frames per second, 60 or 50: set by the main thread from the TV type.
inline constexpr uint32_t frame_rate = 0x8007CAB4;
// The first address above usable memory (0x80400000 or 0x80800000).
inline constexpr uint32_t memory_end = 0x80166DE4;
// The heap reference of the game heap, re-created over all free memory by each top-level state.
inline constexpr uint32_t game_heap = 0x80141E48;
// Buffer swaps that still show a blanked screen; the scheduler switches the blanking off when
// the count reaches 0 (word).
inline constexpr uint32_t black_frames_remaining = 0x800AF5E0;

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

// The four numbered clocks: 0 follows the video beam, 1 the console time, 2 counts
// milliseconds and 3 retraces; 2 and 3 are advanced by the timer thread.
inline constexpr uint32_t clock_records = 0x8016B550;
inline constexpr uint32_t clock_record_size = 20;
inline constexpr uint32_t clock_count = 4;
inline constexpr uint32_t video_clock = 0;
inline constexpr uint32_t time_clock = 1;
inline constexpr uint32_t millisecond_clock = 2;
inline constexpr uint32_t retrace_clock = 3;

namespace clock_record {
inline constexpr uint32_t stopped = 0x00;      // 1 stopped, 0 running
inline constexpr uint32_t value = 0x04;        // clocks 0 and 1: base of the live reading; 2 and 3: the count
inline constexpr uint32_t accumulator = 0x08;  // towards the period
inline constexpr uint32_t period = 0x0C;       // 0 = no periodic call
inline constexpr uint32_t routine = 0x10;      // called with the value each period; 0 = none
}  // namespace clock_record

inline uint32_t clock_address(uint32_t clock) { return clock_records + clock_record_size * clock; }

}  // namespace generated::system
