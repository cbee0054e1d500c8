#pragma once
// Declarations of every recompiled routine of the game (from the routine lists of every
// subsystem folder) and the table that lists them.
#include <span>

#include "generated/routine_declarations.h"
#include "recomp/routines.h"

namespace generated {

// Every listed routine, built, pending or bound to a host version, in the order of the console
// address the function lookup finds it at.
std::span<const recomp::RoutineInfo> game_routines();

}  // namespace generated
