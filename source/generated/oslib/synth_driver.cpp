// The filter-chain synthesizer's driver: its initialisation from a configuration (output filter,
// effect-send bus, main bus, optional effect unit, the physical voices with their filter chains,
// the parameter-update free list), the voice and update lists, the time conversion and the
// client scheduling. The game never starts this driver; its own synthesizer uses only the pool,
// lists and effect routines.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "oslib/synth_calls.h"
#include "recomp/recomp.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

// The records the library shares with the game's synthesizer.
namespace synth_config = generated::sound::synth_config;
namespace synth_driver = generated::sound::synth_driver;
namespace synth_client = generated::sound::synth_client;
namespace param_update = generated::sound::param_update;

// One physical voice: linked after the free-list head, then its load, resampler and mixer built
// and chained, the mixer added to the send bus.
void build_voice(uint8_t* rdram, recomp_context* ctx, uint32_t driver, uint32_t voice, uint32_t pool,
                 uint32_t send_bus) {
    uint32_t load = voice + filter_chain_voice::load;
    uint32_t resampler = voice + filter_chain_voice::resampler;
    uint32_t mixer = voice + filter_chain_voice::mixer;
    call_routine(rdram, ctx, func_8008C3FC, voice, driver + synth_driver::free_voices);
    store_u32(rdram, voice + filter_chain_voice::owner, 0);
    call_routine(rdram, ctx, func_800896C4, load, load_u32(rdram, driver + synth_driver::dma_setup), pool);
    call_routine(rdram, ctx, func_8008A0E0, load, filter_parameter::set_source, 0u);
    call_routine(rdram, ctx, func_80089774, resampler, pool);
    call_routine(rdram, ctx, func_8008B5CC, resampler, filter_parameter::set_source, load);
    call_routine(rdram, ctx, func_8008960C, mixer, pool);
    call_routine(rdram, ctx, func_8008AA6C, mixer, filter_parameter::set_source, resampler);
    call_routine(rdram, ctx, func_8008A4EC, send_bus, filter_parameter::add_source, mixer);
    store_u32(rdram, voice + filter_chain_voice::channel_knob, mixer);
}

}  // namespace

// Builds the driver at a0 from the configuration at a1, allocating every record from the
// configuration's pool (which must hold them all: allocations are not checked).
extern "C" void func_8008C520(uint8_t* rdram, recomp_context* ctx) {
    uint32_t driver = argument(rdram, ctx, 0);
    uint32_t config = argument(rdram, ctx, 1);
    uint32_t pool = load_u32(rdram, config + synth_config::heap);
    uint32_t voices = load_u32(rdram, config + synth_config::physical_voices);

    store_u32(rdram, driver + synth_driver::clients, 0);
    store_u32(rdram, driver + synth_driver::current_time, 0);
    store_u32(rdram, driver + synth_driver::parameter_time, 0);
    store_u32(rdram, driver + filter_chain_driver::voice_count, voices);
    store_u32(rdram, driver + filter_chain_driver::chunk, filter_chain_driver::largest_chunk);
    store_u32(rdram, driver + filter_chain_driver::output_rate, load_u32(rdram, config + synth_config::output_rate));
    store_u32(rdram, driver + synth_driver::dma_setup, load_u32(rdram, config + synth_config::dma_setup));

    uint32_t output = allocate_from_pool(rdram, ctx, pool, 1, save_filter::size);
    call_routine(rdram, ctx, func_800898B8, output);
    store_u32(rdram, driver + filter_chain_driver::output_filter, output);

    uint32_t send_bus = allocate_from_pool(rdram, ctx, pool, 1, synth_bus::send_size);
    store_u32(rdram, driver + synth_driver::auxiliary_bus, send_bus);
    store_u32(rdram, driver + filter_chain_driver::send_bus_count, 1);
    uint32_t send_sources = allocate_from_pool(rdram, ctx, pool, voices, 4);
    call_routine(rdram, ctx, func_80089800, send_bus, send_sources, voices);

    uint32_t main_bus = allocate_from_pool(rdram, ctx, pool, 1, synth_bus::main_size);
    store_u32(rdram, driver + synth_driver::main_bus, main_bus);
    uint32_t main_sources = allocate_from_pool(rdram, ctx, pool, voices, 4);
    call_routine(rdram, ctx, func_8008985C, main_bus, main_sources, voices);

    if (load_u8(rdram, config + synth_config::effect_type) != 0) {
        call_routine(rdram, ctx, func_8008CBC0, driver, 0u, config, pool);
    } else {
        call_routine(rdram, ctx, func_8008B3B0, main_bus, filter_parameter::add_source, send_bus);
    }

    for (uint32_t list : {synth_driver::free_voices, synth_driver::allocated_voices, synth_driver::waiting_voices}) {
        store_u32(rdram, driver + list + synth_link::next, 0);
        store_u32(rdram, driver + list + synth_link::previous, 0);
    }

    uint32_t voice_records = allocate_from_pool(rdram, ctx, pool, voices, filter_chain_voice::size);
    for (uint32_t i = 0; i < voices; ++i) {
        build_voice(rdram, ctx, driver, voice_records + i * filter_chain_voice::size, pool, send_bus);
    }

    call_routine(rdram, ctx, func_8008C370, output, filter_parameter::set_source, main_bus);

    uint32_t updates = load_u32(rdram, config + synth_config::updates);
    uint32_t update_records = allocate_from_pool(rdram, ctx, pool, updates, param_update::size);
    store_u32(rdram, driver + synth_driver::free_updates, 0);
    for (uint32_t i = 0; i < updates; ++i) {
        uint32_t update = update_records + i * param_update::size;
        store_u32(rdram, update + param_update::next, load_u32(rdram, driver + synth_driver::free_updates));
        store_u32(rdram, driver + synth_driver::free_updates, update);
    }

    store_u32(rdram, driver + synth_driver::heap, pool);
}

