#pragma once
// The level overlay's cartridge read (levels/level_file_access.cpp) as the level build calls it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::levels {

// Reads `length` bytes of the level file (rounded up to a multiple of 8, as every cartridge
// read of the overlay is) from the cartridge address `cartridge` to `destination`
// (func_801FBC68).
inline void read_level_file(uint8_t* rdram, recomp_context* ctx, uint32_t cartridge, uint32_t destination,
                            uint32_t length) {
    recomp::call_routine(rdram, ctx, func_801FBC68, cartridge, destination, length);
}

}  // namespace generated::levels
