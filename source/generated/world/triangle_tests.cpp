// A segment A→B against one triangle, from either face: where it crosses the triangle's plane,
// where its end B is mirrored by that plane, and the plane's unit normal. The triangle comes
// from a triangle command over the world vertex buffer, or as nine explicit floats.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "world/display_list_walk.h"
#include "world/triangle_projection.h"

using namespace recomp;
using namespace generated::world;

namespace {

// The parameter offset of each test: a double of the game's data subtracted from the crossing
// parameter.
constexpr uint32_t indexed_offset = 0x80096398;
constexpr uint32_t indexed_with_parameter_offset = 0x800963A0;
constexpr uint32_t explicit_offset = 0x800963A8;

using generated::math::load_vector;
using generated::math::store_vector;
using Vector = generated::math::Vector3;

struct SegmentTest {
    uint32_t corners[3];  // addresses of P0, P1, P2
    uint32_t a;
    uint32_t b;
    uint32_t hit_point;
    uint32_t reflected_end;
    uint32_t normal;
    uint32_t offset;  // address of the parameter offset
    bool guards_zero_normal;
};

// A segment test's frame: the triangle's plane (normal and distance) above the four register
// slots.
namespace plane_frame {
constexpr uint32_t plane = 0x10;
constexpr uint32_t size = plane + 16;
}  // namespace plane_frame

// Runs the test; true on a hit with the outputs written and `t` set. A crossing of the plane
// writes the hit point even when the triangle is missed.
bool segment_hits_triangle(uint8_t* rdram, recomp_context* ctx, const SegmentTest& test, float& t) {
    StackFrame frame(rdram, ctx, plane_frame::size);
    uint32_t plane = frame.address(plane_frame::plane);
    frame.call(func_80027ED4, test.corners[0], test.corners[1], test.corners[2], plane);
    Vector n = load_vector(rdram, plane);
    float d = load_f32(rdram, plane + 12);
    Vector a = load_vector(rdram, test.a);
    Vector b = load_vector(rdram, test.b);
    float distance_a = ((n.y * a.y + n.x * a.x) + n.z * a.z) + d;
    float distance_b = ((n.y * b.y + n.x * b.x) + n.z * b.z) + d;
    if ((distance_a < 0.0f && distance_b < 0.0f) || (distance_a >= 0.0f && distance_b >= 0.0f)) {
        return false;
    }
    float ratio = distance_a / (distance_a - distance_b);
    t = static_cast<float>(static_cast<double>(ratio) - load_f64(rdram, test.offset));
    Vector h{(b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y, (b.z - a.z) * t + a.z};
    store_vector(rdram, test.hit_point, h);

    Vector p0 = load_vector(rdram, test.corners[0]);
    Vector p1 = load_vector(rdram, test.corners[1]);
    Vector p2 = load_vector(rdram, test.corners[2]);
    if (!inside_triangle(p0, p1, p2, h, dominant_axis(n))) {
        return false;
    }
    if (test.guards_zero_normal && n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        return false;
    }
    float twice = distance_b + distance_b;
    store_vector(rdram, test.reflected_end, {b.x - twice * n.x, b.y - twice * n.y, b.z - twice * n.z});
    store_vector(rdram, test.normal, n);
    return true;
}

}  // namespace

// Segment against a triangle command: a0 = command, a1 = world vertex buffer, a2 = A, a3 = B,
// sp+0x10 = hit point out, sp+0x14 = reflected end out, sp+0x18 = normal out. v0 = 1 on a hit.
extern "C" void func_8000D8F8(uint8_t* rdram, recomp_context* ctx) {
    SegmentTest test{};
    triangle_corners(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), test.corners);
    test.a = argument(rdram, ctx, 2);
    test.b = argument(rdram, ctx, 3);
    test.hit_point = argument(rdram, ctx, 4);
    test.reflected_end = argument(rdram, ctx, 5);
    test.normal = argument(rdram, ctx, 6);
    test.offset = indexed_offset;
    test.guards_zero_normal = true;
    float t = 0.0f;
    set_result(ctx, segment_hits_triangle(rdram, ctx, test, t) ? 1 : 0);
}

// As func_8000D8F8, and sp+0x1C = address of a float receiving the hit's parameter.
extern "C" void func_8000E024(uint8_t* rdram, recomp_context* ctx) {
    SegmentTest test{};
    triangle_corners(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), test.corners);
    test.a = argument(rdram, ctx, 2);
    test.b = argument(rdram, ctx, 3);
    test.hit_point = argument(rdram, ctx, 4);
    test.reflected_end = argument(rdram, ctx, 5);
    test.normal = argument(rdram, ctx, 6);
    uint32_t parameter = argument(rdram, ctx, 7);
    test.offset = indexed_with_parameter_offset;
    test.guards_zero_normal = true;
    float t = 0.0f;
    bool hit = segment_hits_triangle(rdram, ctx, test, t);
    if (hit) {
        store_f32(rdram, parameter, t);
    }
    set_result(ctx, hit ? 1 : 0);
}

// Segment against an explicit triangle: a0 = nine floats (P0, P1, P2), a1 = A, a2 = B, a3 =
// hit point out, sp+0x10 = reflected end out, sp+0x14 = normal out. v0 = 1 on a hit.
extern "C" void func_8000E760(uint8_t* rdram, recomp_context* ctx) {
    uint32_t triangle = argument(rdram, ctx, 0);
    SegmentTest test{};
    test.corners[0] = triangle;
    test.corners[1] = triangle + 12;
    test.corners[2] = triangle + 24;
    test.a = argument(rdram, ctx, 1);
    test.b = argument(rdram, ctx, 2);
    test.hit_point = argument(rdram, ctx, 3);
    test.reflected_end = argument(rdram, ctx, 4);
    test.normal = argument(rdram, ctx, 5);
    test.offset = explicit_offset;
    test.guards_zero_normal = false;
    float t = 0.0f;
    set_result(ctx, segment_hits_triangle(rdram, ctx, test, t) ? 1 : 0);
}
