#pragma once
// The ground-plane step of math/motion.cpp as other routines call it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::math {

// Moves the point at `position` (three floats) by `distance` along the 16-bit heading on the
// ground plane: x += sin(heading) × distance, z -= cos(heading) × distance (func_80040600).
inline void move_along_heading(uint8_t* rdram, recomp_context* ctx, uint32_t position, float distance,
                               uint32_t heading) {
    recomp::call_routine(rdram, ctx, func_80040600, position, distance, heading);
}

}  // namespace generated::math
