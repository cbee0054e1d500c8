#pragma once
// The registry record of one recompiled routine, and what happens when the game reaches a
// routine that is declared but not written yet.
#include <cstdint>

#include "recomp/context.h"

namespace recomp {

struct RoutineInfo {
    uint32_t address;  // console address of the MIPS routine
    uint32_t size;     // size of its MIPS code in bytes; 0 when unknown
    recomp_func_t* function;
    bool built;  // false: the routine is declared only and ends the program when reached
};

// Body of every declared routine that is not built yet: ends the program naming the address.
[[noreturn]] void run_pending_routine(uint32_t address, uint8_t* rdram, recomp_context* ctx);

}  // namespace recomp
