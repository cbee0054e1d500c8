// The filter-chain synthesizer's filters: the common header, the constructors of the sample
// load, resampler, envelope mixer, send bus, main bus and output filters, and their parameter
// routines. Only the effect unit's set-source routine is reached by the game (its own
// synthesizer installs it); the rest is reached only from the driver, which the game never
// starts. A parameter a filter does not handle itself goes on to its source through the
// parameter routine stored in the source's header.
#include <bit>
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "oslib/synth_calls.h"
#include "recomp/recomp.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

// The envelope mixer's control list is a list of parameter updates (the game synthesizer's record).
namespace param_update = generated::sound::param_update;

void initialise_header(uint8_t* rdram, recomp_context* ctx, uint32_t filter, uint32_t pull, uint32_t parameter,
                       uint32_t kind) {
    call_routine(rdram, ctx, func_8008B250, filter, pull, parameter, kind);
}

// Passes a parameter on to the filter's source, when it has one.
void forward_to_source(uint8_t* rdram, recomp_context* ctx, uint32_t filter, uint32_t number, uint32_t value) {
    uint32_t source = load_u32(rdram, filter + synth_filter::source);
    if (source != 0) {
        set_filter_parameter(rdram, ctx, source, number, value);
    }
}

void initialise_bus(uint8_t* rdram, recomp_context* ctx, uint32_t bus, uint32_t pull, uint32_t parameter, uint32_t kind,
                    uint32_t sources, uint32_t capacity) {
    initialise_header(rdram, ctx, bus, pull, parameter, kind);
    store_u32(rdram, bus + synth_bus::sources, sources);
    store_u32(rdram, bus + synth_bus::capacity, capacity);
    store_u32(rdram, bus + synth_bus::source_count, 0);
}

// Parameter 2 of a bus: the source goes into the next slot of its array (callers add at most
// the capacity).
void add_bus_source(uint8_t* rdram, uint32_t bus, uint32_t number, uint32_t source) {
    if (number != filter_parameter::add_source) {
        return;
    }
    uint32_t count = load_u32(rdram, bus + synth_bus::source_count);
    store_u32(rdram, load_u32(rdram, bus + synth_bus::sources) + 4 * count, source);
    store_u32(rdram, bus + synth_bus::source_count, count + 1);
}

// The loop of a sample table into the load filter: its start, end and count, or zeros.
void take_sample_loop(uint8_t* rdram, uint32_t filter, uint32_t loop) {
    uint32_t start = loop != 0 ? load_u32(rdram, loop + sample_loop::start) : 0;
    uint32_t end = loop != 0 ? load_u32(rdram, loop + sample_loop::end) : 0;
    uint32_t count = loop != 0 ? load_u32(rdram, loop + sample_loop::count) : 0;
    store_u32(rdram, filter + load_filter::loop_start, start);
    store_u32(rdram, filter + load_filter::loop_end, end);
    store_u32(rdram, filter + load_filter::loop_count, count);
}

void reset_load_filter(uint8_t* rdram, uint32_t filter) {
    store_u32(rdram, filter + load_filter::last_sample, 0);
    store_u32(rdram, filter + load_filter::first, 1);
    store_u32(rdram, filter + load_filter::sample, 0);
    uint32_t table = load_u32(rdram, filter + load_filter::table);
    if (table == 0) {
        return;
    }
    store_u32(rdram, filter + load_filter::source_address, load_u32(rdram, table + sample_table::data));
    uint8_t kind = load_u8(rdram, table + sample_table::kind);
    uint32_t loop = load_u32(rdram, table + sample_table::loop);
    if ((kind == sample_table::adpcm || kind == sample_table::raw16) && loop != 0) {
        store_u32(rdram, filter + load_filter::loop_count, load_u32(rdram, loop + sample_loop::count));
    }
}

