#pragma once
// The one-shot sound the objects play where something happens to them (a door starts to open
// or to close, a pickup is taken). Shared by the doors and the pickups.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::objects {

// Plays `sound` once at the position (three floats): no pitch offset, levels 128 and 128, any
// priority, volume and pan from the position.
inline void play_sound_at(uint8_t* rdram, recomp_context* ctx, uint32_t sound, uint32_t position) {
    constexpr uint32_t middle_level = 128;
    constexpr uint32_t any_priority = 0xFFFFFFFF;
    constexpr uint32_t positional = 1;
    recomp::StackFrame frame(rdram, ctx, recomp::call_frame_size(5));  // the sound call's five stack words
    frame.call(func_80003D58, sound, 0.0f, middle_level, middle_level, any_priority, positional,
               recomp::load_f32(rdram, position), recomp::load_f32(rdram, position + 4),
               recomp::load_f32(rdram, position + 8));
}

}  // namespace generated::objects
