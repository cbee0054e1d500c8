// Leaf geometry the world queries ask again and again: a segment against an axis-aligned box
// with the point where it enters, the distance of a point from a segment and from the line
// through it, and the positions a vertex-load command names.
#include "generated/routines.h"
#include "math/ranges.h"
#include "recomp/recomp.h"
#include "world/display_list_walk.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;
using generated::math::within;

namespace {

struct Vector {
    float c[3];
};
Vector vector_at(const uint8_t* rdram, uint32_t address) {
    return {{load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)}};
}
void store_vector(uint8_t* rdram, uint32_t address, const Vector& v) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, address + 4 * axis, v.c[axis]);
    }
}
Vector difference(const Vector& to, const Vector& from) {
    return {{to.c[0] - from.c[0], to.c[1] - from.c[1], to.c[2] - from.c[2]}};
}

bool crosses(float a, float b, float v) {
    return (a < v && b >= v) || (a >= v && b < v);
}

// The face at coordinate `v` on `axis`: when the segment crosses its plane inside the face,
// the crossing point with the face's own coordinate exactly `v`.
bool crossing_on_face(const Vector& a, const Vector& b, const Vector& minimum, const Vector& maximum, uint32_t axis,
                      float v, Vector& crossing) {
    if (!crosses(a.c[axis], b.c[axis], v)) {
        return false;
    }
    float t = (v - a.c[axis]) / (b.c[axis] - a.c[axis]);
    for (uint32_t other = 0; other < 3; ++other) {
        if (other == axis) {
            continue;
        }
        crossing.c[other] = a.c[other] + (b.c[other] - a.c[other]) * t;
        if (!within(crossing.c[other], minimum.c[other], maximum.c[other])) {
            return false;
        }
    }
    crossing.c[axis] = v;
    return true;
}

}  // namespace

// Segment against box: a0 = A, a1 = B, a2 = box (minimum, maximum), a3 = entry point out or 0.
// v0 = 1 when the segment meets the box. The faces are tried x min, x max, y min, y max, z min,
// z max and the first crossed inside its bounds gives the entry point; a segment wholly inside
// crosses none and reports its start A.
extern "C" void func_8000EF5C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a_address = argument(rdram, ctx, 0);
    uint32_t b_address = argument(rdram, ctx, 1);
    uint32_t box_address = argument(rdram, ctx, 2);
    uint32_t out = argument(rdram, ctx, 3);
    Vector a = vector_at(rdram, a_address);
    Vector b = vector_at(rdram, b_address);
    Vector minimum = vector_at(rdram, box_address + box::minimum);
    Vector maximum = vector_at(rdram, box_address + box::maximum);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        if ((a.c[axis] < minimum.c[axis] && b.c[axis] < minimum.c[axis]) ||
            (a.c[axis] > maximum.c[axis] && b.c[axis] > maximum.c[axis])) {
            set_result(ctx, 0);
            return;
        }
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        for (float v : {minimum.c[axis], maximum.c[axis]}) {
            Vector crossing{};
            if (crossing_on_face(a, b, minimum, maximum, axis, v, crossing)) {
                if (out != 0) {
                    store_vector(rdram, out, crossing);
                }
                set_result(ctx, 1);
                return;
            }
        }
    }
    bool both_inside = true;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        both_inside = both_inside && within(a.c[axis], minimum.c[axis], maximum.c[axis]) &&
                      within(b.c[axis], minimum.c[axis], maximum.c[axis]);
    }
    if (both_inside && out != 0) {
        store_vector(rdram, out, a);
    }
    set_result(ctx, both_inside ? 1 : 0);
}

// Point to segment: a0 = A, a1 = B, a2 = P, a3 = offset out. Writes P − Q, Q the segment's
// point nearest to P, and returns its squared length in f0.
extern "C" void func_8000EE20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a_address = argument(rdram, ctx, 0);
    uint32_t b_address = argument(rdram, ctx, 1);
    uint32_t p_address = argument(rdram, ctx, 2);
    uint32_t out = argument(rdram, ctx, 3);
    Vector a = vector_at(rdram, a_address);
    Vector u = difference(vector_at(rdram, b_address), a);
    Vector w = difference(vector_at(rdram, p_address), a);
    Vector r = w;
    float s = (w.c[0] * u.c[0] + w.c[1] * u.c[1]) + w.c[2] * u.c[2];
    if (s > 0.0f) {
        float length_squared = (u.c[1] * u.c[1] + u.c[0] * u.c[0]) + u.c[2] * u.c[2];
        if (s >= length_squared) {
            r = difference(w, u);
        } else {
            float t = s / length_squared;
            for (uint32_t axis = 0; axis < 3; ++axis) {
                r.c[axis] = w.c[axis] - t * u.c[axis];
            }
        }
    }
    store_vector(rdram, out, r);
    set_result_f32(ctx, (r.c[1] * r.c[1] + r.c[0] * r.c[0]) + r.c[2] * r.c[2]);
}

// Point to line: a0 = A, a1 = B, a2 = P. f0 = the squared distance from P to the line through
// A and B (not a number when A = B).
extern "C" void func_8000ED3C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a_address = argument(rdram, ctx, 0);
    uint32_t b_address = argument(rdram, ctx, 1);
    uint32_t p_address = argument(rdram, ctx, 2);
    Vector a = vector_at(rdram, a_address);
    Vector u = difference(vector_at(rdram, b_address), a);
    Vector w = difference(vector_at(rdram, p_address), a);
    float t = ((w.c[1] * u.c[1] + w.c[0] * u.c[0]) + w.c[2] * u.c[2]) /
              ((u.c[1] * u.c[1] + u.c[0] * u.c[0]) + u.c[2] * u.c[2]);
    Vector r{};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        r.c[axis] = w.c[axis] - t * u.c[axis];
    }
    set_result_f32(ctx, (r.c[0] * r.c[0] + r.c[1] * r.c[1]) + r.c[2] * r.c[2]);
}

// Positions of a vertex load: a0 = vertex-load command, a1 = output (three floats a vertex).
// The vertices' x, y, z as floats from the output's start, untransformed; v0 = their count.
extern "C" void func_8000ECC4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    uint32_t count = geometry_command::vertex_count_at(rdram, command);
    uint32_t vertices = geometry_command::operand_at(rdram, command);
    for (uint32_t n = 0; n < count; ++n) {
        ListVertex v = list_vertex_at(rdram, vertices, n);
        store_vector(rdram, out + world_vertex_size * n, {{v.x, v.y, v.z}});
    }
    set_result(ctx, count);
}
