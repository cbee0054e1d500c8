// The game's synthesizer set-up: the driver, the main and auxiliary buses, the physical voices
// and the pool of parameter updates, all from the audio pool once at start-up; the reverb
// effect, whose storage is sized once for the largest preset of the cartridge's list, so that a
// preset chosen later only rewrites its contents.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "oslib/synth_calls.h"
#include "recomp/indirect_calls.h"
#include "recomp/recomp.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::sound;
namespace audio = generated::audio;
namespace oslib = generated::oslib;
using oslib::allocate_from_pool;

namespace {

// The effect type the set-up always asks for: the preset of the configuration's table.
constexpr uint8_t configured_effect_type = 6;

// The reverb preset tables of the other effect types, for the set-up no caller reaches.
constexpr uint32_t effect_type_table_1 = 0x800B3550;
constexpr uint32_t effect_type_table_2 = 0x800B35B8;
constexpr uint32_t effect_type_table_3 = 0x800B3668;
constexpr uint32_t effect_type_table_4 = 0x800B3690;
constexpr uint32_t effect_type_table_5 = 0x800B3640;
constexpr uint32_t effect_type_default_table = 0x800B36B8;

uint32_t driver(const uint8_t* rdram) {
    return load_u32(rdram, audio::synth_driver_pointer);
}
uint32_t reverb_driver(const uint8_t* rdram) {
    return load_u32(rdram, reverb_driver_word);
}

uint32_t auxiliary_bus_of(const uint8_t* rdram, uint32_t the_driver) {
    return load_u32(rdram, the_driver + synth_driver::auxiliary_bus);
}

// The reverb effect of bus 0, reached through the reverb routines' driver word.
uint32_t reverb_effect(const uint8_t* rdram) {
    return load_u32(rdram, auxiliary_bus_of(rdram, reverb_driver(rdram)) + auxiliary_bus::effect_slots);
}

// A chorus resampler or a low-pass filter for one delay section, with its state.
struct SectionFilter {
    uint32_t record;
    uint32_t state;
};

// The chorus increment per sample for a rate in thousandths of a cycle per second.
float chorus_rate(int32_t rate, int32_t output_rate) {
    double cycles = cvt_d_s(cvt_s_w(rate) / 1000.0f);
    return cvt_s_d((cycles * 2) / cvt_d_w(output_rate));
}

// Fills one delay section from its eight preset words. Sections with a chorus get the resampler
// `chorus()` gives, sections with a low-pass the filter `low_pass()` gives.
template <typename Chorus, typename LowPass>
void load_section(uint8_t* rdram, recomp_context* ctx, uint32_t section, uint32_t words, int32_t output_rate,
                  Chorus chorus, LowPass low_pass) {
    namespace preset = oslib::effect_preset;
    namespace delay = oslib::delay_section;
    auto word = [&](uint32_t index) {
        return load_u32(rdram, words + 4 * index);
    };
    store_u32(rdram, section + delay::input_tap, word(preset::input_tap));
    store_u32(rdram, section + delay::output_tap, word(preset::output_tap));
    store_u16(rdram, section + delay::feedback, static_cast<uint16_t>(word(preset::feedback)));
    store_u16(rdram, section + delay::feed_forward, static_cast<uint16_t>(word(preset::feed_forward)));
    store_u16(rdram, section + delay::gain, static_cast<uint16_t>(word(preset::gain)));

    int32_t rate = static_cast<int32_t>(word(preset::chorus_rate));
    if (rate != 0) {
        store_f32(rdram, section + delay::chorus_increment, chorus_rate(rate, output_rate));
        // The tap distance is taken as an unsigned word.
        uint32_t distance = word(preset::output_tap) - word(preset::input_tap);
        double depth = cvt_d_s(cvt_s_w(static_cast<int32_t>(word(preset::chorus_depth)))) /
                       load_f64(rdram, synth_constant::chorus_depth_scale);
        store_f32(rdram, section + delay::chorus_depth, cvt_s_d(depth * static_cast<double>(distance)));
        store_u32(rdram, section + delay::chorus_offset, 0);
        store_f32(rdram, section + delay::chorus_value, 1.0f);
        SectionFilter resampler = chorus();
        store_u32(rdram, section + delay::chorus_resampler, resampler.record);
        store_u32(rdram, resampler.record + oslib::resample_filter::state, resampler.state);
        store_f32(rdram, resampler.record + oslib::resample_filter::carry, 0.0f);
        store_u32(rdram, resampler.record + oslib::resample_filter::first, 1);
    } else {
        store_u32(rdram, section + delay::chorus_resampler, 0);
    }

    uint32_t cutoff = word(preset::cutoff);
    if (cutoff != 0) {
        SectionFilter filter = low_pass();
        store_u32(rdram, section + delay::low_pass, filter.record);
        store_u32(rdram, filter.record + oslib::low_pass::state, filter.state);
        store_u16(rdram, filter.record + oslib::low_pass::cutoff, static_cast<uint16_t>(cutoff));
        call_routine(rdram, ctx, func_800890D0, filter.record);
    } else {
        store_u32(rdram, section + delay::low_pass, 0);
    }
}

// Points the effect at its delay line and sections, sets the preset's section count and line
// length, clears the line and loads every section.
template <typename Chorus, typename LowPass>
void load_preset(uint8_t* rdram, recomp_context* ctx, uint32_t effect, uint32_t preset, uint32_t sections,
                 uint32_t delay_line, int32_t output_rate, Chorus chorus, LowPass low_pass) {
    namespace unit = oslib::effect_unit;
    store_u8(rdram, effect + unit::section_count, static_cast<uint8_t>(load_u32(rdram, preset)));
    uint32_t length = load_u32(rdram, preset + 4);
    store_u32(rdram, effect + unit::length, length);
    store_u32(rdram, effect + unit::sections, sections);
    store_u32(rdram, effect + unit::base, delay_line);
    store_u32(rdram, effect + unit::input, delay_line);
    // The game counts the cleared samples in 16 bits, which would never end for a line of 65536
    // samples or more; no preset has one, and this clears the whole line.
    fill_console(rdram, delay_line, 0, 2 * length);

    uint8_t count = load_u8(rdram, effect + unit::section_count);
    for (uint32_t i = 0; i < count; ++i) {
        namespace preset_words = oslib::effect_preset;
        uint32_t words = preset + 4 * (preset_words::first_section_word + i * preset_words::words_per_section);
        load_section(rdram, ctx, sections + i * oslib::delay_section::size, words, output_rate, chorus, low_pass);
    }
}

// The largest of word `index` over the selectable presets; 0 when the list is empty.
int32_t largest_preset_word(const uint8_t* rdram, uint32_t index) {
    int32_t largest = 0;
    for (uint32_t entry = audio::reverb_preset_list; load_u32(rdram, entry) != 0; entry += 4) {
        largest = std::max(largest, load_s32(rdram, load_u32(rdram, entry) + 4 * index));
    }
    return largest;
}

// Allocates the 44-byte reverb effect into `slot` with the effect's parameter routine.
uint32_t allocate_effect(uint8_t* rdram, recomp_context* ctx, uint32_t slot, uint32_t heap) {
    uint32_t effect = allocate_from_pool(rdram, ctx, heap, 1, oslib::effect_unit::size);
    store_u32(rdram, slot, effect);
    store_u32(rdram, effect + oslib::effect_unit::handler, oslib::synth_parameters::effect_handler);
    return effect;
}

// Creates the reverb effect of bus a0 (a signed halfword) for configuration a1 from heap a2
// with the storage routine `setup`; v0 = the effect.
void create_effect(uint8_t* rdram, recomp_context* ctx, recomp_func_t* setup) {
    int16_t bus = static_cast<int16_t>(argument(rdram, ctx, 0));
    uint32_t config = argument(rdram, ctx, 1);
    uint32_t heap = argument(rdram, ctx, 2);
    uint32_t slot = auxiliary_bus_of(rdram, reverb_driver(rdram)) + auxiliary_bus::effect_slots +
                    4 * static_cast<uint32_t>(static_cast<int32_t>(bus));
    call_routine(rdram, ctx, setup, slot, config, heap);
    set_result(ctx, load_u32(rdram, slot));
}

// Writes the driver's set-up values from the configuration.
void set_driver_up(uint8_t* rdram, uint32_t the_driver, uint32_t config) {
    store_u32(rdram, the_driver + synth_driver::clients, 0);
    store_u32(rdram, the_driver + synth_driver::parameter_time, 0);
    store_u32(rdram, the_driver + synth_driver::current_time, 0);
    store_u32(rdram, the_driver + synth_driver::physical_voice_count,
              load_u32(rdram, config + synth_config::physical_voices));
    store_u32(rdram, the_driver + synth_driver::output_rate, load_u32(rdram, config + synth_config::output_rate));
    store_u32(rdram, the_driver + synth_driver::chunk_size, chunk_samples);
    store_u32(rdram, the_driver + synth_driver::chunk_output, 0);
    store_u32(rdram, the_driver + synth_driver::ready, 1);
    store_u32(rdram, the_driver + synth_driver::dma_setup, load_u32(rdram, config + synth_config::dma_setup));
}

// Lays out the physical voices: each goes right after the free list's head (so the list ends up
// in reverse array order), is set up and becomes a source of the auxiliary bus.
void create_voices(uint8_t* rdram, recomp_context* ctx, uint32_t the_driver, uint32_t bus, int32_t count,
                   uint32_t heap) {
    uint32_t voices = allocate_from_pool(rdram, ctx, heap, static_cast<uint32_t>(count), physical_voice::size);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t voice = voices + static_cast<uint32_t>(i) * physical_voice::size;
        call_routine(rdram, ctx, func_8008C3FC, voice, the_driver + synth_driver::free_voices);
        store_u32(rdram, voice + physical_voice::owner, 0);
        call_routine(rdram, ctx, func_80081B8C, voice, load_u32(rdram, the_driver + synth_driver::dma_setup), heap);
        uint32_t sources = load_u32(rdram, bus + auxiliary_bus::sources);
        uint32_t source_count = load_u32(rdram, bus + auxiliary_bus::source_count);
        store_u32(rdram, sources + 4 * source_count, voice);
        store_u32(rdram, bus + auxiliary_bus::source_count, source_count + 1);
    }
}

