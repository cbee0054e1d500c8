#pragma once
// Host versions of console-library routines: host functions with the recompiled signature
// that recompiled code calls in place of the console's own.
#include <cstdint>

#include "recomp/context.h"

namespace recomp {

// The console-library routines that have nothing to do on the host: changes nothing, not
// even v0.
void noop_recomp(uint8_t* rdram, recomp_context* ctx);

}  // namespace recomp
