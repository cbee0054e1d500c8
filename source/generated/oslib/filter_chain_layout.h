#pragma once
// The records of the sound library's filter-chain synthesizer as the game carries it: the audio
// pool, the intrusive list link, the filters (each starting with the common filter header), the
// effect unit with its delay sections and low-pass filters, the filter chain's physical voice and
// the words of its driver past the game synthesizer's; the routine addresses the constructors
// store; the cartridge's effect presets and the double constants the numeric routines read. The
// game's own synthesizer shares the pool, the link, the effect unit, the delay section and the
// low-pass filter; the library shares the game synthesizer's configuration, client, parameter
// update and driver head (sound/synth_layout.h), which the game lays out and keeps.
#include <cstdint>

namespace generated::oslib {

// A bump allocator over one area (16 bytes).
namespace audio_pool {
inline constexpr uint32_t base = 0x00;     // first byte, a multiple of 16
inline constexpr uint32_t current = 0x04;  // next free byte
inline constexpr uint32_t length = 0x08;   // bytes from base
inline constexpr uint32_t count = 0x0C;
inline constexpr uint32_t granule = 16;
}  // namespace audio_pool

// The game's own synthesizer pool.
inline constexpr uint32_t game_audio_pool = 0x8016BB10;

// An intrusive list link (8 bytes); a list is a link used as head, its next the first element.
namespace synth_link {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t previous = 0x04;
inline constexpr uint32_t size = 8;
}  // namespace synth_link

// The header every filter record starts with (20 bytes).
namespace synth_filter {
inline constexpr uint32_t source = 0x00;     // the filter this one pulls from, 0 = none
inline constexpr uint32_t pull = 0x04;       // routine address
inline constexpr uint32_t parameter = 0x08;  // routine address: (filter, number, value)
inline constexpr uint32_t input = 0x0C;      // halfword
inline constexpr uint32_t output = 0x0E;     // halfword
inline constexpr uint32_t kind = 0x10;       // word
}  // namespace synth_filter

namespace filter_kind {
inline constexpr uint32_t sample_load = 0;
inline constexpr uint32_t resampler = 1;
inline constexpr uint32_t save = 3;
inline constexpr uint32_t envelope_mixer = 4;
inline constexpr uint32_t effect = 5;
inline constexpr uint32_t send_bus = 6;
inline constexpr uint32_t main_bus = 7;
}  // namespace filter_kind

// Parameter numbers of the filters' parameter routines.
namespace filter_parameter {
inline constexpr uint32_t set_source = 1;
inline constexpr uint32_t add_source = 2;
inline constexpr uint32_t append_update = 3;
inline constexpr uint32_t reset = 4;
inline constexpr uint32_t set_sample_table = 5;
inline constexpr uint32_t set_output = 6;
inline constexpr uint32_t set_pitch = 7;
inline constexpr uint32_t unity_pitch = 8;
inline constexpr uint32_t start = 9;
}  // namespace filter_parameter

// Pull routines the constructors store. Only the raw 16-bit load pull and the resampler pull
// are routines of the function table; a call through any other of these ends in the lookup's
// failure, as the game's chain never runs.
namespace synth_pull {
inline constexpr uint32_t adpcm_load = 0x80089900;
inline constexpr uint32_t raw_load = 0x80089D44;
inline constexpr uint32_t send_bus = 0x8008A410;
inline constexpr uint32_t envelope_mixer = 0x8008A520;
inline constexpr uint32_t main_bus = 0x8008B270;
inline constexpr uint32_t resampler = 0x8008B3E0;
inline constexpr uint32_t effect = 0x8008B690;
inline constexpr uint32_t save = 0x8008C270;
}  // namespace synth_pull

// Parameter routines the constructors store.
namespace synth_parameters {
inline constexpr uint32_t load = 0x8008A0E0;
inline constexpr uint32_t send_bus = 0x8008A4EC;
inline constexpr uint32_t mixer = 0x8008AA6C;
inline constexpr uint32_t main_bus = 0x8008B3B0;
inline constexpr uint32_t resampler = 0x8008B5CC;
inline constexpr uint32_t effect_set_source = 0x8008BA40;
inline constexpr uint32_t effect_handler = 0x8008BA54;
inline constexpr uint32_t save = 0x8008C370;
}  // namespace synth_parameters

// Sample load filter (72 bytes).
namespace load_filter {
inline constexpr uint32_t decoder_state = 0x14;  // 32 bytes
inline constexpr uint32_t loop_state = 0x18;     // 32 bytes: decoder state at the loop start
inline constexpr uint32_t loop_start = 0x1C;
inline constexpr uint32_t loop_end = 0x20;
inline constexpr uint32_t loop_count = 0x24;  // -1 = forever
inline constexpr uint32_t table = 0x28;       // SampleTable
inline constexpr uint32_t book_size = 0x2C;   // bytes
inline constexpr uint32_t dma_routine = 0x30;
inline constexpr uint32_t dma_state = 0x34;
inline constexpr uint32_t sample = 0x38;
inline constexpr uint32_t last_sample = 0x3C;
inline constexpr uint32_t first = 0x40;
inline constexpr uint32_t source_address = 0x44;
inline constexpr uint32_t state_size = 32;
}  // namespace load_filter

// A sound bank's sample (cartridge data).
namespace sample_table {
inline constexpr uint32_t data = 0x00;
inline constexpr uint32_t length = 0x04;
inline constexpr uint32_t kind = 0x08;  // byte: 0 ADPCM, 1 raw 16-bit
inline constexpr uint32_t loop = 0x0C;  // SampleLoop, 0 = none
inline constexpr uint32_t book = 0x10;  // AdpcmBook
inline constexpr uint32_t adpcm = 0;
inline constexpr uint32_t raw16 = 1;
inline constexpr uint32_t adpcm_frame_bytes = 9;
}  // namespace sample_table

namespace sample_loop {
inline constexpr uint32_t start = 0x00;
inline constexpr uint32_t end = 0x04;
inline constexpr uint32_t count = 0x08;
inline constexpr uint32_t state = 0x0C;  // 32 bytes
}  // namespace sample_loop

namespace adpcm_book {
inline constexpr uint32_t order = 0x00;
inline constexpr uint32_t predictors = 0x04;
inline constexpr uint32_t coefficients = 0x08;
}  // namespace adpcm_book

// Resampler (52 bytes).
namespace resample_filter {
inline constexpr uint32_t state = 0x14;  // 32 bytes
inline constexpr uint32_t ratio = 0x18;  // float
inline constexpr uint32_t unity = 0x1C;
inline constexpr uint32_t carry = 0x20;  // float
inline constexpr uint32_t first = 0x24;
inline constexpr uint32_t control_head = 0x28;
inline constexpr uint32_t control_tail = 0x2C;
inline constexpr uint32_t motion = 0x30;
inline constexpr uint32_t size = 52;
inline constexpr uint32_t state_size = 32;
}  // namespace resample_filter

// Envelope mixer (80 bytes); its volumes, targets and rates are halfwords.
namespace envelope_mixer {
inline constexpr uint32_t state = 0x14;  // 80 bytes
inline constexpr uint32_t pan = 0x18;
inline constexpr uint32_t volume = 0x1A;
inline constexpr uint32_t current_left = 0x1C;
inline constexpr uint32_t current_right = 0x1E;
inline constexpr uint32_t dry = 0x20;
inline constexpr uint32_t wet = 0x22;
inline constexpr uint32_t left_rate_fraction = 0x24;
inline constexpr uint32_t left_rate = 0x26;
inline constexpr uint32_t left_target = 0x28;
inline constexpr uint32_t right_rate_fraction = 0x2A;
inline constexpr uint32_t right_rate = 0x2C;
inline constexpr uint32_t right_target = 0x2E;
inline constexpr uint32_t samples = 0x30;  // word
inline constexpr uint32_t ramp_end = 0x34;
inline constexpr uint32_t first = 0x38;
inline constexpr uint32_t control_head = 0x3C;
inline constexpr uint32_t control_tail = 0x40;
inline constexpr uint32_t sources = 0x44;
inline constexpr uint32_t motion = 0x48;
inline constexpr uint32_t state_size = 80;
}  // namespace envelope_mixer

// Effect-send bus (76 bytes, its effect unit inside) and main bus (32 bytes): a source array.
namespace synth_bus {
inline constexpr uint32_t source_count = 0x14;
inline constexpr uint32_t capacity = 0x18;
inline constexpr uint32_t sources = 0x1C;      // one word per source
inline constexpr uint32_t send_effect = 0x20;  // the send bus's EffectUnit
inline constexpr uint32_t send_size = 76;
inline constexpr uint32_t main_size = 32;
}  // namespace synth_bus

// Output (save) filter (28 bytes).
namespace save_filter {
inline constexpr uint32_t output = 0x14;
inline constexpr uint32_t first = 0x18;
inline constexpr uint32_t size = 28;
}  // namespace save_filter

// A physical voice of the filter chain (220 bytes): a list link, then its chain of three filters.
// (The game synthesizer's physical voice is another record: sound physical_voice.)
namespace filter_chain_voice {
inline constexpr uint32_t owner = 0x08;  // 0 = free
inline constexpr uint32_t channel_knob = 0x0C;
inline constexpr uint32_t load = 0x10;
inline constexpr uint32_t resampler = 0x58;
inline constexpr uint32_t mixer = 0x8C;
inline constexpr uint32_t size = 220;
}  // namespace filter_chain_voice

// The filter chain's driver (76 bytes): up to +0x34 the game synthesizer's driver (sound
// synth_driver, whose main bus is this driver's main bus and whose auxiliary bus is its array of
// effect-send buses), then these words, where the game synthesizer keeps others.
namespace filter_chain_driver {
inline constexpr uint32_t output_filter = 0x38;  // SaveFilter
inline constexpr uint32_t voice_count = 0x3C;
inline constexpr uint32_t send_bus_count = 0x40;
inline constexpr uint32_t output_rate = 0x44;  // Hz
inline constexpr uint32_t chunk = 0x48;        // the most samples built in one chunk
inline constexpr uint32_t largest_chunk = 160;
}  // namespace filter_chain_driver

// The word pointing at the driver record of the update free list and of the effect handler's
// chorus rate; no routine of the game writes it.
inline constexpr uint32_t synth_driver_word = 0x800B4370;

// One-pole low-pass filter (48 bytes).
namespace low_pass {
inline constexpr uint32_t cutoff = 0x00;        // signed halfword
inline constexpr uint32_t gain = 0x02;          // signed halfword
inline constexpr uint32_t coefficients = 0x08;  // 16 halfwords
inline constexpr uint32_t state = 0x28;         // 8 bytes
inline constexpr uint32_t first = 0x2C;
inline constexpr uint32_t coefficient_count = 16;
inline constexpr uint32_t size = 48;
inline constexpr uint32_t state_size = 8;
}  // namespace low_pass

// Delay-line effect unit (44 bytes).
namespace effect_unit {
inline constexpr uint32_t base = 0x14;           // delay line of halfword samples
inline constexpr uint32_t input = 0x18;          // write position
inline constexpr uint32_t length = 0x1C;         // samples
inline constexpr uint32_t sections = 0x20;       // DelaySection array
inline constexpr uint32_t section_count = 0x24;  // byte
inline constexpr uint32_t handler = 0x28;        // parameter handler address
inline constexpr uint32_t size = 44;
}  // namespace effect_unit

// One section of the delay line (40 bytes).
namespace delay_section {
inline constexpr uint32_t input_tap = 0x00;
inline constexpr uint32_t output_tap = 0x04;
inline constexpr uint32_t feed_forward = 0x08;      // signed halfword
inline constexpr uint32_t feedback = 0x0A;          // signed halfword
inline constexpr uint32_t gain = 0x0C;              // signed halfword
inline constexpr uint32_t chorus_increment = 0x10;  // float, per sample
inline constexpr uint32_t chorus_value = 0x14;      // float
inline constexpr uint32_t chorus_offset = 0x18;     // samples
inline constexpr uint32_t chorus_depth = 0x1C;      // float, samples
inline constexpr uint32_t low_pass = 0x20;          // LowPassFilter, 0 = none
inline constexpr uint32_t chorus_resampler = 0x24;  // ResampleFilter, 0 = none
inline constexpr uint32_t size = 40;
}  // namespace delay_section

// Effect preset tables (cartridge data): section count, delay-line length, then eight words per
// section.
namespace effect_preset {
inline constexpr uint32_t first_section_word = 2;
inline constexpr uint32_t words_per_section = 8;
inline constexpr uint32_t input_tap = 0;
inline constexpr uint32_t output_tap = 1;
inline constexpr uint32_t feedback = 2;
inline constexpr uint32_t feed_forward = 3;
inline constexpr uint32_t gain = 4;
inline constexpr uint32_t chorus_rate = 5;  // thousandths of a cycle per second
inline constexpr uint32_t chorus_depth = 6;
inline constexpr uint32_t cutoff = 7;
inline constexpr uint32_t configured = 6;  // the preset whose table the configuration gives
// The tables of presets 1 to 5, and of every other preset number.
inline constexpr uint32_t table_1 = 0x800B40C0;
inline constexpr uint32_t table_2 = 0x800B4128;
inline constexpr uint32_t table_3 = 0x800B41D8;
inline constexpr uint32_t table_4 = 0x800B4200;
inline constexpr uint32_t table_5 = 0x800B41B0;
inline constexpr uint32_t default_table = 0x800B4228;
}  // namespace effect_preset

// The double constants of the numeric routines (cartridge read-only data).
namespace filter_chain_constant {
inline constexpr uint32_t low_pass_scale = 0x8009B520;
inline constexpr uint32_t effect_low_pass_scale = 0x8009B540;
inline constexpr uint32_t effect_depth_scale = 0x8009B548;
inline constexpr uint32_t effect_unsigned_bias = 0x8009B550;
inline constexpr uint32_t ramp_logarithms = 0x8009B5D0;  // 8 doubles
inline constexpr uint32_t ramp_one = 0x8009B610;
inline constexpr uint32_t ramp_power_scale = 0x8009B618;
inline constexpr uint32_t ramp_split_limit = 0x8009B620;
inline constexpr uint32_t ramp_split_factor = 0x8009B628;
inline constexpr uint32_t ramp_split_floor = 0x8009B630;
inline constexpr uint32_t ramp_index_scale = 0x8009B638;
inline constexpr uint32_t ramp_log_multiplier = 0x8009B640;
inline constexpr uint32_t ramp_log_divisor = 0x8009B648;
inline constexpr uint32_t ramp_base = 0x8009B650;
inline constexpr uint32_t ramp_fraction_scale = 0x8009B658;
inline constexpr uint32_t handler_depth_scale = 0x8009B6C0;
inline constexpr uint32_t handler_unsigned_bias = 0x8009B6C8;
inline constexpr uint32_t chorus_wrap_limit = 0x8009B6D8;
inline constexpr uint32_t chorus_wrap_span = 0x8009B6E0;
inline constexpr uint32_t chorus_centre = 0x8009B6E8;
inline constexpr uint32_t microseconds_divisor = 0x8009B700;
inline constexpr uint32_t samples_rounding = 0x8009B708;
}  // namespace filter_chain_constant

}  // namespace generated::oslib
