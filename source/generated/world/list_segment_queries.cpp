// Segment queries over one display list: the first triangle the segment A→B hits in list
// order, the hit nearest to A, and the first hit of a list placed by a position and three
// angles. Vertices are loaded into the walk's world vertex buffer under the list's matrices, so
// the triangles are tested in world space. Each query may first test one explicit triangle the
// caller remembers; a hit there answers without walking.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "world/display_list_walk.h"

using namespace recomp;
using namespace generated::world;

namespace {

// The parameter the nearest-hit query starts from: hits at or beyond it are never taken.
constexpr uint32_t nearest_hit_limit = 0x8009638C;
// The placed query's uniform scale.
constexpr uint32_t placement_scale = 0x80096390;

// A query's frame: the stack arguments of its calls, the walk, its matrix and vertex buffer,
// then the nearest-hit query's own set of outputs.
namespace query_frame {
constexpr uint32_t walk = 0x20;
constexpr uint32_t matrix = walk + DisplayListWalk::size;
constexpr uint32_t buffer = matrix + generated::oslib::float_matrix_size;
constexpr uint32_t size = buffer + world_vertex_buffer_size;
constexpr uint32_t hit_point = size;
constexpr uint32_t reflected_end = hit_point + 12;
constexpr uint32_t normal = reflected_end + 12;
constexpr uint32_t parameter = normal + 12;
constexpr uint32_t size_with_outputs = parameter + 8;
}  // namespace query_frame

struct Segment {
    uint32_t a;
    uint32_t b;
};
struct Outputs {
    uint32_t hit_point;
    uint32_t reflected_end;
    uint32_t normal;
};

// Walks `list` testing each triangle with the first-hit test; true on the first hit.
bool first_hit_in_list(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t list, Segment s, Outputs out) {
    uint32_t buffer = frame.address(query_frame::buffer);
    bool hit = false;
    auto test = [&](uint32_t command) {
        hit = frame.call(func_8000D8F8, command, buffer, s.a, s.b, out.hit_point, out.reflected_end, out.normal) != 0;
        return hit;
    };
    WorldTriangleWalker<decltype(test)> walker{rdram, ctx, frame.address(query_frame::matrix), buffer, test};
    DisplayListWalk(rdram, ctx, frame, query_frame::walk).run(list, walker);
    return hit;
}

bool explicit_triangle_hit(StackFrame& frame, uint32_t triangle, Segment s, Outputs out) {
    return frame.call(func_8000E760, triangle, s.a, s.b, out.hit_point, out.reflected_end, out.normal) != 0;
}

void copy_vector(uint8_t* rdram, uint32_t to, uint32_t from) {
    copy_within_console(rdram, to, from, 12);
}

}  // namespace

// First hit: a0 = list, a1 = A, a2 = B, a3 = hit point out, sp+0x10 = reflected end out,
// sp+0x14 = normal out, sp+0x18 = explicit triangle, sp+0x1C = flag: test that triangle first.
// v0 = 1 on a hit. Vertices before the list's first matrix command are taken untransformed.
extern "C" void func_8000D2A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    Segment s{argument(rdram, ctx, 1), argument(rdram, ctx, 2)};
    Outputs out{argument(rdram, ctx, 3), argument(rdram, ctx, 4), argument(rdram, ctx, 5)};
    uint32_t triangle = argument(rdram, ctx, 6);
    uint32_t flag = argument(rdram, ctx, 7);
    StackFrame frame(rdram, ctx, query_frame::size);
    if (flag != 0 && explicit_triangle_hit(frame, triangle, s, out)) {
        set_result(ctx, 1);
        return;
    }
    store_identity(rdram, frame.address(query_frame::matrix));
    set_result(ctx, first_hit_in_list(rdram, ctx, frame, list, s, out) ? 1 : 0);
}

// Nearest hit, arguments as func_8000D2A0: among the list's hits with a parameter below the
// game's limit, the first with the smallest parameter fills the outputs. v0 = 1 when one did.
extern "C" void func_8000D42C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    Segment s{argument(rdram, ctx, 1), argument(rdram, ctx, 2)};
    Outputs out{argument(rdram, ctx, 3), argument(rdram, ctx, 4), argument(rdram, ctx, 5)};
    uint32_t triangle = argument(rdram, ctx, 6);
    uint32_t flag = argument(rdram, ctx, 7);
    StackFrame frame(rdram, ctx, query_frame::size_with_outputs);
    if (flag != 0 && explicit_triangle_hit(frame, triangle, s, out)) {
        set_result(ctx, 1);
        return;
    }
    uint32_t matrix = frame.address(query_frame::matrix);
    uint32_t buffer = frame.address(query_frame::buffer);
    Outputs local{frame.address(query_frame::hit_point), frame.address(query_frame::reflected_end),
                  frame.address(query_frame::normal)};
    uint32_t parameter = frame.address(query_frame::parameter);
    store_identity(rdram, matrix);
    float best = load_f32(rdram, nearest_hit_limit);
    uint32_t taken = 0;
    auto test = [&](uint32_t command) {
        if (frame.call(func_8000E024, command, buffer, s.a, s.b, local.hit_point, local.reflected_end, local.normal,
                       parameter) != 0) {
            float t = load_f32(rdram, parameter);
            if (best > t) {
                best = t;
                copy_vector(rdram, out.hit_point, local.hit_point);
                copy_vector(rdram, out.reflected_end, local.reflected_end);
                copy_vector(rdram, out.normal, local.normal);
                taken = 1;
            }
        }
        return false;
    };
    WorldTriangleWalker<decltype(test)> walker{rdram, ctx, matrix, buffer, test};
    DisplayListWalk(rdram, ctx, frame, query_frame::walk).run(list, walker);
    set_result(ctx, taken);
}

// Placed list, first hit: a0 = list, a1 = A, a2 = B, a3 = position, sp+0x10 = three angles,
// sp+0x14 = hit point out, sp+0x18 = reflected end out, sp+0x1C = normal out, sp+0x20 =
// explicit triangle or 0, sp+0x24 = flag. The list is placed by the angles, the game's scale
// and the position until a matrix command of its own replaces that.
extern "C" void func_8000D714(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    Segment s{argument(rdram, ctx, 1), argument(rdram, ctx, 2)};
    uint32_t position = argument(rdram, ctx, 3);
    uint32_t angles = argument(rdram, ctx, 4);
    Outputs out{argument(rdram, ctx, 5), argument(rdram, ctx, 6), argument(rdram, ctx, 7)};
    uint32_t triangle = argument(rdram, ctx, 8);
    uint32_t flag = argument(rdram, ctx, 9);
    StackFrame frame(rdram, ctx, query_frame::size);
    frame.call(func_80087050, frame.address(query_frame::matrix), load_f32(rdram, angles), load_f32(rdram, angles + 4),
               load_f32(rdram, angles + 8), load_f32(rdram, placement_scale), load_f32(rdram, position),
               load_f32(rdram, position + 4), load_f32(rdram, position + 8));
    if (triangle != 0 && flag != 0 && explicit_triangle_hit(frame, triangle, s, out)) {
        set_result(ctx, 1);
        return;
    }
    set_result(ctx, first_hit_in_list(rdram, ctx, frame, list, s, out) ? 1 : 0);
}
