#pragma once
// Scene times: integer milliseconds of the scene clock.
#include <cstdint>

#include "recomp/recomp.h"

namespace generated::levels::scene {

// later - earlier, wrapping at 32 bits as the processor's subtraction does, as a float.
inline float time_difference(int32_t later, int32_t earlier) {
    return recomp::cvt_s_w(static_cast<int32_t>(recomp::subu(static_cast<uint32_t>(later), static_cast<uint32_t>(earlier))));
}

}  // namespace generated::levels::scene
