// The display-list geometry walker's steps (call, return, matrix, next matrix), its two vertex
// steps (bounds and world vertex loader) and the two bounding-box walks: a list under its own
// matrices, and a list under one placement matrix.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "world/display_list_walk.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;

namespace {

// The frame of a bounds walk: the walk's words, then its float matrix.
namespace bounds_frame {
constexpr uint32_t walk = 0x10;
constexpr uint32_t matrix = walk + DisplayListWalk::size;
constexpr uint32_t size = matrix + generated::oslib::float_matrix_size;
}  // namespace bounds_frame

// The point transform's frame: its three output addresses as stack arguments, and a point.
namespace transform_frame {
constexpr uint32_t point = 0x20;
constexpr uint32_t size = point + 12;
}  // namespace transform_frame

// The idle counter's frame: the one word it counts in.
namespace counter_frame {
constexpr uint32_t counter = 0x04;
constexpr uint32_t size = counter + 4;
}  // namespace counter_frame

void fill_vector(uint8_t* rdram, uint32_t vector, float value) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, vector + 4 * axis, value);
    }
}

// Every vertex load widens the box through the bounds step; matrix commands go to the matrix
// step when the walk follows them, and triangles are not needed for a box.
struct BoundsWalker {
    uint8_t* rdram;
    recomp_context* ctx;
    uint32_t matrix;
    uint32_t minimum;
    uint32_t maximum;
    bool follows_matrices;

    bool on_matrix(uint32_t command) {
        if (follows_matrices) {
            call_routine(rdram, ctx, func_80008E84, command, matrix);
        }
        return false;
    }
    bool on_vertices(uint32_t command) {
        call_routine(rdram, ctx, func_80008EA8, command, matrix, minimum, maximum);
        return false;
    }
    bool on_triangle(const Triangle&) {
        return false;
    }
};

}  // namespace

// Call step of a walk: a0 = address of the cursor word, a1 = call stack, a2 = address of the
// depth word. Pushes the cursor (the call command), raises the depth, moves the cursor to the
// called list; v0 = the new depth.
extern "C" void func_80008E20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t cursor_word = argument(rdram, ctx, 0);
    uint32_t call_stack = argument(rdram, ctx, 1);
    uint32_t depth_word = argument(rdram, ctx, 2);
    uint32_t cursor = load_u32(rdram, cursor_word);
    uint32_t depth = load_u32(rdram, depth_word);
    store_u32(rdram, call_stack + 4 * depth, cursor);
    depth = addu(depth, 1);
    store_u32(rdram, depth_word, depth);
    store_u32(rdram, cursor_word, geometry_command::operand_at(rdram, cursor));
    set_result(ctx, depth);
}

// Return step of a walk, same arguments: v0 = 1 at the end of the outermost list (nothing
// changes); otherwise lowers the depth, moves the cursor back to the call command, v0 = 0.
extern "C" void func_80008E50(uint8_t* rdram, recomp_context* ctx) {
    uint32_t cursor_word = argument(rdram, ctx, 0);
    uint32_t call_stack = argument(rdram, ctx, 1);
    uint32_t depth_word = argument(rdram, ctx, 2);
    uint32_t depth = load_u32(rdram, depth_word);
    if (depth == 0) {
        set_result(ctx, 1);
        return;
    }
    depth = subu(depth, 1);
    store_u32(rdram, depth_word, depth);
    store_u32(rdram, cursor_word, load_u32(rdram, call_stack + 4 * depth));
    set_result(ctx, 0);
}

// Next matrix of a list: a0 = address of a cursor word. From the cursor on, finds the first
// matrix command, moves the cursor past it and returns its fixed-point matrix's address; at an
// end-of-list command first, leaves the cursor on it and returns 0. Calls are not followed.
extern "C" void func_80008CA8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t cursor_word = argument(rdram, ctx, 0);
    uint32_t cursor = load_u32(rdram, cursor_word);
    for (;; cursor += geometry_command::size) {
        uint8_t opcode = geometry_command::opcode_at(rdram, cursor);
        if (opcode == geometry_command::matrix) {
            store_u32(rdram, cursor_word, cursor + geometry_command::size);
            set_result(ctx, geometry_command::operand_at(rdram, cursor));
            return;
        }
        if (opcode == geometry_command::end_list) {
            store_u32(rdram, cursor_word, cursor);
            set_result(ctx, 0);
            return;
        }
    }
}

