#pragma once
// The unit's definitions (units/unit_lookups.cpp) as the unit routines call them: the entries of
// the model and animation definition tables that the unit's record and animation select.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::units {

// The unit object's model definition (func_80059C2C).
inline uint32_t model_definition(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    return recomp::call_routine(rdram, ctx, func_80059C2C, unit);
}

// The definition of the unit object's current animation (func_80059C94).
inline uint32_t animation_definition(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    return recomp::call_routine(rdram, ctx, func_80059C94, unit);
}

}  // namespace generated::units
