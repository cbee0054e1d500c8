// The view builder: once per frame and drawn view, the camera state of a view (its follow rules,
// update routine, orbit and angles) becomes what the display processor draws through: the
// projection and view matrices in float and fixed point, the highlight and reflection look-ats
// and the frustum slopes that culling reads. Fields with two copies are written at the copy of
// this frame's parity only, so the previous frame's copy stays intact while it is drawn.
#include "generated/routines.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::rendering::scene_settings::far_distance;
using generated::rendering::scene_settings::near_distance;
namespace view = generated::world::player_view;

namespace {

// The builder's frame: the outgoing words of its largest call (the highlight look-at's sixteen
// stack words) and the scratch fixed-point matrix (64 bytes) the two look-ats write.
namespace builder_frame {
constexpr uint32_t scratch_matrix = call_frame_size(16);
constexpr uint32_t size = scratch_matrix + 64;
}  // namespace builder_frame

// Constants of the game's data.
constexpr uint32_t follow_smoothing = 0x8009BEA0;          // float
constexpr uint32_t look_up_length = 0x8009616C;            // float
constexpr uint32_t pitch_base = 0x80096170;                // float
constexpr uint32_t roll_base = 0x80096174;                 // float
constexpr uint32_t projection_scale_divisor = 0x80096178;  // double
constexpr uint32_t unit = 0x80096180;                      // float: 1 of the inverse rotation, light 2
constexpr uint32_t sine_angle_factors = 0x80096184;        // two floats, then the unsigned bound
constexpr uint32_t sine_angle_bound = 0x8009618C;
constexpr uint32_t cosine_angle_factors = 0x80096190;  // two floats, then the unsigned bound
constexpr uint32_t cosine_angle_bound = 0x80096198;

// Globals the builder reads.
constexpr uint32_t light_1_direction = 0x801640D0;  // three signed bytes

// follow_flags bits.
constexpr uint32_t follow_x = 0x40000000;
constexpr uint32_t follow_y = 0x20000000;
constexpr uint32_t follow_z = 0x10000000;
constexpr uint32_t follow_smoothly = 0x00800000;
constexpr uint32_t look_at_target = 0x01000000;
constexpr uint32_t follow_pitch = 0x08000000;
constexpr uint32_t follow_yaw = 0x04000000;
constexpr uint32_t follow_roll = 0x02000000;

constexpr int32_t first_person_mode = 4;
constexpr int32_t keep_rotation_mode = 6;
constexpr float axis_length = 100.0f;  // of the up vector and the look point
constexpr int32_t highlight_texture_size = 16;

// Step 1: focus follows its target plus offset, smoothly on all axes or copied per axis. The
// target is read only when a bit asks for it.
void follow_focus(uint8_t* rdram, uint32_t record, uint32_t flags) {
    const uint32_t focus = record + view::focus;
    const uint32_t target = load_u32(rdram, record + view::position_target);
    const uint32_t offset = record + view::position_offset;
    if (flags & follow_smoothly) {
        Vector3 goal = load_vector(rdram, target) + load_vector(rdram, offset);
        Vector3 now = load_vector(rdram, focus);
        Vector3 step = goal - now;
        float factor = load_f32(rdram, follow_smoothing);
        store_vector(rdram, focus, {now.x + step.x * factor, now.y + step.y * factor, now.z + step.z * factor});
        return;
    }
    const uint32_t axis_bits[3] = {follow_x, follow_y, follow_z};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        if (flags & axis_bits[axis]) {
            store_f32(rdram, focus + 4 * axis, load_f32(rdram, target + 4 * axis) + load_f32(rdram, offset + 4 * axis));
        }
    }
}

