// The audio manager: its creation (sample DMA, synthesizer, frame sizes, command list, three
// output buffers and its console thread), the frame-size rule that keeps the audio interface's
// queue near a low-water mark, and the thread that builds one audio frame per video retrace,
// queues the buffer the previous frame's task filled and submits the new list as an audio task.
#include <cstdint>

#include "generated/audio_game_data.h"
#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "recomp/recomp.h"
#include "sound/audio_command_list.h"
#include "sound/audio_manager_layout.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::sound;
namespace audio = generated::audio;

namespace {

// The manager's globals.
constexpr uint32_t manager_thread = 0x8016B8F0;      // the console thread record
constexpr uint32_t manager_stack = 0x8016BAA0;       // lowest address of its stack
constexpr uint32_t output_descriptors = 0x8016BAA4;  // the three AudioOutputBuffer records
constexpr uint32_t command_list = 0x8016BAA8;
constexpr uint32_t nominal_frame = 0x8016BB00;  // samples per frame
constexpr uint32_t short_frame = 0x8016BB04;
constexpr uint32_t long_frame = 0x8016BB08;
constexpr uint32_t low_water_mark = 0x8016BB0C;  // samples still queued below which a frame grows

// The player's configuration record, the words the creation reads.
namespace player_config {
constexpr uint32_t physical_voices = 0x04;
constexpr uint32_t thread_priority = 0x0C;
constexpr uint32_t parameter_updates = 0x28;
constexpr uint32_t output_rate = 0x2C;
constexpr uint32_t command_capacity = 0x30;  // 8-byte commands
constexpr uint32_t frames_per_field = 0x34;
constexpr uint32_t dma_buffers = 0x38;
constexpr uint32_t dma_buffer_bytes = 0x3C;
}  // namespace player_config

// An output buffer and the sample count of the frame rendered into it (8 bytes, three of them).
namespace output_buffer {
constexpr uint32_t address = 0x00;
constexpr uint32_t count = 0x04;
constexpr uint32_t size = 8;
constexpr uint32_t buffers = 3;
}  // namespace output_buffer

constexpr uint32_t bytes_per_sample = 4;  // interleaved stereo 16-bit
constexpr uint32_t command_bytes = 8;
constexpr uint32_t manager_thread_id = 3;
constexpr uint32_t manager_thread_entry = 0x80081308;
constexpr uint32_t manager_stack_bytes = 8192;
constexpr uint32_t low_water_percentage = 15;
constexpr uint32_t audio_interface_full = 0x80000000;  // status bit: more than two buffers queued

// The routine table's entries: join the scheduler, wait for a retrace, run a task.
constexpr uint32_t join_scheduler = 0;
constexpr uint32_t wait_for_retrace = 1;
constexpr uint32_t run_audio_task = 2;

// The creation's frame: the thread creation's two stack arguments, then the synthesizer's
// configuration.
namespace creation_frame {
constexpr uint32_t synth_config = 0x18;
constexpr uint32_t size = synth_config + synth_config::size + 4;
}  // namespace creation_frame

// The thread's frame: its task request.
namespace manager_frame {
constexpr uint32_t request = 0x10;
constexpr uint32_t size = request + audio_task_request::size + 4;
}  // namespace manager_frame

uint32_t word(const uint8_t* rdram, uint32_t record, uint32_t offset) {
    return load_u32(rdram, record + offset);
}

void fill_synth_config(uint8_t* rdram, uint32_t config, uint32_t player, uint32_t dma_setup, uint32_t rate,
                       uint32_t effect_type) {
    uint32_t voices = word(rdram, player, player_config::physical_voices);
    store_u32(rdram, config + synth_config::voice_count, voices);
    store_u32(rdram, config + synth_config::physical_voices, voices);
    store_u32(rdram, config + synth_config::updates, word(rdram, player, player_config::parameter_updates));
    store_u32(rdram, config + synth_config::dma_setup, dma_setup);
    store_u32(rdram, config + synth_config::heap, generated::oslib::game_audio_pool);
    store_u32(rdram, config + synth_config::output_rate, rate);
    store_u8(rdram, config + synth_config::effect_type, static_cast<uint8_t>(effect_type));
}

// The command list, the three descriptors with their buffers of `capacity` samples each, and
// the thread's stack, from the pool in this order. The list's end bounds the command writer.
void allocate_manager_memory(uint8_t* rdram, recomp_context* ctx, uint32_t player, uint32_t capacity) {
    uint32_t list_bytes = word(rdram, player, player_config::command_capacity) * command_bytes;
    uint32_t list = allocate_for_setup(rdram, ctx, list_bytes, "audio command list");
    store_u32(rdram, command_list, list);
    set_audio_command_list_end(list + list_bytes);
    uint32_t descriptors =
        allocate_for_setup(rdram, ctx, output_buffer::size * output_buffer::buffers, "audio output descriptors");
    store_u32(rdram, output_descriptors, descriptors);
    for (uint32_t i = 0; i < output_buffer::buffers; ++i) {
        uint32_t samples = allocate_for_setup(rdram, ctx, capacity * bytes_per_sample, "audio output buffer");
        store_u32(rdram, descriptors + output_buffer::size * i + output_buffer::address, samples);
    }
    store_u32(rdram, manager_stack, allocate_for_setup(rdram, ctx, manager_stack_bytes, "audio manager's stack"));
}

// Calls entry `entry` of the routine table the cartridge data names.
uint32_t call_table_entry(uint8_t* rdram, recomp_context* ctx, uint32_t entry, uint32_t argument = 0) {
    uint32_t table = load_u32(rdram, audio::manager_routine_table_pointer);
    return call_indirect(rdram, ctx, load_u32(rdram, table + 4 * entry), argument);
}

// Waits for the next retrace, and for more while the audio interface holds more than two
// buffers; the stereo samples it still has to play.
uint32_t wait_for_room(uint8_t* rdram, recomp_context* ctx) {
    call_table_entry(rdram, ctx, wait_for_retrace);
    while (true) {
        uint32_t status = call_routine(rdram, ctx, func_8008CC70);
        uint32_t remaining_bytes = call_routine(rdram, ctx, func_8008CC60);
        if ((status & audio_interface_full) == 0) {
            return remaining_bytes >> 2;
        }
        call_table_entry(rdram, ctx, wait_for_retrace);
    }
}

// Queues the buffer of the task submitted last, unless there is none or the last frame wrote
// no command.
void queue_previous_buffer(uint8_t* rdram, recomp_context* ctx, uint32_t request) {
    uint32_t previous = load_u32(rdram, audio::last_submitted_descriptor);
    if (previous == 0 || word(rdram, request, audio_task_request::command_count) == 0) {
        return;
    }
    call_routine(rdram, ctx, func_8008CDA0, word(rdram, previous, output_buffer::address),
                 word(rdram, previous, output_buffer::count) * bytes_per_sample);
}

// Builds one frame's list into the descriptor's buffer and, when it holds commands, runs it as
// an audio task and remembers the descriptor.
void build_and_submit(uint8_t* rdram, recomp_context* ctx, uint32_t request, uint32_t descriptor, uint32_t samples) {
    store_u32(rdram, descriptor + output_buffer::count, samples);
    uint32_t list = word(rdram, request, audio_task_request::list);
    uint32_t output = call_routine(rdram, ctx, func_80088F50, word(rdram, descriptor, output_buffer::address));
    uint32_t end =
        call_routine(rdram, ctx, func_80084230, list, request + audio_task_request::command_count, output, samples);
    if (word(rdram, request, audio_task_request::command_count) == 0) {
        return;
    }
    store_u32(rdram, request + audio_task_request::list_bytes, (end - list) & ~(command_bytes - 1));
    call_table_entry(rdram, ctx, run_audio_task, request);
    store_u32(rdram, audio::last_submitted_descriptor, descriptor);
}

}  // namespace

