#pragma once
// The level's 44-byte records (the world cells of the world geometry, world/world_layout.h) as
// the anchor tables and the world-element spawners read them: the display list of the record's
// model, whose first matrix places it, and the type in the top six bits of word +0x24.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "world/world_layout.h"

namespace generated::triggers {

inline uint32_t level_record_type(const uint8_t* rdram, uint32_t record) {
    return recomp::load_u32(rdram, record + world::world_cell::type_word) >> world::world_cell::type_shift;
}

// The record's placement: the first matrix command of its display list, converted to a float
// matrix at `matrix`. Answers the address of the fixed-point matrix it read.
inline uint32_t load_placement_matrix(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t matrix) {
    uint32_t fixed = recomp::call_routine(rdram, ctx, func_80027394,
                                          recomp::load_u32(rdram, record + world::world_cell::display_list));
    recomp::call_routine(rdram, ctx, func_80085FC8, matrix, fixed);
    return fixed;
}

}  // namespace generated::triggers