// Lays out the update pool: each update is pushed in array order, so the last one is first.
void create_updates(uint8_t* rdram, recomp_context* ctx, uint32_t the_driver, int32_t count, uint32_t heap) {
    uint32_t updates = allocate_from_pool(rdram, ctx, heap, static_cast<uint32_t>(count), param_update::size);
    store_u32(rdram, the_driver + synth_driver::free_updates, 0);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t update = updates + static_cast<uint32_t>(i) * param_update::size;
        store_u32(rdram, update + param_update::next, load_u32(rdram, the_driver + synth_driver::free_updates));
        store_u32(rdram, the_driver + synth_driver::free_updates, update);
    }
}

// Builds the synthesizer for the configuration at a0, creating its reverb effect (when the
// configuration's effect type is not 0) with `create_reverb` (bus, configuration, heap).
void build_synthesizer(uint8_t* rdram, recomp_context* ctx, recomp_func_t* create_reverb) {
    uint32_t config = argument(rdram, ctx, 0);
    uint32_t the_driver = driver(rdram);
    uint32_t heap = load_u32(rdram, config + synth_config::heap);
    int32_t count = load_s32(rdram, config + synth_config::physical_voices);
    set_driver_up(rdram, the_driver, config);

    uint32_t bus = allocate_from_pool(rdram, ctx, heap, 1, auxiliary_bus::size);
    store_u32(rdram, the_driver + synth_driver::auxiliary_bus, bus);
    store_u32(rdram, bus + auxiliary_bus::source_count, 0);
    store_u32(rdram, bus + auxiliary_bus::capacity, static_cast<uint32_t>(count));
    store_u32(rdram, bus + auxiliary_bus::sources,
              allocate_from_pool(rdram, ctx, heap, static_cast<uint32_t>(count), 4));

    uint32_t main = allocate_from_pool(rdram, ctx, heap, 1, main_bus::size);
    store_u32(rdram, the_driver + synth_driver::main_bus, main);
    if (load_u8(rdram, config + synth_config::effect_type) != 0) {
        uint32_t effect = call_routine(rdram, ctx, create_reverb, 0u, config, heap);
        store_u32(rdram, bus + auxiliary_bus::effect, effect);
        store_u32(rdram, main + main_bus::input, reverb_bus_input);
    } else {
        store_u32(rdram, main + main_bus::input, auxiliary_bus_input);
    }

    for (uint32_t head : {synth_driver::free_voices, synth_driver::allocated_voices, synth_driver::waiting_voices}) {
        store_u32(rdram, the_driver + head + oslib::synth_link::next, 0);
        store_u32(rdram, the_driver + head + oslib::synth_link::previous, 0);
    }
    create_voices(rdram, ctx, the_driver, bus, count, heap);
    create_updates(rdram, ctx, the_driver, load_s32(rdram, config + synth_config::updates), heap);
    store_u32(rdram, the_driver + synth_driver::heap, heap);
}

