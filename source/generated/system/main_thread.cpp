// The game's main function, the memory sizing, the idle thread and the main thread that sets
// every system up (queues, RCP scheduler, start-up modules, file drivers, save and sound
// services, game heap, resident data) before it enters the main loop.
#include "generated/routines.h"
#include "oslib/message_layout.h"
#include "recomp/recomp.h"
#include "system/heap_layout.h"
#include "system/records.h"
#include "system/scheduler_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

// Memory.
constexpr uint32_t expansion_memory_end = 0x80800000;
constexpr uint32_t limited_memory_size = 0x400000;
constexpr uint32_t limit_memory_4mb = 0x800AB2E0;  // byte of the game's data
constexpr uint32_t free_memory_start = 0x80166DE8;
constexpr uint32_t program_end = 0x8020EF70;  // the first address above the program and its overlay area

// The idle and main threads share one stack area, whose bounds are game data.
constexpr uint32_t thread_stack_lower = 0x8007CAC8;
constexpr uint32_t thread_stack_upper = 0x8007CACC;
constexpr uint32_t idle_thread = 0x80166A00;
constexpr uint32_t main_thread = 0x80166BB0;
constexpr uint32_t idle_thread_id = 3;
constexpr uint32_t main_thread_id = 4;
constexpr uint32_t start_priority = 10;
constexpr uint32_t idle_priority = 0;
constexpr uint32_t idle_thread_entry = 0x800508B8;
constexpr uint32_t main_thread_entry = 0x80050914;

// Queues of the main thread.
constexpr uint32_t pi_command_queue = 0x800B9D90;
constexpr uint32_t pi_command_buffer = 0x800B9A70;
constexpr uint32_t pi_command_capacity = 200;
constexpr uint32_t pi_manager_priority = 150;
constexpr uint32_t dma_reply_buffer = 0x800B9DA8;
constexpr uint32_t dma_reply_capacity = 100;
constexpr uint32_t main_client_buffer = 0x800B9F50;
constexpr uint32_t main_client_capacity = 40;

// The scheduler and the video.
constexpr uint32_t main_scheduler_client = 0x801669F0;
constexpr uint32_t scheduler_stack_top = main_scheduler_client;  // the stack ends below the client record
constexpr uint32_t scheduler_priority = 13;
constexpr uint32_t retraces_per_video_message = 1;
constexpr uint32_t gamma_off_dither_filter_on = 0x42;

struct TvSetting {
    uint32_t vi_mode_index;
    uint32_t frames_per_second;
};
constexpr TvSetting pal_setting{16, 50};
constexpr TvSetting ntsc_setting{2, 60};
constexpr TvSetting mpal_setting{30, 60};

// Services set up before the modules are initialised.
constexpr uint32_t timer_thread_stack = 0x80166D60;
constexpr uint32_t timer_thread_stack_size = 128;
constexpr uint32_t rumble_stack_size = 2048;
constexpr uint32_t module_allocator = 0x8007C214;  // the runtime library's allocator callback
constexpr uint32_t rom_device_driver = 0x8007B414;
constexpr uint32_t pak_device_driver = 0x800064FC;

// Paths of the sound bank and song files, and the first song.
constexpr uint32_t audio_path_1 = 0x800998E0;
constexpr uint32_t audio_path_2 = 0x800998F0;
constexpr uint32_t audio_path_3 = 0x80099904;
constexpr uint32_t audio_path_4 = 0x80099918;
constexpr uint32_t audio_path_5 = 0x8009992C;
constexpr uint32_t first_song = 2;

// The resident data block, read from the cartridge before the main loop.
constexpr uint32_t resident_data = 0x8016ECD0;
constexpr uint32_t resident_data_size = 0x7AB98;
constexpr uint32_t resident_data_cartridge = 0xB00BAA50;
constexpr uint32_t dma_priority = 0;
constexpr uint32_t dma_read = 0;

constexpr uint32_t main_loop_argument = 0x801649E0;

// Creates a console thread (its stack top and priority go on the stack) and starts it.
void create_and_start_thread(uint8_t* rdram, recomp_context* ctx, uint32_t thread, uint32_t id, uint32_t entry,
                             uint32_t thread_argument, uint32_t stack_top, uint32_t priority) {
    StackFrame frame(rdram, ctx, call_frame_size(2));
    frame.call(func_800876A0, thread, id, entry, thread_argument, stack_top, priority);
    call_routine(rdram, ctx, func_80088AE0, thread);
}

// The RCP scheduler for the TV type's video mode, and the frame rate that goes with it. An
// unknown TV type leaves the game without a scheduler and the frame rate as it was.
void create_scheduler_for_tv(uint8_t* rdram, recomp_context* ctx) {
    TvSetting setting;
    switch (load_u32(rdram, tv_type)) {
        case 0:
            setting = pal_setting;
            break;
        case 1:
            setting = ntsc_setting;
            break;
        case 2:
            setting = mpal_setting;
            break;
        default:
            return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(1));
    frame.call(func_8005C3A0, rcp_scheduler, scheduler_stack_top, scheduler_priority, setting.vi_mode_index,
               retraces_per_video_message);
    store_u32(rdram, frame_rate, setting.frames_per_second);
}

