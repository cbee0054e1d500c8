// Segment queries over the level's world cells: the first cell whose box the segment A→B
// crosses, the first whose collision triangles it hits, the object-versus-world query that
// tries the crossed cells in order along the segment's main horizontal direction, and a query
// that filters cells by a sphere around their box. The candidate cells come from the chain of
// the spatial tree's segment query, or from the chain as last linked from a caller's start.
#include <array>
#include <cmath>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t box_cell_width_limit = 0x80096340;
constexpr uint32_t hit_cell_width_limit = 0x80096344;
constexpr uint32_t ordered_cell_width_limit = 0x80096354;
constexpr uint32_t reference_axis = 0x80096348;           // three floats
constexpr uint32_t order_along_x_threshold = 0x80096358;  // a double
constexpr uint32_t initial_key_ascending_x = 0x80096360;
constexpr uint32_t initial_key_descending_x = 0x80096364;
constexpr uint32_t initial_key_ascending_z = 0x80096368;
constexpr uint32_t initial_key_descending_z = 0x8009636C;
constexpr uint32_t sphere_scale = 0x80096388;

constexpr uint32_t no_collision_test_bit = 1u << 30;
constexpr uint32_t candidate_capacity = 16;

// The chain of candidate cells: from the spatial tree's segment query when the start is the
// chain's end marker, else from the caller's start.
class CellChain {
public:
    CellChain(uint8_t* rdram, uint32_t table, uint32_t start) : rdram_(rdram), table_(table), index_(start) {}
    static CellChain of_segment(uint8_t* rdram, recomp_context* ctx, uint32_t table, uint32_t a, uint32_t b) {
        return {rdram, table, call_routine(rdram, ctx, func_8004FD04, table, a, b)};
    }
    static CellChain from(uint8_t* rdram, recomp_context* ctx, uint32_t table, uint32_t start, uint32_t a, uint32_t b) {
        return start == world_cell::chain_end ? of_segment(rdram, ctx, table, a, b) : CellChain{rdram, table, start};
    }
    bool ended() const {
        return index_ == world_cell::chain_end;
    }
    uint32_t cell() const {
        return table_ + world_cell::size * index_;
    }
    void advance() {
        index_ = load_u16(rdram_, cell() + world_cell::chain) & world_cell::chain_mask;
    }

private:
    uint8_t* rdram_;
    uint32_t table_;
    uint32_t index_;
};

bool narrower_than(const uint8_t* rdram, uint32_t cell, uint32_t limit_address) {
    float limit = load_f32(rdram, limit_address);
    float width_x = load_f32(rdram, cell + world_cell::maximum) - load_f32(rdram, cell + world_cell::minimum);
    float width_z = load_f32(rdram, cell + world_cell::maximum + 8) - load_f32(rdram, cell + world_cell::minimum + 8);
    return width_x < limit && width_z < limit;
}

bool segment_crosses_box(uint8_t* rdram, recomp_context* ctx, uint32_t cell, uint32_t a, uint32_t b) {
    return call_routine(rdram, ctx, func_8000EF5C, a, b, cell + world_cell::bounds, 0) != 0;
}

// The cell's collision sub-list: its display list from the command its packed word selects.
uint32_t collision_list(uint8_t* rdram, recomp_context* ctx, uint32_t cell) {
    uint32_t offset = call_routine(rdram, ctx, func_80015230, cell);
    return load_u32(rdram, cell + world_cell::display_list) + 8 * offset;
}

// How the object-versus-world query orders its candidates: by a box coordinate, ascending or
// descending, starting each round from a key of the game's data.
struct CandidateOrder {
    uint32_t key_offset;
    bool ascending;
    float initial_key;
    bool better(float key, float best) const {
        return ascending ? key < best : key > best;
    }
};

// The first-hit query's frame: the stack arguments of the triangle query, then the hit point,
// reflected end and normal it writes.
namespace first_hit_frame {
constexpr uint32_t hit_point = 0x20;
constexpr uint32_t reflected_end = hit_point + 12;
constexpr uint32_t normal = reflected_end + 12;
constexpr uint32_t size = normal + 12 + 4;
}  // namespace first_hit_frame

