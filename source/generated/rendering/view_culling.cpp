// The geometric questions asked of a view: is a view-space point inside its frustum, which views
// of a chain see a world position (for objects near and far), and where a world point lands on
// the screen.
#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/video_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::rendering;
namespace player_view = generated::world::player_view;
using generated::math::load_vector;
using generated::math::Vector3;
using generated::oslib::matrix_element;
using generated::system::screen_height;

namespace {

// Game data: the W scale of the two point projections (floats), and for far objects the depth
// offset (double) and the reduction of the far distance (float).
constexpr uint32_t clip_projection_w_scale = 0x80097CB8;
constexpr uint32_t camera_projection_w_scale = 0x80097CBC;
constexpr uint32_t far_object_depth_offset = 0x80097CC8;
constexpr uint32_t far_object_far_reduction = 0x80097CD0;

// The skip mask and the count of visible views are 16-bit values.
constexpr uint32_t low_16_bits = 0xFFFF;

// The view test's frame: the one stack word of its calls, then the position in view space.
namespace view_test_frame {
constexpr uint32_t point = 0x14;
constexpr uint32_t size = point + 12;
}  // namespace view_test_frame

// Which views of the chain from a0 see the world position a2, with the frustum scale a3 and the
// skip mask at sp + 0x10: each view's address is appended to the array a1; v0 = their number.
// For far objects the view-space depth is moved by the game's offset and the far distance
// shortened before the test.
void find_visible_views(uint8_t* rdram, recomp_context* ctx, bool far_objects) {
    auto [first_view, visible, position, scale, skip_mask] =
        read_arguments<uint32_t, uint32_t, uint32_t, float, uint32_t>(rdram, ctx);
    skip_mask &= low_16_bits;
    StackFrame frame(rdram, ctx, view_test_frame::size);
    uint32_t point = frame.address(view_test_frame::point);
    uint32_t count = 0;
    uint32_t bit = 1;
    for (uint32_t view = first_view; view != 0; view = load_u32(rdram, view + player_view::next)) {
        if ((skip_mask & bit) == 0) {
            Vector3 p = load_vector(rdram, position);
            frame.call(func_80042714, view + player_view::view_matrix, p.x, p.y, p.z, point);
            float near_distance = load_f32(rdram, scene_settings::near_distance);
            float far_distance = load_f32(rdram, scene_settings::far_distance);
            if (far_objects) {
                double depth = cvt_d_s(load_f32(rdram, point + 8)) - load_f64(rdram, far_object_depth_offset);
                store_f32(rdram, point + 8, cvt_s_d(depth));
                far_distance -= load_f32(rdram, far_object_far_reduction);
            }
            if (frame.call(func_8002EF70, view, point, near_distance, far_distance, scale) != 0) {
                store_u32(rdram, visible + 4 * count, view);
                count = (count + 1) & low_16_bits;
            }
        }
        bit = (bit << 1) & low_16_bits;
    }
    set_result(ctx, count);
}

// The screen position of the world point a1 through the view a0's float matrix at
// `matrix_offset`, into the floats a2 (x) and a3 (y); W is scaled by the float at `w_scale`.
// The viewport of this framebuffer maps it; screen y grows downward.
void project_point(uint8_t* rdram, recomp_context* ctx, uint32_t matrix_offset, uint32_t w_scale) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t point = argument(rdram, ctx, 1);
    uint32_t screen_x = argument(rdram, ctx, 2);
    uint32_t screen_y = argument(rdram, ctx, 3);
    uint32_t matrix = view + matrix_offset;
    Vector3 p = load_vector(rdram, point);
    auto column = [&](unsigned c) {
        return p.x * load_f32(rdram, matrix_element(matrix, 0, c)) +
               p.y * load_f32(rdram, matrix_element(matrix, 1, c)) +
               p.z * load_f32(rdram, matrix_element(matrix, 2, c)) + load_f32(rdram, matrix_element(matrix, 3, c));
    };
    float x = column(0);
    float y = column(1);
    float w = column(3) * load_f32(rdram, w_scale);

    namespace field = generated::world::viewport_record;
    uint32_t viewport = view + player_view::viewport + player_view::viewport_size * load_u16(rdram, framebuffer_index);
    float scale_x = cvt_s_w(load_s16(rdram, viewport + field::scale_x));
    float scale_y = cvt_s_w(load_s16(rdram, viewport + field::scale_y));
    float centre_x = cvt_s_w(load_s16(rdram, viewport + field::translation_x) >> 2);
    float centre_y = cvt_s_w(load_s16(rdram, viewport + field::translation_y) >> 2);
    store_f32(rdram, screen_x, scale_x * x / w + centre_x);
    store_f32(rdram, screen_y, cvt_s_w(load_s32(rdram, screen_height)) - (scale_y * y / w + centre_y));
}

}  // namespace

// a0 = view, a1 = view-space point, a2 = near, a3 = far (float bits), sp + 0x10 = scale k
// (float): v0 = 1 when the point is inside the frustum, else 0. The slopes are stored negative,
// so hx = (z sx) k and hy = (z sy) k are positive in front of the camera (view space looks down
// -z). Only strict comparisons reject: points on a plane, and not-a-number, are inside.
extern "C" void func_8002EF70(uint8_t* rdram, recomp_context* ctx) {
    auto [view, point, near_distance, far_distance, scale] =
        read_arguments<uint32_t, uint32_t, float, float, float>(rdram, ctx);
    Vector3 p = load_vector(rdram, point);
    float half_width = p.z * load_f32(rdram, view + player_view::frustum_x) * scale;
    float half_height = p.z * load_f32(rdram, view + player_view::frustum_y) * scale;
    bool outside = p.z > -near_distance || -far_distance > p.z || -half_width > p.x || p.x > half_width ||
                   -half_height > p.y || p.y > half_height;
    set_result(ctx, outside ? 0 : 1);
}

// The views of the chain from a0 that see the world position a2 (see find_visible_views).
extern "C" void func_8002F1A0(uint8_t* rdram, recomp_context* ctx) {
    find_visible_views(rdram, ctx, false);
}

// The same for far objects.
extern "C" void func_8002F2A8(uint8_t* rdram, recomp_context* ctx) {
    find_visible_views(rdram, ctx, true);
}

// a0 = view, a1 = world point, a2 / a3 = addresses of screen x / y: through the world-to-clip
// matrix.
extern "C" void func_8002ED30(uint8_t* rdram, recomp_context* ctx) {
    project_point(rdram, ctx, player_view::view_projection, clip_projection_w_scale);
}

// The same through the view's projection matrix.
extern "C" void func_8002EE50(uint8_t* rdram, recomp_context* ctx) {
    project_point(rdram, ctx, player_view::projection, camera_projection_w_scale);
}
