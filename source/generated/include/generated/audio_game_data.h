#pragma once
// Where the audio code finds the game's own data in console memory: tables and constants that
// the game loads from its cartridge and the audio code reads by address. Addresses only; the
// values are the game's and are never carried here.
#include <cstdint>

namespace generated::audio {

// The audio microcode's text address, named in every audio task (the host runs the translated
// microcode for tasks that name it).
inline constexpr uint32_t microcode_text = 0x800753E0;
// The audio microcode's data (dispatch table, ADPCM masks and multipliers, constant vectors,
// resampler filter table), copied into the signal processor's data memory with every task.
inline constexpr uint32_t microcode_data = 0x800B24E0;
// The boot microcode named in every audio task (and in every graphics task).
inline constexpr uint32_t boot_microcode = 0x800709D0;

// The audio manager: the word holding the address of its three-entry routine table, then the
// initial values of the descriptor submitted last and of the frame-size rule's steady flag.
inline constexpr uint32_t manager_routine_table_pointer = 0x800B352C;
inline constexpr uint32_t last_submitted_descriptor = 0x800B3530;
inline constexpr uint32_t steady_frame_size_flag = 0x800B3540;
// The synthesizer's two set-up words: the addresses of the audio globals record and of the
// SynthDriver (0 until set-up).
inline constexpr uint32_t synth_globals_pointer = 0x800B37F0;  // also: audio_globals_word
inline constexpr uint32_t synth_driver_pointer = 0x800B37F4;   // also: synth_driver_word

// The sequence command table: 128 words, command byte AND 0x7F selects a handler address.
inline constexpr uint32_t sequence_command_table = 0x800B3250;
inline constexpr uint32_t sequence_command_count = 128;

// The double constants of the music player and of the synthesizer are named where they are
// read (sound/music_player_layout.h player_constant, sound/synth_layout.h synth_constant).

// Reverb presets: the one used at set-up, the number of selectable presets and their address
// list (ended by a 0 word).
inline constexpr uint32_t setup_reverb_preset = 0x800B3378;  // also: reverb_presets::startup
inline constexpr uint32_t reverb_preset_count = 0x800B3500;  // also: reverb_presets::count
inline constexpr uint32_t reverb_preset_list = 0x800B3504;   // also: reverb_presets::list

// The equal-power pan table: 128 signed halfwords.
inline constexpr uint32_t pan_table = 0x800B36E0;  // also: equal_power_table
inline constexpr uint32_t pan_table_entries = 128;

}  // namespace generated::audio
