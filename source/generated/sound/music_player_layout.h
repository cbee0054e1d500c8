#pragma once
// The records of the game's music and sound-effect player: its global words, its client record
// with the synthesizer, the configuration its initialisation takes, the 316-byte channel record
// and the 8-byte request; the sound images it plays (song records, effect banks, sample banks and
// their wave records); and the double constants it reads from the game's data.
#include <cstdint>

#include "generated/audio_game_data.h"
#include "sound/synth_layout.h"

namespace generated::sound {

// The player's global words.
namespace music_player {
inline constexpr uint32_t client = 0x8016B7E0;                // its SynthClient record
inline constexpr uint32_t channel_count = 0x8016B7F4;         // N: voiced channels + 4
inline constexpr uint32_t voices = 0x8016B7F8;                // N - 4 SynthVoice records
inline constexpr uint32_t channels = 0x8016B7FC;              // N MusicChannel records
inline constexpr uint32_t first_voiced_channel = 0x8016B800;  // channel 4
inline constexpr uint32_t rate = 0x8016B804;                  // player ticks per second
inline constexpr uint32_t tick_microseconds = 0x8016B808;
inline constexpr uint32_t effect_master_volume = 0x8016B80C;  // halfword
inline constexpr uint32_t music_master_volume = 0x8016B80E;   // halfword
inline constexpr uint32_t next_handle = 0x8016B810;
inline constexpr uint32_t random_state = 0x8016B814;
inline constexpr uint32_t selected_sample_bank = 0x8016B818;  // for the next start only
inline constexpr uint32_t default_sample_bank = 0x8016B81C;   // the first one installed
inline constexpr uint32_t reverb_command_switch = 0x8016B820;
inline constexpr uint32_t reverb_preset = 0x8016B824;         // the last one requested
inline constexpr uint32_t default_effect_bank = 0x8016B828;   // the first one prepared
inline constexpr uint32_t one_shot_effect_bank = 0x8016B82C;  // for the next effect start only
inline constexpr uint32_t marker_callback = 0x8016B830;       // routine address, 0 = none
inline constexpr uint32_t ring_read = 0x8016B834;             // request ring: read index
inline constexpr uint32_t ring_write = 0x8016B838;            // write index
inline constexpr uint32_t ring_length = 0x8016B83C;           // entries
inline constexpr uint32_t ring_entries = 0x8016B840;          // address of the entries

// Channels 0..3 carry the control tracks of songs and have no voice; channel c >= 4 owns voice
// c - 4.
inline constexpr uint32_t unvoiced_channels = 4;
// The player's rates: 60 ticks a second, 50 on a TV type of 0.
inline constexpr int32_t rate_60 = 60;
inline constexpr int32_t rate_50 = 50;
inline constexpr int32_t microseconds_per_second = 1000000;
// The reset tempo: 0x6000 / rate units of 1/256 tick per player tick (about 96 ticks a second).
inline constexpr int32_t tempo_units_per_second = 0x6000;
// The master-volume flags.
inline constexpr uint32_t effect_volume_flag = 1;
inline constexpr uint32_t music_volume_flag = 2;
inline constexpr uint16_t full_volume = 0x7FFF;
}  // namespace music_player

// The configuration record the initialisation takes (built by the game's audio start-up).
namespace music_player_config {
inline constexpr uint32_t flags = 0x00;
inline constexpr uint32_t voiced_channels = 0x04;
inline constexpr uint32_t scheduler = 0x08;       // handed to the audio manager
inline constexpr uint32_t voice_priority = 0x0C;  // its low halfword
inline constexpr uint32_t audio_memory = 0x10;    // the audio pool's base
inline constexpr uint32_t audio_memory_size = 0x14;
inline constexpr uint32_t sample_bank = 0x18;  // installed at start-up, 0 = none
inline constexpr uint32_t sample_data = 0x1C;  // that bank's sample-data base
inline constexpr uint32_t effect_bank = 0x20;  // prepared at start-up, 0 = none
inline constexpr uint32_t request_ring_length = 0x24;
inline constexpr uint32_t settings = 0x28;  // six words of the audio manager and synthesizer
inline constexpr uint32_t second_cartridge_handle = 0x40;
inline constexpr uint32_t size = 0x44;
}  // namespace music_player_config

// One entry of the request ring (8 bytes).
namespace player_request {
inline constexpr uint32_t code = 0x00;  // byte
inline constexpr uint32_t argument = 0x04;
inline constexpr uint32_t size = 8;
inline constexpr int32_t shortest_ring = 64;
inline constexpr int32_t longest_ring = 1024;
}  // namespace player_request

// A channel of the player (316 bytes). Floats are single precision; "clock" times count 1/256
// of a tick.
namespace music_channel {
inline constexpr uint32_t flags = 0x00;         // channel_flag below
inline constexpr uint32_t read_pointer = 0x04;  // 0 = free
inline constexpr uint32_t pending_wave = 0x08;  // WaveRecord to start at the next tick
inline constexpr uint32_t clock = 0x0C;
inline constexpr uint32_t stop_countdown = 0x10;  // player ticks, -1 = none
inline constexpr uint32_t volume_step_time = 0x14;
inline constexpr uint32_t pitch_step_time = 0x18;
inline constexpr uint32_t fade_length = 0x1C;            // player ticks
inline constexpr uint32_t vibrato_depth = 0x20;          // float, semitones
inline constexpr uint32_t pitch_sequence_offset = 0x24;  // float, semitones
inline constexpr uint32_t last_pitch = 0x28;             // float, semitones
inline constexpr uint32_t target_pitch = 0x2C;           // float, semitones
inline constexpr uint32_t pitch_offset = 0x30;           // float: fine tune plus the interface's
inline constexpr uint32_t pitch_sequence = 0x34;
inline constexpr uint32_t volume_sequence = 0x38;
inline constexpr uint32_t next_event_time = 0x3C;
inline constexpr uint32_t note_start = 0x40;
inline constexpr uint32_t handle = 0x44;
inline constexpr uint32_t priority = 0x48;
inline constexpr uint32_t glide_start = 0x4C;  // float
inline constexpr uint32_t glide_pitch = 0x50;  // float
inline constexpr uint32_t release_time = 0x54;
inline constexpr uint32_t attack_slope = 0x58;          // float
inline constexpr uint32_t decay_slope = 0x5C;           // float
inline constexpr uint32_t release_factor = 0x60;        // float
inline constexpr uint32_t envelope_scale = 0x64;        // 1024 / envelope unit
inline constexpr uint32_t vibrato_offset = 0x68;        // float
inline constexpr uint32_t pitch_sequence_scale = 0x6C;  // float
inline constexpr uint32_t pitch_sequence_value = 0x70;  // float
inline constexpr uint32_t song = 0x74;                  // SongRecord of a song channel
inline constexpr uint32_t effect_bank = 0x78;           // EffectBank of an effect channel (0: music)
inline constexpr uint32_t sample_bank = 0x7C;
inline constexpr uint32_t main_sequence = 0x80;
inline constexpr uint32_t key_map = 0x84;  // 0 = none
inline constexpr uint32_t pitch_sequence_start = 0x88;
inline constexpr uint32_t volume_sequence_start = 0x8C;
inline constexpr uint32_t fine_tune = 0x90;  // float, semitones
inline constexpr uint32_t auto_pan_time = 0x94;
inline constexpr uint32_t tempo_scale = 0x98;           // signed halfword, 0x80 = 100 %
inline constexpr uint32_t note_length = 0x9A;           // halfword, ticks
inline constexpr uint32_t tempo_increment = 0x9C;       // halfword
inline constexpr uint32_t interface_volume = 0x9E;      // signed halfword
inline constexpr uint32_t last_volume = 0xA0;           // halfword
inline constexpr uint32_t volume_hold = 0xA2;           // halfword
inline constexpr uint32_t pitch_hold = 0xA4;            // halfword
inline constexpr uint32_t effect_number = 0xA6;         // halfword
inline constexpr uint32_t base_tempo_increment = 0xA8;  // halfword
inline constexpr uint32_t note_ticks = 0xAA;            // halfword: ticks since the note started
inline constexpr uint32_t default_note_length = 0xAC;   // halfword
inline constexpr uint32_t sound_number = 0xAE;          // halfword
inline constexpr uint32_t interface_pan = 0xB0;         // signed halfword
inline constexpr uint32_t fixed_gate = 0xB2;            // halfword
inline constexpr uint32_t release_lead = 0xB4;          // halfword
inline constexpr uint32_t vibrato_delay = 0xB6;         // byte
inline constexpr uint32_t explicit_length_once = 0xB7;
inline constexpr uint32_t glide_time = 0xB8;         // byte, ticks
inline constexpr uint32_t transposition = 0xB9;      // signed byte, semitones
inline constexpr uint32_t transposition_off = 0xBA;  // byte: 1 = off
inline constexpr uint32_t velocity = 0xBB;
inline constexpr uint32_t volume_level = 0xBC;
inline constexpr uint32_t note_pan = 0xBD;
inline constexpr uint32_t last_pan = 0xBE;
inline constexpr uint32_t envelope_unit = 0xBF;
inline constexpr uint32_t envelope_start_level = 0xC0;
inline constexpr uint32_t envelope_attack_level = 0xC1;
inline constexpr uint32_t envelope_sustain_level = 0xC2;
inline constexpr uint32_t envelope_stage = 0xC3;
inline constexpr uint32_t envelope_level = 0xC4;
inline constexpr uint32_t envelope_countdown = 0xC5;
inline constexpr uint32_t attack_time = 0xC6;
inline constexpr uint32_t decay_time = 0xC7;
inline constexpr uint32_t release_time_units = 0xC8;
inline constexpr uint32_t voice_sounding = 0xC9;  // kept by the reset
inline constexpr uint32_t effect_amount = 0xCA;
inline constexpr uint32_t effect_amount_floor = 0xCB;
inline constexpr uint32_t last_effect_amount = 0xCC;
inline constexpr uint32_t release_level = 0xCD;
inline constexpr uint32_t trill_on_ticks = 0xCE;
inline constexpr uint32_t trill_off_ticks = 0xCF;
inline constexpr uint32_t trill_countdown = 0xD0;
inline constexpr uint32_t trill_shift = 0xD1;     // signed byte
inline constexpr uint32_t velocity_bytes = 0xD2;  // 1: notes carry a velocity byte
inline constexpr uint32_t default_velocity = 0xD3;
inline constexpr uint32_t auto_pan_speed = 0xD4;
inline constexpr uint32_t vibrato_period = 0xD5;
inline constexpr uint32_t envelope_legato = 0xD6;
inline constexpr uint32_t tie = 0xD7;
inline constexpr uint32_t trill_interval = 0xD8;  // signed byte
inline constexpr uint32_t auto_pan_phase = 0xD9;
inline constexpr uint32_t auto_pan_direction = 0xDA;
inline constexpr uint32_t loop_depth = 0xDB;
inline constexpr uint32_t vibrato_step = 0xDC;  // float, radians per tick
// The loop stack: four entries of each.
inline constexpr uint32_t loop_returns = 0xE0;           // words
inline constexpr uint32_t loop_volume_sequences = 0xF0;  // words
inline constexpr uint32_t loop_pitch_sequences = 0x100;  // words
inline constexpr uint32_t loop_volume_holds = 0x110;     // halfwords
inline constexpr uint32_t loop_pitch_holds = 0x118;      // halfwords
inline constexpr uint32_t loop_counts = 0x120;           // bytes
inline constexpr uint32_t loop_volume_levels = 0x124;    // bytes
inline constexpr uint32_t loop_pitch_values = 0x128;     // floats
inline constexpr uint32_t size = 316;
}  // namespace music_channel

namespace channel_flag {
inline constexpr uint32_t held = 1;           // set up, not started: the tick skips it
inline constexpr uint32_t control_track = 2;  // the control track of a song
}  // namespace channel_flag

// A song record (a sound image; its words are offsets from the record until relocated).
namespace song_record {
inline constexpr uint32_t track_count = 0x04;
inline constexpr uint32_t tracks = 0x0C;            // table of main-sequence addresses
inline constexpr uint32_t volume_sequences = 0x10;  // table
inline constexpr uint32_t pitch_sequences = 0x14;   // table
inline constexpr uint32_t envelopes = 0x18;         // 7-byte entries
inline constexpr uint32_t key_maps = 0x1C;          // 6-byte entries
inline constexpr uint32_t sound_map = 0x20;         // halfword per sound number
inline constexpr uint32_t control_sequence = 0x24;
inline constexpr uint32_t relocated = 0x28;
// The words from `tracks` to `control_sequence` are relocated together.
inline constexpr uint32_t relocated_words = (control_sequence - tracks) / 4 + 1;
inline constexpr uint32_t envelope_size = 7;
}  // namespace song_record

// A key-map entry (6 bytes, one per note).
namespace key_map_entry {
inline constexpr uint32_t sound_number = 0x00;  // halfword
inline constexpr uint32_t envelope = 0x02;      // halfword: entry of the song's envelope table
inline constexpr uint32_t pan = 0x04;           // byte: the note pan times 2
inline constexpr uint32_t note = 0x05;          // byte: the note played
inline constexpr uint32_t size = 6;
}  // namespace key_map_entry

// A sound-effect bank.
namespace effect_bank {
inline constexpr uint32_t effect_count = 0x00;
inline constexpr uint32_t flags = 0x0C;        // bit 0: prepared
inline constexpr uint32_t sample_bank = 0x10;  // the effects' sample bank, 0 = none
inline constexpr uint32_t sound_map = 0x14;    // halfword per sound number
inline constexpr uint32_t effects = 0x18;      // 8-byte entries
inline constexpr uint32_t prepared = 1;
}  // namespace effect_bank

namespace effect_entry {
inline constexpr uint32_t sequence = 0x00;
inline constexpr uint32_t priority = 0x04;  // signed word, the default
inline constexpr uint32_t size = 8;
}  // namespace effect_entry

// A sample bank.
namespace sample_bank {
inline constexpr uint32_t flags = 0x10;  // installed_bit once installed
inline constexpr uint32_t wave_count = 0x20;
inline constexpr uint32_t base_notes = 0x24;  // a byte per wave
inline constexpr uint32_t tunings = 0x28;     // 4 bytes per wave: a fine-tune byte, then a float
inline constexpr uint32_t waves = 0x2C;       // table of WaveRecord addresses
inline constexpr uint32_t installed_bit = 0x80000000;
inline constexpr uint32_t tuning_size = 4;
// A base-note byte of this value leaves the wave's pitch as it is.
inline constexpr uint8_t unshifted_base_note = 0x30;
}  // namespace sample_bank

// A wave record of a sample bank.
namespace wave_record {
inline constexpr uint32_t data = 0x00;  // sample data; relocated by the bank's data base
inline constexpr uint32_t length = 0x04;
inline constexpr uint32_t type = 0x08;       // byte: compressed_type has a codebook
inline constexpr uint32_t relocated = 0x09;  // byte
inline constexpr uint32_t loop = 0x0C;       // loop record, 0 = none
inline constexpr uint32_t codebook = 0x10;
inline constexpr uint8_t compressed_type = 0;
// A data address with this top byte is resolved by the sample loader, not relocated.
inline constexpr uint32_t loader_resolved_top_byte = 0xFF;
}  // namespace wave_record

// A sound map's entry for no sound; a note of this number is a rest.
inline constexpr uint16_t no_sound = 0xFFFF;
inline constexpr uint32_t rest_note = 0x60;

// The player's double constants (the game's data), from table_envelope, the first, to
// pitch_sequence_scale_step, the last.
namespace player_constant {
// The envelope constants of the envelope-table command, of a key-map entry and of the inline
// envelope command.
inline constexpr uint32_t table_envelope = 0x8009B0E0;
inline constexpr uint32_t key_map_envelope = 0x8009B0E8;
inline constexpr uint32_t inline_envelope = 0x8009B180;
// The pitch-sequence value that leaves the pitch as it is.
inline constexpr uint32_t pitch_sequence_centre = 0x8009B100;
inline constexpr uint32_t pitch_scale = 0x8009B0F0;  // semitones to the exponential's argument
inline constexpr uint32_t ratio_limit = 0x8009B0F8;  // the highest pitch ratio sent
// The exponential's polynomials, for a negative and a positive argument: coefficients of the
// powers 1 to 4, the constant term, then the powers 5 and 6.
inline constexpr uint32_t negative_terms = 0x8009B108;
inline constexpr uint32_t positive_terms = 0x8009B140;
inline constexpr uint32_t tuning_divisor = 0x8009B178;  // a tuning byte's units per semitone
// The sequence commands' divisors and factors: vibrato depth and phase step, the inverted
// vibrato's, the fine tune's units per semitone and the pitch-sequence scale's step.
inline constexpr uint32_t vibrato_depth_divisor = 0x8009B188;
inline constexpr uint32_t vibrato_phase_numerator = 0x8009B190;
inline constexpr uint32_t inverted_vibrato_phase_numerator = 0x8009B198;
inline constexpr uint32_t inverted_vibrato_depth_divisor = 0x8009B1A0;
inline constexpr uint32_t fine_tune_divisor = 0x8009B1A8;
inline constexpr uint32_t pitch_sequence_scale_step = 0x8009B1B0;
}  // namespace player_constant

}  // namespace generated::sound
