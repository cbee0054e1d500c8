#pragma once
// The system's random word (system/random.cpp) as other routines call it; callers take its upper
// halfword as a uniform value 0..65535.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::system {

// The next pseudo-random word (func_8007A408).
inline uint32_t random_word(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call_routine(rdram, ctx, func_8007A408);
}

}  // namespace generated::system
