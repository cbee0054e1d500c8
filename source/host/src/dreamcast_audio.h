#pragma once
// The Dreamcast edition's audio: its music streams (stereo 4-bit ADPCM in interleaved blocks)
// decoded to 16-bit PCM, and its sound bank parsed into per-sound sample buffers. Both code 4-bit
// samples with the same ADPCM. Pure functions of their input; failures carry a message and
// leave the output empty.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/decoded_audio.h"

namespace host::disc_media {

// One sound of a bank, in bank order. Loop points are sample numbers, both 0 without a loop.
struct KatSound {
    uint32_t sample_rate = 0;
    bool loop = false;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    std::vector<int16_t> samples;  // mono
};

// Decodes a whole music stream file; the output's rate is the header's, its samples interleaved
// left, right.
bool decode_dreamcast_str(std::span<const uint8_t> stream, DecodedAudio& out, std::string& error);

// Parses a whole sound bank, every entry checked before anything is decoded.
bool parse_dreamcast_kat(std::span<const uint8_t> bank, std::vector<KatSound>& out, std::string& error);

// One sample from `nibble` with a channel's state: the history (the last sample, decaying by
// 254/256 each sample, 0 at the start) and the step (127 at the start), both updated.
int16_t aica_adpcm_sample(uint8_t nibble, int16_t& history, int32_t& step);

}  // namespace host::disc_media
