#pragma once
// Plants chosen values at the addresses where the audio code reads the game's own data (the
// cartridge's values are never available to tests). Each writer refuses an address outside
// the range it stands for, with a test failure naming it.
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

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

// The command table the tests' sequences are written for (the game's own is cartridge data):
// command byte 0x80 + i selects the i-th of the player's 45 command handlers in address order.
inline constexpr uint32_t sequence_handlers[] = {
    0x8007CAE0, 0x8007F990, 0x8007F9B0, 0x8007F9E0, 0x8007FA00, 0x8007FA0C, 0x8007FB34, 0x8007FC18, 0x8007FC2C,
    0x8007FC50, 0x8007FCC0, 0x8007FD34, 0x8007FD44, 0x8007FD74, 0x8007FD84, 0x8007FD94, 0x8007FDA4, 0x8007FDFC,
    0x8007FE0C, 0x8007FE18, 0x8007FE28, 0x8007FE34, 0x8007FEA0, 0x8007FF3C, 0x8007FF64, 0x8007FF70, 0x8007FF80,
    0x8007FF8C, 0x8007FFA0, 0x8007FFB4, 0x8007FFBC, 0x80080004, 0x80080010, 0x80080018, 0x80080088, 0x80080098,
    0x800800E8, 0x80080138, 0x80080188, 0x80080198, 0x80080268, 0x800802A4, 0x800802B4, 0x800802F8, 0x80080368,
};
inline constexpr uint8_t first_sequence_command = 0x80;
// The command byte of `handler` in that table (0 for an address that is no handler).
constexpr uint8_t sequence_command(uint32_t handler) {
    for (uint32_t i = 0; i < std::size(sequence_handlers); ++i) {
        if (sequence_handlers[i] == handler) {
            return static_cast<uint8_t>(first_sequence_command + i);
        }
    }
    return 0;
}
inline constexpr uint8_t sequence_end = sequence_command(0x8007F990);
// A sequence that first loads an envelope given inline — a unit of one tick, from level 0 up to
// 0x7F over 2 units, down to 0x60 over 16, released over 8 — then runs `events`. A channel's
// level stays 0 until an envelope is loaded, so a note without one is silent.
inline std::vector<uint8_t> with_envelope(std::initializer_list<uint8_t> events) {
    std::vector<uint8_t> sequence = {sequence_command(0x8007FA0C), 1, 0, 2, 0x7F, 16, 0x60, 8};
    sequence.insert(sequence.end(), events);
    return sequence;
}
// Plants that table.
void plant_sequence_command_table(uint8_t* rdram);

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
