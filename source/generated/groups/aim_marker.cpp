// The aim marker of a lobbed or thrown weapon while its player-steered owner aims it: the
// predicted impact point from the weapon's fire angles and its projectile's launch speed and
// gravity, a marker model lying on the ground there, turned toward the fire yaw, and in every
// view that sees the point a second marker floating above it, bobbing with the weapon's spin.
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "objects/ordnance_layout.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "units/unit_layout.h"
#include "units/unit_lookup_calls.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::table_cosine;
using generated::math::table_sine;
using generated::math::Vector3;
using generated::oslib::float_matrix_size;
namespace player_view = generated::world::player_view;
namespace ordnance_type = generated::objects::ordnance_type;
namespace scene_settings = generated::rendering::scene_settings;

namespace {

// Floats of the game's data.
namespace marker_constants {
constexpr uint32_t range_divisor = 0x8009AE50;  // times the gravity: the range's divisor
constexpr uint32_t ground_lift = 0x8009AE54;    // the ground marker's height above the ground
constexpr uint32_t float_scale = 0x8009AE58;    // the floating marker's uniform scale
constexpr uint32_t bob_height = 0x8009AE5C;     // times |sin(spin)|: the floating marker's rise
constexpr uint32_t frustum_margin = 0x8009AE60;
}  // namespace marker_constants

constexpr uint32_t ground_marker_model = 0x80173270;
constexpr uint32_t floating_marker_model = 0x80173258;
constexpr uint32_t marker_alpha = 254;
constexpr uint32_t floating_marker_flags = 32;

// The animation command row of aiming a thrown weapon, and the weapon category whose launch
// speed is the weapon's charge.
constexpr uint32_t aiming_command_row = 13;
constexpr uint32_t charged_category = 9;
constexpr uint32_t no_cell = 0x3FFF;

// The ground marker's frame: the height query's three stack words, then the impact point, the
// ground normal, the fire direction with its angle pair, and the placement matrix.
namespace ground_marker_frame {
constexpr uint32_t impact = 0x20;
constexpr uint32_t normal = impact + 12;
constexpr uint32_t direction = normal + 12;
constexpr uint32_t direction_angles = direction + 12;
constexpr uint32_t matrix = direction_angles + 4;
constexpr uint32_t size = matrix + float_matrix_size;
}  // namespace ground_marker_frame

// The floating marker's frame: the model draw's three stack words, then the point in the view's
// space and the marker's matrix.
namespace floating_marker_frame {
constexpr uint32_t view_point = 0x20;
constexpr uint32_t matrix = view_point + 16;
constexpr uint32_t size = matrix + float_matrix_size;
}  // namespace floating_marker_frame

// The float matrix converted into the frame's next matrix slot, drawn as `model`.
void draw_in_next_slot(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t view, uint32_t matrix,
                       uint32_t model, uint32_t position, uint32_t flags) {
    uint32_t slot = generated::rendering::take_matrix_slot(rdram);
    call_routine(rdram, ctx, func_80085F30, matrix, slot);
    frame.call(func_800265FC, view, model, slot, position, marker_alpha, flags, 0u);
}

// Whether the weapon is raised and its owner's animation aims it.
bool aiming(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    if ((load_u32(rdram, weapon + weapon_object::flags) & weapon_object::raised) == 0) {
        return false;
    }
    uint32_t owner = load_u32(rdram, weapon + weapon_object::owner);
    uint32_t definition = generated::units::animation_definition(rdram, ctx, owner);
    return load_u32(rdram, definition + generated::units::anim_def::command_row) == aiming_command_row;
}

// The horizontal distance the shot flies before it is back at its height:
// cos(p) v (sin(p) v / (divisor g)).
float predicted_range(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    uint32_t descriptor = weapon_descriptor_of(rdram, load_u32(rdram, weapon + weapon_object::weapon_type));
    uint32_t projectile =
        load_u32(rdram, projectile_classes + 4 * load_u32(rdram, descriptor + weapon_descriptor::projectile_class));
    float speed = load_s32(rdram, descriptor + weapon_descriptor::category) == static_cast<int32_t>(charged_category)
                      ? load_f32(rdram, weapon + weapon_object::charge)
                      : load_f32(rdram, projectile + ordnance_type::launch_speed);
    float gravity = load_f32(rdram, projectile + ordnance_type::gravity);
    uint32_t pitch = load_u16(rdram, weapon + weapon_object::fire_pitch);
    float sine = table_sine(rdram, ctx, pitch);
    float cosine = table_cosine(rdram, ctx, pitch);
    return cosine * speed * (sine * speed / (load_f32(rdram, marker_constants::range_divisor) * gravity));
}

}  // namespace

