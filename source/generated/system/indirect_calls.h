#pragma once
// The game's calls through a pointer (tables, callbacks, hooks): the routine at a console
// address is found through the function lookup, which ends the program with a memory dump
// when no routine lives there.
#include <cstdint>

#include "recomp/calls.h"
#include "recomp/overlays.h"

namespace generated::system {

// Calls the routine at `address` with a0.. set like call_routine, and returns its v0.
template <typename... Arguments>
inline uint32_t call_indirect(uint8_t* rdram, recomp_context* ctx, uint32_t address, Arguments... arguments) {
    return recomp::call_routine(rdram, ctx, recomp::overlays::get_function(address), arguments...);
}

}  // namespace generated::system
