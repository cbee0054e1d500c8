#pragma once
// The records of the game's own synthesizer: its configuration, its driver and the driver's
// globals, the client, the two mixing buses, the physical voice with its decoder and envelope
// state, the synthesizer voice a client owns and the time-stamped parameter update; the double
// constants the synthesizer reads. The audio pool, the list link, the reverb effect, its delay
// sections, the chorus resampler and the low-pass filter are the sound library's records
// (oslib/filter_chain_layout.h); the library's filter chain shares this configuration, client, update
// and the driver's head. The words the synthesizer's set-up writes and the cartridge's reverb
// presets and equal-power table are in generated/audio_game_data.h.
#include <cstdint>

#include "generated/audio_game_data.h"

namespace generated::sound {

// The audio globals record; the driver is its first (and only used) part. The words holding
// its address and the driver's are audio::synth_globals_pointer and audio::synth_driver_pointer.
inline constexpr uint32_t audio_globals = 0x8016BAB0;
inline constexpr uint32_t reverb_driver_word = 0x8016B860;  // the driver again, for the reverb routines

// The reverb storage every preset shares, sized once for the largest preset: addresses of the
// delay-section array, the delay line, the one chorus resampler and its state, and the one
// low-pass filter and its state.
namespace reverb_storage {
inline constexpr uint32_t sections = 0x8016B870;
inline constexpr uint32_t delay_line = sections + 4;
inline constexpr uint32_t chorus = sections + 8;
inline constexpr uint32_t chorus_state = sections + 12;
inline constexpr uint32_t low_pass = sections + 16;
inline constexpr uint32_t low_pass_state = sections + 20;
}  // namespace reverb_storage

// The reverb presets (cartridge data) are audio::setup_reverb_preset, the one chosen at set-up,
// and audio::reverb_preset_list, the selectable ones, with their count audio::reverb_preset_count;
// a preset's words are laid out as the library's effect presets (oslib effect_preset).

// The equal-power table audio::pan_table gives the gains of pan and effect amount.
inline constexpr int32_t equal_power_last = 127;

// Input routines of the main bus: the reverb effect (which pulls the auxiliary bus itself) and
// the auxiliary bus alone.
inline constexpr uint32_t reverb_bus_input = 0x80082F90;
inline constexpr uint32_t auxiliary_bus_input = 0x80081700;

// Time: the synthesizer renders in chunks of 184 stereo samples.
inline constexpr int32_t chunk_samples = 184;

// Configuration the caller builds for set-up (36 bytes).
namespace synth_config {
inline constexpr uint32_t voice_count = 0x00;      // not read by the synthesizer
inline constexpr uint32_t physical_voices = 0x04;  // also: voices
inline constexpr uint32_t updates = 0x08;          // parameter-update records
inline constexpr uint32_t dma_setup = 0x10;        // routine address; also: dma_factory
inline constexpr uint32_t heap = 0x14;             // AudioPool; also: pool
inline constexpr uint32_t output_rate = 0x18;      // Hz
inline constexpr uint32_t effect_type = 0x1C;      // byte, 0 = none; also: effect_preset
inline constexpr uint32_t effect_table = 0x20;     // reverb preset address of type 6; also: custom_preset
inline constexpr uint32_t size = 36;
}  // namespace synth_config

// The driver (80 bytes). Its three list heads are links (next, previous). The library's filter
// chain lays out a driver with the same words up to +0x34 (oslib filter_chain_driver).
namespace synth_driver {
inline constexpr uint32_t clients = 0x00;  // first SynthClient, 0 = none
inline constexpr uint32_t free_voices = 0x04;
inline constexpr uint32_t allocated_voices = 0x0C;  // also: used_voices
inline constexpr uint32_t waiting_voices = 0x14;    // to be freed at the end of the frame; also: released_voices
inline constexpr uint32_t parameter_time = 0x1C;    // samples: where new updates apply; also: event_time
inline constexpr uint32_t current_time = 0x20;      // samples
inline constexpr uint32_t dma_setup = 0x24;         // routine address; also: dma_factory
inline constexpr uint32_t heap = 0x28;              // also: pool
inline constexpr uint32_t free_updates = 0x2C;      // first free ParamUpdate
inline constexpr uint32_t main_bus = 0x30;
inline constexpr uint32_t auxiliary_bus = 0x34;  // also: send_buses
inline constexpr uint32_t physical_voice_count = 0x38;
inline constexpr uint32_t output_rate = 0x40;
inline constexpr uint32_t chunk_size = 0x44;
inline constexpr uint32_t chunk_output = 0x48;  // output address of the chunk being built
inline constexpr uint32_t ready = 0x4C;         // set to 1 at set-up
inline constexpr uint32_t size = 80;
}  // namespace synth_driver

// A client of the synthesizer (20 bytes, owned by the client).
namespace synth_client {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t data = 0x04;
inline constexpr uint32_t handler = 0x08;    // routine address
inline constexpr uint32_t call_time = 0x10;  // sample time of its next call
inline constexpr uint32_t size = 20;
}  // namespace synth_client

namespace main_bus {
inline constexpr uint32_t input = 0x04;  // routine that supplies the bus's input
inline constexpr uint32_t size = 20;
}  // namespace main_bus

namespace auxiliary_bus {
inline constexpr uint32_t source_count = 0x14;
inline constexpr uint32_t capacity = 0x18;
inline constexpr uint32_t sources = 0x1C;       // one word per physical voice
inline constexpr uint32_t effect = 0x20;        // the reverb effect
inline constexpr uint32_t effect_slots = 0x24;  // one per bus; slot 0 holds the same effect
inline constexpr uint32_t size = 68;
}  // namespace auxiliary_bus

// A physical voice (140 bytes): list links, decoder, resampler and envelope state, and its
// queue of parameter updates. (The library's filter chain has a voice of its own: oslib
// filter_chain_voice.)
namespace physical_voice {
inline constexpr uint32_t owner = 0x08;          // SynthVoice, 0 = none
inline constexpr uint32_t decoder_state = 0x0C;  // 32 bytes
inline constexpr uint32_t loop_state = 0x10;     // 32 bytes: decoder state at the loop start
inline constexpr uint32_t loop_start = 0x14;
inline constexpr uint32_t loop_end = 0x18;
inline constexpr uint32_t loop_count = 0x1C;
inline constexpr uint32_t wave = 0x20;           // WaveRecord
inline constexpr uint32_t codebook_size = 0x24;  // bytes
inline constexpr uint32_t dma_routine = 0x28;
inline constexpr uint32_t dma_state = 0x2C;
inline constexpr uint32_t sample_position = 0x30;
inline constexpr uint32_t leftover = 0x34;  // samples left over
inline constexpr uint32_t first_decode = 0x38;
inline constexpr uint32_t read_address = 0x3C;     // next read address
inline constexpr uint32_t resampler_state = 0x40;  // 32 bytes
inline constexpr uint32_t pitch = 0x44;            // float ratio
inline constexpr uint32_t unity_pitch = 0x48;      // the resampler is bypassed
inline constexpr uint32_t resampler_carry = 0x4C;  // float
inline constexpr uint32_t first_resample = 0x50;
inline constexpr uint32_t envelope_state = 0x54;  // 80 bytes of the microcode
inline constexpr uint32_t pan = 0x58;             // signed halfword, 0..127
inline constexpr uint32_t volume = 0x5A;          // signed halfword, after the square law
inline constexpr uint32_t current_left = 0x5C;    // signed halfwords
inline constexpr uint32_t current_right = 0x5E;
inline constexpr uint32_t dry = 0x60;  // halfwords
inline constexpr uint32_t wet = 0x62;
inline constexpr uint32_t left_rate_fraction = 0x64;  // unsigned halfword
inline constexpr uint32_t left_rate = 0x66;           // signed halfword: the integer part
inline constexpr uint32_t left_target = 0x68;
inline constexpr uint32_t right_rate_fraction = 0x6A;
inline constexpr uint32_t right_rate = 0x6C;
inline constexpr uint32_t right_target = 0x6E;
inline constexpr uint32_t elapsed = 0x70;  // samples into the ramp segment
inline constexpr uint32_t segment = 0x74;  // ramp segment length, a multiple of 184
inline constexpr uint32_t first = 0x78;    // targets, rates and volume commands are due
inline constexpr uint32_t updates_head = 0x7C;
inline constexpr uint32_t updates_tail = 0x80;
inline constexpr uint32_t motion = 0x84;        // 0 stopped, 1 playing
inline constexpr uint32_t steal_offset = 0x88;  // samples: 0, or 552 while taken over
inline constexpr uint32_t state_size = 32;
inline constexpr uint32_t envelope_state_size = 80;
inline constexpr uint32_t size = 140;
}  // namespace physical_voice

namespace motion {
inline constexpr uint32_t stopped = 0;
inline constexpr uint32_t playing = 1;
}  // namespace motion

// A voice of a client (28 bytes, owned by the client); the first 8 bytes are the client's.
namespace synth_voice {
inline constexpr uint32_t physical = 0x08;  // PhysicalVoice, 0 = none
inline constexpr uint32_t wave = 0x0C;
inline constexpr uint32_t state = 0x14;        // halfword
inline constexpr uint32_t priority = 0x16;     // signed halfword
inline constexpr uint32_t effect_bus = 0x18;   // halfword
inline constexpr uint32_t unity_pitch = 0x1A;  // halfword
inline constexpr uint32_t size = 28;
}  // namespace synth_voice

// What a client asks of a new voice (6 bytes).
namespace voice_config {
inline constexpr uint32_t priority = 0x00;     // halfword
inline constexpr uint32_t effect_bus = 0x02;   // halfword
inline constexpr uint32_t unity_pitch = 0x04;  // byte
}  // namespace voice_config

// A time-stamped parameter update (28 bytes). A free one's next links the pool.
namespace param_update {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t time = 0x04;         // signed samples
inline constexpr uint32_t type = 0x08;         // signed halfword, update_type
inline constexpr uint32_t unity_pitch = 0x0A;  // signed halfword, starts only
inline constexpr uint32_t data = 0x0C;
inline constexpr uint32_t ramp = 0x10;  // signed samples, volume updates
// A full start's fields: its pitch is the data word.
inline constexpr uint32_t start_volume = 0x10;  // signed halfword
inline constexpr uint32_t start_pan = 0x12;     // byte
inline constexpr uint32_t start_amount = 0x13;  // byte
inline constexpr uint32_t start_attack = 0x14;  // signed samples
inline constexpr uint32_t start_wave = 0x18;
inline constexpr uint32_t size = 28;
}  // namespace param_update

// Update types; any type not named here goes on to the voice's parameter entry with its data.
namespace update_type {
inline constexpr int32_t free_voice = 0;
inline constexpr int32_t wave = 5;
inline constexpr int32_t pitch = 7;
inline constexpr int32_t unity_pitch = 8;
inline constexpr int32_t volume = 11;
inline constexpr int32_t pan = 12;
inline constexpr int32_t full_start = 13;
inline constexpr int32_t start = 14;
inline constexpr int32_t stop = 15;
inline constexpr int32_t effect_amount = 16;
}  // namespace update_type

// The double constants of the synthesizer (cartridge read-only data).
namespace synth_constant {
inline constexpr uint32_t chorus_depth_scale = 0x8009B1C0;  // the first of them
inline constexpr uint32_t ramp_one = 0x8009B248;
inline constexpr uint32_t ramp_rate_scale = 0x8009B250;
inline constexpr uint32_t ramp_fraction_scale = 0x8009B258;
inline constexpr uint32_t pitch_limit = 0x8009B270;          // the highest resampling ratio
inline constexpr uint32_t chorus_ratio_centre = 0x8009B2B0;  // a chorus tap's ratio without modulation
inline constexpr uint32_t samples_divisor = 0x8009B2C0;
inline constexpr uint32_t samples_rounding = 0x8009B2C8;
inline constexpr uint32_t chunk_samples_divisor = 0x8009B2D0;
inline constexpr uint32_t chunk_samples_rounding = 0x8009B2D8;  // the last of them
}  // namespace synth_constant

}  // namespace generated::sound
