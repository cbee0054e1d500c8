// The level's world cell table: the bounds pass of level preparation, the decoders of a cell's
// packed word, the cell that holds a point, the size filter, the box overlap test and the
// height adjustment of a unit over a cell.
#include "generated/routines.h"
#include "math/ranges.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;
using generated::math::within;

namespace {

struct Box {
    float min_x, min_y, min_z;
    float max_x, max_y, max_z;
};
Box box_at(const uint8_t* rdram, uint32_t address) {
    return {load_f32(rdram, address + box::minimum),     load_f32(rdram, address + box::minimum + 4),
            load_f32(rdram, address + box::minimum + 8), load_f32(rdram, address + box::maximum),
            load_f32(rdram, address + box::maximum + 4), load_f32(rdram, address + box::maximum + 8)};
}

bool strictly_between(float value, float minimum, float maximum) {
    return minimum < value && value < maximum;
}

// Whether box `a`, seen from its own corners, meets box `b`: a corner coordinate of `a` in b's
// ranges on x and on z; on y the test of the side in question.
bool corners_meet_on_x_and_z(const Box& a, const Box& b) {
    return (within(a.min_x, b.min_x, b.max_x) || within(a.max_x, b.min_x, b.max_x)) &&
           (within(a.min_z, b.min_z, b.max_z) || within(a.max_z, b.min_z, b.max_z));
}

uint32_t packed_word(const uint8_t* rdram, uint32_t cell) {
    return load_u32(rdram, cell + world_cell::packed);
}

// The index of the cell after `index` in the chain of the latest spatial-tree query.
uint32_t next_in_chain(const uint8_t* rdram, uint32_t table, uint32_t index) {
    return load_u16(rdram, table + world_cell::size * index + world_cell::chain) & world_cell::chain_mask;
}

}  // namespace

// Bounds pass of level preparation: a0 = cell table. Every cell up to the first without a
// display list gets its box from a bounds walk of its list.
extern "C" void func_80008B10(uint8_t* rdram, recomp_context* ctx) {
    uint32_t table = argument(rdram, ctx, 0);
    for (uint32_t cell = table;; cell += world_cell::size) {
        uint32_t list = load_u32(rdram, cell + world_cell::display_list);
        if (list == 0) {
            return;
        }
        call_routine(rdram, ctx, func_80008B64, list, cell + world_cell::minimum, cell + world_cell::maximum);
    }
}

// Offset of a cell's collision sub-list, in commands: a0 = cell. Selector 1 gives offset A,
// selector 2 offset B, selectors 0 and 3 give 0 (the whole list).
extern "C" void func_80015230(uint8_t* rdram, recomp_context* ctx) {
    uint32_t cell = argument(rdram, ctx, 0);
    uint32_t word = packed_word(rdram, cell);
    uint32_t offset = 0;
    switch ((word >> cell_packed::selector_shift) & cell_packed::selector_mask) {
        case 1:
            offset = (word >> cell_packed::offset_a_shift) & cell_packed::offset_mask;
            break;
        case 2:
            offset = word & cell_packed::offset_mask;
            break;
        default:
            break;
    }
    set_result(ctx, offset);
}

// Surface class of a cell: a0 = cell or 0. v0 = 1 for no cell and for classes 0 and 1, 2 for
// classes 2 and 3; f0 = 0.
extern "C" void func_80017298(uint8_t* rdram, recomp_context* ctx) {
    uint32_t cell = argument(rdram, ctx, 0);
    set_result_f32(ctx, 0.0f);
    if (cell == 0) {
        set_result(ctx, 1);
        return;
    }
    uint32_t surface = (packed_word(rdram, cell) >> cell_packed::class_shift) & cell_packed::class_mask;
    set_result(ctx, surface < 2 ? 1 : 2);
}