void set_sample_table(uint8_t* rdram, recomp_context* ctx, uint32_t filter, uint32_t table) {
    store_u32(rdram, filter + load_filter::table, table);
    store_u32(rdram, filter + load_filter::source_address, load_u32(rdram, table + sample_table::data));
    store_u32(rdram, filter + load_filter::sample, 0);
    uint8_t kind = load_u8(rdram, table + sample_table::kind);
    uint32_t loop = load_u32(rdram, table + sample_table::loop);
    if (kind == sample_table::adpcm) {
        store_u32(rdram, filter + synth_filter::pull, synth_pull::adpcm_load);
        int32_t length = load_s32(rdram, table + sample_table::length);
        int32_t frames = length / static_cast<int32_t>(sample_table::adpcm_frame_bytes);
        store_u32(rdram, table + sample_table::length, frames * sample_table::adpcm_frame_bytes);
        uint32_t book = load_u32(rdram, table + sample_table::book);
        uint32_t book_bytes =
            16 * load_u32(rdram, book + adpcm_book::order) * load_u32(rdram, book + adpcm_book::predictors);
        store_u32(rdram, filter + load_filter::book_size, book_bytes);
        take_sample_loop(rdram, filter, loop);
        if (loop != 0) {
            call_routine(rdram, ctx, func_8008C4E0, loop + sample_loop::state,
                         load_u32(rdram, filter + load_filter::loop_state), load_filter::state_size);
        }
    } else if (kind == sample_table::raw16) {
        store_u32(rdram, filter + synth_filter::pull, synth_pull::raw_load);
        take_sample_loop(rdram, filter, loop);
    }
}

}  // namespace

// Writes a filter's header: a0 filter, a1 pull routine, a2 parameter routine, a3 kind; no
// source, both buffers 0.
extern "C" void func_8008B250(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t pull = argument(rdram, ctx, 1);
    uint32_t parameter = argument(rdram, ctx, 2);
    uint32_t kind = argument(rdram, ctx, 3);
    store_u32(rdram, filter + synth_filter::source, 0);
    store_u32(rdram, filter + synth_filter::pull, pull);
    store_u32(rdram, filter + synth_filter::parameter, parameter);
    store_u16(rdram, filter + synth_filter::input, 0);
    store_u16(rdram, filter + synth_filter::output, 0);
    store_u32(rdram, filter + synth_filter::kind, kind);
}

// Builds the envelope mixer at a0 with its state from the pool at a1: stopped, unit volumes
// and targets, no sources or control updates.
extern "C" void func_8008960C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t mixer = argument(rdram, ctx, 0);
    uint32_t pool = argument(rdram, ctx, 1);
    initialise_header(rdram, ctx, mixer, synth_pull::envelope_mixer, synth_parameters::mixer,
                      filter_kind::envelope_mixer);
    store_u32(rdram, mixer + envelope_mixer::state,
              allocate_from_pool(rdram, ctx, pool, 1, envelope_mixer::state_size));
    store_u32(rdram, mixer + envelope_mixer::first, 1);
    store_u32(rdram, mixer + envelope_mixer::motion, 0);
    store_u16(rdram, mixer + envelope_mixer::volume, 1);
    store_u16(rdram, mixer + envelope_mixer::left_target, 1);
    store_u16(rdram, mixer + envelope_mixer::right_target, 1);
    store_u16(rdram, mixer + envelope_mixer::current_left, 1);
    store_u16(rdram, mixer + envelope_mixer::current_right, 1);
    store_u16(rdram, mixer + envelope_mixer::dry, 0);
    store_u16(rdram, mixer + envelope_mixer::wet, 0);
    store_u16(rdram, mixer + envelope_mixer::left_rate, 1);
    store_u16(rdram, mixer + envelope_mixer::left_rate_fraction, 0);
    store_u32(rdram, mixer + envelope_mixer::samples, 0);
    store_u32(rdram, mixer + envelope_mixer::ramp_end, 0);
    store_u16(rdram, mixer + envelope_mixer::pan, 0);
    store_u32(rdram, mixer + envelope_mixer::control_head, 0);
    store_u32(rdram, mixer + envelope_mixer::control_tail, 0);
    store_u32(rdram, mixer + envelope_mixer::sources, 0);
}