// Creation (a0 = the player's configuration, a1 = the retrace rate, a2 = the synthesizer's
// effect type): sets up the sample DMA, asks the audio interface for the output rate, builds
// the synthesizer with the rate the interface gave, computes the frame sizes, allocates the
// list and the output buffers, and starts the manager's thread (id 3) at the configuration's
// priority.
extern "C" void func_800811D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player = argument(rdram, ctx, 0);
    uint32_t retrace_rate = argument(rdram, ctx, 1);
    uint32_t effect_type = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, creation_frame::size);
    uint32_t config = frame.address(creation_frame::synth_config);

    uint32_t dma_setup = call_routine(rdram, ctx, func_80080BD0, word(rdram, player, player_config::dma_buffers),
                                      word(rdram, player, player_config::dma_buffer_bytes));
    uint32_t rate = call_routine(rdram, ctx, func_8008CC80, word(rdram, player, player_config::output_rate));
    fill_synth_config(rdram, config, player, dma_setup, rate, effect_type);
    call_routine(rdram, ctx, func_80080380, audio_globals, config);
    uint32_t capacity = call_routine(rdram, ctx, func_80081490, word(rdram, player, player_config::frames_per_field),
                                     rate, retrace_rate, low_water_percentage);
    allocate_manager_memory(rdram, ctx, player, capacity);

    frame.call(func_800876A0, manager_thread, manager_thread_id, manager_thread_entry, 0u,
               load_u32(rdram, manager_stack) + manager_stack_bytes,
               word(rdram, player, player_config::thread_priority));
    call_routine(rdram, ctx, func_80088AE0, manager_thread);
}

