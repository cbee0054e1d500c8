#pragma once
// Calls through a pointer (tables, callbacks, thread entries, hooks): the routine at a console
// address is found through the function lookup, which ends the program with a memory dump when
// no routine lives there.
#include <cstdint>

#include "recomp/calls.h"
#include "recomp/function_lookup.h"

namespace recomp {

// Calls the routine at `address` with its arguments placed as call_routine places them, and
// returns its v0. With arguments past a3, call through the frame:
//   frame.call(recomp::overlays::get_function(address), ...).
template <typename... Arguments>
inline uint32_t call_indirect(uint8_t* rdram, recomp_context* ctx, uint32_t address, Arguments... arguments) {
    return call_routine(rdram, ctx, overlays::get_function(address), arguments...);
}

}  // namespace recomp
