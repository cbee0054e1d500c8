// Drawing weapon objects: the draw slot for weapons lying without an owner, and the model draw
// an owner's draw calls for the weapon in its hand, with the extra models of weapon types 8, 18
// and 19 hung on the owner's posed skeleton.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/matrix_calls.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::oslib::float_matrix_size;
namespace units = generated::units;
namespace unit_object = generated::units::unit_object;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t model_scale = 0x8009AC2C;          // 3 floats
constexpr uint32_t type12_yaw_offset = 0x800B0C2C;    // float
constexpr uint32_t type12_pitch_offset = 0x800B0C30;  // float

// The extra models and the four floats each placement of theirs reads: the uniform scale, the
// offset taken from the owner's x rotation and the two that make its yaw.
struct ExtraPlacement {
    uint32_t scale;
    uint32_t pitch_offset;
    uint32_t yaw_base;
    uint32_t yaw_offset;
};
constexpr ExtraPlacement sight_placement{sight_placement_floats, sight_placement_floats + 8, sight_placement_floats + 4,
                                         sight_placement_floats + 12};
constexpr uint32_t mount_placement_floats = 0x8009AB50;  // types 18 and 19: scale, pitch offset, yaw base, yaw offset
constexpr ExtraPlacement mount_placement{mount_placement_floats, mount_placement_floats + 4, mount_placement_floats + 8,
                                         mount_placement_floats + 12};
constexpr uint32_t sight_model = 0x80176468;
constexpr uint32_t mount_model = 0x80177AF0;
constexpr uint32_t mount_end_model = 0x80177FB0;

constexpr uint32_t owner_pitch_type = 6;  // draws with the owner's x rotation as its pitch
constexpr uint32_t sight_type = 8;
constexpr uint32_t offset_type = 12;
constexpr uint32_t first_mount_type = 18;
constexpr uint32_t second_mount_type = 19;

// The skeleton parts the extra models hang at.
constexpr uint32_t sight_part = 9;
constexpr uint32_t second_mount_part = 19;

constexpr uint32_t opaque = 255;
constexpr uint32_t weapon_draw_flags = 16;

// The end model's point in the first mount's part-9 frame, and the second mount's rotation and
// point.
constexpr float first_mount_end[3] = {97.0f, -147.0f, 158.0f};
constexpr float second_mount_angles[3] = {194.0f, 92.0f, 0.0f};
constexpr float second_mount_end[3] = {-4.0f, -27.0f, -110.5f};

// The model draw's frame: the matrix builder's six stack words, the owner's placement, the
// product with a part, the second mount's rotation and its product, and a transformed point.
namespace draw_frame {
constexpr uint32_t placement = 0x28;
constexpr uint32_t product = placement + float_matrix_size;
constexpr uint32_t rotation = product + float_matrix_size;
constexpr uint32_t rotated = rotation + float_matrix_size;
constexpr uint32_t point = rotated + float_matrix_size;
constexpr uint32_t size = point + 12 + 4;
}  // namespace draw_frame

struct ModelDraw {
    uint32_t view;
    uint32_t weapon;
    uint32_t owner;
    uint32_t alpha;
};

// The drawing rotation: pitch and the negated yaw from the weapon's aim (type 6 takes the
// owner's x rotation as its pitch, 0.0 without an owner; type 12 adds its two offsets).
void set_drawing_rotation(uint8_t* rdram, uint32_t weapon, uint32_t owner, uint32_t type) {
    double k = load_f64(rdram, angle_to_rotation);
    uint32_t rotation = weapon + weapon_object::rotation;
    store_f32(rdram, rotation + 4, static_cast<float>(-(load_u16(rdram, weapon + weapon_object::aim_yaw) * k)));
    if (type == owner_pitch_type) {
        store_f32(rdram, rotation, owner != 0 ? load_f32(rdram, owner + unit_object::angles) : 0.0f);
    } else {
        store_f32(rdram, rotation, static_cast<float>(load_u16(rdram, weapon + weapon_object::aim_pitch) * k));
    }
    if (type == offset_type) {
        store_f32(rdram, rotation + 4, load_f32(rdram, rotation + 4) + load_f32(rdram, type12_yaw_offset));
        store_f32(rdram, rotation, load_f32(rdram, rotation) + load_f32(rdram, type12_pitch_offset));
    }
    store_f32(rdram, rotation + 8, 0.0f);
}

// The owner's placement for an extra model: its rotation shifted by the placement's floats and
// its aim angle, the placement's uniform scale, its position raised by the scaled pose height.
void build_owner_placement(uint8_t* rdram, StackFrame& frame, uint32_t owner, const ExtraPlacement& p) {
    uint32_t record = units::anim_record_of(rdram, owner);
    uint32_t unit_type = load_u32(rdram, units::unit_type_table + 4 * load_u32(rdram, owner + unit_object::type));
    float rx = load_f32(rdram, owner + unit_object::angles) - load_f32(rdram, p.pitch_offset);
    float ry = load_f32(rdram, p.yaw_base) - load_f32(rdram, owner + unit_object::heading_float) +
               load_f32(rdram, p.yaw_offset) + load_f32(rdram, record + units::anim_record::aim_angle);
    float y = load_f32(rdram, owner + unit_object::y) + load_f32(rdram, record + units::anim_record::root_height) *
                                                            load_f32(rdram, unit_type + units::unit_type::body_size);
    float k = load_f32(rdram, p.scale);
    frame.call(func_80043074, frame.address(draw_frame::placement), rx, ry,
               load_f32(rdram, owner + unit_object::angles + 8), k, k, k, load_f32(rdram, owner + unit_object::x), y,
               load_f32(rdram, owner + unit_object::z));
}

