// The ground height query: for a point P, the height of the floor triangle under (or above) it
// and that triangle's normal, found by projecting P vertically onto the triangles of the world
// cells around it. The floor found last is remembered by the caller (nine floats) and tried
// first; among several floors a tolerance F chooses: among floors lower than P.y − F the
// highest wins, otherwise the one nearest to P.y.
#include <cmath>

#include "generated/routines.h"
#include "math/ranges.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "world/display_list_walk.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::math::within;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t initial_best_height = 0x80096378;   // float
constexpr uint32_t nothing_found_height = 0x80096380;  // double: the best height still means "none"
constexpr uint32_t cell_size_limits = 0x8009BF70;      // floats x, y, z for the size filter

constexpr uint32_t triangle_size = 36;  // P0, P1, P2

// A floor test's frame: the triangle's plane (normal and distance) above the four register
// slots.
namespace plane_frame {
constexpr uint32_t plane = 0x10;
constexpr uint32_t size = plane + 16;
}  // namespace plane_frame

// The edge value of P against the edge from → to in the x-z plane, in single precision.
float edge_value(const Vector3& from, const Vector3& to, const Vector3& p) {
    return (to.z - from.z) * (p.x - from.x) - (to.x - from.x) * (p.z - from.z);
}

// Whether P's vertical line passes through the triangle, each edge value taken as a double
// against 0.0: with `edges_count_inside` a value of 0 is inside (a value above 0 rejects),
// without it only values below 0 are.
bool above_or_below(const Vector3 corners[3], const Vector3& p, bool edges_count_inside) {
    for (uint32_t edge = 0; edge < 3; ++edge) {
        double value = edge_value(corners[edge], corners[(edge + 1) % 3], p);
        if (edges_count_inside ? value > 0.0 : value >= 0.0) {
            return false;
        }
    }
    return true;
}

struct FloorTest {
    uint32_t corners[3];  // addresses of P0, P1, P2
    uint32_t p;
    uint32_t height;
    uint32_t normal;
    uint32_t triangle_out;  // 0: the corners are not reported
    bool edges_count_inside;
    bool guards_zero_normal;
};

// The floor test of one triangle: true with the height and normal written when P lies over or
// under it. The height is written before the zero-normal guard rejects.
bool floor_under(uint8_t* rdram, recomp_context* ctx, const FloorTest& test) {
    Vector3 corners[3];
    for (uint32_t k = 0; k < 3; ++k) {
        corners[k] = load_vector(rdram, test.corners[k]);
    }
    Vector3 p = load_vector(rdram, test.p);
    if (!above_or_below(corners, p, test.edges_count_inside)) {
        return false;
    }
    StackFrame frame(rdram, ctx, plane_frame::size);
    uint32_t plane = frame.address(plane_frame::plane);
    frame.call(func_80027ED4, test.corners[0], test.corners[1], test.corners[2], plane);
    Vector3 n = load_vector(rdram, plane);
    float d = load_f32(rdram, plane + 12);
    float height = n.y != 0.0f ? -((n.z * p.z + n.x * p.x) + d) / n.y : p.y;
    store_f32(rdram, test.height, height);
    if (test.guards_zero_normal && n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        return false;
    }
    store_vector(rdram, test.normal, n);
    if (test.triangle_out != 0) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_vector(rdram, test.triangle_out + 12 * k, corners[k]);
        }
    }
    return true;
}

// The walk of the floor walker's frame: its stack arguments, the walk, matrix and buffer.
namespace floor_walk_frame {
constexpr uint32_t walk = 0x18;
constexpr uint32_t matrix = walk + DisplayListWalk::size;
constexpr uint32_t buffer = matrix + generated::oslib::float_matrix_size;
constexpr uint32_t size = buffer + world_vertex_buffer_size;
}  // namespace floor_walk_frame

// The ground query's frame: the floor walker's stack arguments, then its local height, normal
// and triangle.
namespace ground_frame {
constexpr uint32_t height = 0x18;
constexpr uint32_t normal = height + 4;
constexpr uint32_t triangle = normal + 12;
constexpr uint32_t size = triangle + triangle_size + 4;
}  // namespace ground_frame

// Whether the floor at height `h` replaces the best so far for a point at height `y`.
bool better_floor(float y, float tolerance, float best, float h) {
    if (tolerance != 0.0f && y - tolerance > h && y - tolerance > best) {
        return h > best;
    }
    return std::fabs(y - best) > std::fabs(y - h);
}

// Whether P lies in the cell's box on x and z (bounds included), unless the cell asks the
// queries to skip that test.
bool cell_holds_column(const uint8_t* rdram, uint32_t cell, const Vector3& p) {
    if ((load_u16(rdram, cell + world_cell::query_flags) & world_cell::skip_xz_test) != 0) {
        return true;
    }
    Vector3 minimum = load_vector(rdram, cell + world_cell::minimum);
    Vector3 maximum = load_vector(rdram, cell + world_cell::maximum);
    return within(p.x, minimum.x, maximum.x) && within(p.z, minimum.z, maximum.z);
}

}  // namespace

// Floor under a triangle command: a0 = command, a1 = world vertex buffer, a2 = P, a3 = height
// out, sp+0x10 = normal out, sp+0x14 = triangle out (nine floats). P0 is the command's third
// entry, P2 its first. v0 = 1 when P's vertical line passes through the triangle (edges count
// as inside) and its normal is not zero; the height is written whenever the line passes.
extern "C" void func_8000CCDC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    FloorTest test{};
    triangle_corners(rdram, command, buffer, test.corners);
    test.p = argument(rdram, ctx, 2);
    test.height = argument(rdram, ctx, 3);
    test.normal = argument(rdram, ctx, 4);
    test.triangle_out = argument(rdram, ctx, 5);
    test.edges_count_inside = true;
    test.guards_zero_normal = true;
    set_result(ctx, floor_under(rdram, ctx, test) ? 1 : 0);
}

