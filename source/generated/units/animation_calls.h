#pragma once
// The unit's animation switch (units/animation_binding.cpp) as the unit routines and the object
// kinds call it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::units {

// Switches the unit object to animation `animation`; nothing changes when it already plays it
// (func_80056960).
inline void set_animation(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t animation) {
    recomp::call_routine(rdram, ctx, func_80056960, unit, animation);
}

}  // namespace generated::units