// The preset table of a configuration's effect type, for the set-up no caller reaches.
uint32_t effect_type_table(const uint8_t* rdram, uint32_t config) {
    switch (load_u8(rdram, config + synth_config::effect_type)) {
        case 1:
            return effect_type_table_1;
        case 2:
            return effect_type_table_2;
        case 3:
            return effect_type_table_3;
        case 4:
            return effect_type_table_4;
        case 5:
            return effect_type_table_5;
        case configured_effect_type:
            return load_u32(rdram, config + synth_config::effect_table);
        default:
            return effect_type_default_table;
    }
}

}  // namespace

// One-time initialisation with the globals record a0 and the configuration a1: the record's
// address is kept, and the synthesizer is built, with the set-up's reverb preset, only while no
// driver is known. Later calls change nothing.
extern "C" void func_80080380(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t config = argument(rdram, ctx, 1);
    if (load_u32(rdram, audio::synth_globals_pointer) == 0) {
        store_u32(rdram, audio::synth_globals_pointer, record);
    }
    if (load_u32(rdram, audio::synth_driver_pointer) != 0) {
        return;
    }
    call_routine(rdram, ctx, func_80080AD0, config);
    store_u32(rdram, reverb_driver_word, record);
    store_u32(rdram, audio::synth_driver_pointer, record);
    call_routine(rdram, ctx, func_800803E8, config);
}

