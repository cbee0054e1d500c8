#pragma once
// Whether a point of a triangle's plane lies inside the triangle, as the segment tests and the
// collision probes decide it: the triangle and the point are projected on the coordinate plane
// across the normal's dominant axis, and the three edge values must share a sign (0 counts as
// non-negative).
#include <cmath>

#include "math/vector3.h"

namespace generated::world {

enum class DominantAxis {
    x,
    y,
    z
};

// x when |nx| is larger than both others, else y when |ny| > |nz|, else z (ties go to the later
// axis).
inline DominantAxis dominant_axis(const math::Vector3& n) {
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax > ay && ax > az) {
        return DominantAxis::x;
    }
    return ay > az ? DominantAxis::y : DominantAxis::z;
}

// A point's coordinates (u, v) in the plane across `dominant`: (y, z), (z, x) or (x, y).
struct Projected {
    float u, v;
};
inline Projected project(const math::Vector3& p, DominantAxis dominant) {
    switch (dominant) {
        case DominantAxis::x:
            return {p.y, p.z};
        case DominantAxis::y:
            return {p.z, p.x};
        default:
            return {p.x, p.y};
    }
}

// c(to − from, h − from) = e.u·p.v − e.v·p.u in the projection.
inline float projected_edge_value(const math::Vector3& from, const math::Vector3& to, const math::Vector3& h,
                                  DominantAxis dominant) {
    Projected e = project({to.x - from.x, to.y - from.y, to.z - from.z}, dominant);
    Projected p = project({h.x - from.x, h.y - from.y, h.z - from.z}, dominant);
    return e.u * p.v - e.v * p.u;
}

// The values e1 (P0→P1), e2 (P1→P2), e3 (P2→P0), evaluated in that order, all ≥ 0 or all < 0.
inline bool inside_triangle(const math::Vector3& p0, const math::Vector3& p1, const math::Vector3& p2,
                            const math::Vector3& h, DominantAxis dominant) {
    float e1 = projected_edge_value(p0, p1, h, dominant);
    if (e1 >= 0.0f) {
        return projected_edge_value(p1, p2, h, dominant) >= 0.0f && projected_edge_value(p2, p0, h, dominant) >= 0.0f;
    }
    if (e1 < 0.0f) {
        return projected_edge_value(p1, p2, h, dominant) < 0.0f && projected_edge_value(p2, p0, h, dominant) < 0.0f;
    }
    return false;
}

}  // namespace generated::world
