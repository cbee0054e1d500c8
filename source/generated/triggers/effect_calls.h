#pragma once
// The single-point effect creator (triggers/effect_objects.cpp) as other routines call it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::triggers {

// The arguments of a new effect object, in the order the creator takes them.
struct EffectSpawn {
    uint32_t position;    // the address of three floats
    uint32_t angles = 0;  // the address of two halfwords (heading, elevation), 0 for none
    float speed = 0.0f;   // the first parameter
    float second = 0.0f;  // the second parameter
    float hold = 0.0f;
    uint32_t variant = 0;  // 0 creates nothing
};

// Creates an effect object (kind 5) of the variant at the position (func_80020D70): the new
// object, or 0. The caller's frame has room for the two stack words.
inline uint32_t spawn_effect(recomp::StackFrame& frame, const EffectSpawn& effect) {
    return frame.call(func_80020D70, effect.position, effect.angles, effect.speed, effect.second, effect.hold,
                      effect.variant);
}

}  // namespace generated::triggers