// The object query's frame: the stack arguments of the nearest-hit query, then the segment's
// direction.
namespace ordered_frame {
constexpr uint32_t direction = 0x20;
constexpr uint32_t size = direction + 16;
}  // namespace ordered_frame

// The near-cells query's frame: the stack arguments of the triangle query, then a cell's centre
// and the offset the distance query writes.
namespace near_cells_frame {
constexpr uint32_t centre = 0x20;
constexpr uint32_t offset = centre + 12;
constexpr uint32_t size = offset + 12;
}  // namespace near_cells_frame

CandidateOrder order_along_segment(uint8_t* rdram, StackFrame& frame, uint32_t direction, uint32_t a, uint32_t b) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, direction + 4 * axis, load_f32(rdram, b + 4 * axis) - load_f32(rdram, a + 4 * axis));
    }
    frame.call(func_80042204, direction);
    float along = (load_f32(rdram, direction) * load_f32(rdram, reference_axis) +
                   load_f32(rdram, direction + 4) * load_f32(rdram, reference_axis + 4)) +
                  load_f32(rdram, direction + 8) * load_f32(rdram, reference_axis + 8);
    if (static_cast<double>(std::fabs(along)) > load_f64(rdram, order_along_x_threshold)) {
        if (load_f32(rdram, b + point::x) > load_f32(rdram, a + point::x)) {
            return {world_cell::minimum + point::x, true, load_f32(rdram, initial_key_ascending_x)};
        }
        return {world_cell::maximum + point::x, false, load_f32(rdram, initial_key_descending_x)};
    }
    if (load_f32(rdram, b + point::z) > load_f32(rdram, a + point::z)) {
        return {world_cell::minimum + point::z, true, load_f32(rdram, initial_key_ascending_z)};
    }
    return {world_cell::maximum + point::z, false, load_f32(rdram, initial_key_descending_z)};
}

}  // namespace

// First cell whose box the segment crosses: a0 = A, a1 = B, a2 = cell table, a3 = start index
// (0x3FFF: the tree's segment query). Cells marked without collision (packed bit 30) and cells
// too wide are skipped. v0 = the cell or 0.
extern "C" void func_8000BBA0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t table = argument(rdram, ctx, 2);
    uint32_t start = argument(rdram, ctx, 3);
    if (table != 0) {
        for (CellChain chain = CellChain::from(rdram, ctx, table, start, a, b); !chain.ended(); chain.advance()) {
            uint32_t cell = chain.cell();
            if ((load_u32(rdram, cell + world_cell::packed) & no_collision_test_bit) == 0 &&
                narrower_than(rdram, cell, box_cell_width_limit) && segment_crosses_box(rdram, ctx, cell, a, b)) {
                set_result(ctx, cell);
                return;
            }
        }
    }
    set_result(ctx, 0);
}

// First cell whose collision triangles the segment hits, arguments as func_8000BBA0. Every
// narrow cell whose box is crossed has its collision sub-list walked. v0 = the cell or 0.
extern "C" void func_8000BCBC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t table = argument(rdram, ctx, 2);
    uint32_t start = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, first_hit_frame::size);
    if (table != 0) {
        for (CellChain chain = CellChain::from(rdram, ctx, table, start, a, b); !chain.ended(); chain.advance()) {
            uint32_t cell = chain.cell();
            if (!narrower_than(rdram, cell, hit_cell_width_limit) || !segment_crosses_box(rdram, ctx, cell, a, b)) {
                continue;
            }
            if (frame.call(func_8000D2A0, collision_list(rdram, ctx, cell), a, b,
                           frame.address(first_hit_frame::hit_point), frame.address(first_hit_frame::reflected_end),
                           frame.address(first_hit_frame::normal), 0u, 0u) != 0) {
                set_result(ctx, cell);
                return;
            }
        }
    }
    set_result(ctx, 0);
}