// The resident data read's frame: the transfer call's stack arguments, then its I/O message.
namespace resident_read_frame {
constexpr uint32_t io_message = 0x20;
constexpr uint32_t size = io_message + generated::oslib::io_message_size;
}  // namespace resident_read_frame

// Reads the resident data block from the cartridge and waits for the transfer.
void load_resident_data(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80087440, resident_data, resident_data_size);  // data cache
    StackFrame frame(rdram, ctx, resident_read_frame::size);
    uint32_t io_message = frame.address(resident_read_frame::io_message);
    frame.call(func_80092F40, io_message, dma_priority, dma_read, resident_data_cartridge, resident_data,
               resident_data_size, dma_reply_queue);
    call_routine(rdram, ctx, func_80088730, dma_reply_queue, 0, message_block);
}

}  // namespace

// Sizes usable memory: the console's memory, or 4 MiB when the game's flag asks for it.
// v0 = the new expansion flag (1 when memory ends at 0x80800000).
extern "C" void func_800507B0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t size = call_routine(rdram, ctx, func_80089070);
    if (load_u8(rdram, limit_memory_4mb) != 0) {
        size = limited_memory_size;
    }
    uint32_t end = console_memory_base + size;
    store_u32(rdram, memory_end, end);
    uint8_t expansion = end == expansion_memory_end ? 1 : 0;
    store_u8(rdram, expansion_memory, expansion);
    set_result(ctx, expansion);
}

// The game's main function: memory sizing, the bump region above the program, and the idle
// thread, which is started before main returns.
extern "C" void func_80050810(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, noop_recomp);  // the console library's initialisation
    call_routine(rdram, ctx, noop_recomp);
    store_u32(rdram, free_memory_start, program_end);
    call_routine(rdram, ctx, func_800507B0);
    store_u32(rdram, bump_top, load_u32(rdram, free_memory_start));
    store_u32(rdram, bump_end, load_u32(rdram, memory_end));

    uint32_t lower = load_u32(rdram, thread_stack_lower);
    uint32_t upper = load_u32(rdram, thread_stack_upper);
    uint32_t midpoint = lower + ((upper - lower) >> 1);
    create_and_start_thread(rdram, ctx, idle_thread, idle_thread_id, idle_thread_entry, 0, midpoint, start_priority);
}

// The idle thread (a0: its argument, handed on to the main thread). It starts the main thread
// at its own priority, so the main thread runs only once the idle thread has lowered itself
// to 0; then it is the runtime's idle loop for ever.
extern "C" void func_800508B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t thread_argument = argument(rdram, ctx, 0);
    create_and_start_thread(rdram, ctx, main_thread, main_thread_id, main_thread_entry, thread_argument,
                            load_u32(rdram, thread_stack_upper), start_priority);
    call_routine(rdram, ctx, func_800889F0, 0, idle_priority);  // 0: the calling thread
    idle_loop_recomp(rdram, ctx);
}

// The main thread: sets every system up in order, then enters the main loop, which never
// returns. a0 is not used.
extern "C" void func_80050914(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80091E10, pi_manager_priority, pi_command_queue, pi_command_buffer,
                 pi_command_capacity);  // the cartridge manager, which this system does without
    call_routine(rdram, ctx, func_80087670, dma_reply_queue, dma_reply_buffer, dma_reply_capacity);
    call_routine(rdram, ctx, func_80087670, main_client_queue, main_client_buffer, main_client_capacity);

    create_scheduler_for_tv(rdram, ctx);
    store_u32(rdram, black_frames_remaining, 1);
    call_routine(rdram, ctx, func_8005C4E4, rcp_scheduler, main_scheduler_client, main_client_queue);
    store_u32(rdram, scheduler_command_queue, call_routine(rdram, ctx, func_8005C5C4, rcp_scheduler));
    call_routine(rdram, ctx, func_8008D940, gamma_off_dither_filter_on);

    call_routine(rdram, ctx, func_80078D68);  // orders and registers the start-up modules
    call_routine(rdram, ctx, func_8007BCCC, timer_thread_stack, timer_thread_stack_size);
    call_routine(rdram, ctx, func_8007BCFC, rcp_scheduler);
    call_routine(rdram, ctx, func_8005058C, 0, rumble_stack_size);
    call_routine(rdram, ctx, func_800042C0, 0, 0);
    call_routine(rdram, ctx, func_80078E20, module_allocator, 0);  // initialises the modules

    call_routine(rdram, ctx, func_800762CC, rom_device_driver);
    call_routine(rdram, ctx, func_800762CC, pak_device_driver);
    call_routine(rdram, ctx, func_80018404);  // the save block
    {
        StackFrame frame(rdram, ctx, call_frame_size(3));
        frame.call(func_800032C0, audio_path_1, audio_path_2, 0, audio_path_3, audio_path_4, audio_path_5, first_song);
    }
    call_routine(rdram, ctx, func_8004F1D0);  // the spatial tree's root
    call_routine(rdram, ctx, func_80077C74, game_heap, load_u32(rdram, bump_top), load_u32(rdram, memory_end), 0);
    load_resident_data(rdram, ctx);

    call_routine(rdram, ctx, func_80000DE8, load_u32(rdram, main_loop_argument));
}
