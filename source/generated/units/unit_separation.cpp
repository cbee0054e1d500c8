// Unit separation: before the movement step, a unit standing inside another body is moved
// away from it along the line between their centres, by how far their combined horizontal
// extent exceeds their distance. Only the first overlapping body is resolved per call (the
// next frame resolves the next); among units each pair is resolved by the unit that comes first
// in the list of units in play.
#include <cmath>
#include <utility>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
namespace groups = generated::groups;

namespace {

// Floats of the game's data: pairs (factor for a positive width, factor for a negative width)
// for the first box's x width, the second box's x width, the first box's z width and the
// second box's z width.
constexpr uint32_t extent_factors = 0x8009A1E4;
constexpr uint32_t first_x_factors = extent_factors;
constexpr uint32_t second_x_factors = extent_factors + 8;
constexpr uint32_t first_z_factors = extent_factors + 16;
constexpr uint32_t second_z_factors = extent_factors + 24;

// A group unit presents its z extent along x while turned by an odd number of quarter turns
// (headings rounded to the nearest quarter turn).
constexpr uint32_t eighth_turn = 0x2000;
constexpr uint32_t quarter_turn_shift = 14;

// A box's maximum corner, after its minimum one.
constexpr uint32_t box_maximum = anim_record::box_max_x - anim_record::box;

// The separation move's frame: the heading and elevation the direction routine returns by value.
namespace separation_frame {
constexpr uint32_t angle_pair = 0x10;
constexpr uint32_t size = angle_pair + 8;  // the pair, rounded up to 8
}  // namespace separation_frame

// The group test's frame: the group unit's box.
namespace group_test_frame {
constexpr uint32_t box = 0x10;
constexpr uint32_t size = box + anim_record::box_size;
}  // namespace group_test_frame

// A box's extent on one axis (0 x, 8 z) times its factor: the factor for a positive width, or
// the negated width times the factor for a negative one.
float weighted_width(const uint8_t* rdram, uint32_t box, uint32_t axis, uint32_t factors) {
    float width = load_f32(rdram, box + box_maximum + axis) - load_f32(rdram, box + axis);
    return width > 0.0f ? width * load_f32(rdram, factors) : -width * load_f32(rdram, factors + 4);
}

float fast_length(uint8_t* rdram, recomp_context* ctx, float x, float z) {
    call_routine(rdram, ctx, func_80042440, x, z);
    return result_f32(ctx);
}

uint32_t unit_box(const uint8_t* rdram, uint32_t unit) {
    return anim_record_of(rdram, unit) + anim_record::box;
}

bool takes_part(const uint8_t* rdram, uint32_t unit) {
    return (load_u32(rdram, unit + unit_object::flags) & unit_object::on_maps) != 0 &&
           load_u32(rdram, unit + unit_object::state) != generated::objects::dead_state;
}

// Moves the unit out of the other body and recomputes its box.
void push_unit_away(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t other_position, uint32_t other_box) {
    call_routine(rdram, ctx, func_8005BF10, unit + unit_object::position, unit_box(rdram, unit), other_position,
                 other_box);
    call_routine(rdram, ctx, func_800598E0, unit);
}

}  // namespace

// Separation move: a0 point to move, a1 its box, a2 the other point, a3 the other box. The
// point moves away from the other along their heading by |R − D|, R the fast length of the
// two boxes' weighted x and z extents, D the fast horizontal distance of the points.
extern "C" void func_8005BF10(uint8_t* rdram, recomp_context* ctx) {
    uint32_t moved = argument(rdram, ctx, 0);
    uint32_t box = argument(rdram, ctx, 1);
    uint32_t other = argument(rdram, ctx, 2);
    uint32_t other_box = argument(rdram, ctx, 3);
    float extent_x =
        weighted_width(rdram, box, 0, first_x_factors) + weighted_width(rdram, other_box, 0, second_x_factors);
    float extent_z =
        weighted_width(rdram, box, 8, first_z_factors) + weighted_width(rdram, other_box, 8, second_z_factors);
    float reach = fast_length(rdram, ctx, extent_x, extent_z);
    float dx = load_f32(rdram, moved) - load_f32(rdram, other);
    float dz = load_f32(rdram, moved + 8) - load_f32(rdram, other + 8);
    float distance = fast_length(rdram, ctx, dx, dz);
    StackFrame frame(rdram, ctx, separation_frame::size);
    uint32_t pair = frame.call_for_record(func_80042550, separation_frame::angle_pair, dx, 0.0f, dz);
    uint32_t heading = load_u16(rdram, pair);
    call_routine(rdram, ctx, func_80040600, moved, std::fabs(reach - distance), heading);
}

// Unit a0 (in the list of units in play) against the later units of the list that are active
// and not dead: pushed out of the first whose box its box overlaps. v0 = 1 when pushed, else 0.
extern "C" void func_8005C0C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    auto entry = [&](int32_t i) {
        return load_u32(rdram, active_unit_list + 4 * static_cast<uint32_t>(i));
    };
    int32_t index = 0;
    while (index < load_s32(rdram, active_unit_count) && entry(index) != unit) {
        ++index;
    }
    for (int32_t j = index + 1; j < load_s32(rdram, active_unit_count); ++j) {
        uint32_t other = entry(j);
        if (!takes_part(rdram, other)) {
            continue;
        }
        if (call_routine(rdram, ctx, func_8000C4B0, unit_box(rdram, unit), unit_box(rdram, other)) != 0) {
            push_unit_away(rdram, ctx, unit, other + unit_object::position, unit_box(rdram, other));
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

// Unit a0 against the group units, in list order: each presents the box of its type's half
// extents (x and z exchanged while turned by an odd number of quarter turns); the unit is
// pushed out of the first it overlaps. v0 = 1 when pushed, else 0.
extern "C" void func_8005C220(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, group_test_frame::size);
    uint32_t box = frame.address(group_test_frame::box);
    for (int32_t i = 0; i < load_s32(rdram, groups::group_object_count); ++i) {
        uint32_t body = load_u32(rdram, groups::group_object_list + 4 * static_cast<uint32_t>(i));
        uint32_t type = load_u32(rdram, body + groups::kind_object::type);
        uint32_t extents = load_u32(rdram, groups::object_type_table + 4 * type) + groups::object_type::box_extents;
        float half[3] = {load_f32(rdram, extents), load_f32(rdram, extents + 4), load_f32(rdram, extents + 8)};
        uint32_t quarter = (load_u16(rdram, body + groups::kind_object::heading) + eighth_turn) >> quarter_turn_shift;
        if ((quarter & 1) != 0) {
            std::swap(half[0], half[2]);
        }
        for (uint32_t axis = 0; axis < 3; ++axis) {
            float centre = load_f32(rdram, body + groups::kind_object::position + 4 * axis);
            store_f32(rdram, box + 4 * axis, centre - half[axis]);
            store_f32(rdram, box + box_maximum + 4 * axis, centre + half[axis]);
        }
        if (call_routine(rdram, ctx, func_8000C4B0, unit_box(rdram, unit), box) != 0) {
            push_unit_away(rdram, ctx, unit, body + groups::kind_object::position, box);
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}