// The cell holding a point: a0 = point, a1 = cell table. v0 = the first cell of the point's
// chain narrower than the game's limit on x and z that holds the point strictly inside, or 0.
// The cell's query flags drop the x-z test (bit 15) or the y test (bit 14).
extern "C" void func_8000C360(uint8_t* rdram, recomp_context* ctx) {
    uint32_t p = argument(rdram, ctx, 0);
    uint32_t table = argument(rdram, ctx, 1);
    if (table == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t index = call_routine(rdram, ctx, func_8004FD68, table, p);
    float limit = load_f32(rdram, world_constants::cell_width_limit);
    float x = load_f32(rdram, p + point::x);
    float y = load_f32(rdram, p + point::y);
    float z = load_f32(rdram, p + point::z);
    for (; index != world_cell::chain_end; index = next_in_chain(rdram, table, index)) {
        uint32_t cell = table + world_cell::size * index;
        Box b = box_at(rdram, cell + world_cell::bounds);
        if (!(b.max_x - b.min_x < limit && b.max_z - b.min_z < limit)) {
            continue;
        }
        uint32_t flags = load_u16(rdram, cell + world_cell::query_flags);
        if ((flags & world_cell::skip_xz_test) == 0 &&
            !(strictly_between(x, b.min_x, b.max_x) && strictly_between(z, b.min_z, b.max_z))) {
            continue;
        }
        if ((flags & world_cell::skip_y_test) != 0 || strictly_between(y, b.min_y, b.max_y)) {
            set_result(ctx, cell);
            return;
        }
    }
    set_result(ctx, 0);
}

// Size filter: a0 = box, a1, a2, a3 = limits on x, y, z (float bits). v0 = 0 as soon as the
// box's extent on an axis, times the game's factor, exceeds that axis's limit (x, then y, then
// z); else 1.
extern "C" void func_8000C7B4(uint8_t* rdram, recomp_context* ctx) {
    auto [address, limit_x, limit_y, limit_z] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    float factor = load_f32(rdram, world_constants::size_filter_factor);
    const float limits[3] = {limit_x, limit_y, limit_z};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        float extent =
            load_f32(rdram, address + box::maximum + 4 * axis) - load_f32(rdram, address + box::minimum + 4 * axis);
        if (extent * factor > limits[axis]) {
            set_result(ctx, 0);
            return;
        }
    }
    set_result(ctx, 1);
}

// Box overlap: a0 = box A, a1 = box B. v0 = 1 when a corner coordinate of one box lies in the
// other's x and z ranges (bounds included) and their y ranges meet, tried from A's side and
// then from B's; else 0. Two boxes crossing like a plus sign seen from above are not reported.
extern "C" void func_8000C4B0(uint8_t* rdram, recomp_context* ctx) {
    Box a = box_at(rdram, argument(rdram, ctx, 0));
    Box b = box_at(rdram, argument(rdram, ctx, 1));
    bool a_meets_b =
        corners_meet_on_x_and_z(a, b) && (within(a.min_y, b.min_y, b.max_y) || within(a.max_y, b.min_y, b.max_y) ||
                                          (a.min_y < b.min_y && b.min_y <= a.max_y));
    bool b_meets_a =
        corners_meet_on_x_and_z(b, a) && (within(b.min_y, a.min_y, a.max_y) || within(b.max_y, a.min_y, a.max_y) ||
                                          within(a.min_y, b.min_y, b.max_y) || within(a.max_y, b.min_y, b.max_y));
    set_result(ctx, a_meets_b || b_meets_a ? 1 : 0);
}

// a0 = unit, a1 = cell, a2 = point: when the point lies strictly inside the cell's x-z
// rectangle, the unit's y drops by its animation record's height (+0x30) less the cell's top.
extern "C" void func_8000C718(uint8_t* rdram, recomp_context* ctx) {
    using namespace generated::objects;
    uint32_t unit_object = argument(rdram, ctx, 0);
    uint32_t cell = argument(rdram, ctx, 1);
    uint32_t p = argument(rdram, ctx, 2);
    constexpr uint32_t record_height = 0x30;
    Box b = box_at(rdram, cell + world_cell::bounds);
    if (!(strictly_between(load_f32(rdram, p + point::x), b.min_x, b.max_x) &&
          strictly_between(load_f32(rdram, p + point::z), b.min_z, b.max_z))) {
        return;
    }
    float height = load_f32(rdram, animation_record_of(rdram, unit_object) + record_height);
    uint32_t y = unit_object + unit::position + point::y;
    store_f32(rdram, y, load_f32(rdram, y) - (height - b.max_y));
}
