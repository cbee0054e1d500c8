#pragma once
// The level's display lists read back as geometry. Collision, ground-height and bounding-box
// routines walk a list command by command: five commands are interpreted (vertex load,
// triangle, matrix, call, end of list), every other one is skipped. The walk's state (cursor,
// call stack and depth, matrix, vertex buffer) lives in the walking routine's console frame;
// `DisplayListWalk` is the loop every walker shares.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"

namespace generated::world {

// The interpreted commands: 8 bytes, two words, the opcode in the top byte of the first.
namespace geometry_command {
inline constexpr uint32_t size = 8;
inline constexpr uint8_t load_vertices = 0x01;  // count in bits 12..19, vertices at word 1
inline constexpr uint8_t triangle = 0x05;       // three indices ×2 in bits 16..23, 8..15, 0..7
inline constexpr uint8_t matrix = 0xDA;         // fixed-point matrix at word 1
inline constexpr uint8_t call_list = 0xDE;      // called list at word 1
inline constexpr uint8_t end_list = 0xDF;

inline uint8_t opcode_at(const uint8_t* rdram, uint32_t command) {
    return static_cast<uint8_t>(recomp::load_u32(rdram, command) >> 24);
}
inline uint32_t operand_at(const uint8_t* rdram, uint32_t command) {
    return recomp::load_u32(rdram, command + 4);
}
inline uint32_t vertex_count_at(const uint8_t* rdram, uint32_t command) {
    return (recomp::load_u32(rdram, command) >> 12) & 0xFF;
}
}  // namespace geometry_command

// A vertex of a list: 16 bytes, of which the signed 16-bit x, y, z at +0, +2, +4 are read.
inline constexpr uint32_t list_vertex_size = 16;

struct ListVertex {
    float x;
    float y;
    float z;
};
inline ListVertex list_vertex_at(const uint8_t* rdram, uint32_t vertices, uint32_t n) {
    uint32_t vertex = vertices + list_vertex_size * n;
    return {recomp::cvt_s_w(recomp::load_s16(rdram, vertex)), recomp::cvt_s_w(recomp::load_s16(rdram, vertex + 2)),
            recomp::cvt_s_w(recomp::load_s16(rdram, vertex + 4))};
}

// The world vertex buffer a walk loads vertices into: entries of three floats. Level data never
// loads more than fits; a longer load is cut at the buffer's end.
inline constexpr uint32_t world_vertex_capacity = 100;
inline constexpr uint32_t world_vertex_size = 12;
inline constexpr uint32_t world_vertex_buffer_size = world_vertex_capacity * world_vertex_size;

// The matrix a walker uses for vertices met before its list's first matrix command.
inline void store_identity(uint8_t* rdram, uint32_t matrix) {
    for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t column = 0; column < 4; ++column) {
            recomp::store_f32(rdram, matrix + 16 * row + 4 * column, row == column ? 1.0f : 0.0f);
        }
    }
}

// The world-vertex entries a triangle command names, and the command itself.
struct Triangle {
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t command;
};

// The walker of the routines that test a list's triangles in world space: matrix commands
// replace the walk's matrix and vertex loads fill its world vertex buffer, through the game's own
// steps; each triangle command goes to `on_triangle_command`, which returns true to end the walk.
template <typename OnTriangleCommand>
struct WorldTriangleWalker {
    uint8_t* rdram;
    recomp_context* ctx;
    uint32_t matrix;
    uint32_t buffer;
    OnTriangleCommand on_triangle_command;

    bool on_matrix(uint32_t command) {
        recomp::call_routine(rdram, ctx, func_80008E84, command, matrix);
        return false;
    }
    bool on_vertices(uint32_t command) {
        recomp::call_routine(rdram, ctx, func_8000EBB0, command, buffer, matrix);
        return false;
    }
    bool on_triangle(const Triangle& t) {
        return on_triangle_command(t.command);
    }
};

