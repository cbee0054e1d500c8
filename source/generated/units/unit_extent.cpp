// A unit's extent from its posed skeleton: the bounding box and heights of its UnitAnimRecord,
// and the position of one part of the posed model.
#include <algorithm>
#include <cmath>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;

namespace {

// The parts whose heights give the floor (the lower of the feet) and the head.
constexpr uint32_t left_foot = 7;
constexpr uint32_t right_foot = 8;
constexpr uint32_t head = 12;

// Floats of the game's data: the lying box's half extents a, b (also its top above the root),
// then the crouching and the standing box's half width and head room, each times the body size.
constexpr uint32_t lying_half_x = 0x8009A050;
constexpr uint32_t lying_half_z = 0x8009A054;
constexpr uint32_t crouching_half_width = 0x8009A058;
constexpr uint32_t crouching_head_room = 0x8009A05C;
constexpr uint32_t standing_half_width = 0x8009A060;
constexpr uint32_t standing_head_room = 0x8009A064;

uint32_t part_matrix_of(const uint8_t* rdram, uint32_t unit, uint32_t part) {
    uint32_t slot = load_u8(rdram, unit + unit_object::slot);
    return unit_bone_blocks + unit_bone_block_size * slot + part_matrix::size * part;
}

// The height of a part: the model-space z of its translation.
float part_height(const uint8_t* rdram, uint32_t unit, uint32_t part) {
    return load_f32(rdram, part_matrix_of(rdram, unit, part) + part_matrix::translation_z);
}

void store_square(uint8_t* rdram, uint32_t record, float x, float z, float half_x, float half_z) {
    store_f32(rdram, record + anim_record::box_min_x, x - half_x);
    store_f32(rdram, record + anim_record::box_max_x, x + half_x);
    store_f32(rdram, record + anim_record::box_min_z, z - half_z);
    store_f32(rdram, record + anim_record::box_max_z, z + half_z);
}

}  // namespace

// Recomputes unit a0's box and heights: the floor (the lower foot while the clip's window is
// open, keeping the old floor at +0x84; else the unit's height), the head, and the horizontal
// extent and top by animation: lying (105, 131), crouching (85) or any other. A top below the
// floor is exchanged with it.
extern "C" void func_800598E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t record = anim_record_of(rdram, unit);
    uint32_t type = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, unit + unit_object::type));
    float x = load_f32(rdram, unit + unit_object::x);
    float y = load_f32(rdram, unit + unit_object::y);
    float z = load_f32(rdram, unit + unit_object::z);
    float root = load_f32(rdram, record + anim_record::root_height);

    if ((load_u32(rdram, record + anim_record::flags) & anim_record::in_window) != 0) {
        store_f32(rdram, record + anim_record::previous_min_y, load_f32(rdram, record + anim_record::box_min_y));
        float feet = std::min(part_height(rdram, unit, left_foot), part_height(rdram, unit, right_foot));
        store_f32(rdram, record + anim_record::box_min_y, feet + root + y);
    } else {
        store_f32(rdram, record + anim_record::box_min_y, y);
    }
    float head_height = y + root + part_height(rdram, unit, head);
    store_f32(rdram, record + anim_record::box_max_y, head_height);

    float size = load_f32(rdram, type + unit_type::body_size);
    switch (load_u32(rdram, unit + unit_object::animation)) {
        case lying_animation:
        case second_lying_animation: {
            float b = load_f32(rdram, lying_half_z);
            store_square(rdram, record, x, z, size * load_f32(rdram, lying_half_x), size * b);
            store_f32(rdram, record + anim_record::box_max_y, y + std::fabs(root) + b);
            break;
        }
        case crouching_animation: {
            float half = size * load_f32(rdram, crouching_half_width);
            store_square(rdram, record, x, z, half, half);
            store_f32(rdram, record + anim_record::box_max_y,
                      head_height + size * load_f32(rdram, crouching_head_room));
            break;
        }
        default: {
            float half = size * load_f32(rdram, standing_half_width);
            store_square(rdram, record, x, z, half, half);
            store_f32(rdram, record + anim_record::box_max_y, head_height + size * load_f32(rdram, standing_head_room));
            break;
        }
    }

    float floor = load_f32(rdram, record + anim_record::box_min_y);
    float top = load_f32(rdram, record + anim_record::box_max_y);
    if (top < floor) {
        store_f32(rdram, record + anim_record::box_min_y, top);
        store_f32(rdram, record + anim_record::box_max_y, floor);
    }
}

// Writes at a0 the position of part a2 of unit a1's posed model relative to the unit: the
// part's translation with model z as the height (raised by the root height) and model y as z.
// It does not turn with the unit's heading.
extern "C" void func_80059B58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t out = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    uint32_t part = argument(rdram, ctx, 2);
    uint32_t matrix = part_matrix_of(rdram, unit, part);
    float root = load_f32(rdram, anim_record_of(rdram, unit) + anim_record::root_height);
    store_f32(rdram, out, load_f32(rdram, matrix + part_matrix::translation_x));
    store_f32(rdram, out + 4, load_f32(rdram, matrix + part_matrix::translation_z) + root);
    store_f32(rdram, out + 8, load_f32(rdram, matrix + part_matrix::translation_y));
}
