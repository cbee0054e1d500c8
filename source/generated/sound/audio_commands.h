#pragma once
// The words of the audio commands the game's synthesizer writes: each command's number in the
// top byte of its first word, and the signal processor's data-memory buffers the commands name
// (offsets the microcode adds its buffer base to).
#include <cstdint>

namespace generated::sound {

namespace audio_command {
inline constexpr uint32_t adpcm = 0x01000000;
inline constexpr uint32_t clear = 0x02000000;
inline constexpr uint32_t load = 0x04000000;
inline constexpr uint32_t resample = 0x05000000;
inline constexpr uint32_t save = 0x06000000;
inline constexpr uint32_t move = 0x0A000000;
inline constexpr uint32_t load_book = 0x0B000000;
inline constexpr uint32_t mix = 0x0C000000;
inline constexpr uint32_t interleave = 0x0D000000;
inline constexpr uint32_t low_pass = 0x0E000000;  // rewrites the low half of a rate only
inline constexpr uint32_t set_loop = 0x0F000000;
inline constexpr uint32_t address_mask = 0xFFFFFF;    // a 24-bit address or offset field
inline constexpr uint32_t segment_mask = 0x1FFFFFFF;  // a console address made physical by masking
inline constexpr uint32_t unity_gain = 0x7FFF;
}  // namespace audio_command

namespace audio_buffer {
inline constexpr uint32_t work_a = 0x000;  // resampler output, interleaved output
inline constexpr uint32_t work_b = 0x170;  // decoder output
inline constexpr uint32_t chorus_input = 0x2E0;
inline constexpr uint32_t main_left = 0x4E0;
inline constexpr uint32_t main_right = 0x650;
inline constexpr uint32_t auxiliary_left = 0x7C0;
inline constexpr uint32_t auxiliary_right = 0x930;
inline constexpr uint32_t mono_bytes = 0x170;    // one chunk of one channel
inline constexpr uint32_t stereo_bytes = 0x2E0;  // one chunk of both
}  // namespace audio_buffer

}  // namespace generated::sound