// Aim marker (a weapon descriptor's draw hook): a0 weapon object, a1 view record. While the
// weapon is raised and its owner's animation has command row 13, the ground marker is drawn at
// the predicted impact point on the ground (the height query's normal as its up, the fire yaw
// as its facing), then the floating markers of every view.
extern "C" void func_8006DE58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t view = argument(rdram, ctx, 1);
    if (!aiming(rdram, ctx, weapon)) {
        return;
    }
    float range = predicted_range(rdram, ctx, weapon);
    uint32_t yaw = load_u16(rdram, weapon + weapon_object::fire_yaw);
    StackFrame frame(rdram, ctx, ground_marker_frame::size);
    uint32_t impact = frame.address(ground_marker_frame::impact);
    uint32_t normal = frame.address(ground_marker_frame::normal);
    uint32_t direction = frame.address(ground_marker_frame::direction);
    uint32_t direction_angles = frame.address(ground_marker_frame::direction_angles);
    uint32_t matrix = frame.address(ground_marker_frame::matrix);
    Vector3 w = load_vector(rdram, weapon + weapon_object::position);
    float x = w.x + table_sine(rdram, ctx, yaw) * range;
    float z = w.z - table_cosine(rdram, ctx, yaw) * range;
    store_vector(rdram, impact, {x, w.y, z});
    frame.call(func_80054444, impact, 0.0f, normal, 0u, generated::units::shared_ground_triangle, 0u, no_cell);
    store_f32(rdram, impact + 4, result_f32(ctx) + load_f32(rdram, marker_constants::ground_lift));
    store_u16(rdram, direction_angles, static_cast<uint16_t>(yaw));
    store_u16(rdram, direction_angles + 2, 0);
    call_routine(rdram, ctx, func_8004474C, direction_angles, 1.0f, direction);
    call_routine(rdram, ctx, func_80042204, direction);
    frame.call(func_8005B914, impact, normal, direction, matrix, 0u);
    draw_in_next_slot(rdram, ctx, frame, view, matrix, ground_marker_model, impact, 0);
    call_routine(rdram, ctx, func_8006E0C0, view, weapon, impact);
}

// Floating marker: a0 first view record, a1 weapon object, a2 impact point (3 floats). For each
// view of the chain whose frustum holds the point (in the view's space, between the scene's near
// and far distances), the marker scaled and turned by the view's inverse rotation, at the point
// raised by |sin(spin)| times the bob height.
extern "C" void func_8006E0C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t weapon = argument(rdram, ctx, 1);
    uint32_t impact = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, floating_marker_frame::size);
    uint32_t view_point = frame.address(floating_marker_frame::view_point);
    uint32_t matrix = frame.address(floating_marker_frame::matrix);
    for (uint32_t view = first_view; view != 0; view = load_u32(rdram, view + player_view::next)) {
        Vector3 point = load_vector(rdram, impact);
        frame.call(func_80042714, view + player_view::view_matrix, point.x, point.y, point.z, view_point);
        if (frame.call(func_8002EF70, view, view_point, load_u32(rdram, scene_settings::near_distance),
                       load_u32(rdram, scene_settings::far_distance),
                       load_f32(rdram, marker_constants::frustum_margin)) == 0) {
            continue;
        }
        float k = load_f32(rdram, marker_constants::float_scale);
        call_routine(rdram, ctx, func_80086D70, matrix, k, k, k);
        call_routine(rdram, ctx, func_800427B4, matrix, view + player_view::inverse_rotation, matrix);
        float bob = std::fabs(table_sine(rdram, ctx, load_u16(rdram, weapon + weapon_object::spin)));
        uint32_t translation = generated::oslib::matrix_element(matrix, 3, 0);
        store_f32(rdram, translation, load_f32(rdram, translation) + point.x);
        store_f32(rdram, translation + 4,
                  load_f32(rdram, translation + 4) + (point.y + load_f32(rdram, marker_constants::bob_height) * bob));
        store_f32(rdram, translation + 8, load_f32(rdram, translation + 8) + point.z);
        draw_in_next_slot(rdram, ctx, frame, view, matrix, floating_marker_model, weapon + weapon_object::position,
                          floating_marker_flags);
    }
}
