// Sliding movement inside one world cell: a body going from its position B to a destination A is
// probed at four corners of a square around it, lifted by a height; the first probe whose path
// crosses one of the cell's triangles moves the start to the contact point and the destination
// onto the triangle's plane, and the resolution starts again from there until a path is free.
#include <cmath>

#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "world/display_list_walk.h"
#include "world/triangle_projection.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;
using generated::math::load_vector;
using generated::math::store_vector;
using Vector = generated::math::Vector3;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t half_width_scale = 0x800963B0;     // float: the box's x extent to the half-width
constexpr uint32_t best_distance_start = 0x800963B4;  // float: crossings this far or more are not taken
constexpr uint32_t contact_pull_back = 0x800963B8;    // double subtracted from the crossing parameter
constexpr uint32_t slide_pull_back = 0x800963C0;      // double: how much of the path the slid point gives back

// The resolution step calls itself after every crossing and has no limit of its own: a geometry
// that keeps producing crossings would recurse until the console stack overflows. After this
// many nested steps a step returns at once, keeping the current destination.
constexpr int resolution_step_limit = 64;

// The nesting of resolution steps on this thread, counted while a step runs.
class ResolutionDepth {
public:
    ResolutionDepth() {
        ++depth_;
    }
    ~ResolutionDepth() {
        --depth_;
    }
    ResolutionDepth(const ResolutionDepth&) = delete;
    ResolutionDepth& operator=(const ResolutionDepth&) = delete;
    bool past_limit() const {
        return depth_ > resolution_step_limit;
    }

private:
    static thread_local int depth_;
};
thread_local int ResolutionDepth::depth_ = 0;

// The sliding movement's frame: the resolution step's stack argument.
namespace slide_frame {
constexpr uint32_t size = 0x20;  // the game's frame
}  // namespace slide_frame

// The resolution step's frame: the stack argument of its walk call, the two probe ends, and the
// walk's contact and slid points, 16 bytes for each point.
namespace step_frame {
constexpr uint32_t start = 0x20;
constexpr uint32_t end = start + 16;
constexpr uint32_t contact = end + 16;
constexpr uint32_t slid = contact + 16;
constexpr uint32_t size = 0x88;  // the game's frame
}  // namespace step_frame

// The walk's frame: the stack arguments of the triangle test, its scratch contact and slid
// points, the walk, its matrix and vertex buffer, and the scratch distance.
namespace walk_frame {
constexpr uint32_t contact = 0x20;
constexpr uint32_t slid = contact + 16;
constexpr uint32_t walk = slid + 16;
constexpr uint32_t matrix = walk + DisplayListWalk::size;
constexpr uint32_t buffer = matrix + generated::oslib::float_matrix_size;
constexpr uint32_t distance = buffer + world_vertex_buffer_size;
constexpr uint32_t size = 0x5B0;  // the game's frame
static_assert(distance + 4 <= size);
}  // namespace walk_frame

// The triangle test's frame: the plane through the triangle.
namespace triangle_frame {
constexpr uint32_t plane = 0x10;
constexpr uint32_t size = 0x58;  // the game's frame
}  // namespace triangle_frame

// Which side of the edge from→to the point lies on, in the projection plane.
float edge_value(const Vector& from, const Vector& to, const Vector& point, DominantAxis dominant) {
    Projected a = project(from, dominant), b = project(to, dominant), t = project(point, dominant);
    return (t.v - a.v) * (b.u - a.u) - (t.u - a.u) * (b.v - a.v);
}
// True when the contact point lies inside the triangle V2, V1, V0: the three edge values all
// non-negative or all negative. The edges are taken in order and the test stops at the first
// that leaves the first one's group.
bool inside_triangle(const Vector corners[3], const Vector& contact, DominantAxis dominant) {
    const Vector& v0 = corners[0];
    const Vector& v1 = corners[1];
    const Vector& v2 = corners[2];
    float e1 = edge_value(v2, v1, contact, dominant);
    if (e1 >= 0.0f) {
        return edge_value(v1, v0, contact, dominant) >= 0.0f && edge_value(v0, v2, contact, dominant) >= 0.0f;
    }
    if (e1 < 0.0f) {
        return edge_value(v1, v0, contact, dominant) < 0.0f && edge_value(v0, v2, contact, dominant) < 0.0f;
    }
    return false;
}

}  // namespace