// Bounds step: a0 = vertex-load command, a1 = float matrix, a2 = minimum, a3 = maximum (three
// floats each). Each vertex of the load, transformed by the matrix, lowers the minimum and
// raises the maximum where it lies strictly beyond them.
extern "C" void func_80008EA8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t matrix = argument(rdram, ctx, 1);
    uint32_t minimum = argument(rdram, ctx, 2);
    uint32_t maximum = argument(rdram, ctx, 3);
    uint32_t count = geometry_command::vertex_count_at(rdram, command);
    uint32_t vertices = geometry_command::operand_at(rdram, command);
    StackFrame frame(rdram, ctx, transform_frame::size);
    uint32_t point = frame.address(transform_frame::point);
    for (uint32_t n = 0; n < count; ++n) {
        ListVertex v = list_vertex_at(rdram, vertices, n);
        frame.call(func_8008628C, matrix, v.x, v.y, v.z, point, point + 4, point + 8);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            float value = load_f32(rdram, point + 4 * axis);
            if (value < load_f32(rdram, minimum + 4 * axis)) {
                store_f32(rdram, minimum + 4 * axis, value);
            }
            if (value > load_f32(rdram, maximum + 4 * axis)) {
                store_f32(rdram, maximum + 4 * axis, value);
            }
        }
    }
}

// World vertex loader: a0 = vertex-load command, a1 = world vertex buffer, a2 = float matrix.
// Vertex i of the load, transformed by the matrix, becomes buffer entry i. The game writes a
// load longer than the buffer (never in level data) past the buffer's end; here it stops there.
extern "C" void func_8000EBB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t matrix = argument(rdram, ctx, 2);
    uint32_t count = geometry_command::vertex_count_at(rdram, command);
    if (count > world_vertex_capacity) {
        count = world_vertex_capacity;
    }
    uint32_t vertices = geometry_command::operand_at(rdram, command);
    StackFrame frame(rdram, ctx, call_frame_size(3));  // the point transform's three output addresses
    for (uint32_t n = 0; n < count; ++n) {
        ListVertex v = list_vertex_at(rdram, vertices, n);
        uint32_t entry = buffer + world_vertex_size * n;
        frame.call(func_8008628C, matrix, v.x, v.y, v.z, entry, entry + 4, entry + 8);
    }
}

// Matrix step: a0 = matrix command, a1 = float matrix: the command's fixed-point matrix,
// converted to floats, becomes the matrix.
extern "C" void func_80008E84(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t matrix = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_80085FC8, matrix, geometry_command::operand_at(rdram, command));
}

// Bounds of a list under its own matrices: a0 = list, a1 = minimum out, a2 = maximum out. The
// box starts at the game's two start values and grows over every vertex the list loads, each
// vertex under the latest matrix command before it.
extern "C" void func_80008B64(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    uint32_t minimum = argument(rdram, ctx, 1);
    uint32_t maximum = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, bounds_frame::size);
    uint32_t matrix = frame.address(bounds_frame::matrix);
    store_identity(rdram, matrix);
    fill_vector(rdram, minimum, load_f32(rdram, world_constants::list_bounds_minimum));
    fill_vector(rdram, maximum, load_f32(rdram, world_constants::list_bounds_maximum));
    BoundsWalker walker{rdram, ctx, matrix, minimum, maximum, true};
    DisplayListWalk(rdram, ctx, frame, bounds_frame::walk).run(list, walker);
}

// Bounds of a list under a placement: a0 = list, a1 = three angles, a2 = translation, a3 =
// minimum out, sp+0x10 = maximum out. Every vertex is placed by the one matrix of the angles
// and the translation; the list's own matrix commands are skipped.
extern "C" void func_80008CE4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    uint32_t translation = argument(rdram, ctx, 2);
    uint32_t minimum = argument(rdram, ctx, 3);
    uint32_t maximum = argument(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, bounds_frame::size);
    uint32_t matrix = frame.address(bounds_frame::matrix);
    call_routine(rdram, ctx, func_80027480, matrix, angles, translation);
    fill_vector(rdram, minimum, load_f32(rdram, world_constants::placed_bounds_minimum));
    fill_vector(rdram, maximum, load_f32(rdram, world_constants::placed_bounds_maximum));
    BoundsWalker walker{rdram, ctx, matrix, minimum, maximum, false};
    DisplayListWalk(rdram, ctx, frame, bounds_frame::walk).run(list, walker);
}

// Reserves a frame, counts to four and returns: no effect, and no routine calls it.
extern "C" void func_8000D6F4(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, counter_frame::size);
    for (uint32_t n = 0; n < 4; ++n) {
        store_u32(rdram, frame.address(counter_frame::counter), n);
    }
}