uint32_t owner_part(const uint8_t* rdram, uint32_t owner, uint32_t part) {
    return units::unit_bone_blocks + units::unit_bone_block_size * load_u8(rdram, owner + unit_object::slot) +
           units::part_matrix::size * part;
}

// Draws `model` with the float matrix converted into the frame's next matrix slot.
void draw_in_next_slot(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, const ModelDraw& d, uint32_t matrix,
                       uint32_t model) {
    uint32_t slot = generated::rendering::take_matrix_slot(rdram);
    call_routine(rdram, ctx, func_80085F30, matrix, slot);
    frame.call(func_800265FC, d.view, model, slot, d.weapon + weapon_object::position, d.alpha, weapon_draw_flags, 0u);
}

// The matrix's translation replaced by the matrix applied to `point`.
void move_translation_to(uint8_t* rdram, StackFrame& frame, uint32_t matrix, const float (&point)[3]) {
    uint32_t moved = frame.address(draw_frame::point);
    generated::math::transform_point(frame, matrix, {point[0], point[1], point[2]}, moved);
    copy_within_console(rdram, matrix + units::part_matrix::translation_x, moved, 12);
}

// The extra model at part 9 of the owner's skeleton, with the placement's floats; the product
// stays in the frame's product matrix.
void draw_at_part_9(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, const ModelDraw& d,
                    const ExtraPlacement& placement, uint32_t model) {
    build_owner_placement(rdram, frame, d.owner, placement);
    uint32_t product = frame.address(draw_frame::product);
    generated::math::multiply_matrices(rdram, ctx, owner_part(rdram, d.owner, sight_part),
                                       frame.address(draw_frame::placement), product);
    draw_in_next_slot(rdram, ctx, frame, d, product, model);
}

// Types 18 and 19: the mount at part 9, then its end model, placed from the part-9 product
// (type 18) or from part 19 turned by the mount's rotation (type 19).
void draw_mount(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, const ModelDraw& d, uint32_t type) {
    draw_at_part_9(rdram, ctx, frame, d, mount_placement, mount_model);
    uint32_t end = frame.address(draw_frame::product);
    if (type == first_mount_type) {
        move_translation_to(rdram, frame, end, first_mount_end);
    } else {
        build_owner_placement(rdram, frame, d.owner, mount_placement);
        call_routine(rdram, ctx, func_800427B4, owner_part(rdram, d.owner, second_mount_part),
                     frame.address(draw_frame::placement), end);
        uint32_t rotation = frame.address(draw_frame::rotation);
        frame.call(func_80086A50, rotation, second_mount_angles[0], second_mount_angles[1], second_mount_angles[2]);
        uint32_t rotated = frame.address(draw_frame::rotated);
        call_routine(rdram, ctx, func_800427B4, rotation, end, rotated);
        end = rotated;
        move_translation_to(rdram, frame, end, second_mount_end);
    }
    draw_in_next_slot(rdram, ctx, frame, d, end, mount_end_model);
}

}  // namespace

// Draw slot: a0 = the view record, a1 = weapon object. Only a weapon without an owner is drawn
// here (opaque); an owner's draw draws the weapon it holds.
extern "C" void func_8006B204(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t weapon = argument(rdram, ctx, 1);
    if (load_u32(rdram, weapon + weapon_object::owner) == 0) {
        call_routine(rdram, ctx, func_8006B228, view, weapon, opaque);
    }
}

// Model draw: a0 = view record, a1 = weapon object, a2 = alpha (low byte; 255 = opaque). The
// weapon's model is drawn at its position in the owner's draw colours, then the descriptor's
// extra draw routine for a player's weapon and the extra models of types 8, 18 and 19.
// The game reads the colour entry and the owner's fields through a missing owner; an ownerless
// weapon is drawn here with colour entry 0, and the steps that need an owner are skipped.
extern "C" void func_8006B228(uint8_t* rdram, recomp_context* ctx) {
    ModelDraw d{argument(rdram, ctx, 0), argument(rdram, ctx, 1), 0, argument(rdram, ctx, 2) & 0xFF};
    d.owner = load_u32(rdram, d.weapon + weapon_object::owner);
    uint32_t type = load_u32(rdram, d.weapon + weapon_object::weapon_type);
    uint32_t descriptor = weapon_descriptor_of(rdram, type);
    set_drawing_rotation(rdram, d.weapon, d.owner, type);
    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t model = load_u32(rdram, descriptor + weapon_descriptor::model);
    if (model != 0) {
        uint32_t colour_entry = d.owner != 0 ? load_u16(rdram, d.owner + unit_object::colour_index + 2) : 0;
        call_routine(rdram, ctx, func_8005A6E8, colour_entry, 0u);
        frame.call(func_80026A2C, d.view, model, d.weapon + weapon_object::rotation, d.weapon + weapon_object::position,
                   model_scale, d.alpha, weapon_draw_flags);
    }
    if (d.owner == 0) {
        return;
    }
    uint32_t extra_draw = load_u32(rdram, descriptor + weapon_descriptor::extra_draw);
    if ((load_u32(rdram, d.owner + unit_object::flags) & unit_object::player_steered) != 0 && extra_draw != 0) {
        call_indirect(rdram, ctx, extra_draw, d.weapon, d.view);
    }
    if (type == sight_type) {
        draw_at_part_9(rdram, ctx, frame, d, sight_placement, sight_model);
    } else if (type == first_mount_type || type == second_mount_type) {
        draw_mount(rdram, ctx, frame, d, type);
    }
}
