// The synthesizer's delay-line effect: the one-pole low-pass filter's coefficient table, the
// construction of an effect unit from a preset table, the unit's parameter handler and the
// chorus modulation of a delay section. The game's own synthesizer builds its effect unit with
// these records, installs the handler and uses the low-pass and chorus routines; the preset
// construction is reached only from the library's driver.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "oslib/synth_calls.h"
#include "recomp/recomp.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

// The configuration the library shares with the game's synthesizer.
namespace synth_config = generated::sound::synth_config;

// Set once a chorus rate has been refused for want of a driver record.
std::atomic<bool> missing_driver_reported{false};

// Fills the filter's gain and its 16 coefficients from the cut-off already stored, with the
// scale read from the double at `scale_address`; the filter then starts afresh. Coefficient k
// (9..15) is f^(k-7) x scale, with f = (cut-off >> 1) / scale.
void compute_low_pass(uint8_t* rdram, uint32_t filter, uint32_t scale_address) {
    store_u32(rdram, filter + low_pass::first, 1);
    int32_t c = load_s16(rdram, filter + low_pass::cutoff) >> 1;
    store_u16(rdram, filter + low_pass::gain, static_cast<uint16_t>(0x4000 - c));
    uint32_t coefficients = filter + low_pass::coefficients;
    for (uint32_t k = 0; k < 8; ++k) {
        store_u16(rdram, coefficients + 2 * k, 0);
    }
    store_u16(rdram, coefficients + 2 * 8, static_cast<uint16_t>(c));
    double scale = load_f64(rdram, scale_address);
    double f = cvt_d_w(c) / scale;
    double power = f;
    for (uint32_t k = 9; k < low_pass::coefficient_count; ++k) {
        power *= f;
        store_u16(rdram, coefficients + 2 * k, static_cast<uint16_t>(trunc_w_d(power * scale)));
    }
}

// A tap distance taken as an unsigned word: the signed conversion plus the bias double (2^32 in
// the game's data) when the word is negative.
double unsigned_distance(const uint8_t* rdram, uint32_t distance, uint32_t bias_address) {
    double value = cvt_d_w(static_cast<int32_t>(distance));
    if (static_cast<int32_t>(distance) < 0) {
        value += load_f64(rdram, bias_address);
    }
    return value;
}

uint32_t tap_distance(const uint8_t* rdram, uint32_t section) {
    return load_u32(rdram, section + delay_section::output_tap) - load_u32(rdram, section + delay_section::input_tap);
}

// The chorus increment per sample for a rate in thousandths of a cycle per second.
float chorus_increment(int32_t rate, int32_t output_rate) {
    double cycles = cvt_d_s(cvt_s_w(rate) / 1000.0f);
    return cvt_s_d((cycles + cycles) / cvt_d_w(output_rate));
}

// The chorus depth in samples: the depth value over the scale, times the tap distance.
float chorus_depth(const uint8_t* rdram, uint32_t section, int32_t depth, uint32_t scale_address,
                   uint32_t bias_address) {
    double fraction = cvt_d_s(cvt_s_w(depth)) / load_f64(rdram, scale_address);
    return cvt_s_d(fraction * unsigned_distance(rdram, tap_distance(rdram, section), bias_address));
}

uint32_t preset_table(const uint8_t* rdram, uint32_t config) {
    switch (load_u8(rdram, config + synth_config::effect_type)) {
        case 1:
            return effect_preset::table_1;
        case 2:
            return effect_preset::table_2;
        case 3:
            return effect_preset::table_3;
        case 4:
            return effect_preset::table_4;
        case 5:
            return effect_preset::table_5;
        case effect_preset::configured:
            return load_u32(rdram, config + synth_config::effect_table);
        default:
            return effect_preset::default_table;
    }
}

