#pragma once
// Scene times: integer milliseconds of the scene clock.
#include <cstdint>

#include "levels/scene_layout.h"
#include "recomp/recomp.h"

namespace generated::levels::scene {

// later - earlier, wrapping at 32 bits as the processor's subtraction does, as a float.
inline float time_difference(int32_t later, int32_t earlier) {
    return recomp::cvt_s_w(
        static_cast<int32_t>(recomp::subu(static_cast<uint32_t>(later), static_cast<uint32_t>(earlier))));
}

// The scene clock's reading.
inline int32_t clock_time(const uint8_t* rdram) {
    return recomp::load_s32(rdram, clock);
}

// Whether start <= the scene clock <= end, for the signed times at `start` and `end` of `record`.
inline bool in_time_window(const uint8_t* rdram, uint32_t record, uint32_t start, uint32_t end) {
    int32_t now = clock_time(rdram);
    return recomp::load_s32(rdram, record + start) <= now && now <= recomp::load_s32(rdram, record + end);
}

}  // namespace generated::levels::scene
