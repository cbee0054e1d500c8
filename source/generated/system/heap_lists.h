#pragma once
// Putting a free block on, and taking it off, the list of the bin its size belongs to: the
// heap's push and unlink steps with the bin the bin-index routine gives.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::system {

inline void push_free_block(uint8_t* rdram, recomp_context* ctx, uint32_t heap, uint32_t block, uint32_t size) {
    uint32_t bin = recomp::call_routine(rdram, ctx, func_80077A70, size);
    recomp::call_routine(rdram, ctx, func_80077AAC, heap, block, size, bin);
}

inline void unlink_free_block(uint8_t* rdram, recomp_context* ctx, uint32_t heap, uint32_t block, uint32_t size) {
    uint32_t bin = recomp::call_routine(rdram, ctx, func_80077A70, size);
    recomp::call_routine(rdram, ctx, func_80077AD0, heap, block, size, bin);
}

}  // namespace generated::system
