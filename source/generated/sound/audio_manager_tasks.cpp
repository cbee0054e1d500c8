// The audio manager's link to the RCP scheduler: which scheduler it joins, and the three routines
// its thread reaches through its routine table: joining the scheduler as a client, waiting for
// the next retrace, and running one audio task to its end.
#include <cstdint>

#include "generated/audio_game_data.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/audio_manager_layout.h"
#include "system/records.h"
#include "system/scheduler_layout.h"

using namespace recomp;
using namespace generated::sound;
namespace game_system = generated::system;

namespace {

// The scheduler the manager's client joins (an `rcp_scheduler` record) and the client record.
constexpr uint32_t audio_scheduler_word = 0x8016B8E0;
constexpr uint32_t audio_client_word = 0x8016B8E4;

// The client of the scheduler (88 bytes, from the audio pool): the scheduler's client link, then
// the retrace queue and the task-done queue, each with four message slots.
namespace audio_client {
constexpr uint32_t retrace_queue = 0x08;
constexpr uint32_t retrace_slots = 0x20;
constexpr uint32_t done_queue = 0x30;
constexpr uint32_t done_slots = 0x48;
constexpr uint32_t queue_capacity = 4;
constexpr uint32_t size = 88;
}  // namespace audio_client

uint32_t client(const uint8_t* rdram) {
    return load_u32(rdram, audio_client_word);
}

// The scheduler task the task routine builds (112 bytes): the scheduler's words, then the
// signal-processor task.
namespace audio_task {
using namespace game_system::scheduler_task;
inline constexpr uint32_t type = os_task + 0x00;
inline constexpr uint32_t task_flags = os_task + 0x04;
inline constexpr uint32_t boot_microcode = os_task + 0x08;
inline constexpr uint32_t boot_microcode_size = os_task + 0x0C;
inline constexpr uint32_t microcode = os_task + 0x10;
inline constexpr uint32_t microcode_size = os_task + 0x14;
inline constexpr uint32_t microcode_data = os_task + 0x18;
inline constexpr uint32_t microcode_data_size = os_task + 0x1C;
inline constexpr uint32_t stack = os_task + 0x20;
inline constexpr uint32_t stack_size = os_task + 0x24;
inline constexpr uint32_t output_buffer = os_task + 0x28;
inline constexpr uint32_t output_size = os_task + 0x2C;
inline constexpr uint32_t data = os_task + 0x30;
inline constexpr uint32_t data_size = os_task + 0x34;
inline constexpr uint32_t yield_data = os_task + 0x38;
inline constexpr uint32_t yield_data_size = os_task + 0x3C;
inline constexpr uint32_t size = 112;
}  // namespace audio_task

// The boot microcode runs up to the graphics microcode, 0xD0 bytes after it.
constexpr uint32_t boot_microcode_bytes = 0xD0;
constexpr uint32_t audio_microcode_bytes = 4096;
constexpr uint32_t audio_microcode_data_bytes = 2048;

// The task routine's frame: the scheduler task, then the word whose address is the task's reply
// message (the reply's content is never looked at).
namespace audio_task_frame {
constexpr uint32_t task = 0x10;
constexpr uint32_t reply_message = task + audio_task::size;
constexpr uint32_t size = reply_message + 8;
}  // namespace audio_task_frame

// The retrace wait's frame: the message received.
namespace retrace_wait_frame {
constexpr uint32_t message = 0x10;
constexpr uint32_t size = message + 8;
}  // namespace retrace_wait_frame

void fill_audio_task(uint8_t* rdram, uint32_t task, uint32_t request, uint32_t reply_message) {
    using namespace audio_task;
    store_u32(rdram, task + next, 0);
    store_u32(rdram, task + flags, game_system::task_needs_rsp);  // the scheduler runs it on the signal processor alone
    store_u32(rdram, task + type, game_system::audio_task_type);
    store_u32(rdram, task + task_flags, 0);
    store_u32(rdram, task + audio_task::boot_microcode, generated::audio::boot_microcode);
    store_u32(rdram, task + boot_microcode_size, boot_microcode_bytes);
    store_u32(rdram, task + microcode, load_u32(rdram, request + audio_task_request::microcode));
    store_u32(rdram, task + microcode_size, audio_microcode_bytes);
    store_u32(rdram, task + microcode_data, load_u32(rdram, request + audio_task_request::microcode_data));
    store_u32(rdram, task + microcode_data_size, audio_microcode_data_bytes);
    store_u32(rdram, task + stack, 0);
    store_u32(rdram, task + stack_size, 0);
    store_u32(rdram, task + output_buffer, 0);
    store_u32(rdram, task + output_size, 0);
    store_u32(rdram, task + data, load_u32(rdram, request + audio_task_request::list));
    store_u32(rdram, task + data_size, load_u32(rdram, request + audio_task_request::list_bytes));
    store_u32(rdram, task + yield_data, 0);
    store_u32(rdram, task + yield_data_size, 0);
    store_u32(rdram, task + reply_queue, client(rdram) + audio_client::done_queue);
    store_u32(rdram, task + audio_task::reply_message, reply_message);
}

}  // namespace