// Frame sizes (a0 = frames per video field, a1 = output rate, a2 = retrace rate, a3 = the
// low-water percentage): the nominal frame is one whole 184-sample chunk above the chunks of
// the samples per retrace (rounded up), also when those are a whole number of chunks; the short
// and long frames are one chunk less and more. v0 = the samples an output buffer must hold: the
// long frame plus the low-water mark. A retrace rate of 0 traps, as the game's division does.
extern "C" void func_80081490(uint8_t* rdram, recomp_context* ctx) {
    uint32_t frames = argument(rdram, ctx, 0);
    uint32_t rate = argument(rdram, ctx, 1);
    uint32_t retrace_rate = argument(rdram, ctx, 2);
    uint32_t percentage = argument(rdram, ctx, 3);
    if (retrace_rate == 0) {
        do_break(0x80081490);  // the division's break lies in this routine
    }
    uint32_t per_retrace = (frames * rate + retrace_rate - 1) / retrace_rate;
    uint32_t chunk = static_cast<uint32_t>(chunk_samples);
    uint32_t nominal = (per_retrace / chunk + 1) * chunk;
    uint32_t low_water = nominal * percentage / 100;
    store_u32(rdram, nominal_frame, nominal);
    store_u32(rdram, short_frame, nominal - chunk);
    store_u32(rdram, long_frame, nominal + chunk);
    store_u32(rdram, low_water_mark, low_water);
    set_result(ctx, nominal + chunk + low_water);
}

// The samples this frame must produce (a0 = the samples the interface still has to play): above
// the band from the low-water mark to one chunk more, one short frame; below it, one long frame;
// each correction only when the level was inside the band the frame before (the steady flag,
// set inside the band and cleared by a correction). Otherwise the nominal frame.
extern "C" void func_80081534(uint8_t* rdram, recomp_context* ctx) {
    uint32_t remaining = argument(rdram, ctx, 0);
    uint32_t low_water = load_u32(rdram, low_water_mark);
    bool steady = load_u32(rdram, audio::steady_frame_size_flag) != 0;
    uint32_t samples = load_u32(rdram, nominal_frame);
    if (remaining > low_water + static_cast<uint32_t>(chunk_samples) || remaining < low_water) {
        if (steady) {
            store_u32(rdram, audio::steady_frame_size_flag, 0);
            samples = load_u32(rdram, remaining < low_water ? long_frame : short_frame);
        }
    } else {
        store_u32(rdram, audio::steady_frame_size_flag, 1);
    }
    set_result(ctx, samples);
}

// The manager's thread: joins the scheduler through the routine table, then once per retrace
// frees the sample buffers no longer needed, queues the buffer the previous frame's task
// filled, picks this frame's size, has the synthesizer write the list into the next of the
// three buffers and runs it as an audio task, waiting for its end. Never returns.
extern "C" void func_80081308(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, manager_frame::size);
    uint32_t request = frame.address(manager_frame::request);
    store_u32(rdram, request + audio_task_request::list, load_u32(rdram, command_list));
    store_u32(rdram, request + audio_task_request::microcode, audio::microcode_text);
    store_u32(rdram, request + audio_task_request::microcode_data, audio::microcode_data);
    call_table_entry(rdram, ctx, join_scheduler);
    for (uint32_t index = 0;; index = (index + 1) % output_buffer::buffers) {
        uint32_t remaining = wait_for_room(rdram, ctx);
        call_routine(rdram, ctx, func_80080D44);
        queue_previous_buffer(rdram, ctx, request);
        uint32_t descriptor = load_u32(rdram, output_descriptors) + output_buffer::size * index;
        uint32_t samples = call_routine(rdram, ctx, func_80081534, remaining);
        build_and_submit(rdram, ctx, request, descriptor, samples);
    }
}
