#pragma once
// Host versions of console-library routines: host functions with the recompiled signature
// that recompiled code calls in place of the console's own.
#include <cstdint>

#include "recomp/context.h"

namespace recomp {

// The console-library routines that have nothing to do on the host: changes nothing, not
// even v0.
void noop_recomp(uint8_t* rdram, recomp_context* ctx);
// Those whose only effect the game sees is a 0 result: v0 = 0, nothing else.
void zero_result_recomp(uint8_t* rdram, recomp_context* ctx);

// --- cartridge DMA (recomp/pi.h) ---------------------------------------------------------------

// Writes the cartridge handle at 0x80800000 (byte +0x04 = 0, byte +0x09 = 0, word +0x0C =
// 0xB0000000, the cartridge base) and returns its address in v0.
void init_cart_handle_recomp(uint8_t* rdram, recomp_context* ctx);
// The library's plain DMA: a2 = direction, a3 = cartridge address, stack words: console
// address (sp + 0x10), size (+0x14), completion queue (+0x18). Always reaches the cartridge
// ((a3 and 0x0FFFFFFF) or 0x10000000). v0 = 0.
void start_pi_dma_recomp(uint8_t* rdram, recomp_context* ctx);
// The library's DMA through a handle: a0 = handle, a1 = I/O message (queue at +0x04, console
// address +0x08, device address +0x0C, size +0x10), a2 = direction; the physical address is
// (handle base or device address) and 0x1FFFFFFF. v0 = 0.
void start_epi_dma_recomp(uint8_t* rdram, recomp_context* ctx);

// --- threads, messages, time (the OS runtime) ---------------------------------------------------

void get_memory_size_recomp(uint8_t* rdram, recomp_context* ctx);       // v0 = 8 MiB
void create_message_queue_recomp(uint8_t* rdram, recomp_context* ctx);  // queue a0, buffer a1, capacity a2
// thread a0, id a1, entry a2, argument a3, stack pointer (sp + 0x10), priority (sp + 0x14)
void create_thread_recomp(uint8_t* rdram, recomp_context* ctx);
void destroy_thread_recomp(uint8_t* rdram, recomp_context* ctx);
void start_thread_recomp(uint8_t* rdram, recomp_context* ctx);
void set_thread_priority_recomp(uint8_t* rdram, recomp_context* ctx);
void get_thread_priority_recomp(uint8_t* rdram, recomp_context* ctx);
// queue a0, message a1 (receive: destination a1), block flag a2; v0 = 0 or -1
void jam_message_recomp(uint8_t* rdram, recomp_context* ctx);
void recv_message_recomp(uint8_t* rdram, recomp_context* ctx);
void send_message_recomp(uint8_t* rdram, recomp_context* ctx);
void set_event_message_recomp(uint8_t* rdram, recomp_context* ctx);  // event a0, queue a1, message a2
void get_count_recomp(uint8_t* rdram, recomp_context* ctx);          // v0 = the low 32 bits, zero-extended
void get_time_recomp(uint8_t* rdram, recomp_context* ctx);           // v0 = high word, v1 = low word
void set_time_recomp(uint8_t* rdram, recomp_context* ctx);           // (a0 << 32) | a1
// timer a0, countdown (a2 << 32) | a3, interval (sp + 0x10 << 32) | sp + 0x14, queue sp + 0x18,
// message sp + 0x1C
void set_timer_recomp(uint8_t* rdram, recomp_context* ctx);
void virtual_to_physical_recomp(uint8_t* rdram, recomp_context* ctx);

// The two runtime steps that stand in for the game's own waiting loops:
// the idle thread's endless loop becomes the runtime's idle loop (never returns) ...
[[noreturn]] void idle_loop_recomp(uint8_t* rdram, recomp_context* ctx);
// ... and every pass of a busy wait lets the runtime deliver one posted message (waiting at
// most 1 ms) and run a thread that it makes ready, so the awaited change can happen.
void poll_messages_recomp(uint8_t* rdram, recomp_context* ctx);

// --- video interface and signal processor (the OS runtime's video state and task routing) ---------

void start_sp_task_recomp(uint8_t* rdram, recomp_context* ctx);            // task a0, loaded and started
void set_vi_event_recomp(uint8_t* rdram, recomp_context* ctx);             // queue a0, message a1, retrace count a2
void set_vi_mode_recomp(uint8_t* rdram, recomp_context* ctx);              // mode record a0
void set_vi_special_features_recomp(uint8_t* rdram, recomp_context* ctx);  // feature bits a0
void set_vi_black_recomp(uint8_t* rdram, recomp_context* ctx);             // on: low byte of a0
void swap_framebuffer_recomp(uint8_t* rdram, recomp_context* ctx);         // framebuffer a0
void get_current_framebuffer_recomp(uint8_t* rdram, recomp_context* ctx);  // v0
void get_next_framebuffer_recomp(uint8_t* rdram, recomp_context* ctx);     // v0
// Where the console would read its video interface's current line: v0 = 0..524, running
// smoothly through each 16,683,350 ns frame from line 0 at the first call.
void vi_get_current_line(uint8_t* rdram, recomp_context* ctx);

// --- audio interface, controllers, rumble pak --------------------------------------------------

void get_audio_length_recomp(uint8_t* rdram, recomp_context* ctx);
void get_audio_status_recomp(uint8_t* rdram, recomp_context* ctx);  // v0 = 0x80000000 when full, else 0
void set_audio_frequency_recomp(uint8_t* rdram, recomp_context* ctx);
void queue_audio_buffer_recomp(uint8_t* rdram, recomp_context* ctx);  // buffer a0, byte length a1
void init_controllers_recomp(uint8_t* rdram, recomp_context* ctx);    // queue a0, pattern byte a1, statuses a2
void get_controller_status_recomp(uint8_t* rdram, recomp_context* ctx);
void set_max_controllers_recomp(uint8_t* rdram, recomp_context* ctx);
void start_controller_query_recomp(uint8_t* rdram, recomp_context* ctx);
void start_controller_read_recomp(uint8_t* rdram, recomp_context* ctx);
// Writes the 6-byte pad record at a0 + 6i of every controller that answered. A controller that
// answered earlier in the run and now reports an error gets its error byte and no buttons or
// stick; one never heard from keeps its record as it is.
void read_controller_data_recomp(uint8_t* rdram, recomp_context* ctx);
void init_rumble_pak_recomp(uint8_t* rdram, recomp_context* ctx);  // queue a0, pak record a1, channel a2
void set_rumble_recomp(uint8_t* rdram, recomp_context* ctx);       // pak record a0, on a1

}  // namespace recomp
