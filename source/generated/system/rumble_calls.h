#pragma once
// The rumble request (system/rumble_service.cpp) as the game's code makes it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::system {

// Starts rumble effect `effect` on the controller at `port` when rumble is enabled and no scene
// plays (func_8004FF80).
inline void start_rumble(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t effect) {
    recomp::call_routine(rdram, ctx, func_8004FF80, port, effect);
}

}  // namespace generated::system
