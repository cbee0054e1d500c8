// Box and rectangle tests: a point in a box, and the spatial tree's node tests in the ground
// plane (x and z) of a segment, a point and a rectangle against a node's rectangle, with the
// segment-against-box test built on three projections of the segment test. The tree's nodes
// answer 2 to be visited and 0 to be left out.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;

namespace {

constexpr uint32_t node_accepted = 2;

// The four corners of a rectangle as the corner expansion writes them, 12 bytes each with x at
// +0 and z at +8: 0 (min x, min z), 1 (max x, max z), 2 (max x, min z), 3 (min x, max z).
constexpr uint32_t corner_size = 12;
constexpr uint32_t corner_count = 4;
constexpr uint32_t corners_size = corner_size * corner_count;

struct Corner {
    float x;
    float z;
};
// The x and z of the point at `p`.
Corner ground_point_at(const uint8_t* rdram, uint32_t p) {
    return {load_f32(rdram, p + point::x), load_f32(rdram, p + point::z)};
}

struct Rectangle {
    Corner corners[corner_count];
    float min_x() const {
        return corners[0].x;
    }
    float min_z() const {
        return corners[0].z;
    }
    float max_x() const {
        return corners[1].x;
    }
    float max_z() const {
        return corners[1].z;
    }
    bool holds(const Corner& c) const {
        return min_x() <= c.x && c.x <= max_x() && min_z() <= c.z && c.z <= max_z();
    }
};

// Expands the rectangle of points p and q into `corners` (console memory) and reads it back.
Rectangle expand(uint8_t* rdram, recomp_context* ctx, uint32_t corners, uint32_t p, uint32_t q) {
    call_routine(rdram, ctx, func_8002F480, corners, p, q);
    Rectangle r;
    for (uint32_t k = 0; k < corner_count; ++k) {
        r.corners[k] = ground_point_at(rdram, corners + corner_size * k);
    }
    return r;
}

// A node test's frame: the corners of one rectangle, or of two.
namespace corners_frame {
constexpr uint32_t first = 0x10;
constexpr uint32_t second = first + corners_size;
constexpr uint32_t size_for_one = second;
constexpr uint32_t size_for_two = second + corners_size;
}  // namespace corners_frame

// The outcode bits of the segment test: where A and B lie beyond the rectangle.
uint32_t outcode(const Corner& a, const Corner& b, const Rectangle& r) {
    auto beyond = [&](const Corner& c) {
        return (c.x < r.min_x() ? 1u : 0u) | (c.x > r.max_x() ? 2u : 0u) | (c.z < r.min_z() ? 4u : 0u) |
               (c.z > r.max_z() ? 8u : 0u);
    };
    return beyond(a) | (beyond(b) << 4);
}

// The crossing table's answers that need no corner test.
constexpr uint8_t never_crosses = 0;
constexpr uint8_t always_crosses = 1;
constexpr uint8_t never_crosses_too = 32;

// The segment-against-box test's frame: four projected points whose x and z words carry two
// coordinates of a point (y words 0): the segment's ends, then the box's two corners.
namespace projection_frame {
constexpr uint32_t a = 0x10;
constexpr uint32_t b = a + 12;
constexpr uint32_t p = b + 12;
constexpr uint32_t q = p + 12;
constexpr uint32_t size = q + 12;
}  // namespace projection_frame

void store_projection(uint8_t* rdram, uint32_t at, float first, float second) {
    store_f32(rdram, at + point::x, first);
    store_f32(rdram, at + point::y, 0.0f);
    store_f32(rdram, at + point::z, second);
}

}  // namespace

// Point in box: a0 = point, a1 = box. v0 = 1 when the point lies in the box, bounds included;
// x is tested first, then z, then y, and the first failure answers 0.
extern "C" void func_8000B990(uint8_t* rdram, recomp_context* ctx) {
    uint32_t p = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    set_result(ctx, 0);
    for (uint32_t axis : {point::x, point::z, point::y}) {
        float value = load_f32(rdram, p + axis);
        if (!(load_f32(rdram, b + box::minimum + axis) <= value && value <= load_f32(rdram, b + box::maximum + axis))) {
            return;
        }
    }
    set_result(ctx, 1);
}

