#pragma once
// Declarations of every recompiled routine of the game and the table that lists them.
#include <cstdint>
#include <span>

#include "recomp/context.h"
#include "recomp/routines.h"

#define BUILT(address, size) extern "C" void func_##address(uint8_t* rdram, recomp_context* ctx);
#define PENDING(address, size) BUILT(address, size)
#define HOST(address, function) BUILT(address, 0)
#include "../../routines.inc"
#undef BUILT
#undef PENDING
#undef HOST

namespace generated {

// Every routine of routines.inc, built or pending, in address order.
std::span<const recomp::RoutineInfo> game_routines();

}  // namespace generated