// Builds the sample load filter at a0: decoder and loop-start states from the pool at a2, and
// its DMA routine from the factory at a1, called with the address of the filter's DMA state word.
extern "C" void func_800896C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t factory = argument(rdram, ctx, 1);
    uint32_t pool = argument(rdram, ctx, 2);
    initialise_header(rdram, ctx, filter, synth_pull::adpcm_load, synth_parameters::load, filter_kind::sample_load);
    store_u32(rdram, filter + load_filter::decoder_state,
              allocate_from_pool(rdram, ctx, pool, 1, load_filter::state_size));
    store_u32(rdram, filter + load_filter::loop_state,
              allocate_from_pool(rdram, ctx, pool, 1, load_filter::state_size));
    store_u32(rdram, filter + load_filter::dma_routine,
              call_indirect(rdram, ctx, factory, filter + load_filter::dma_state));
    store_u32(rdram, filter + load_filter::last_sample, 0);
    store_u32(rdram, filter + load_filter::first, 1);
    store_u32(rdram, filter + load_filter::source_address, 0);
}

// Builds the resampler at a0 with its state from the pool at a1: stopped, ratio 1.0.
extern "C" void func_80089774(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t pool = argument(rdram, ctx, 1);
    initialise_header(rdram, ctx, filter, synth_pull::resampler, synth_parameters::resampler, filter_kind::resampler);
    store_u32(rdram, filter + resample_filter::state,
              allocate_from_pool(rdram, ctx, pool, 1, resample_filter::state_size));
    store_f32(rdram, filter + resample_filter::carry, 0.0f);
    store_u32(rdram, filter + resample_filter::first, 1);
    store_u32(rdram, filter + resample_filter::motion, 0);
    store_f32(rdram, filter + resample_filter::ratio, 1.0f);
    store_u32(rdram, filter + resample_filter::unity, 0);
    store_u32(rdram, filter + resample_filter::control_head, 0);
    store_u32(rdram, filter + resample_filter::control_tail, 0);
}

// Builds the effect-send bus at a0 over the source array at a1 of a2 words.
extern "C" void func_80089800(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bus = argument(rdram, ctx, 0);
    uint32_t sources = argument(rdram, ctx, 1);
    uint32_t capacity = argument(rdram, ctx, 2);
    initialise_bus(rdram, ctx, bus, synth_pull::send_bus, synth_parameters::send_bus, filter_kind::send_bus, sources,
                   capacity);
}

// Builds the main bus at a0 over the source array at a1 of a2 words.
extern "C" void func_8008985C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bus = argument(rdram, ctx, 0);
    uint32_t sources = argument(rdram, ctx, 1);
    uint32_t capacity = argument(rdram, ctx, 2);
    initialise_bus(rdram, ctx, bus, synth_pull::main_bus, synth_parameters::main_bus, filter_kind::main_bus, sources,
                   capacity);
}

// Builds the output filter at a0: no output address yet, first pass to come.
extern "C" void func_800898B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    initialise_header(rdram, ctx, filter, synth_pull::save, synth_parameters::save, filter_kind::save);
    store_u32(rdram, filter + save_filter::output, 0);
    store_u32(rdram, filter + save_filter::first, 1);
}

// The send bus's parameters (a0 bus, a1 number, a2 value): 2 adds a source; v0 = 0.
extern "C" void func_8008A4EC(uint8_t* rdram, recomp_context* ctx) {
    add_bus_source(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), argument(rdram, ctx, 2));
    set_result(ctx, 0);
}

// The main bus's parameters (a0 bus, a1 number, a2 value): 2 adds a source; v0 = 0.
extern "C" void func_8008B3B0(uint8_t* rdram, recomp_context* ctx) {
    add_bus_source(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), argument(rdram, ctx, 2));
    set_result(ctx, 0);
}

// The output filter's parameters (a0 filter, a1 number, a2 value): 1 sets the source, 6 the
// output address; v0 = 0.
extern "C" void func_8008C370(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t number = argument(rdram, ctx, 1);
    uint32_t value = argument(rdram, ctx, 2);
    if (number == filter_parameter::set_source) {
        store_u32(rdram, filter + synth_filter::source, value);
    } else if (number == filter_parameter::set_output) {
        store_u32(rdram, filter + save_filter::output, value);
    }
    set_result(ctx, 0);
}