// Builds the effect unit of send bus a1 (a halfword) of the driver at a0 from the configuration
// at a2 and the pool at a3, makes the bus its source and adds it to the main bus; v0 = the unit.
extern "C" void func_8008CBC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t driver = argument(rdram, ctx, 0);
    int16_t bus = static_cast<int16_t>(argument(rdram, ctx, 1));
    uint32_t config = argument(rdram, ctx, 2);
    uint32_t pool = argument(rdram, ctx, 3);
    uint32_t send_bus = load_u32(rdram, driver + synth_driver::auxiliary_bus) + bus * synth_bus::send_size;
    uint32_t unit = send_bus + synth_bus::send_effect;
    call_routine(rdram, ctx, func_80089174, unit, config, pool);
    call_routine(rdram, ctx, func_8008BA40, unit, filter_parameter::set_source, send_bus);
    call_routine(rdram, ctx, func_8008B3B0, load_u32(rdram, driver + synth_driver::main_bus),
                 filter_parameter::add_source, unit);
    set_result(ctx, unit);
}

// Pushes the parameter update at a0 on the free list of the driver the word 0x800B4370 points at.
extern "C" void func_8008C9C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t update = argument(rdram, ctx, 0);
    uint32_t driver = load_u32(rdram, synth_driver_word);
    store_u32(rdram, update + param_update::next, load_u32(rdram, driver + synth_driver::free_updates));
    store_u32(rdram, driver + synth_driver::free_updates, update);
}

// Moves every voice of the driver's released list back to its free list.
extern "C" void func_8008C9E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t driver = argument(rdram, ctx, 0);
    uint32_t released = driver + synth_driver::waiting_voices;
    for (uint32_t voice = load_u32(rdram, released + synth_link::next); voice != 0;
         voice = load_u32(rdram, released + synth_link::next)) {
        call_routine(rdram, ctx, func_8008C41C, voice);
        call_routine(rdram, ctx, func_8008C3FC, voice, driver + synth_driver::free_voices);
    }
}

// Moves the voice at a1 to the released list of the driver at a0.
extern "C" void func_8008CA34(uint8_t* rdram, recomp_context* ctx) {
    uint32_t driver = argument(rdram, ctx, 0);
    uint32_t voice = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_8008C41C, voice);
    call_routine(rdram, ctx, func_8008C3FC, voice, driver + synth_driver::waiting_voices);
}

// Turns a1 microseconds into samples at the output rate of the driver at a0.
extern "C" void func_8008CA74(uint8_t* rdram, recomp_context* ctx) {
    uint32_t driver = argument(rdram, ctx, 0);
    int32_t microseconds = static_cast<int32_t>(argument(rdram, ctx, 1));
    float rate = cvt_s_w(load_s32(rdram, driver + filter_chain_driver::output_rate));
    float product = cvt_s_w(microseconds) * rate;
    double samples = cvt_d_s(product) / load_f64(rdram, filter_chain_constant::microseconds_divisor) +
                     load_f64(rdram, filter_chain_constant::samples_rounding);
    set_result(ctx, static_cast<uint32_t>(trunc_w_s(cvt_s_d(samples))));
}

// The client of the driver at a0 due soonest (the first in list order among equals), stored at
// the word a1 points at; v0 = its next call time. The client list is never empty here.
extern "C" void func_8008CB08(uint8_t* rdram, recomp_context* ctx) {
    uint32_t driver = argument(rdram, ctx, 0);
    uint32_t chosen_word = argument(rdram, ctx, 1);
    int32_t now = load_s32(rdram, driver + synth_driver::current_time);
    uint32_t chosen = load_u32(rdram, driver + synth_driver::clients);
    int32_t soonest = 0x7FFFFFFF;
    for (uint32_t client = chosen; client != 0; client = load_u32(rdram, client + synth_client::next)) {
        int32_t wait = static_cast<int32_t>(load_u32(rdram, client + synth_client::call_time) - now);
        if (wait < soonest) {
            soonest = wait;
            chosen = client;
        }
    }
    store_u32(rdram, chosen_word, chosen);
    set_result(ctx, load_u32(rdram, chosen + synth_client::call_time));
}

// Empties the client list of the driver at a0.
extern "C" void func_8008CBB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t driver = argument(rdram, ctx, 0);
    store_u32(rdram, driver + synth_driver::clients, 0);
}