// Object against the world: a0 = A, a1 = B, a2 = cell table, a3 = start index, sp+0x10 = hit
// point out, sp+0x14 = reflected end out, sp+0x18 = normal out, sp+0x1C = size-filter flag.
// The first 16 cells of the chain whose boxes the segment crosses are tried nearest first along
// the segment's main horizontal direction (x or z); each gets the nearest-hit query on its
// collision sub-list. v0 = the first cell hit, or 0. A round where no remaining cell's key
// beats the starting key ends the search without a hit.
extern "C" void func_8000BE24(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t table = argument(rdram, ctx, 2);
    uint32_t start = argument(rdram, ctx, 3);
    uint32_t hit_point = argument(rdram, ctx, 4);
    uint32_t reflected_end = argument(rdram, ctx, 5);
    uint32_t normal = argument(rdram, ctx, 6);
    uint32_t filter_by_size = argument(rdram, ctx, 7);
    if (table == 0) {
        set_result(ctx, 0);
        return;
    }
    std::array<uint32_t, candidate_capacity> candidates{};
    uint32_t count = 0;
    for (CellChain chain = CellChain::from(rdram, ctx, table, start, a, b);
         !chain.ended() && count < candidate_capacity; chain.advance()) {
        uint32_t cell = chain.cell();
        if (filter_by_size != 0 && !narrower_than(rdram, cell, ordered_cell_width_limit)) {
            continue;
        }
        if (segment_crosses_box(rdram, ctx, cell, a, b)) {
            candidates[count++] = cell;
        }
    }
    if (count == 0) {
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, ordered_frame::size);
    CandidateOrder order = order_along_segment(rdram, frame, frame.address(ordered_frame::direction), a, b);
    for (uint32_t round = 0; round < count; ++round) {
        float best = order.initial_key;
        uint32_t chosen = candidate_capacity;
        for (uint32_t n = 0; n < count; ++n) {
            if (candidates[n] != 0) {
                float key = load_f32(rdram, candidates[n] + order.key_offset);
                if (order.better(key, best)) {
                    best = key;
                    chosen = n;
                }
            }
        }
        if (chosen == candidate_capacity) {
            break;
        }
        uint32_t cell = candidates[chosen];
        candidates[chosen] = 0;
        if (frame.call(func_8000D42C, collision_list(rdram, ctx, cell), a, b, hit_point, reflected_end, normal, 0u,
                       0u) != 0) {
            set_result(ctx, cell);
            return;
        }
    }
    set_result(ctx, 0);
}

// Cells near the segment: a0 = cell table, a1 = A, a2 = B, a3 = hit point out, sp+0x10 =
// reflected end out, sp+0x14 = normal out, sp+0x18 = explicit triangle, sp+0x1C = flag. Each
// cell of the tree's chain whose sphere around its box reaches the segment has its whole list
// given to the first-hit query. v0 = 1 on the first hit, else 0.
extern "C" void func_8000D0F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t table = argument(rdram, ctx, 0);
    uint32_t a = argument(rdram, ctx, 1);
    uint32_t b = argument(rdram, ctx, 2);
    uint32_t hit_point = argument(rdram, ctx, 3);
    uint32_t reflected_end = argument(rdram, ctx, 4);
    uint32_t normal = argument(rdram, ctx, 5);
    uint32_t triangle = argument(rdram, ctx, 6);
    uint32_t flag = argument(rdram, ctx, 7);
    StackFrame frame(rdram, ctx, near_cells_frame::size);
    uint32_t centre = frame.address(near_cells_frame::centre);
    for (CellChain chain = CellChain::of_segment(rdram, ctx, table, a, b); !chain.ended(); chain.advance()) {
        uint32_t cell = chain.cell();
        float scale = load_f32(rdram, sphere_scale);
        float half[3];
        for (uint32_t axis = 0; axis < 3; ++axis) {
            float minimum = load_f32(rdram, cell + world_cell::minimum + 4 * axis);
            half[axis] = scale * (load_f32(rdram, cell + world_cell::maximum + 4 * axis) - minimum);
            store_f32(rdram, centre + 4 * axis, minimum + half[axis]);
        }
        float radius_squared = half[2] * half[2] + (half[0] * half[0] + half[1] * half[1]);
        frame.call(func_8000EE20, a, b, centre, frame.address(near_cells_frame::offset));
        if (!(radius_squared >= result_f32(ctx))) {
            continue;
        }
        if (frame.call(func_8000D2A0, load_u32(rdram, cell + world_cell::display_list), a, b, hit_point, reflected_end,
                       normal, triangle, flag) != 0) {
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}