// Makes the configuration at a0 ask for the set-up's reverb preset, whatever its caller chose.
extern "C" void func_80080AD0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t config = argument(rdram, ctx, 0);
    store_u8(rdram, config + synth_config::effect_type, configured_effect_type);
    store_u32(rdram, config + synth_config::effect_table, audio::setup_reverb_preset);
}

// Builds the synthesizer for the configuration at a0 into the known driver. Allocations from
// the configuration's pool are not checked.
extern "C" void func_800803E8(uint8_t* rdram, recomp_context* ctx) {
    build_synthesizer(rdram, ctx, func_80080658);
}

// The same build with the reverb set-up that gives every section storage of its own; no caller.
extern "C" void func_80083FC0(uint8_t* rdram, recomp_context* ctx) {
    build_synthesizer(rdram, ctx, func_800845F0);
}

// Creates the reverb effect of bus a0 for configuration a1 from heap a2; v0 = the effect.
extern "C" void func_80080658(uint8_t* rdram, recomp_context* ctx) {
    create_effect(rdram, ctx, func_800806A8);
}

// The same with the reverb set-up that gives every section storage of its own; no caller.
extern "C" void func_800845F0(uint8_t* rdram, recomp_context* ctx) {
    create_effect(rdram, ctx, func_800817A0);
}

