#pragma once
// A whole piece of decoded disc audio, as the disc audio decoders produce it.
#include <cstdint>
#include <vector>

namespace host {

struct DecodedAudio {
    uint32_t sample_rate = 0;      // Hz
    std::vector<int16_t> samples;  // interleaved stereo: left, right, left, right, ...
};

}  // namespace host
