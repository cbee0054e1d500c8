#pragma once
// Command lists for whole audio tasks, shared by the audio microcode's tests and its benchmarks:
// the random lists of the tests (random dispatch tables leading to the data-movement handlers, and
// random operands of the signal-processing commands over random microcode data) and a frame list
// of the game's shape. Each maker writes what its list needs into the signal processor's data
// memory (recomp::rsp_dmem()) and console memory, as the runtime's task runner and the game's
// synthesizer would have left them.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace test_support::audio_lists {

struct Command {
    uint32_t w0;
    uint32_t w1;
};

inline constexpr uint32_t list_address = 0x80200000;
inline constexpr uint32_t command_buffer = 0x2B0;

// Writes the list to console memory at list_address and names it in the task record's words
// (data memory 0xFF0, 0xFF4); the size in bytes defaults to 8 per command.
void place_list(uint8_t* rdram, const std::vector<Command>& commands, uint32_t size_in_bytes = UINT32_MAX);
// Halfword 2 x opcode of the dispatch table.
void set_entry(uint32_t opcode, uint16_t entry);

struct RandomList {
    std::vector<Command> commands;
    uint32_t size_in_bytes;
};

// Random lists of random commands with random operands. Each list has a random table that leads
// every opcode to a built data-movement or volume handler or to a handler's end; the operands
// that choose where a command writes in data memory keep it above the table, and saves stay in
// the upper 8 MiB, away from the list, so no command rewrites where it is dispatched from. One
// list in eight is cut short at a random byte.
class DataMoveLists {
public:
    // Plants the list's table, clears the command buffer and returns the list.
    RandomList next();

private:
    uint32_t below(uint32_t limit) {
        return static_cast<uint32_t>(random_() % limit);
    }
    void plant_random_table();
    Command random_command();

    std::mt19937 random_{131};
    std::array<uint16_t, 128> entries_{};
};

// Random lists of the four signal-processing commands (and the envelope mixer's second entry)
// with random operands over random microcode data (data memory 0x000..0xF7F); the states go to
// the upper 8 MiB of console memory, away from the list. A command's output may land on the
// dispatch table, so a later command can reach a jump target with no handler.
class SignalCommandLists {
public:
    // Randomises the microcode data, plants the list's table and returns the list.
    RandomList next();

private:
    uint32_t below(uint32_t limit) {
        return static_cast<uint32_t>(random_() % limit);
    }

    std::mt19937 random_{121};
};

// A frame list of the game's shape: 40 sounding voices and 552 samples, three chunks of 184. Per
// chunk the buses are cleared, every voice loads its compressed samples and codebook, decodes 12
// ADPCM frames, resamples them at its own pitch, sets its volumes and goes through the envelope
// mixer (initialising in the first chunk, continuing after); the wet buses are mixed into the dry
// ones, interleaved and saved to frame_output.
inline constexpr uint32_t frame_voices = 40;
inline constexpr uint32_t frame_chunks = 3;
inline constexpr uint32_t frame_output = 0x80280000;
inline constexpr uint32_t frame_output_bytes = 0x2E0 * frame_chunks;
inline constexpr uint32_t frame_states = 0x80250000;  // per voice: ADPCM 32, RESAMPLE 16, ENVMIX 80 bytes
inline constexpr uint32_t frame_state_stride = 128;
std::vector<Command> frame_list();
// A list of the same shape for 1..40 voices with random operands (initialising flags, pitches,
// start volumes, gains, targets and rates), over random compressed samples (any scale and
// predictor), random codebooks and random states, which it plants in console memory.
std::vector<Command> random_frame_list(uint8_t* rdram, std::mt19937& random);
// The voices' compressed samples (scales 8..11, predictors 0 and 1) and codebooks (small
// coefficients) in console memory.
void plant_frame_sounds(uint8_t* rdram);

}  // namespace test_support::audio_lists