// Allocates the reverb effect into the slot at a0 and the storage every preset shares from heap
// a2, sized for the largest section count and delay line of the preset list, then loads the
// preset of configuration a1.
extern "C" void func_800806A8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t slot = argument(rdram, ctx, 0);
    uint32_t config = argument(rdram, ctx, 1);
    uint32_t heap = argument(rdram, ctx, 2);
    allocate_effect(rdram, ctx, slot, heap);
    uint32_t sections = call_routine(rdram, ctx, func_80080AE8);
    store_u32(rdram, reverb_storage::sections,
              allocate_from_pool(rdram, ctx, heap, sections, oslib::delay_section::size));
    uint32_t length = call_routine(rdram, ctx, func_80080B2C);
    store_u32(rdram, reverb_storage::delay_line, allocate_from_pool(rdram, ctx, heap, length, 2));
    store_u32(rdram, reverb_storage::chorus, allocate_from_pool(rdram, ctx, heap, 1, oslib::resample_filter::size));
    store_u32(rdram, reverb_storage::chorus_state,
              allocate_from_pool(rdram, ctx, heap, 1, oslib::resample_filter::state_size));
    store_u32(rdram, reverb_storage::low_pass, allocate_from_pool(rdram, ctx, heap, 1, oslib::low_pass::size));
    store_u32(rdram, reverb_storage::low_pass_state,
              allocate_from_pool(rdram, ctx, heap, 1, oslib::low_pass::state_size));
    call_routine(rdram, ctx, func_800807F0, load_u32(rdram, config + synth_config::effect_table));
}

// v0 = the largest section count over the preset list (0 when it is empty).
extern "C" void func_80080AE8(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(largest_preset_word(rdram, 0)));
}

// v0 = the largest delay-line length over the preset list (0 when it is empty).
extern "C" void func_80080B2C(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(largest_preset_word(rdram, 1)));
}

// Loads the preset at a0 into the reverb effect of bus 0, in the shared storage: every section
// with a chorus uses the one resampler, every section with a low-pass the one filter.
extern "C" void func_800807F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t preset = argument(rdram, ctx, 0);
    auto shared = [rdram](uint32_t record, uint32_t state) {
        return [rdram, record, state] {
            return SectionFilter{load_u32(rdram, record), load_u32(rdram, state)};
        };
    };
    load_preset(rdram, ctx, reverb_effect(rdram), preset, load_u32(rdram, reverb_storage::sections),
                load_u32(rdram, reverb_storage::delay_line),
                load_s32(rdram, reverb_driver(rdram) + synth_driver::output_rate),
                shared(reverb_storage::chorus, reverb_storage::chorus_state),
                shared(reverb_storage::low_pass, reverb_storage::low_pass_state));
}

// Selects the preset a0 of the list: v0 = 0 when the index is below the count (signed) and the
// preset is loaded, the delay line cleared and the auxiliary bus made the effect's source; v0 = 1
// otherwise, with nothing changed.
extern "C" void func_80080B70(uint8_t* rdram, recomp_context* ctx) {
    int32_t index = static_cast<int32_t>(argument(rdram, ctx, 0));
    if (index >= load_s32(rdram, audio::reverb_preset_count)) {
        set_result(ctx, 1);
        return;
    }
    uint32_t preset = load_u32(rdram, audio::reverb_preset_list + 4 * static_cast<uint32_t>(index));
    call_routine(rdram, ctx, func_800807F0, preset);
    uint32_t bus = auxiliary_bus_of(rdram, reverb_driver(rdram));
    call_routine(rdram, ctx, func_8008BA40, reverb_effect(rdram), oslib::filter_parameter::set_source, bus);
    set_result(ctx, 0);
}

