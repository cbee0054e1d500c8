#pragma once
// Plants chosen values at the addresses where the audio code reads the game's own data (the
// cartridge's values are never available to tests). Each writer refuses an address outside
// the range it stands for, with a test failure naming it.
#include <cstdint>
#include <span>

namespace test_support::audio_game_data {

// The audio microcode's data image at its console address: `bytes` from byte `offset` (the
// runtime copies the image's first 3,968 bytes into data memory with every task).
void plant_microcode_data(uint8_t* rdram, uint32_t offset, std::span<const uint8_t> bytes);
// Halfword 2n of the image: the entry address of opcode n's handler.
void plant_dispatch_entry(uint8_t* rdram, uint32_t opcode, uint16_t entry);

// The word at the manager's routine-table pointer: the address of its three-entry table.
void plant_manager_routine_table(uint8_t* rdram, uint32_t table_address);
// The initial values of the last submitted descriptor and the steady flag.
void plant_manager_start_words(uint8_t* rdram, uint32_t last_descriptor, uint32_t steady_flag);
// The synthesizer's set-up words: the audio globals record and the SynthDriver.
void plant_synth_setup_words(uint8_t* rdram, uint32_t globals, uint32_t driver);

// Entry `command` & 0x7F of the sequence command table: a handler's console address.
void plant_sequence_command(uint8_t* rdram, uint32_t command, uint32_t handler);

// A double constant of the music player (0x8009B0E0..0x8009B1B0) or of the synthesizer
// (0x8009B1C0..0x8009B2D8), by its console address.
void plant_player_double(uint8_t* rdram, uint32_t address, double value);
void plant_synth_double(uint8_t* rdram, uint32_t address, double value);

// The reverb presets: the words of the set-up preset, and the selectable presets' count with
// their address list (a 0 word is written after the addresses).
void plant_setup_reverb_preset(uint8_t* rdram, std::span<const uint32_t> words);
void plant_reverb_preset_list(uint8_t* rdram, uint32_t count, std::span<const uint32_t> preset_addresses);

// The 128-entry equal-power pan table.
void plant_pan_table(uint8_t* rdram, std::span<const int16_t, 128> entries);

}  // namespace test_support::audio_game_data