// The chorus of a section from its preset words, with a resampler of its own from the pool.
void build_chorus(uint8_t* rdram, recomp_context* ctx, uint32_t section, uint32_t words, uint32_t config,
                  uint32_t pool) {
    int32_t rate = load_s32(rdram, words + 4 * effect_preset::chorus_rate);
    store_f32(rdram, section + delay_section::chorus_increment,
              chorus_increment(rate, load_s32(rdram, config + synth_config::output_rate)));
    store_f32(rdram, section + delay_section::chorus_depth,
              chorus_depth(rdram, section, load_s32(rdram, words + 4 * effect_preset::chorus_depth),
                           filter_chain_constant::effect_depth_scale, filter_chain_constant::effect_unsigned_bias));
    store_f32(rdram, section + delay_section::chorus_value, 1.0f);
    store_u32(rdram, section + delay_section::chorus_offset, 0);
    uint32_t resampler = allocate_from_pool(rdram, ctx, pool, 1, resample_filter::size);
    store_u32(rdram, section + delay_section::chorus_resampler, resampler);
    store_u32(rdram, resampler + resample_filter::state,
              allocate_from_pool(rdram, ctx, pool, 1, resample_filter::state_size));
    store_f32(rdram, resampler + resample_filter::carry, 0.0f);
    store_u32(rdram, resampler + resample_filter::first, 1);
}

// The low-pass filter of a section, from the pool, for a non-zero cut-off.
void build_low_pass(uint8_t* rdram, recomp_context* ctx, uint32_t section, uint32_t cutoff, uint32_t pool) {
    uint32_t filter = allocate_from_pool(rdram, ctx, pool, 1, low_pass::size);
    store_u32(rdram, section + delay_section::low_pass, filter);
    store_u32(rdram, filter + low_pass::state, allocate_from_pool(rdram, ctx, pool, 1, low_pass::state_size));
    store_u16(rdram, filter + low_pass::cutoff, static_cast<uint16_t>(cutoff));
    compute_low_pass(rdram, filter, filter_chain_constant::effect_low_pass_scale);
}

void build_section(uint8_t* rdram, recomp_context* ctx, uint32_t section, uint32_t words, uint32_t config,
                   uint32_t pool) {
    auto word = [&](uint32_t index) {
        return load_u32(rdram, words + 4 * index);
    };
    store_u32(rdram, section + delay_section::input_tap, word(effect_preset::input_tap));
    store_u32(rdram, section + delay_section::output_tap, word(effect_preset::output_tap));
    store_u16(rdram, section + delay_section::feedback, static_cast<uint16_t>(word(effect_preset::feedback)));
    store_u16(rdram, section + delay_section::feed_forward, static_cast<uint16_t>(word(effect_preset::feed_forward)));
    store_u16(rdram, section + delay_section::gain, static_cast<uint16_t>(word(effect_preset::gain)));
    if (word(effect_preset::chorus_rate) != 0) {
        build_chorus(rdram, ctx, section, words, config, pool);
    } else {
        store_u32(rdram, section + delay_section::chorus_resampler, 0);
    }
    if (word(effect_preset::cutoff) != 0) {
        build_low_pass(rdram, ctx, section, word(effect_preset::cutoff), pool);
    } else {
        store_u32(rdram, section + delay_section::low_pass, 0);
    }
}

// Field 5 of a section: the chorus rate at the output rate of the driver the word 0x800B4370
// points at. The game never writes that word, so with it 0 the rate is left as it was (and this
// is reported once) instead of being read through address 0.
void set_chorus_rate(uint8_t* rdram, uint32_t section, int32_t rate) {
    uint32_t driver = load_u32(rdram, synth_driver_word);
    if (driver == 0) {
        if (!missing_driver_reported.exchange(true)) {
            std::fprintf(stderr,
                         "[audio] a chorus rate was set while no synthesizer driver is known (word 0x%08X is 0): "
                         "the rate stays as it was\n",
                         synth_driver_word);
        }
        return;
    }
    store_f32(rdram, section + delay_section::chorus_increment,
              chorus_increment(rate, load_s32(rdram, driver + filter_chain_driver::output_rate)));
}

}  // namespace

// Computes the gain and coefficient table of the low-pass filter at a0 from its cut-off.
extern "C" void func_800890D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    compute_low_pass(rdram, filter, filter_chain_constant::low_pass_scale);
}