// Floor under an explicit triangle: a0 = nine floats (P0, P1, P2), a1 = P, a2 = height out,
// a3 = normal out. As func_8000CCDC, except that a point on an edge is outside and a zero
// normal is not rejected. v0 = 1 on a floor.
extern "C" void func_8000CF84(uint8_t* rdram, recomp_context* ctx) {
    uint32_t triangle = argument(rdram, ctx, 0);
    FloorTest test{};
    for (uint32_t k = 0; k < 3; ++k) {
        test.corners[k] = triangle + 12 * k;
    }
    test.p = argument(rdram, ctx, 1);
    test.height = argument(rdram, ctx, 2);
    test.normal = argument(rdram, ctx, 3);
    test.edges_count_inside = false;
    test.guards_zero_normal = false;
    set_result(ctx, floor_under(rdram, ctx, test) ? 1 : 0);
}

// Floor in a display list: a0 = list, a1 = P, a2 = height out, a3 = normal out, sp+0x10 =
// triangle out. Vertices are loaded under the list's matrices (untransformed before its first
// matrix command). v0 = 1 at the first triangle over or under P, else 0.
extern "C" void func_8000CB90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    uint32_t p = argument(rdram, ctx, 1);
    uint32_t height = argument(rdram, ctx, 2);
    uint32_t normal = argument(rdram, ctx, 3);
    uint32_t triangle_out = argument(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, floor_walk_frame::size);
    uint32_t matrix = frame.address(floor_walk_frame::matrix);
    uint32_t buffer = frame.address(floor_walk_frame::buffer);
    store_identity(rdram, matrix);
    bool found = false;
    auto test = [&](uint32_t command) {
        found = frame.call(func_8000CCDC, command, buffer, p, height, normal, triangle_out) != 0;
        return found;
    };
    WorldTriangleWalker<decltype(test)> walker{rdram, ctx, matrix, buffer, test};
    DisplayListWalk(rdram, ctx, frame, floor_walk_frame::walk).run(list, walker);
    set_result(ctx, found ? 1 : 0);
}

// Ground height: a0 = cell table, a1 = P, a2 = tolerance F (float bits), a3 = height out,
// sp+0x10 = normal out, sp+0x14 = address of a word receiving the accepted floor's cell (0:
// not wanted), sp+0x18 = floor-triangle cache (nine floats, read and written), sp+0x1C = cache
// flag (test the cache first), sp+0x20 = start index (0x3FFF: the tree's chain for P).
// Cells of the chain under P that pass the size filter have their whole list walked; every
// floor found competes by the tolerance rule. GameState +0x80 keeps the last walked list.
// v0 = 1 with the height written when a floor was found; 0 leaves the height as it was.
extern "C" void func_8000C838(uint8_t* rdram, recomp_context* ctx) {
    auto [table, p_address, tolerance, height_out, normal_out, cell_out, cache, use_cache, start] =
        read_arguments<uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram,
                                                                                                              ctx);
    StackFrame frame(rdram, ctx, ground_frame::size);
    uint32_t local_height = frame.address(ground_frame::height);
    uint32_t local_normal = frame.address(ground_frame::normal);
    uint32_t local_triangle = frame.address(ground_frame::triangle);
    float best = load_f32(rdram, initial_best_height);
    bool cache_taken = false;
    if (use_cache != 0) {
        cache_taken = call_routine(rdram, ctx, func_8000CF84, cache, p_address, height_out, normal_out) != 0;
        if (cache_taken) {
            best = load_f32(rdram, height_out);
        }
    }
    uint32_t index = start == world_cell::chain_end ? call_routine(rdram, ctx, func_8004FD68, table, p_address) : start;
    Vector3 p = load_vector(rdram, p_address);
    for (; index != world_cell::chain_end;
         index = load_u16(rdram, table + world_cell::size * index + world_cell::chain) & world_cell::chain_mask) {
        uint32_t cell = table + world_cell::size * index;
        if (cell_out != 0 && cache_taken && load_u32(rdram, cell_out) == cell) {
            continue;
        }
        if (!cell_holds_column(rdram, cell, p)) {
            continue;
        }
        if (call_routine(rdram, ctx, func_8000C7B4, cell + world_cell::bounds, load_f32(rdram, cell_size_limits),
                         load_f32(rdram, cell_size_limits + 4), load_f32(rdram, cell_size_limits + 8)) == 0) {
            continue;
        }
        uint32_t list = load_u32(rdram, cell + world_cell::display_list);
        uint32_t found = frame.call(func_8000CB90, list, p_address, local_height, local_normal, local_triangle);
        store_u32(rdram, generated::system::last_walked_list, list);
        if (found == 0) {
            continue;
        }
        float h = load_f32(rdram, local_height);
        if (better_floor(p.y, tolerance, best, h)) {
            best = h;
            copy_within_console(rdram, normal_out, local_normal, 12);
            copy_within_console(rdram, cache, local_triangle, triangle_size);
            if (cell_out != 0) {
                store_u32(rdram, cell_out, cell);
            }
        }
    }
    if (static_cast<double>(best) != load_f64(rdram, nothing_found_height)) {
        store_f32(rdram, height_out, best);
        set_result(ctx, 1);
        return;
    }
    set_result(ctx, 0);
}
