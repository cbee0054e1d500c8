#pragma once
// A sound effect played once at a unit's position, the way the unit routines play theirs: pan
// centred, priority word -1, volume and pan taken from the position (func_80003D58).
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

namespace generated::units {

inline constexpr uint32_t full_sound_volume = 128;

inline void play_sound_at_unit(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t sound, float pitch,
                               uint32_t volume = full_sound_volume) {
    constexpr uint32_t centre_pan = 128;
    constexpr uint32_t default_priority = 0xFFFFFFFF;  // -1
    constexpr uint32_t positional = 1;
    math::Vector3 at = math::load_vector(rdram, unit + unit_object::position);
    recomp::StackFrame frame(rdram, ctx, recomp::call_frame_size(5));  // the play's five stack arguments
    frame.call(func_80003D58, sound, pitch, volume, centre_pan, default_priority, positional, at.x, at.y, at.z);
}

}  // namespace generated::units
