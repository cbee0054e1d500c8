#pragma once
// The sound effects of system/sound_effects.cpp as the game's routines call them: a sound played
// once (its arguments in one record, most of them the same at every caller) and a looping sound
// kept alive.
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"

namespace generated::system {

// The volume and pan most callers pass: the middle of the 8-bit range.
inline constexpr uint32_t sound_level = 128;
// The start parameter most callers pass (a signed halfword, -1).
inline constexpr uint32_t any_priority = 0xFFFFFFFF;
// The flags: bit 0 takes the volume and pan from the position.
inline constexpr uint32_t positional = 1;
inline constexpr uint32_t not_positional = 0;

// The arguments of a sound played once, in the order the routine takes them.
struct SoundEffect {
    uint32_t sound;      // the sound number (16 bits)
    float pitch = 0.0f;  // the pitch offset, 0.0 for none
    uint32_t volume = sound_level;
    uint32_t pan = sound_level;
    uint32_t priority = any_priority;
    uint32_t flags = positional;
    math::Vector3 position{};  // where it plays, when positional
};

// Plays the sound once (func_80003D58); the caller's frame has room for the five stack words.
// v0 = the instance's handle, 0 when nothing started.
inline uint32_t play_sound_effect(recomp::StackFrame& frame, const SoundEffect& effect) {
    return frame.call(func_80003D58, effect.sound, effect.pitch, effect.volume, effect.pan, effect.priority,
                      effect.flags, effect.position.x, effect.position.y, effect.position.z);
}

// Keeps the looping sound whose handle is the word at `handle` going at the position (three
// floats; 0 for none) with `sound` at `volume`; sound 0 or volume 0 stops it (func_80003E3C).
inline void keep_looping_sound(uint8_t* rdram, recomp_context* ctx, uint32_t handle, uint32_t position, uint32_t sound,
                               uint32_t volume) {
    recomp::call_routine(rdram, ctx, func_80003E3C, handle, position, sound, volume);
}

}  // namespace generated::system