// Step 2 without the look-at: each angle bit writes its angle from the angle target and offset.
void follow_angles(uint8_t* rdram, uint32_t record, uint32_t flags) {
    const uint32_t angles = record + view::angles;
    const uint32_t target = load_u32(rdram, record + view::angle_target);
    const uint32_t offset = record + view::angle_offset;
    auto target_at = [&](uint32_t k) {
        return load_f32(rdram, target + 4 * k);
    };
    auto offset_at = [&](uint32_t k) {
        return load_f32(rdram, offset + 4 * k);
    };
    if (flags & follow_pitch) {
        store_f32(rdram, angles, (load_f32(rdram, pitch_base) - target_at(0)) + offset_at(0));
    }
    if (flags & follow_yaw) {
        store_f32(rdram, angles + 4, target_at(1) + offset_at(1));
    }
    if (flags & follow_roll) {
        store_f32(rdram, angles + 8, (load_f32(rdram, roll_base) - target_at(2)) + offset_at(2));
    }
}

// Step 2 with the look-at: the rotation looks from the origin toward the look target as seen
// from the focus.
void look_at_target_rotation(uint8_t* rdram, StackFrame& frame, uint32_t record) {
    Vector3 to_target =
        load_vector(rdram, load_u32(rdram, record + view::look_target)) - load_vector(rdram, record + view::focus);
    frame.call(func_800847D0, record + view::rotation, 0.0f, 0.0f, 0.0f, to_target.x, to_target.y, to_target.z, 0.0f,
               load_f32(rdram, look_up_length), 0.0f);
}

// Step 6: the up vector and the look point, 100 units along the rotation's axes 1 and -2.
void store_axes(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    const uint32_t rotation = record + view::rotation;
    const uint32_t look_point = record + view::look_point;
    call_routine(rdram, ctx, func_80041998, record + view::up_vector, rotation, axis_length, 1u);
    call_routine(rdram, ctx, func_80041998, look_point, rotation, -axis_length, 2u);
    store_vector(rdram, look_point, load_vector(rdram, look_point) + load_vector(rdram, record + view::eye));
}

// Step 9: the 3x3 rotation of the view matrix transposed, in an otherwise cleared matrix with 1
// in its last element.
void store_inverse_rotation(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    const uint32_t inverse = record + view::inverse_rotation;
    for (uint32_t row = 0; row < 3; ++row) {
        call_routine(rdram, ctx, func_80041A00, inverse, record + view::view_matrix, row);
        store_u32(rdram, inverse + 16 * row + 12, 0);
    }
    for (uint32_t column = 0; column < 3; ++column) {
        store_u32(rdram, inverse + 48 + 4 * column, 0);
    }
    store_u32(rdram, inverse + 60, load_u32(rdram, unit));
}

// Steps 12 and 13: the highlight and reflection look-ats from the eye, look point and up vector,
// into this frame's copies.
void store_look_ats(uint8_t* rdram, StackFrame& frame, uint32_t record, uint32_t parity) {
    Vector3 eye = load_vector(rdram, record + view::eye);
    Vector3 look = load_vector(rdram, record + view::look_point);
    Vector3 up = load_vector(rdram, record + view::up_vector);
    float light_1[3];
    for (uint32_t k = 0; k < 3; ++k) {
        light_1[k] = cvt_s_w(load_s8(rdram, light_1_direction + k));
    }
    float one = load_f32(rdram, unit);
    const uint32_t scratch = frame.address(builder_frame::scratch_matrix);
    frame.call(func_80085E54, scratch, record + view::lookat_hilite + 32 * parity, record + view::hilite + 16 * parity,
               eye.x, eye.y, eye.z, look.x, look.y, look.z, up.x, up.y, up.z, light_1[0], light_1[1], light_1[2], one,
               one, one, highlight_texture_size, highlight_texture_size);
    frame.call(func_80085458, scratch, record + view::lookat_reflect + 32 * parity, eye.x, eye.y, eye.z, look.x, look.y,
               look.z, up.x, up.y, up.z);
}

