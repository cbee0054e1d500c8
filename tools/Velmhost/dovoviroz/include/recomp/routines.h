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

// Body of every declared routine that is not built yet: ends the program naming the address,
// unless a test has installed a stand-in that takes the call.
void run_pending_routine(uint32_t address, uint8_t* rdram, recomp_context* ctx);

// A test's stand-in for routines that are not built yet. Only pending routines consult it;
// built routines always run as they are. The product never installs one.
class PendingRoutineStandIn {
public:
    // Runs in place of the pending routine at `address` and returns true, or returns false
    // to let that routine end the program as usual.
    virtual bool run(uint32_t address, uint8_t* rdram, recomp_context* ctx) = 0;

protected:
    ~PendingRoutineStandIn() = default;
};

// Installs the stand-in every pending routine consults (null removes it); returns the one
// installed before.
PendingRoutineStandIn* install_pending_stand_in(PendingRoutineStandIn* stand_in);

}  // namespace recomp