// Chooses the scheduler (a0) whose client the manager becomes.
extern "C" void func_80081020(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, audio_scheduler_word, argument(rdram, ctx, 0));
}

// Routine-table entry 0: allocates the client record from the audio pool, creates its retrace
// and task-done queues and registers it with the scheduler, its messages going to the retrace
// queue.
extern "C" void func_8008102C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = allocate_for_setup(rdram, ctx, audio_client::size, "audio manager's scheduler client");
    store_u32(rdram, audio_client_word, record);
    call_routine(rdram, ctx, func_80087670, record + audio_client::retrace_queue, record + audio_client::retrace_slots,
                 audio_client::queue_capacity);
    call_routine(rdram, ctx, func_80087670, record + audio_client::done_queue, record + audio_client::done_slots,
                 audio_client::queue_capacity);
    call_routine(rdram, ctx, func_8005C4E4, load_u32(rdram, audio_scheduler_word), record,
                 record + audio_client::retrace_queue);
}

// Routine-table entry 1: waits for the scheduler's next retrace message. Each message is taken
// blocking, and one more waiting message (if any) is dropped with it, until a message whose
// type halfword is 1 (a retrace) has been taken.
extern "C" void func_80081090(uint8_t* rdram, recomp_context* ctx) {
    uint32_t queue = client(rdram) + audio_client::retrace_queue;
    StackFrame frame(rdram, ctx, retrace_wait_frame::size);
    uint32_t message = frame.address(retrace_wait_frame::message);
    do {
        call_routine(rdram, ctx, func_80088730, queue, message, game_system::message_block);
        call_routine(rdram, ctx, func_80088730, queue, 0, game_system::message_no_block);
    } while (load_s16(rdram, load_u32(rdram, message)) != static_cast<int16_t>(game_system::retrace_message_type));
}

// Routine-table entry 2 (a0 = the task request): builds the audio task in this routine's frame,
// posts it to the scheduler's command queue and waits on the task-done queue for the
// scheduler's reply. The task lives in this frame, so the routine returns only after the reply.
extern "C" void func_800810F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t request = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, audio_task_frame::size);
    uint32_t task = frame.address(audio_task_frame::task);
    fill_audio_task(rdram, task, request, frame.address(audio_task_frame::reply_message));
    uint32_t commands = call_routine(rdram, ctx, func_8005C5C4, load_u32(rdram, audio_scheduler_word));
    call_routine(rdram, ctx, func_80088860, commands, task, game_system::message_block);
    call_routine(rdram, ctx, func_80088730, client(rdram) + audio_client::done_queue, 0, game_system::message_block);
}