// The addresses of the corners P0, P1, P2 of a triangle command over the world vertex buffer:
// P0 is the command's third entry and P2 its first.
inline void triangle_corners(const uint8_t* rdram, uint32_t command, uint32_t buffer, uint32_t corners[3]) {
    uint32_t word = recomp::load_u32(rdram, command);
    corners[0] = buffer + world_vertex_size * ((word & 0xFF) / 2);
    corners[1] = buffer + world_vertex_size * (((word >> 8) & 0xFF) / 2);
    corners[2] = buffer + world_vertex_size * (((word >> 16) & 0xFF) / 2);
}

// The walk's cursor, depth and call stack at `offset` in the walking routine's frame, and the
// walk loop over them. Calls and returns go through the game's call and return steps. Level
// data nests at most 20 calls deep. The game's walk checks neither limit: it pushes a deeper
// call past its 20-entry stack and reads a triangle's entries past the vertex buffer; here a
// call that would go deeper (a list that calls itself, say) ends the walk, and a triangle
// naming an entry past the vertex buffer is skipped.
class DisplayListWalk {
public:
    static constexpr uint32_t call_stack_capacity = 20;
    // The walk's words from `offset`: the command cursor, the call depth and the call stack.
    static constexpr uint32_t cursor_word = 0;
    static constexpr uint32_t depth_word = cursor_word + 4;
    static constexpr uint32_t call_stack_words = depth_word + 4;
    static constexpr uint32_t size = call_stack_words + 4 * call_stack_capacity;

    DisplayListWalk(uint8_t* rdram, recomp_context* ctx, const recomp::StackFrame& frame, uint32_t offset)
        : rdram_(rdram),
          ctx_(ctx),
          cursor_(frame.address(offset + cursor_word)),
          depth_(frame.address(offset + depth_word)),
          call_stack_(frame.address(offset + call_stack_words)) {}

    // Walks `list` to its outermost end. For the geometry commands the walker's `on_matrix`,
    // `on_vertices` (given the command's address) and `on_triangle` (given the triangle) run;
    // each returns true to end the walk early.
    template <typename Walker>
    void run(uint32_t list, Walker& walker) {
        using namespace geometry_command;
        recomp::store_u32(rdram_, cursor_, list);
        recomp::store_u32(rdram_, depth_, 0);
        for (;;) {
            uint32_t command = recomp::load_u32(rdram_, cursor_);
            bool ended = false;
            switch (opcode_at(rdram_, command)) {
                case matrix:
                    ended = walker.on_matrix(command);
                    break;
                case load_vertices:
                    ended = walker.on_vertices(command);
                    break;
                case triangle:
                    if (Triangle t = triangle_at(command); names_loaded_entries(t)) {
                        ended = walker.on_triangle(t);
                    }
                    break;
                case call_list:
                    if (recomp::load_u32(rdram_, depth_) >= call_stack_capacity) {
                        return;
                    }
                    recomp::call_routine(rdram_, ctx_, func_80008E20, cursor_, call_stack_, depth_);
                    // The advance below lands on the called list's first command.
                    recomp::store_u32(rdram_, cursor_, recomp::load_u32(rdram_, cursor_) - geometry_command::size);
                    break;
                case end_list:
                    ended = recomp::call_routine(rdram_, ctx_, func_80008E50, cursor_, call_stack_, depth_) != 0;
                    break;
                default:
                    break;
            }
            recomp::store_u32(rdram_, cursor_, recomp::load_u32(rdram_, cursor_) + geometry_command::size);
            if (ended) {
                return;
            }
        }
    }

private:
    Triangle triangle_at(uint32_t command) const {
        uint32_t word = recomp::load_u32(rdram_, command);
        return {((word >> 16) & 0xFF) / 2, ((word >> 8) & 0xFF) / 2, (word & 0xFF) / 2, command};
    }
    static bool names_loaded_entries(const Triangle& t) {
        return t.a < world_vertex_capacity && t.b < world_vertex_capacity && t.c < world_vertex_capacity;
    }

    uint8_t* rdram_;
    recomp_context* ctx_;
    uint32_t cursor_;
    uint32_t depth_;
    uint32_t call_stack_;
};

}  // namespace generated::world
