// Small 3-vector routines of the game's graphics code: a point through a float matrix, the cross
// product, normalisation, the plane through three points, a reflection, and the x-z corners of
// the rectangle two points span. All single precision, sums formed left to right, unless a
// routine says otherwise.
#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"

using namespace recomp;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::matrix_element;

namespace {

// The plane routine's frame: the triangle's two edge vectors.
namespace plane_frame {
constexpr uint32_t first_edge = 0x18;
constexpr uint32_t second_edge = first_edge + 12;
constexpr uint32_t size = second_edge + 12;
}  // namespace plane_frame

}  // namespace

// a0 = matrix, a1 = point p, a2 = result: result[j] = px m[0][j] + py m[1][j] + pz m[2][j] +
// m[3][j] for j = 0, 1, 2.
extern "C" void func_80027DC4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t point = argument(rdram, ctx, 1);
    uint32_t result = argument(rdram, ctx, 2);
    Vector3 p = load_vector(rdram, point);
    float transformed[3];
    for (unsigned column = 0; column < 3; ++column) {
        transformed[column] = p.x * load_f32(rdram, matrix_element(matrix, 0, column)) +
                              p.y * load_f32(rdram, matrix_element(matrix, 1, column)) +
                              p.z * load_f32(rdram, matrix_element(matrix, 2, column)) +
                              load_f32(rdram, matrix_element(matrix, 3, column));
    }
    store_vector(rdram, result, {transformed[0], transformed[1], transformed[2]});
}

// a0 = a, a1 = b, a2 = result: the cross product a x b. Each component is stored before the
// next is computed from the inputs read afresh, so a result that is one of the inputs sees the
// components already written.
extern "C" void func_80027E70(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t result = argument(rdram, ctx, 2);
    auto component = [&](unsigned first, unsigned second) {
        return load_f32(rdram, a + 4 * first) * load_f32(rdram, b + 4 * second) -
               load_f32(rdram, a + 4 * second) * load_f32(rdram, b + 4 * first);
    };
    store_f32(rdram, result, component(1, 2));
    store_f32(rdram, result + 4, component(2, 0));
    store_f32(rdram, result + 8, component(0, 1));
}

// a0 = vector, normalised in place; f0 = its length. A zero length leaves the vector as it is.
extern "C" void func_80027FA0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t vector = argument(rdram, ctx, 0);
    Vector3 v = load_vector(rdram, vector);
    call_routine(rdram, ctx, func_80084640, v.x * v.x + v.y * v.y + v.z * v.z);
    float length = result_f32(ctx);
    if (length != 0.0f) {
        store_vector(rdram, vector, {v.x / length, v.y / length, v.z / length});
    }
    set_result_f32(ctx, length);
}

// a0, a1, a2 = points a, b, c; a3 = plane (4 floats): the normal of (b - a) x (c - a),
// normalised, then d = -(normal . a). A degenerate triangle leaves the normal zero and d -0.
extern "C" void func_80027ED4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t c = argument(rdram, ctx, 2);
    uint32_t plane = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, plane_frame::size);
    uint32_t first_edge = frame.address(plane_frame::first_edge);
    uint32_t second_edge = frame.address(plane_frame::second_edge);
    Vector3 origin = load_vector(rdram, a);
    store_vector(rdram, first_edge, load_vector(rdram, b) - origin);
    store_vector(rdram, second_edge, load_vector(rdram, c) - origin);
    frame.call(func_80027E70, first_edge, second_edge, plane);
    frame.call(func_80027FA0, plane);
    store_f32(rdram, plane + 12, -dot(load_vector(rdram, plane), load_vector(rdram, a)));
}

// a0 = v, a1 = normal n, a2 = k (float bits), a3 = result: result = v - t n with d = v . n and
// t = (1 + k) d formed in double as k d + d. k = 1 reflects v about the plane of n, k = 0
// removes the normal component.
extern "C" void func_80028020(uint8_t* rdram, recomp_context* ctx) {
    auto [vector, normal, k, result] = read_arguments<uint32_t, uint32_t, float, uint32_t>(rdram, ctx);
    Vector3 v = load_vector(rdram, vector);
    Vector3 n = load_vector(rdram, normal);
    float d = dot(v, n);
    float t = cvt_s_d(cvt_d_s(k) * cvt_d_s(d) + cvt_d_s(d));
    store_vector(rdram, result, {v.x - t * n.x, v.y - t * n.y, v.z - t * n.z});
}

// a0 = four 12-byte corners, a1 = point A, a2 = point B: the corners (min x, min z),
// (max x, max z), (max x, min z), (min x, max z) of the rectangle A and B span in x and z. B's
// coordinate is the minimum unless it is greater than A's (so for equal values and not-a-number
// too). The y words are not written.
extern "C" void func_8002F480(uint8_t* rdram, recomp_context* ctx) {
    uint32_t corners = argument(rdram, ctx, 0);
    uint32_t a = argument(rdram, ctx, 1);
    uint32_t b = argument(rdram, ctx, 2);
    struct Range {
        float minimum;
        float maximum;
    };
    auto range = [&](uint32_t offset) {
        float from_a = load_f32(rdram, a + offset);
        float from_b = load_f32(rdram, b + offset);
        return from_b > from_a ? Range{from_a, from_b} : Range{from_b, from_a};
    };
    Range x = range(0);
    Range z = range(8);
    const float corner_x[4] = {x.minimum, x.maximum, x.maximum, x.minimum};
    const float corner_z[4] = {z.minimum, z.maximum, z.minimum, z.maximum};
    for (uint32_t corner = 0; corner < 4; ++corner) {
        store_f32(rdram, corners + 12 * corner, corner_x[corner]);
        store_f32(rdram, corners + 12 * corner + 8, corner_z[corner]);
    }
}