// The 16-bit angle of fov times two factors, through the compiler's float-to-unsigned conversion.
uint32_t angle_of_fov(const uint8_t* rdram, float fov, uint32_t factors, uint32_t bound) {
    float product = (fov * load_f32(rdram, factors)) * load_f32(rdram, factors + 4);
    return unsigned_truncation(product, load_f32(rdram, bound)) & 0xFFFF;
}

// Step 14: the vertical slope -(sine / cosine) of the angles derived from fov, and the
// horizontal slope scaled by the aspect.
void store_frustum_slopes(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    float fov = load_f32(rdram, record + view::fov);
    uint32_t sine_angle = angle_of_fov(rdram, fov, sine_angle_factors, sine_angle_bound);
    uint32_t cosine_angle = angle_of_fov(rdram, fov, cosine_angle_factors, cosine_angle_bound);
    float sine = generated::math::table_sine(rdram, ctx, sine_angle);
    float cosine = generated::math::table_cosine(rdram, ctx, cosine_angle);
    float slope_y = -(sine / cosine);
    store_f32(rdram, record + view::frustum_y, slope_y);
    store_f32(rdram, record + view::frustum_x, slope_y * load_f32(rdram, record + view::aspect));
}

}  // namespace

// a0 = view: builds the view for this frame, in the game's order: focus follow, orientation,
// the view's update routine, orbit, rotation from the angles, axes, projection, view matrix,
// inverse rotation, view-projection product, fixed-point copies, look-ats, frustum slopes.
// The follow targets are not checked: a set bit needs its target, as the game's set-ups give.
extern "C" void func_80009AC0(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t record = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, builder_frame::size);

    const uint32_t flags = load_u32(rdram, record + view::follow_flags);
    follow_focus(rdram, record, flags);
    if (flags & look_at_target) {
        look_at_target_rotation(rdram, frame, record);
    } else {
        follow_angles(rdram, record, flags);
    }

    const uint32_t update_routine = load_u32(rdram, record + view::update_routine);
    if (update_routine != 0) {
        call_indirect(rdram, ctx, update_routine, record);
    }

    const int32_t mode = load_s32(rdram, record + view::mode);
    if (mode != first_person_mode) {
        float distance = load_f32(rdram, record + view::distance) + load_f32(rdram, record + view::pull_in);
        call_routine(rdram, ctx, func_80009988, record + view::eye, record + view::focus, record + view::angles,
                     distance);
    }
    if ((load_u32(rdram, record + view::follow_flags) & look_at_target) == 0 && mode != keep_rotation_mode) {
        call_routine(rdram, ctx, func_80027A28, record + view::rotation, record + view::angles);
    }
    store_axes(rdram, ctx, record);

    float fov = load_f32(rdram, record + view::fov);
    float scale = cvt_s_d(cvt_d_s(fov) / load_f64(rdram, projection_scale_divisor));
    frame.call(func_80086340, record + view::projection, record + view::persp_norm, fov,
               load_f32(rdram, record + view::aspect), load_f32(rdram, near_distance), load_f32(rdram, far_distance),
               scale);

    Vector3 eye = load_vector(rdram, record + view::eye);
    Vector3 look = load_vector(rdram, record + view::look_point);
    Vector3 up = load_vector(rdram, record + view::up_vector);
    frame.call(func_800847D0, record + view::view_matrix, eye.x, eye.y, eye.z, look.x, look.y, look.z, up.x, up.y,
               up.z);
    store_inverse_rotation(rdram, ctx, record);
    call_routine(rdram, ctx, func_800427B4, record + view::view_matrix, record + view::projection,
                 record + view::view_projection);

    const uint32_t parity = load_u16(rdram, generated::rendering::framebuffer_index);
    call_routine(rdram, ctx, func_80085F30, record + view::projection, record + view::projection_fixed + 64 * parity);
    call_routine(rdram, ctx, func_80085F30, record + view::view_matrix, record + view::view_fixed + 64 * parity);
    store_look_ats(rdram, frame, record, parity);
    store_frustum_slopes(rdram, ctx, record);
}