// Builds the effect unit at a0 from the preset the configuration at a1 names, with its delay
// line, sections, chorus resamplers and low-pass filters from the pool at a2.
extern "C" void func_80089174(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t config = argument(rdram, ctx, 1);
    uint32_t pool = argument(rdram, ctx, 2);
    call_routine(rdram, ctx, func_8008B250, unit, 0u, synth_parameters::effect_set_source, filter_kind::effect);
    store_u32(rdram, unit + synth_filter::pull, synth_pull::effect);
    store_u32(rdram, unit + effect_unit::handler, synth_parameters::effect_handler);

    uint32_t preset = preset_table(rdram, config);
    store_u8(rdram, unit + effect_unit::section_count, static_cast<uint8_t>(load_u32(rdram, preset)));
    uint32_t length = load_u32(rdram, preset + 4);
    store_u32(rdram, unit + effect_unit::length, length);
    uint8_t count = load_u8(rdram, unit + effect_unit::section_count);
    uint32_t sections = allocate_from_pool(rdram, ctx, pool, count, delay_section::size);
    store_u32(rdram, unit + effect_unit::sections, sections);
    uint32_t base = allocate_from_pool(rdram, ctx, pool, length, 2);
    store_u32(rdram, unit + effect_unit::base, base);
    store_u32(rdram, unit + effect_unit::input, base);
    // The game counts the cleared samples in 16 bits, which presets keep below 65536.
    fill_console(rdram, base, 0, 2 * length);

    for (uint32_t i = 0; i < count; ++i) {
        uint32_t words = preset + 4 * (effect_preset::first_section_word + i * effect_preset::words_per_section);
        build_section(rdram, ctx, sections + i * delay_section::size, words, config, pool);
    }
}

// The effect unit's parameter handler: a0 unit, a1 number, a2 address of the value word. Number
// n >= 2 sets field (n - 2) % 8 of section (n - 2) / 8 (which must exist); numbers below 2 do
// nothing. v0 = 0.
extern "C" void func_8008BA54(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    int32_t number = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t value_word = argument(rdram, ctx, 2);
    uint32_t value = load_u32(rdram, value_word);
    set_result(ctx, 0);
    if (number < 2) {
        return;
    }
    uint32_t index = static_cast<uint32_t>(number - 2);
    uint32_t section = load_u32(rdram, unit + effect_unit::sections) + (index / 8) * delay_section::size;
    switch (index % 8) {
        case effect_preset::input_tap:
            store_u32(rdram, section + delay_section::input_tap, value & ~7u);
            break;
        case effect_preset::output_tap:
            store_u32(rdram, section + delay_section::output_tap, value & ~7u);
            break;
        case effect_preset::feedback:
            store_u16(rdram, section + delay_section::feedback, static_cast<uint16_t>(value));
            break;
        case effect_preset::feed_forward:
            store_u16(rdram, section + delay_section::feed_forward, static_cast<uint16_t>(value));
            break;
        case effect_preset::gain:
            store_u16(rdram, section + delay_section::gain, static_cast<uint16_t>(value));
            break;
        case effect_preset::chorus_rate:
            set_chorus_rate(rdram, section, static_cast<int32_t>(value));
            break;
        case effect_preset::chorus_depth:
            store_f32(
                rdram, section + delay_section::chorus_depth,
                chorus_depth(rdram, section, static_cast<int32_t>(value), filter_chain_constant::handler_depth_scale,
                             filter_chain_constant::handler_unsigned_bias));
            break;
        case effect_preset::cutoff: {
            uint32_t filter = load_u32(rdram, section + delay_section::low_pass);
            if (filter != 0) {
                store_u16(rdram, filter + low_pass::cutoff, static_cast<uint16_t>(value));
                call_routine(rdram, ctx, func_800890D0, filter);
            }
            break;
        }
    }
}

// The chorus modulation of the delay section at a0 after a1 more samples: the section's chorus
// value advances by its increment per sample and wraps (a sawtooth); f0 = (|value| - centre) x
// depth, a triangle of the depth's height.
extern "C" void func_8008C1D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t section = argument(rdram, ctx, 0);
    int32_t samples = static_cast<int32_t>(argument(rdram, ctx, 1));
    float value = load_f32(rdram, section + delay_section::chorus_value) +
                  load_f32(rdram, section + delay_section::chorus_increment) * cvt_s_w(samples);
    if (cvt_d_s(value) > load_f64(rdram, filter_chain_constant::chorus_wrap_limit)) {
        value = cvt_s_d(cvt_d_s(value) - load_f64(rdram, filter_chain_constant::chorus_wrap_span));
    }
    store_f32(rdram, section + delay_section::chorus_value, value);
    float offset = cvt_s_d(cvt_d_s(std::fabs(value)) - load_f64(rdram, filter_chain_constant::chorus_centre));
    set_result_f32(ctx, offset * load_f32(rdram, section + delay_section::chorus_depth));
}
