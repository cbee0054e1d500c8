// The frame's two command streams and the frame end: switching output between the main list
// and the alternate (translucent) list, closing the alternate list and calling it from the main
// list, the room check of the alternate list, and the frame end, which closes the main list and
// hands the frame to the scheduler as a graphics task.
#include "generated/audio_game_data.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/scheduler_layout.h"

using namespace recomp;
using namespace generated::rendering;
using generated::system::frame_counter;

namespace {

// The alternate list has room while at least this many command slots remain.
constexpr int32_t alternate_list_reserve = 150;

// A graphics task record (120 bytes) and its done message.
namespace gfx_task {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t scheduler_flags = 0x08;
inline constexpr uint32_t colour_buffer = 0x0C;
inline constexpr uint32_t type = 0x10;
inline constexpr uint32_t flags = 0x14;
inline constexpr uint32_t boot_microcode = 0x18;
inline constexpr uint32_t boot_microcode_size = 0x1C;
inline constexpr uint32_t microcode = 0x20;
inline constexpr uint32_t microcode_size = 0x24;
inline constexpr uint32_t microcode_data = 0x28;
inline constexpr uint32_t microcode_data_size = 0x2C;
inline constexpr uint32_t stack = 0x30;
inline constexpr uint32_t stack_size = 0x34;
inline constexpr uint32_t output_buffer = 0x38;
inline constexpr uint32_t output_buffer_end = 0x3C;
inline constexpr uint32_t data = 0x40;
inline constexpr uint32_t data_size = 0x44;
inline constexpr uint32_t yield_buffer = 0x48;
inline constexpr uint32_t yield_buffer_size = 0x4C;
inline constexpr uint32_t reply_queue = 0x50;
inline constexpr uint32_t reply_message = 0x54;
}  // namespace gfx_task

namespace done_message {
inline constexpr uint32_t type = 0x00;  // halfword
inline constexpr uint32_t task = 0x04;
}  // namespace done_message
constexpr uint16_t task_done = 2;

constexpr uint32_t graphics_task = 1;
constexpr uint32_t scheduler_flags = 0x63;
using generated::audio::boot_microcode;  // named by the audio tasks too
constexpr uint32_t graphics_microcode = 0x80070AA0;
constexpr uint32_t boot_microcode_size = graphics_microcode - boot_microcode;
constexpr uint32_t microcode_size = 4096;
constexpr uint32_t microcode_data_size = 2048;
// The two microcodes: the first for selector 0, the second for any other selector.
constexpr uint32_t microcodes[2][2] = {{graphics_microcode, 0x800B0CD0}, {0x80071E30, 0x800B10F0}};
constexpr uint32_t microcode_stack = 0x80169B20;
constexpr uint32_t microcode_stack_size = 1024;
constexpr uint32_t output_buffer = 0x801E9870;
constexpr uint32_t output_buffer_end = output_buffer + 0x10000;  // 64 KiB, up to the level-data overlay
constexpr uint32_t yield_buffer = 0x80168F20;
constexpr uint32_t yield_buffer_size = 3072;
constexpr uint32_t block = 1;

bool odd_frame(const uint8_t* rdram) {
    return load_u32(rdram, frame_parity) != 0;
}

// Fills this frame's task record, and its done message, in the game's order; its address.
uint32_t fill_gfx_task(uint8_t* rdram, int32_t selector) {
    uint32_t task = odd_frame(rdram) ? odd_frame_gfx_task : even_frame_gfx_task;
    uint32_t message = odd_frame(rdram) ? odd_frame_done_message : even_frame_done_message;
    store_u32(rdram, current_gfx_task, task);
    const uint32_t* microcode = microcodes[selector != 0 ? 1 : 0];
    uint32_t start = load_u32(rdram, display_list_start);
    store_u32(rdram, task + gfx_task::type, graphics_task);
    store_u32(rdram, task + gfx_task::flags, 0);
    store_u32(rdram, task + gfx_task::boot_microcode, boot_microcode);
    store_u32(rdram, task + gfx_task::boot_microcode_size, boot_microcode_size);
    store_u32(rdram, task + gfx_task::microcode, microcode[0]);
    store_u32(rdram, task + gfx_task::microcode_data, microcode[1]);
    store_u32(rdram, task + gfx_task::microcode_size, microcode_size);
    store_u32(rdram, task + gfx_task::microcode_data_size, microcode_data_size);
    store_u32(rdram, task + gfx_task::stack, microcode_stack);
    store_u32(rdram, task + gfx_task::stack_size, microcode_stack_size);
    store_u32(rdram, task + gfx_task::output_buffer, output_buffer);
    store_u32(rdram, task + gfx_task::output_buffer_end, output_buffer_end);
    store_u32(rdram, task + gfx_task::data, start);
    store_u32(rdram, task + gfx_task::data_size, load_u32(rdram, display_list_head) - start);
    store_u32(rdram, task + gfx_task::yield_buffer, yield_buffer);
    store_u32(rdram, task + gfx_task::yield_buffer_size, yield_buffer_size);
    store_u32(rdram, task + gfx_task::next, 0);
    store_u32(rdram, task + gfx_task::scheduler_flags, scheduler_flags);
    store_u32(rdram, task + gfx_task::reply_queue, generated::system::main_client_queue);
    store_u16(rdram, message + done_message::type, task_done);
    store_u32(rdram, message + done_message::task, task);
    store_u32(rdram, task + gfx_task::reply_message, message);
    store_u32(rdram, task + gfx_task::colour_buffer,
              load_u32(rdram, framebuffers + 4 * load_u16(rdram, framebuffer_index)));
    return task;
}

}  // namespace

