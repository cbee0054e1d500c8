#pragma once
// Steps that the front end and the play set-up share: the game heap made anew over all free
// memory, and the scene lights of their screens.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/heap_layout.h"
#include "system/records.h"
#include "system/scheduler_layout.h"

namespace generated::system {

// Drops everything the previous state allocated: the game heap over all free memory.
inline void recreate_game_heap(uint8_t* rdram, recomp_context* ctx) {
    recomp::call_routine(rdram, ctx, func_80077C74, game_heap, recomp::load_u32(rdram, bump_top),
                         recomp::load_u32(rdram, memory_end), 0);
}

// The game-data floats the scene light's direction vector is filled from.
struct SceneLightFloats {
    uint32_t x;     // float for the first component
    uint32_t rest;  // float for the second and third
};

// One scene light: ambient colour 180 and light colour 220 (grey, opaque), its direction from
// the screen's floats.
inline void set_up_scene_lights(uint8_t* rdram, recomp_context* ctx, SceneLightFloats floats) {
    constexpr uint32_t light_direction = 0x800B9820;  // three floats
    constexpr uint32_t opaque = 255;
    recomp::call_routine(rdram, ctx, func_8003ED50, 1);
    {
        recomp::StackFrame frame(rdram, ctx, recomp::call_frame_size(1));
        frame.call(func_8003EEBC, 0, 180, 180, 180, opaque);
        frame.call(func_8003EEBC, 1, 220, 220, 220, opaque);
    }
    recomp::store_u32(rdram, light_direction, recomp::load_u32(rdram, floats.x));
    recomp::store_u32(rdram, light_direction + 4, recomp::load_u32(rdram, floats.rest));
    recomp::store_u32(rdram, light_direction + 8, recomp::load_u32(rdram, floats.rest));
    recomp::call_routine(rdram, ctx, func_8003ED5C, 0, 1, light_direction);
}

}  // namespace generated::system
