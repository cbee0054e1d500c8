#pragma once
// What the units' target routines share with the object kinds' twins: the range and cone test
// of a TargetRecord, the walk of the world collision entries that may block a line of sight,
// and the float-to-halfword truncation of the last-seen point.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"
#include "world/world_layout.h"

namespace generated::units {

// Whether the record's target lies closer than `range` and within half of `cone` on either
// side of `heading` (a relative angle of exactly half the cone is inside).
inline bool target_within_cone(const uint8_t* rdram, uint32_t record, uint32_t heading, uint32_t cone, uint32_t range) {
    if (recomp::load_u32(rdram, record + target_record::target) == 0) {
        return false;
    }
    if (!(static_cast<float>(range & 0xFFFF) > recomp::load_f32(rdram, record + target_record::distance))) {
        return false;
    }
    int32_t relative =
        static_cast<int16_t>(static_cast<uint16_t>(recomp::load_u16(rdram, record + target_record::bearing) - heading));
    int32_t half = static_cast<int32_t>((cone & 0xFFFF) >> 1);
    return -half <= relative && relative <= half;
}

// A float truncated to an integer and kept as its low 16 bits (the last-seen x and z).
inline uint16_t truncated_halfword(float value) {
    return static_cast<uint16_t>(recomp::trunc_w_s(value));
}

// The console words a sight walk works on: the segment's two ends, the out-records of the box
// test and the triangle query, and the triangle the query tries first (0: none, when the
// seeker has no link record).
struct SightWalk {
    uint32_t array;
    uint32_t start;
    uint32_t end;
    uint32_t box_entry;
    uint32_t hit_point;
    uint32_t reflected_end;
    uint32_t normal;
    uint32_t first_triangle;
};
inline constexpr uint32_t sight_walk_stack_words = 4;  // the triangle query's four stack words

// The first world collision entry whose triangles block the segment, among the entries the
// spatial tree returns for it (in chain order; the box test first, then the entry's collision
// sub-list); 0 when none does. `frame` is the calling routine's, holding the query's stack words.
inline uint32_t first_blocking_entry(uint8_t* rdram, recomp_context* ctx, recomp::StackFrame& frame,
                                     const SightWalk& walk) {
    using generated::world::world_cell::chain;
    using generated::world::world_cell::chain_end;
    using generated::world::world_cell::chain_mask;
    uint32_t index = recomp::call_routine(rdram, ctx, func_8004FD04, walk.array, walk.start, walk.end);
    for (; index != chain_end;
         index =
             recomp::load_u16(rdram, walk.array + generated::world::world_cell::size * index + chain) & chain_mask) {
        uint32_t entry = walk.array + generated::world::world_cell::size * index;
        if (recomp::call_routine(rdram, ctx, func_8000EF5C, walk.start, walk.end,
                                 entry + generated::world::world_cell::bounds, walk.box_entry) == 0) {
            continue;
        }
        uint32_t commands = recomp::call_routine(rdram, ctx, func_80015230, entry);
        uint32_t list = recomp::load_u32(rdram, entry + generated::world::world_cell::display_list) + 8 * commands;
        uint32_t tries_triangle = walk.first_triangle != 0 ? 1 : 0;
        if (frame.call(func_8000D2A0, list, walk.start, walk.end, walk.hit_point, walk.reflected_end, walk.normal,
                       walk.first_triangle, tries_triangle) != 0) {
            return entry;
        }
    }
    return 0;
}

}  // namespace generated::units
