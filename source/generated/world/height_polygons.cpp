// Height polygons: a second, simpler form of ground geometry. Each world cell's display list is
// turned into one flat polygon (the outline of its triangle mesh), kept in a table; the height
// query answers the greatest height of the polygons under a point.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "world/display_list_walk.h"
#include "world/height_polygon_layout.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;

namespace {

// Game data: the height the query starts from, and the value (a double) that means no height.
constexpr uint32_t lowest_height_start = 0x800963C8;
constexpr uint32_t no_height = 0x800963D0;

// The single-polygon test's frame: the plane through the first three vertices.
namespace test_frame {
constexpr uint32_t plane = 0x10;
constexpr uint32_t size = 0x28;  // the game's frame
}  // namespace test_frame

// The height query's frame: one polygon's height.
namespace query_frame {
constexpr uint32_t height = 0x18;
constexpr uint32_t size = height + 4;
}  // namespace query_frame

// The polygon builder's frame: the walk, its matrix, the gathered triangles' index triples and
// the transformed vertices.
namespace builder_frame {
constexpr uint32_t walk = 0x10;
constexpr uint32_t matrix = walk + DisplayListWalk::size;
constexpr uint32_t triples = matrix + generated::oslib::float_matrix_size;
constexpr uint32_t buffer = (triples + 3 * height_polygon::triangle_capacity + 3) & ~3u;
constexpr uint32_t size = 0x6A0;  // the game's frame
static_assert(buffer + world_vertex_buffer_size <= size);
}  // namespace builder_frame

}  // namespace

// Height under a point: a0 = point P, a1 = address of a float. Of the table's polygons under P
// the greatest height (above the game's start value) is written and v0 = 1; v0 = 0 and nothing
// written when the result still equals the game's no-height value. The count is read again
// before each polygon.
extern "C" void func_80010368(uint8_t* rdram, recomp_context* ctx) {
    uint32_t p = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, query_frame::size);
    uint32_t height = frame.address(query_frame::height);
    float best = load_f32(rdram, lowest_height_start);
    for (uint32_t k = 0; k < load_u32(rdram, height_polygon::count); ++k) {
        uint32_t record = height_polygon::table + height_polygon::size * k;
        if (frame.call(func_80010448, p, record, height) != 0 && load_f32(rdram, height) > best) {
            best = load_f32(rdram, height);
        }
    }
    if (cvt_d_s(best) != load_f64(rdram, no_height)) {
        store_f32(rdram, out, best);
        set_result(ctx, 1);
        return;
    }
    set_result(ctx, 0);
}

// One polygon: a0 = P, a1 = polygon, a2 = address of a float. P is inside when it lies at or
// past the start of every edge, measured along the edge (three-dimensional dot products); then
// the height of the plane through the first three vertices at (P.x, P.z) is written and v0 = 1.
// A count of 0 tests no edge.
extern "C" void func_80010448(uint8_t* rdram, recomp_context* ctx) {
    uint32_t p = argument(rdram, ctx, 0);
    uint32_t polygon = argument(rdram, ctx, 1);
    uint32_t out = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, test_frame::size);
    uint32_t n = load_u8(rdram, polygon + height_polygon::vertex_count);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t j = i + 1 == n ? 0 : i + 1;
        frame.call(func_8001055C, p, height_polygon::vertex(polygon, i), height_polygon::vertex(polygon, j));
        if (result_f32(ctx) < 0.0f) {
            set_result(ctx, 0);
            return;
        }
    }
    uint32_t plane = frame.address(test_frame::plane);
    frame.call(func_80027ED4, height_polygon::vertex(polygon, 0), height_polygon::vertex(polygon, 1),
               height_polygon::vertex(polygon, 2), plane);
    float a = load_f32(rdram, plane), b = load_f32(rdram, plane + 4), c = load_f32(rdram, plane + 8);
    float d = load_f32(rdram, plane + 12);
    float px = load_f32(rdram, p + point::x), pz = load_f32(rdram, p + point::z);
    store_f32(rdram, out, -(((c * pz + a * px) + d) / b));
    set_result(ctx, 1);
}