// The effect unit's set-source routine (a0 unit, a1 number, a2 value): 1 sets the source; v0 = 0.
extern "C" void func_8008BA40(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t number = argument(rdram, ctx, 1);
    uint32_t value = argument(rdram, ctx, 2);
    if (number == filter_parameter::set_source) {
        store_u32(rdram, unit + synth_filter::source, value);
    }
    set_result(ctx, 0);
}

// The sample load filter's parameters (a0 filter, a1 number, a2 value): 4 resets the playback
// position, 5 sets the sample table (an ADPCM table's length is cut to whole 9-byte frames);
// other numbers are ignored. v0 = 0.
extern "C" void func_8008A0E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t number = argument(rdram, ctx, 1);
    uint32_t value = argument(rdram, ctx, 2);
    if (number == filter_parameter::reset) {
        reset_load_filter(rdram, filter);
    } else if (number == filter_parameter::set_sample_table) {
        set_sample_table(rdram, ctx, filter, value);
    }
    set_result(ctx, 0);
}

// The envelope mixer's parameters (a0 mixer, a1 number, a2 value): 1 sets the source, 3 appends
// a parameter update to the control list, 4 resets and 9 starts (both then passed to the
// source), any other number goes to the source. v0 = 0.
extern "C" void func_8008AA6C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t mixer = argument(rdram, ctx, 0);
    uint32_t number = argument(rdram, ctx, 1);
    uint32_t value = argument(rdram, ctx, 2);
    switch (number) {
        case filter_parameter::set_source:
            store_u32(rdram, mixer + synth_filter::source, value);
            break;
        case filter_parameter::append_update: {
            uint32_t tail = load_u32(rdram, mixer + envelope_mixer::control_tail);
            store_u32(rdram, tail != 0 ? tail + param_update::next : mixer + envelope_mixer::control_head, value);
            store_u32(rdram, mixer + envelope_mixer::control_tail, value);
            break;
        }
        case filter_parameter::reset:
            store_u32(rdram, mixer + envelope_mixer::first, 1);
            store_u32(rdram, mixer + envelope_mixer::motion, 0);
            store_u16(rdram, mixer + envelope_mixer::volume, 1);
            forward_to_source(rdram, ctx, mixer, number, value);
            break;
        case filter_parameter::start:
            store_u32(rdram, mixer + envelope_mixer::motion, 1);
            forward_to_source(rdram, ctx, mixer, number, value);
            break;
        default:
            forward_to_source(rdram, ctx, mixer, number, value);
            break;
    }
    set_result(ctx, 0);
}

// The resampler's parameters (a0 resampler, a1 number, a2 value): 1 sets the source, 7 the pitch
// ratio (a2 holds the float's bits), 8 turns resampling off, 4 resets and 9 starts (both passed
// to the source with value 0); any other number goes to the source. v0 = 0.
extern "C" void func_8008B5CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t number = argument(rdram, ctx, 1);
    uint32_t value = argument(rdram, ctx, 2);
    switch (number) {
        case filter_parameter::set_source:
            store_u32(rdram, filter + synth_filter::source, value);
            break;
        case filter_parameter::set_pitch:
            store_f32(rdram, filter + resample_filter::ratio, std::bit_cast<float>(value));
            break;
        case filter_parameter::unity_pitch:
            store_u32(rdram, filter + resample_filter::unity, 1);
            break;
        case filter_parameter::reset:
            store_f32(rdram, filter + resample_filter::carry, 0.0f);
            store_u32(rdram, filter + resample_filter::first, 1);
            store_u32(rdram, filter + resample_filter::motion, 0);
            store_u32(rdram, filter + resample_filter::unity, 0);
            forward_to_source(rdram, ctx, filter, number, 0);
            break;
        case filter_parameter::start:
            store_u32(rdram, filter + resample_filter::motion, 1);
            forward_to_source(rdram, ctx, filter, number, 0);
            break;
        default:
            forward_to_source(rdram, ctx, filter, number, value);
            break;
    }
    set_result(ctx, 0);
}
