#pragma once
// Calls the synthesizer's routines make over and over: a pool allocation (its element size
// travels as a stack word) and a filter's parameter routine reached through the address in the
// filter's header.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "recomp/recomp.h"

namespace generated::oslib {

// `count` elements of `size` bytes from the pool; 0 when they do not fit.
inline uint32_t allocate_from_pool(uint8_t* rdram, recomp_context* ctx, uint32_t pool, uint32_t count, uint32_t size) {
    recomp::StackFrame frame(rdram, ctx, recomp::call_frame_size(1));
    return frame.call(func_8008C490, 0u, 0u, pool, count, size);
}

// Hands a parameter to a filter through its own parameter routine.
inline void set_filter_parameter(uint8_t* rdram, recomp_context* ctx, uint32_t filter, uint32_t number,
                                 uint32_t value) {
    recomp::call_indirect(rdram, ctx, recomp::load_u32(rdram, filter + synth_filter::parameter), filter, number, value);
}

}  // namespace generated::oslib