// a0 = P, a1 = A, a2 = B: f0 = (B − A)·(P − A).
extern "C" void func_8001055C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t p = argument(rdram, ctx, 0);
    uint32_t a = argument(rdram, ctx, 1);
    uint32_t b = argument(rdram, ctx, 2);
    auto term = [&](uint32_t axis) {
        float from = load_f32(rdram, a + axis);
        return (load_f32(rdram, b + axis) - from) * (load_f32(rdram, p + axis) - from);
    };
    set_result_f32(ctx, (term(point::x) + term(point::y)) + term(point::z));
}

// a0 = P, a1 = A, a2 = B: f0 = (B − A)·(P − A) with the y term replaced by 0.
extern "C" void func_800105D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t p = argument(rdram, ctx, 0);
    uint32_t a = argument(rdram, ctx, 1);
    uint32_t b = argument(rdram, ctx, 2);
    auto term = [&](uint32_t axis) {
        float from = load_f32(rdram, a + axis);
        return (load_f32(rdram, b + axis) - from) * (load_f32(rdram, p + axis) - from);
    };
    set_result_f32(ctx, (term(point::x) + 0.0f) + term(point::z));
}

// Rebuilds the height-polygon table: a0 = world cell table. One polygon per cell, in order,
// until the first cell without a display list; the count word counts them.
extern "C" void func_8001064C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t cells = argument(rdram, ctx, 0);
    store_u32(rdram, height_polygon::count, 0);
    for (uint32_t k = 0;; ++k) {
        uint32_t list = load_u32(rdram, cells + world_cell::size * k + world_cell::display_list);
        if (list == 0) {
            break;
        }
        call_routine(rdram, ctx, func_800106CC, list, height_polygon::table + height_polygon::size * k);
        store_u32(rdram, height_polygon::count, load_u32(rdram, height_polygon::count) + 1);
    }
}

// One cell's polygon: a0 = display list, a1 = polygon to fill. Walks the list gathering the
// index triples of its first 101 triangles and the vertices it loads, transformed by its
// matrices, and builds the outline polygon of that mesh. The triples index the vertex buffer as
// it stands at the end of the walk, so the list is expected to load its vertices once. The game
// appends the triples of later triangles past its room for 101, over the rest of its frame;
// here they are left out.
extern "C" void func_800106CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    uint32_t polygon = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, builder_frame::size);
    uint32_t matrix = frame.address(builder_frame::matrix);
    uint32_t buffer = frame.address(builder_frame::buffer);
    uint32_t triples = frame.address(builder_frame::triples);
    // Each triangle's indices are appended to the triples while there is room.
    uint32_t count = 0;
    auto gather = [&](uint32_t command) {
        if (count < height_polygon::triangle_capacity) {
            call_routine(rdram, ctx, func_800107E8, command, triples + 3 * count);
            ++count;
        }
        return false;
    };
    WorldTriangleWalker<decltype(gather)> walker{rdram, ctx, matrix, buffer, gather};
    store_identity(rdram, matrix);
    DisplayListWalk(rdram, ctx, frame, builder_frame::walk).run(list, walker);
    frame.call(func_8001081C, triples, count, polygon, buffer);
}

// a0 = triangle command, a1 = three bytes: the command's vertex indices i2, i1, i0 in that order.
extern "C" void func_800107E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    uint32_t word = load_u32(rdram, command);
    store_u8(rdram, out, static_cast<uint8_t>((load_u8(rdram, command + 3) >> 1) & 0x7F));
    store_u8(rdram, out + 1, static_cast<uint8_t>((word >> 9) & 0x7F));
    store_u8(rdram, out + 2, static_cast<uint8_t>((word >> 17) & 0x7F));
}
