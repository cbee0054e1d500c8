// The box visibility test against the current view frustum: a bounding-sphere reject, then the
// box's corners, then its edges through the frustum's faces, with the sphere, point and
// segment tests as routines of their own.
#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "world/player_view_layout.h"

using namespace recomp;
using generated::math::load_vector;
using generated::math::Vector3;
namespace frustum = generated::world::view_frustum;
namespace constants = generated::world::frustum_constants;

namespace {

constexpr uint32_t plane_count = 6;

// Signed distance of p from plane i, summed in the game's order ((b y + a x) + c z) + d.
float plane_distance(const uint8_t* rdram, uint32_t i, const Vector3& p) {
    uint32_t plane = frustum::plane(i);
    return ((load_f32(rdram, plane + 4) * p.y + load_f32(rdram, plane) * p.x) + load_f32(rdram, plane + 8) * p.z) +
           load_f32(rdram, plane + 12);
}

// One test of a crossing point against a face's edge: corner Q, edge vector E, and whether
// the edge's stored vector points along the walk around the face (>= 0) or against it (< 0).
struct FaceEdge {
    uint32_t corner;
    uint32_t edge;
    bool along;
};

// The faces of planes 0..5, each walked once around its corners. The left face (plane 5) is
// judged like the others, walked P0, P3, P7, P4.
constexpr FaceEdge face_edges[plane_count][4] = {
    {{3, 8, true}, {0, 4, true}, {1, 9, false}, {2, 6, false}},    // near
    {{5, 5, false}, {4, 10, false}, {7, 7, true}, {6, 11, true}},  // far
    {{1, 4, false}, {0, 0, true}, {4, 5, true}, {5, 1, false}},    // top
    {{1, 1, true}, {5, 11, false}, {6, 3, false}, {2, 9, true}},   // right
    {{2, 3, true}, {6, 7, false}, {7, 2, false}, {3, 6, true}},    // bottom
    {{0, 8, false}, {3, 2, true}, {7, 10, true}, {4, 0, false}},   // left
};

// The ground-plane (x-z) side of I against the line through Q along E.
bool within_face_edge(const uint8_t* rdram, const Vector3& crossing, const FaceEdge& test) {
    Vector3 corner = load_vector(rdram, frustum::corner(test.corner));
    Vector3 edge = load_vector(rdram, frustum::edge(test.edge));
    float side = (crossing.z - corner.z) * edge.x - (crossing.x - corner.x) * edge.z;
    return test.along ? side >= 0.0f : side < 0.0f;
}

bool within_face(const uint8_t* rdram, uint32_t plane, const Vector3& crossing) {
    for (const FaceEdge& test : face_edges[plane]) {
        if (!within_face_edge(rdram, crossing, test)) {
            return false;
        }
    }
    return true;
}

// The box test's frame: the edge test's two stack words.
namespace box_frame {
constexpr uint32_t size = 0x28;  // the game's frame
}  // namespace box_frame

// The stages after the centre: the flag, the sphere reject, the corners, then the edges.
uint32_t visibility(uint8_t* rdram, StackFrame& frame, uint32_t centre, float radius, const Vector3& lo,
                    const Vector3& hi) {
    if (load_u32(rdram, frustum::flag) == 0) {
        return 1;
    }
    if (frame.call(func_80007E6C, centre, radius) == 0) {
        return 0;
    }

    const Vector3 corners[8] = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z},
                                {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}};
    for (const Vector3& p : corners) {
        if (frame.call(func_80007EF0, p.x, p.y, p.z) != 0) {
            return 1;
        }
    }

    struct Segment {
        Vector3 from;
        Vector3 to;
    };
    const Segment edges[12] = {
        {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}}, {{hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}},
        {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}}, {{hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}}, {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}},
        {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}}, {{lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}}, {{lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}},
        {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}}, {{hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}},
    };
    for (const Segment& s : edges) {
        if (frame.call(func_80007F88, s.from.x, s.from.y, s.from.z, s.to.x, s.to.y, s.to.z) != 0) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

// a0 = centre (3 floats), a1 = radius (float bits): 0 when the sphere lies wholly outside one
// of the six planes, else 1. A sphere touching a plane from outside is visible.
extern "C" void func_80007E6C(uint8_t* rdram, recomp_context* ctx) {
    auto [centre_address, radius] = read_arguments<uint32_t, float>(rdram, ctx);
    Vector3 centre = load_vector(rdram, centre_address);
    for (uint32_t i = 0; i < plane_count; ++i) {
        if (plane_distance(rdram, i, centre) < -radius) {
            set_result(ctx, 0);
            return;
        }
    }
    set_result(ctx, 1);
}

// f12 = x, f14 = y, a2 = z (float bits): 1 when the point is on the inner side of all six planes
// (on a plane counts as inside), else 0.
extern "C" void func_80007EF0(uint8_t* rdram, recomp_context* ctx) {
    auto [x, y, z] = read_arguments<float, float, float>(rdram, ctx);
    for (uint32_t i = 0; i < plane_count; ++i) {
        if (plane_distance(rdram, i, {x, y, z}) < 0.0f) {
            set_result(ctx, 0);
            return;
        }
    }
    set_result(ctx, 1);
}

// Segment A = (f12, f14, a2) to B = (a3, sp+0x10, sp+0x14), floats: 1 when it crosses one of the
// frustum's planes at a point inside that plane's face (judged in the ground plane against the
// face's four edges), else 0.
extern "C" void func_80007F88(uint8_t* rdram, recomp_context* ctx) {
    auto [ax, ay, az, bx, by, bz] = read_arguments<float, float, float, float, float, float>(rdram, ctx);
    const Vector3 a{ax, ay, az};
    const Vector3 b{bx, by, bz};
    for (uint32_t i = 0; i < plane_count; ++i) {
        float da = plane_distance(rdram, i, a);
        float db = plane_distance(rdram, i, b);
        bool crosses = (da >= 0.0f && db < 0.0f) || (da < 0.0f && db >= 0.0f);
        if (!crosses) {
            continue;
        }
        float s = da / (da - db);
        Vector3 crossing{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s};
        if (within_face(rdram, i, crossing)) {
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

// a0 = box (minimum x, y, z, maximum x, y, z), a1 = three floats receiving its centre: 1 when
// the box may be visible in the current frustum, 0 when it is certainly outside. With the
// frustum flag clear every box is visible. A box that holds the whole frustum, with no corner
// inside it and no edge through a face, is reported not visible, as the game does.
extern "C" void func_80007AD4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t box = argument(rdram, ctx, 0);
    uint32_t centre = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, box_frame::size);
    Vector3 lo = load_vector(rdram, box);
    Vector3 hi = load_vector(rdram, box + 12);
    float k = load_f32(rdram, constants::box_half_factor);
    float hx = (hi.x - lo.x) * k;
    float hy = (hi.y - lo.y) * k;
    float hz = (hi.z - lo.z) * k;
    generated::math::store_vector(rdram, centre, {lo.x + hx, lo.y + hy, lo.z + hz});
    frame.call(func_80084640, (hy * hy + hx * hx) + hz * hz);
    float radius = result_f32(ctx);

    set_result(ctx, visibility(rdram, frame, centre, radius, lo, hi));
}
