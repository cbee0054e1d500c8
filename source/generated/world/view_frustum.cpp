// The view frustum of the view being drawn: its eight world-space corners, six planes and twelve
// edge vectors, built once per view and frame into the frustum block of the world record.
#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
namespace view = generated::world::player_view;
namespace frustum = generated::world::view_frustum;
using generated::oslib::float_matrix_size;
namespace constants = generated::world::frustum_constants;

namespace {

// The builder's frame: the working block of the view-space corners, the transposed rotation
// and the transformed point.
namespace frustum_frame {
constexpr uint32_t view_corners = 0x20;                           // 8 points of 12 bytes
constexpr uint32_t transposed = view_corners + 8 * 12;            // 4x4 floats
constexpr uint32_t transformed = transposed + float_matrix_size;  // 3 floats
constexpr uint32_t size = 0x1E0;                                  // the game's frame
}  // namespace frustum_frame

// Corners of each plane in the order the plane builder takes them.
constexpr uint32_t plane_corners[6][3] = {{0, 1, 2}, {4, 7, 6}, {1, 0, 4}, {6, 2, 1}, {2, 6, 7}, {7, 4, 0}};
// Each edge vector is corner `to` minus corner `from`.
struct EdgeCorners {
    uint32_t to;
    uint32_t from;
};
constexpr EdgeCorners edge_corners[12] = {{4, 0}, {5, 1}, {7, 3}, {6, 2}, {1, 0}, {5, 4},
                                          {2, 3}, {6, 7}, {0, 3}, {1, 2}, {4, 7}, {5, 6}};

// tan of half the field of view as the game forms it: the products in single precision, the
// scaling and division in double, rounded to single before the sine and the cosine.
float half_angle_tangent(uint8_t* rdram, recomp_context* ctx, float fov) {
    double scale = load_f64(rdram, constants::angle_scale);
    float sine_angle = cvt_s_d(cvt_d_s(load_f32(rdram, constants::sine_factor) * fov) * scale /
                               load_f64(rdram, constants::sine_divisor));
    float cosine_angle = cvt_s_d(cvt_d_s(load_f32(rdram, constants::cosine_factor) * fov) * scale /
                                 load_f64(rdram, constants::cosine_divisor));
    float sine = generated::oslib::sine(rdram, ctx, sine_angle);
    float cosine = generated::oslib::cosine(rdram, ctx, cosine_angle);
    return sine / cosine;
}

}  // namespace

// a0 = PlayerView: writes the world-space corners, planes and edges of the frustum block from
// the view's eye, rotation, field of view and aspect, the near depth of the game's data and the
// far distance the frame start wrote. The flag word is read by the visibility test only.
extern "C" void func_80006FB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, frustum_frame::size);
    float t = half_angle_tangent(rdram, ctx, load_f32(rdram, record + view::fov));
    float aspect = load_f32(rdram, record + view::aspect);
    float far = load_f32(rdram, generated::rendering::scene_settings::far_distance_copy);
    float near = load_f32(rdram, constants::near_depth);
    float at = aspect * t;
    float mt = far * t;
    float far_x = (aspect * far) * t;
    float far_neg_x = (-far * aspect) * t;
    const Vector3 corners[8] = {{-at, t, near},        {at, t, near},     {at, -t, near},     {-at, -t, near},
                                {far_neg_x, mt, -far}, {far_x, mt, -far}, {far_x, -mt, -far}, {far_neg_x, -mt, -far}};
    for (uint32_t k = 0; k < 8; ++k) {
        store_vector(rdram, frame.address(frustum_frame::view_corners + 12 * k), corners[k]);
    }

    for (uint32_t i = 0; i < 4; ++i) {
        frame.call(func_800419CC, frame.address(frustum_frame::transposed), record + view::rotation, i);
    }
    for (uint32_t k = 0; k < 8; ++k) {
        frame.call(func_80027DC4, frame.address(frustum_frame::transposed),
                   frame.address(frustum_frame::view_corners + 12 * k), frame.address(frustum_frame::transformed));
        Vector3 p = load_vector(rdram, frame.address(frustum_frame::transformed));
        Vector3 eye = load_vector(rdram, record + view::eye);
        store_vector(rdram, frustum::corner(k), {p.x + eye.x, p.y + eye.y, p.z + eye.z});
    }
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t* points = plane_corners[i];
        frame.call(func_80027ED4, frustum::corner(points[0]), frustum::corner(points[1]), frustum::corner(points[2]),
                   frustum::plane(i));
    }
    for (uint32_t j = 0; j < 12; ++j) {
        Vector3 to = load_vector(rdram, frustum::corner(edge_corners[j].to));
        Vector3 from = load_vector(rdram, frustum::corner(edge_corners[j].from));
        store_vector(rdram, frustum::edge(j), {to.x - from.x, to.y - from.y, to.z - from.z});
    }
}