// The reverb set-up no caller reaches: the effect goes into the slot at a0, and the preset the
// effect type of configuration a1 names gets sections, a delay line, chorus resamplers and
// low-pass filters of its own from heap a2.
extern "C" void func_800817A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t slot = argument(rdram, ctx, 0);
    uint32_t config = argument(rdram, ctx, 1);
    uint32_t heap = argument(rdram, ctx, 2);
    uint32_t effect = allocate_effect(rdram, ctx, slot, heap);
    uint32_t preset = effect_type_table(rdram, config);
    uint32_t sections = allocate_from_pool(rdram, ctx, heap, load_u32(rdram, preset), oslib::delay_section::size);
    uint32_t delay_line = allocate_from_pool(rdram, ctx, heap, load_u32(rdram, preset + 4), 2);
    auto own = [rdram, ctx, heap](uint32_t size, uint32_t state_size) {
        return [rdram, ctx, heap, size, state_size] {
            uint32_t record = allocate_from_pool(rdram, ctx, heap, 1, size);
            return SectionFilter{record, allocate_from_pool(rdram, ctx, heap, 1, state_size)};
        };
    };
    load_preset(rdram, ctx, effect, preset, sections, delay_line, load_s32(rdram, config + synth_config::output_rate),
                own(oslib::resample_filter::size, oslib::resample_filter::state_size),
                own(oslib::low_pass::size, oslib::low_pass::state_size));
}

// Sets the physical voice at a0 up: its decoder, loop, resampler and envelope states from heap
// a2 (in that order), its starting values, and its DMA routine, which the DMA-set-up routine a1
// gives for the voice's DMA state.
extern "C" void func_80081B8C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t voice = argument(rdram, ctx, 0);
    uint32_t dma_setup = argument(rdram, ctx, 1);
    uint32_t heap = argument(rdram, ctx, 2);
    namespace pv = physical_voice;
    for (auto [field, size] :
         {std::pair{pv::decoder_state, pv::state_size}, std::pair{pv::loop_state, pv::state_size},
          std::pair{pv::resampler_state, pv::state_size}, std::pair{pv::envelope_state, pv::envelope_state_size}}) {
        store_u32(rdram, voice + field, allocate_from_pool(rdram, ctx, heap, 1, size));
    }
    store_u32(rdram, voice + pv::leftover, 0);
    store_u32(rdram, voice + pv::first_decode, 1);
    store_u32(rdram, voice + pv::read_address, 0);
    store_f32(rdram, voice + pv::pitch, 1.0f);
    store_u32(rdram, voice + pv::unity_pitch, 0);
    store_f32(rdram, voice + pv::resampler_carry, 0.0f);
    store_u32(rdram, voice + pv::first_resample, 1);
    store_u16(rdram, voice + pv::pan, 0);
    for (uint32_t one : {pv::volume, pv::current_left, pv::current_right, pv::left_target, pv::right_target}) {
        store_u16(rdram, voice + one, 1);
    }
    store_u16(rdram, voice + pv::dry, 0);
    store_u16(rdram, voice + pv::wet, 0);
    store_u32(rdram, voice + pv::elapsed, 0);
    store_u32(rdram, voice + pv::segment, 0);
    store_u32(rdram, voice + pv::first, 1);
    store_u32(rdram, voice + pv::updates_head, 0);
    store_u32(rdram, voice + pv::updates_tail, 0);
    store_u32(rdram, voice + pv::motion, motion::stopped);
    store_u32(rdram, voice + pv::dma_routine, call_indirect(rdram, ctx, dma_setup, voice + pv::dma_state));
}
