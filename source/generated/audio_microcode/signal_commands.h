#pragma once
// The audio microcode's four commands that compute on samples, as the processor runs them on
// the vector unit: ADPCM decoding, 4-tap resampling, the two-channel envelope mixer and mixing
// with a gain. Each takes the command's two words and the task's vector state (whose registers
// carry over from command to command); the caller counts the command and goes on with the list.
// The values they compute with (ADPCM masks and multipliers, the constant vectors C30..CA0, the
// resampler's filter table) are the microcode data in data memory, read where the processor
// reads them.
#include <cstdint>

#include "audio_microcode/rsp_vector_unit.h"

namespace generated::audio_microcode {

// Data memory the commands share with the rest of the microcode.
// The big-endian word AUDIO_SETLOOP writes, over the dispatch slots of opcodes 7 and 8.
inline constexpr uint32_t loop_history_pointer = 0x00E;
inline constexpr uint32_t codebook = 0x3F0;       // AUDIO_LOADBOOK's: predictor p at 0x3F0 + 32p, 0x400 + 32p
inline constexpr uint32_t work_buffers = 0x4F0;   // every buffer offset of a command is added to it
inline constexpr uint32_t frame_samples = 184;    // samples per channel of one chunk
inline constexpr uint32_t command_state = 0xFA0;  // the resampler's and envelope mixer's state
inline constexpr uint32_t volume_block = 0xFE0;
// The microcode data's constant vectors of 8 halfwords, named by their address (C30 .. CA0 at
// 0x030 .. 0x0A0, every 16 bytes).
inline constexpr uint32_t constants_c30 = 0x030;
inline constexpr uint32_t constants_c40 = 0x040;
inline constexpr uint32_t constants_c50 = 0x050;
inline constexpr uint32_t constants_ca0 = 0x0A0;

inline uint32_t work_buffer(uint32_t offset) {
    return work_buffers + offset;
}

// AUDIO_ADPCM: decodes whole 9-byte frames of 16 samples after a 32-byte history and writes
// the last 32 bytes back to the 32-byte state in console memory.
void decode_adpcm(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t w1);

// AUDIO_RESAMPLE: 184 samples at the pitch of w1, from the 16-byte state in console memory
// (or from zero when either top bit of w1 is set), and the state after them written back.
void resample(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t w1);

// AUDIO_ENVMIX: the volume ramps of two channels applied to the 184 input samples at 0x4F0 and
// added into each channel's dry and wet outputs. `state_address` is the scalar register holding
// the 80-byte state's console address: set from w1 here and kept for the second entry.
void envelope_mixer(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t w1, uint32_t& state_address);
// Its second entry: a continuing command's work once the state is in data memory 0xFA0.
void envelope_mixer_resume(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t state_address);

// AUDIO_MIX: 184 samples of one buffer added into another with the gain of w0.
void mix(RspVectorState& v, uint32_t w0, uint32_t w1);

}  // namespace generated::audio_microcode
