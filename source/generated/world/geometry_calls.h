#pragma once
// The world geometry's queries (world/geometry_walker.cpp, world/node_tests.cpp,
// world/cell_segment_queries.cpp) as other routines call them: a model's bounds, a point in a
// box and a segment against the world cells.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::world {

// Walks the display list `list` under the placement built from the three angles at `angles` and
// the position at `position`, writing its vertices' bounds to `minimum` and `maximum` (three
// floats each) (func_80008CE4); the caller's frame has room for the stack word.
inline void display_list_bounds(recomp::StackFrame& frame, uint32_t list, uint32_t angles, uint32_t position,
                                uint32_t minimum, uint32_t maximum) {
    frame.call(func_80008CE4, list, angles, position, minimum, maximum);
}

// Whether the point (three floats) lies inside the box (minimum x, y, z, then maximum x, y, z)
// (func_8000B990).
inline bool point_in_box(uint8_t* rdram, recomp_context* ctx, uint32_t point, uint32_t box) {
    return recomp::call_routine(rdram, ctx, func_8000B990, point, box) != 0;
}

// The arguments of the segment query: the segment's ends (three floats each), the cell table and
// the first cell to try, and where the hit point, the reflected end and the hit normal are
// written.
struct SegmentQuery {
    uint32_t from;
    uint32_t to;
    uint32_t cells;
    uint32_t first_cell;
    uint32_t hit_point;
    uint32_t reflected_end;
    uint32_t normal;
    uint32_t size_filter = 0;
};

// The cell the segment hits first, 0 when it hits none (func_8000BE24); the caller's frame has
// room for the four stack words.
inline uint32_t segment_hit(recomp::StackFrame& frame, const SegmentQuery& query) {
    return frame.call(func_8000BE24, query.from, query.to, query.cells, query.first_cell, query.hit_point,
                      query.reflected_end, query.normal, query.size_filter);
}

}  // namespace generated::world
