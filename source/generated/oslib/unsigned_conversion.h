#pragma once
// The compiler's conversions of an unsigned word to floating point, as the game's code and its
// libraries make them: the word converted as a signed word, then 2^32 added when its sign bit
// is set.
#include <cstdint>

#include "recomp/arithmetic.h"
#include "recomp/memory.h"

namespace generated::oslib {

// In double precision, 2^32 being the double at `correction` (the game's data).
inline double unsigned_word_to_double(const uint8_t* rdram, uint32_t word, uint32_t correction) {
    double converted = recomp::cvt_d_w(static_cast<int32_t>(word));
    if (static_cast<int32_t>(word) < 0) {
        converted += recomp::load_f64(rdram, correction);
    }
    return converted;
}

// In single precision, 2^32 added as a single.
inline float unsigned_word_to_float(uint32_t word) {
    float converted = recomp::cvt_s_w(static_cast<int32_t>(word));
    return static_cast<int32_t>(word) < 0 ? converted + 4294967296.0f : converted;
}

}  // namespace generated::oslib