// Switches output to the alternate list, parking the main list's write pointer.
extern "C" void func_80029220(uint8_t* rdram, recomp_context*) {
    if (load_u16(rdram, alt_list_active) == alternate_list) {
        return;
    }
    store_u16(rdram, alt_list_active, alternate_list);
    store_u32(rdram, main_list_parked, load_u32(rdram, display_list_head));
    store_u32(rdram, display_list_head, load_u32(rdram, alt_list_parked));
}

// Switches output back to the main list, parking the alternate list's write pointer.
extern "C" void func_8002925C(uint8_t* rdram, recomp_context*) {
    if (load_u16(rdram, alt_list_active) == main_list) {
        return;
    }
    store_u16(rdram, alt_list_active, main_list);
    store_u32(rdram, alt_list_parked, load_u32(rdram, display_list_head));
    store_u32(rdram, display_list_head, load_u32(rdram, main_list_parked));
}

// Ends the alternate list and calls it from the main list, which goes on behind the call.
extern "C" void func_8002ECC0(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80029220);
    append_closing_command(rdram, gbi::end_display_list, 0);
    call_routine(rdram, ctx, func_8002925C);
    append_closing_command(rdram, gbi::call_display_list, load_u32(rdram, alt_list_start));
}

// 1 when fewer than 150 command slots remain in the alternate list (asked while it is active),
// else 0.
extern "C" void func_8002F44C(uint8_t* rdram, recomp_context* ctx) {
    // Minus the commands written: the start less the write pointer, in commands, with sign.
    gpr behind_start = subu(load_u32(rdram, alt_list_start), load_u32(rdram, display_list_head));
    int32_t minus_written = static_cast<int32_t>(sra(behind_start, 3));
    int32_t remaining = minus_written + load_u16(rdram, alt_list_capacity);
    set_result(ctx, remaining < alternate_list_reserve ? 1 : 0);
}

// The frame end for the microcode selector a0 (a signed halfword): closes the main list and
// posts this frame's graphics task to the scheduler, unless the frame is to be skipped; then
// the next frame takes the other buffers.
extern "C" void func_80029294(uint8_t* rdram, recomp_context* ctx) {
    int32_t selector = static_cast<int16_t>(argument(rdram, ctx, 0));
    if (load_u16(rdram, frame_end_skip) == 0) {
        call_routine(rdram, ctx, func_8002925C);
        append_closing_command(rdram, gbi::full_sync, 0);
        append_closing_command(rdram, gbi::end_display_list, 0);
        uint32_t task = fill_gfx_task(rdram, selector);
        call_routine(rdram, ctx, func_80087640);
        call_routine(rdram, ctx, func_80088860, load_u32(rdram, generated::system::scheduler_command_queue), task,
                     block);
    }
    store_u16(rdram, framebuffer_index, load_u16(rdram, framebuffer_index) ^ 1);
    store_u32(rdram, frame_parity, load_u32(rdram, frame_parity) ^ 1);
    store_u32(rdram, frame_end_cleared_word, 0);
    store_u32(rdram, frame_counter, load_u32(rdram, frame_counter) + 1);
}