// Segment against rectangle in the ground plane: a0 = A, a1 = B (segment), a2 = P, a3 = Q
// (rectangle). v0 = 2 when the segment may cross the rectangle, 0 when it does not. The
// crossing table, indexed by where A and B lie beyond the rectangle, answers at once or names
// the corners whose side of the segment's line decides.
extern "C" void func_8002F4F4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a_address = argument(rdram, ctx, 0);
    uint32_t b_address = argument(rdram, ctx, 1);
    uint32_t p = argument(rdram, ctx, 2);
    uint32_t q = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, corners_frame::size_for_one);
    Rectangle r = expand(rdram, ctx, frame.address(corners_frame::first), p, q);
    Corner a = ground_point_at(rdram, a_address);
    Corner b = ground_point_at(rdram, b_address);
    uint8_t entry = load_u8(rdram, crossing_table + outcode(a, b, r));
    if (entry == never_crosses || entry == never_crosses_too) {
        set_result(ctx, 0);
        return;
    }
    if (entry != always_crosses) {
        for (uint32_t k = 0; k < corner_count; ++k) {
            if ((entry & (2u << k)) == 0) {
                continue;
            }
            const Corner& c = r.corners[k];
            float x_on_line = (c.z - a.z) * (b.x - a.x) / (b.z - a.z) + a.x;
            float d = x_on_line - c.x;
            bool left_side_corner = k == 0 || k == 3;
            if (left_side_corner ? d < 0.0f : d > 0.0f) {
                set_result(ctx, 0);
                return;
            }
        }
    }
    set_result(ctx, node_accepted);
}

// Point in rectangle: a0 = point, a1 = P, a2 = Q. v0 = 2 when the point's x and z lie in the
// rectangle of P and Q, bounds included; else 0.
extern "C" void func_8002F6DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t p_point = argument(rdram, ctx, 0);
    uint32_t p = argument(rdram, ctx, 1);
    uint32_t q = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, corners_frame::size_for_one);
    Rectangle r = expand(rdram, ctx, frame.address(corners_frame::first), p, q);
    set_result(ctx, r.holds(ground_point_at(rdram, p_point)) ? node_accepted : 0);
}

// Rectangle overlap: a0 = A, a1 = B (query rectangle), a2 = P, a3 = Q (node rectangle). v0 = 2
// when they overlap, bounds included: a corner of one inside the other, or the two crossing
// each other; else 0.
extern "C" void func_8002F788(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t p = argument(rdram, ctx, 2);
    uint32_t q = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, corners_frame::size_for_two);
    Rectangle node = expand(rdram, ctx, frame.address(corners_frame::first), p, q);
    Rectangle query = expand(rdram, ctx, frame.address(corners_frame::second), a, b);
    bool overlap = query.holds(node.corners[0]) || query.holds(node.corners[1]) || query.holds(node.corners[2]) ||
                   query.holds(node.corners[3]) || node.holds(query.corners[0]) || node.holds(query.corners[1]);
    bool query_crosses_on_z = node.min_x() <= query.min_x() && query.max_x() <= node.max_x() &&
                              query.min_z() <= node.min_z() && node.max_z() <= query.max_z();
    bool query_crosses_on_x = query.min_x() <= node.min_x() && node.max_x() <= query.max_x() &&
                              node.min_z() <= query.min_z() && query.max_z() <= node.max_z();
    set_result(ctx, overlap || query_crosses_on_z || query_crosses_on_x ? node_accepted : 0);
}

// Segment against box: a0 = A, a1 = B (segment), a2 = box. v0 = 2 when the segment passes the
// segment-against-rectangle test in the box's y-z, x-y and x-z projections (tried in that
// order, the first refusal answers 0); else 0.
extern "C" void func_8000BA20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t box_address = argument(rdram, ctx, 2);
    struct Projection {
        uint32_t first;
        uint32_t second;
    };
    const Projection projections[] = {{point::y, point::z}, {point::x, point::y}, {point::x, point::z}};
    StackFrame frame(rdram, ctx, projection_frame::size);
    const struct {
        uint32_t source;
        uint32_t projected;
    } points[] = {{a, frame.address(projection_frame::a)},
                  {b, frame.address(projection_frame::b)},
                  {box_address + box::minimum, frame.address(projection_frame::p)},
                  {box_address + box::maximum, frame.address(projection_frame::q)}};
    uint32_t result = 0;
    for (const Projection& projection : projections) {
        for (const auto& end : points) {
            store_projection(rdram, end.projected, load_f32(rdram, end.source + projection.first),
                             load_f32(rdram, end.source + projection.second));
        }
        result = frame.call(func_8002F4F4, points[0].projected, points[1].projected, points[2].projected,
                            points[3].projected);
        if (result == 0) {
            break;
        }
    }
    set_result(ctx, result);
}