// Sliding movement: a0 = cell, a1 = destination A, a2 = current position B (overwritten while
// the movement is resolved), a3 = body box, sp+0x10 = lift (float), sp+0x14 = result point. The
// result receives the resolved position; for A = B it is A and nothing is walked. The probe
// half-width is the box's x extent scaled by the game's factor.
extern "C" void func_8000F6CC(uint8_t* rdram, recomp_context* ctx) {
    auto [cell, destination, position, box_address, lift, result] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, float, uint32_t>(rdram, ctx);
    StackFrame frame(rdram, ctx, slide_frame::size);
    copy_within_console(rdram, result, destination, 12);
    Vector a = load_vector(rdram, destination);
    Vector b = load_vector(rdram, position);
    if (a.x == b.x && a.y == b.y && a.z == b.z) {
        return;
    }
    float extent = load_f32(rdram, box_address + box::maximum + point::x) - load_f32(rdram, box_address + box::minimum);
    float half_width = std::fabs(extent * load_f32(rdram, half_width_scale));
    frame.call(func_8000F784, cell, result, position, half_width, lift);
}

// One resolution step: a0 = cell, a1 = end point E (in/out), a2 = start point S (in/out), a3 =
// half-width r (float bits), sp+0x10 = lift h (float). The probes offset both ends by
// (+r, h, +r), (+r, h, −r), (−r, h, +r), (−r, h, −r) in that order; the first whose path crosses
// a triangle moves S to the contact point and E to the slid point (both less the offset), and a
// new step starts from there. E and S stay as they are when no probe crosses anything, and when
// the steps nest past their limit.
extern "C" void func_8000F784(uint8_t* rdram, recomp_context* ctx) {
    auto [cell, end, start, half_width, lift] = read_arguments<uint32_t, uint32_t, uint32_t, float, float>(rdram, ctx);
    ResolutionDepth depth;
    if (depth.past_limit()) {
        return;
    }
    StackFrame frame(rdram, ctx, step_frame::size);
    const float r = half_width;
    const Vector offsets[4] = {{r, lift, r}, {r, lift, -r}, {-r, lift, r}, {-r, lift, -r}};
    uint32_t probe_start = frame.address(step_frame::start);
    uint32_t probe_end = frame.address(step_frame::end);
    uint32_t contact = frame.address(step_frame::contact);
    uint32_t slid = frame.address(step_frame::slid);
    for (const Vector& offset : offsets) {
        store_vector(rdram, probe_start, load_vector(rdram, start) + offset);
        store_vector(rdram, probe_end, load_vector(rdram, end) + offset);
        uint32_t n = frame.call(func_80015230, cell);
        uint32_t list = load_u32(rdram, cell + world_cell::display_list) + geometry_command::size * n;
        if (frame.call(func_8000FB04, list, probe_start, probe_end, contact, slid) != 0) {
            store_vector(rdram, start, load_vector(rdram, contact) - offset);
            store_vector(rdram, end, load_vector(rdram, slid) - offset);
            frame.call(func_8000F784, cell, end, start, half_width, lift);
            return;
        }
    }
}

