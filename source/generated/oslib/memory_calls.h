#pragma once
// The console library's memory helpers (func_80088F50, replaced by the runtime's host version,
// and oslib/library_memory.cpp) as other routines call them.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::oslib {

// The physical address of the console address `address` (func_80088F50).
inline uint32_t physical_address(uint8_t* rdram, recomp_context* ctx, uint32_t address) {
    return recomp::call_routine(rdram, ctx, func_80088F50, address);
}

// Whether the `count` bytes at `first` and at `second` differ (func_80092FF0).
inline bool bytes_differ(uint8_t* rdram, recomp_context* ctx, uint32_t first, uint32_t second, uint32_t count) {
    return recomp::call_routine(rdram, ctx, func_80092FF0, first, second, count) != 0;
}

}  // namespace generated::oslib
