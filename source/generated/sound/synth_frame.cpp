// One audio frame of the game's synthesizer: the client's handler runs as often as the frame's
// time span requires, then the command list is built in chunks of 184 stereo samples, each a
// fixed chain: save ← main bus ← reverb effect ← auxiliary bus ← every physical voice's envelope
// mixer. At the frame's end the voices waiting to be freed return to the free list.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "recomp/recomp.h"
#include "sound/audio_command_list.h"
#include "sound/audio_commands.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::sound;
namespace audio = generated::audio;
namespace oslib = generated::oslib;

namespace {

uint32_t driver(const uint8_t* rdram) {
    return load_u32(rdram, audio::synth_driver_pointer);
}

uint32_t round_down_to_16(uint32_t samples) {
    return samples & ~15u;
}

// The fixed commands of one chunk, written whatever the voices write: the main bus's clear and
// two mixes, the auxiliary bus's clear, the interleave and the save; with the reverb effect its
// two mixes, clear and move, its input save (split at most once) and, per section, at most two
// split loads (its input tap, and its output tap or chorus read), a chorus resampling, a split
// save after each of three stages, the low-pass's two commands and three mixes.
constexpr uint32_t chunk_fixed_commands = 6;
constexpr uint32_t reverb_fixed_commands = 6;
constexpr uint32_t section_fixed_commands = 16;
// Of those, the two clears are written before the chunk's voices: the room kept while the voices
// write is the rest, so a list that fits to its last command is written whole.
constexpr uint32_t commands_before_voices = 2;

uint32_t fixed_commands_per_chunk(const uint8_t* rdram, uint32_t the_driver) {
    uint32_t bus = load_u32(rdram, the_driver + synth_driver::main_bus);
    if (load_u32(rdram, bus + main_bus::input) != reverb_bus_input) {
        return chunk_fixed_commands;
    }
    uint32_t effect =
        load_u32(rdram, load_u32(rdram, the_driver + synth_driver::auxiliary_bus) + auxiliary_bus::effect);
    uint32_t sections = load_u8(rdram, effect + oslib::effect_unit::section_count);
    return chunk_fixed_commands + reverb_fixed_commands + section_fixed_commands * sections;
}

// Runs the first client's handler while its next call falls before the frame's end, the
// parameter time set to the call's time (rounded down to 16) around each call.
void serve_client(uint8_t* rdram, recomp_context* ctx, uint32_t the_driver, uint32_t client, int32_t samples) {
    auto call_time = [&] {
        return load_u32(rdram, client + synth_client::call_time);
    };
    while (static_cast<int32_t>(call_time() - load_u32(rdram, the_driver + synth_driver::current_time)) < samples) {
        store_u32(rdram, the_driver + synth_driver::parameter_time, round_down_to_16(call_time()));
        uint32_t microseconds = call_indirect(rdram, ctx, load_u32(rdram, client + synth_client::handler), client);
        uint32_t later = call_routine(rdram, ctx, func_80084474, microseconds);
        store_u32(rdram, client + synth_client::call_time, call_time() + later);
    }
    uint32_t parameter_time = load_u32(rdram, the_driver + synth_driver::parameter_time);
    store_u32(rdram, the_driver + synth_driver::parameter_time, round_down_to_16(parameter_time));
}

}  // namespace

// The frame: a0 = the command list, a1 = address of the command count, a2 = physical address of
// the frame's output, a3 = its samples. Without a client the count is 0 and nothing is written.
// While a chunk's voices write, the list keeps room for the chunk's fixed commands still to come
// and for those of the frame's later chunks.
// v0 = the end of the list.
extern "C" void func_80084230(uint8_t* rdram, recomp_context* ctx) {
    uint32_t start = argument(rdram, ctx, 0);
    uint32_t count_address = argument(rdram, ctx, 1);
    uint32_t output = argument(rdram, ctx, 2);
    int32_t samples = static_cast<int32_t>(argument(rdram, ctx, 3));
    uint32_t the_driver = driver(rdram);
    uint32_t client = load_u32(rdram, the_driver + synth_driver::clients);
    if (client == 0) {
        store_u32(rdram, count_address, 0);
        set_result(ctx, start);
        return;
    }
    serve_client(rdram, ctx, the_driver, client, samples);

    uint32_t list = start;
    int32_t chunk_size = load_s32(rdram, the_driver + synth_driver::chunk_size);
    uint32_t per_chunk = fixed_commands_per_chunk(rdram, the_driver);
    while (samples > 0) {
        int32_t chunk = chunk_size < samples ? chunk_size : samples;
        uint32_t chunks_left = chunk_size > 0 ? static_cast<uint32_t>((samples + chunk_size - 1) / chunk_size) : 1;
        audio_command_list::keep_room_for(per_chunk * chunks_left - commands_before_voices);
        store_u32(rdram, the_driver + synth_driver::chunk_output, output);
        list = call_routine(rdram, ctx, func_80084520, load_u32(rdram, the_driver + synth_driver::current_time), list);
        samples -= chunk;
        output += 4 * static_cast<uint32_t>(chunk);
        store_u32(rdram, the_driver + synth_driver::current_time,
                  load_u32(rdram, the_driver + synth_driver::current_time) + static_cast<uint32_t>(chunk));
    }
    audio_command_list::keep_room_for(0);
    store_u32(rdram, count_address, (list - start) / 8);
    call_routine(rdram, ctx, func_800843DC);
    set_result(ctx, list);
}