// Nearest crossing of one probe path: a0 = display list, a1 = P0, a2 = P1, a3 = contact point
// out, sp+0x10 = slid point out. Every triangle of the list is tested; of those crossed, the
// first with the smallest distance of P0 from its plane fills the outputs, provided that
// distance is below the game's start value. v0 = 1 when any triangle was crossed, even one
// that was not taken. Vertices before the list's first matrix command are taken untransformed.
extern "C" void func_8000FB04(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    uint32_t p0 = argument(rdram, ctx, 1);
    uint32_t p1 = argument(rdram, ctx, 2);
    uint32_t contact_out = argument(rdram, ctx, 3);
    uint32_t slid_out = argument(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, walk_frame::size);
    uint32_t contact = frame.address(walk_frame::contact);
    uint32_t slid = frame.address(walk_frame::slid);
    uint32_t distance = frame.address(walk_frame::distance);
    uint32_t matrix = frame.address(walk_frame::matrix);
    uint32_t buffer = frame.address(walk_frame::buffer);
    store_identity(rdram, matrix);
    float best = load_f32(rdram, best_distance_start);
    uint32_t crossed = 0;
    auto test = [&](uint32_t command) {
        if (frame.call(func_8000FCC8, command, buffer, p0, p1, contact, slid, distance) == 0) {
            return false;
        }
        crossed = 1;
        float a = std::fabs(load_f32(rdram, distance));
        if (a < best) {
            copy_within_console(rdram, contact_out, contact, 12);
            copy_within_console(rdram, slid_out, slid, 12);
            best = a;
        }
        return false;
    };
    WorldTriangleWalker<decltype(test)> walker{rdram, ctx, matrix, buffer, test};
    DisplayListWalk(rdram, ctx, frame, walk_frame::walk).run(list, walker);
    set_result(ctx, crossed);
}

// Probe path against one triangle: a0 = triangle command, a1 = vertex buffer, a2 = P0, a3 = P1,
// sp+0x10 = contact point out, sp+0x14 = slid point out, sp+0x18 = signed distance out. The
// plane runs through the command's vertices V2, V1, V0. When P0 and P1 lie on opposite sides
// (P0 on the plane counts as its front), P0's distance and the contact point are written; when
// the contact point also lies inside the triangle, the slid point (P1 moved onto the plane and
// pulled back along the path by the game's factor) is written and v0 = 1.
extern "C" void func_8000FCC8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t p0_address = argument(rdram, ctx, 2);
    uint32_t p1_address = argument(rdram, ctx, 3);
    uint32_t contact_out = argument(rdram, ctx, 4);
    uint32_t slid_out = argument(rdram, ctx, 5);
    uint32_t distance_out = argument(rdram, ctx, 6);
    StackFrame frame(rdram, ctx, triangle_frame::size);
    uint32_t word = load_u32(rdram, command);
    uint32_t corner_addresses[3] = {buffer + world_vertex_size * ((word >> 17) & 0x7F),
                                    buffer + world_vertex_size * ((word >> 9) & 0x7F),
                                    buffer + world_vertex_size * ((word >> 1) & 0x7F)};
    uint32_t plane = frame.address(triangle_frame::plane);
    frame.call(func_80027ED4, corner_addresses[2], corner_addresses[1], corner_addresses[0], plane);
    Vector n = load_vector(rdram, plane);
    float d = load_f32(rdram, plane + 12);
    Vector p0 = load_vector(rdram, p0_address);
    Vector p1 = load_vector(rdram, p1_address);
    float d0 = ((n.y * p0.y + n.x * p0.x) + n.z * p0.z) + d;
    float d1 = ((n.y * p1.y + n.x * p1.x) + n.z * p1.z) + d;
    if ((d0 < 0.0f && d1 < 0.0f) || (d0 >= 0.0f && d1 >= 0.0f)) {
        set_result(ctx, 0);
        return;
    }
    store_f32(rdram, distance_out, d0);
    float t = cvt_s_d(cvt_d_s(d0 / (d0 - d1)) - load_f64(rdram, contact_pull_back));
    Vector path = p1 - p0;
    Vector contact{path.x * t + p0.x, path.y * t + p0.y, path.z * t + p0.z};
    store_vector(rdram, contact_out, contact);

    const Vector corners[3] = {load_vector(rdram, corner_addresses[0]), load_vector(rdram, corner_addresses[1]),
                               load_vector(rdram, corner_addresses[2])};
    if (!inside_triangle(corners, contact, dominant_axis(n))) {
        set_result(ctx, 0);
        return;
    }
    double pull_back = load_f64(rdram, slide_pull_back);
    auto slide = [&](float end, float start, float normal) {
        return cvt_s_d(cvt_d_s(end - d1 * normal) - cvt_d_s(end - start) * pull_back);
    };
    store_vector(rdram, slid_out, {slide(p1.x, p0.x, n.x), slide(p1.y, p0.y, n.y), slide(p1.z, p0.z, n.z)});
    set_result(ctx, 1);
}
