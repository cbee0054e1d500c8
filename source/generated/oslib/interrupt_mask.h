#pragma once
// The interrupt-mask pair that the library's timer, video and pak code calls around its critical
// sections. Both are the runtime's empty replacements here (console threads run one at a time),
// but the calls stay where the game makes them.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/calls.h"

namespace generated::oslib {

// v0 of the mask-off call: the mask to give back.
inline uint32_t disable_interrupts(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call_routine(rdram, ctx, func_800880E0);
}
inline void restore_interrupts(uint8_t* rdram, recomp_context* ctx, uint32_t mask) {
    recomp::call_routine(rdram, ctx, func_80088100, mask);
}

}  // namespace generated::oslib