// Moves every physical voice waiting to be freed to the free list.
extern "C" void func_800843DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t the_driver = driver(rdram);
    uint32_t waiting = the_driver + synth_driver::waiting_voices;
    for (uint32_t voice; (voice = load_u32(rdram, waiting + oslib::synth_link::next)) != 0;) {
        call_routine(rdram, ctx, func_8008C41C, voice);
        call_routine(rdram, ctx, func_8008C3FC, voice, the_driver + synth_driver::free_voices);
    }
}

// One chunk at sample time a0, written at the list a1: the main bus, then the interleave of its
// two sides and the save of the chunk to the output address the frame set. v0 = the new end.
extern "C" void func_80084520(uint8_t* rdram, recomp_context* ctx) {
    uint32_t time = argument(rdram, ctx, 0);
    uint32_t list = argument(rdram, ctx, 1);
    list = call_routine(rdram, ctx, func_80084570, time, list);
    // The interleave's second word is left as it is in the list.
    uint32_t interleave_w1 = load_u32(rdram, list + 4);
    list = audio_command_list::append_fixed(rdram, list, audio_command::interleave, interleave_w1);
    uint32_t output = load_u32(rdram, driver(rdram) + synth_driver::chunk_output);
    // The save's length is counted in 16-byte units.
    list = audio_command_list::append_fixed(rdram, list, audio_command::save | (audio_buffer::stereo_bytes >> 4) << 16,
                                            output);
    set_result(ctx, list);
}

// The main bus for the chunk at a0, written at the list a1: both main sides cleared, the bus's
// input routine (the reverb effect or the auxiliary bus alone), then the auxiliary sides mixed
// into the main ones at full gain. v0 = the new end.
extern "C" void func_80084570(uint8_t* rdram, recomp_context* ctx) {
    uint32_t time = argument(rdram, ctx, 0);
    uint32_t list = argument(rdram, ctx, 1);
    using namespace audio_buffer;
    list = audio_command_list::append_fixed(rdram, list, audio_command::clear | main_left, stereo_bytes);
    uint32_t bus = load_u32(rdram, driver(rdram) + synth_driver::main_bus);
    list = call_indirect(rdram, ctx, load_u32(rdram, bus + main_bus::input), time, list);
    uint32_t full_mix = audio_command::mix | audio_command::unity_gain;
    list = audio_command_list::append_fixed(rdram, list, full_mix, auxiliary_left << 16 | main_left);
    list = audio_command_list::append_fixed(rdram, list, full_mix, auxiliary_right << 16 | main_right);
    set_result(ctx, list);
}

// The auxiliary bus for the chunk at a0, written at the list a1: both auxiliary sides cleared,
// then every source's envelope mixer in array order. A source whose commands would reach into the
// room kept for the frame's fixed commands is rolled back and renders nothing in this chunk (the
// game checked no room at all). v0 = the new end.
extern "C" void func_80081700(uint8_t* rdram, recomp_context* ctx) {
    uint32_t time = argument(rdram, ctx, 0);
    uint32_t list = argument(rdram, ctx, 1);
    list = audio_command_list::append_fixed(rdram, list, audio_command::clear | audio_buffer::auxiliary_left,
                                            audio_buffer::stereo_bytes);
    uint32_t bus = load_u32(rdram, driver(rdram) + synth_driver::auxiliary_bus);
    uint32_t sources = load_u32(rdram, bus + auxiliary_bus::sources);
    int32_t count = load_s32(rdram, bus + auxiliary_bus::source_count);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t voice = load_u32(rdram, sources + 4 * static_cast<uint32_t>(i));
        uint32_t voice_start = list;
        list = call_routine(rdram, ctx, func_80081CC0, voice, time, list);
        if (audio_command_list::take_overfull()) {
            list = voice_start;
            audio_command_list::report_silenced_voice();
        }
    }
    set_result(ctx, list);
}
