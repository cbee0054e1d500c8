// The outline of a triangle mesh as a height polygon: the mesh is given as index triples (three
// bytes per triangle) over an array of vertices; its boundary edges (those no other triangle
// shares, in either direction) are followed from the first one round to where they began.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "world/height_polygon_layout.h"

using namespace recomp;
using namespace generated::world;

namespace {

struct Triple {
    uint32_t index[3];
};
Triple triple_at(const uint8_t* rdram, uint32_t triples, int32_t k) {
    uint32_t at = triples + 3 * static_cast<uint32_t>(k);
    return {{load_u8(rdram, at), load_u8(rdram, at + 1), load_u8(rdram, at + 2)}};
}

// True when a triangle other than `self` holds the edge (a, b) in either direction.
bool shared_by_another(const uint8_t* rdram, uint32_t triples, int32_t count, int32_t self, uint32_t a, uint32_t b) {
    for (int32_t j = 0; j < count; ++j) {
        if (j == self) {
            continue;
        }
        Triple t = triple_at(rdram, triples, j);
        uint32_t c0 = t.index[0], c1 = t.index[1], c2 = t.index[2];
        if ((a == c0 && b == c1) || (a == c1 && b == c2) || (a == c2 && b == c0) || (a == c1 && b == c0) ||
            (a == c2 && b == c1) || (a == c0 && b == c2)) {
            return true;
        }
    }
    return false;
}

// The outline builder's frame: the stack argument of the next-vertex search, the first edge's
// two indices and the next vertex.
namespace outline_frame {
constexpr uint32_t first = 0x18;
constexpr uint32_t second = first + 4;
constexpr uint32_t next = second + 4;
constexpr uint32_t size = next + 4;
}  // namespace outline_frame

void copy_vertex(uint8_t* rdram, uint32_t polygon, uint32_t slot, uint32_t vertices, uint32_t index) {
    copy_within_console(rdram, height_polygon::vertex(polygon, slot), vertices + height_polygon::vertex_size * index,
                        height_polygon::vertex_size);
}

struct Point2 {
    float x, z;
};
Point2 outline_point(const uint8_t* rdram, uint32_t polygon, uint32_t slot) {
    uint32_t v = height_polygon::vertex(polygon, slot);
    return {load_f32(rdram, v), load_f32(rdram, v + 8)};
}

void reverse_vertices(uint8_t* rdram, uint32_t polygon, uint32_t count) {
    for (uint32_t k = 0; k < count / 2; ++k) {
        uint32_t a = height_polygon::vertex(polygon, k);
        uint32_t b = height_polygon::vertex(polygon, count - 1 - k);
        for (uint32_t word = 0; word < height_polygon::vertex_size; word += 4) {
            uint32_t kept = load_u32(rdram, a + word);
            store_u32(rdram, a + word, load_u32(rdram, b + word));
            store_u32(rdram, b + word, kept);
        }
    }
}

// A polygon that can answer no height: count 0 and every vertex zero, so its plane is
// degenerate and the height it gives (not a number) never beats another.
void write_empty_polygon(uint8_t* rdram, uint32_t polygon) {
    fill_console(rdram, polygon, 0, height_polygon::size);
}

}  // namespace

// Outline polygon of a mesh: a0 = index triples, a1 = triangle count, a2 = polygon, a3 =
// vertices. From the first boundary edge (e0, e1) the walk appends each next outline vertex
// until it comes back to e0, then turns the polygon so that its first three vertices wind with
// a non-negative w in x and z. Where the game goes on from whatever its result words hold (a
// mesh without a boundary edge, a walk that finds no next vertex) or appends past the polygon's
// room of sixteen vertices, this builder leaves an empty polygon instead.
extern "C" void func_8001081C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t triples = argument(rdram, ctx, 0);
    uint32_t count = argument(rdram, ctx, 1);
    uint32_t polygon = argument(rdram, ctx, 2);
    uint32_t vertices = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, outline_frame::size);
    uint32_t first_word = frame.address(outline_frame::first);
    uint32_t second_word = frame.address(outline_frame::second);
    uint32_t next_word = frame.address(outline_frame::next);
    if (frame.call(func_80010A4C, triples, count, first_word, second_word) == 0) {
        write_empty_polygon(rdram, polygon);
        return;
    }
    uint32_t e0 = load_u32(rdram, first_word);
    uint32_t e1 = load_u32(rdram, second_word);
    copy_vertex(rdram, polygon, 0, vertices, e0);
    copy_vertex(rdram, polygon, 1, vertices, e1);
    uint32_t outline = 2;
    uint32_t previous = e0;
    uint32_t current = e1;
    for (;;) {
        if (frame.call(func_80010BC4, triples, count, current, previous, next_word) == 0) {
            write_empty_polygon(rdram, polygon);
            return;
        }
        uint32_t next = load_u32(rdram, next_word);
        previous = current;
        if (next == e0) {
            break;
        }
        if (outline == height_polygon::vertex_capacity) {
            write_empty_polygon(rdram, polygon);
            return;
        }
        copy_vertex(rdram, polygon, outline, vertices, next);
        ++outline;
        current = next;
    }
    store_u8(rdram, polygon + height_polygon::vertex_count, static_cast<uint8_t>(outline));
    Point2 w0 = outline_point(rdram, polygon, 0);
    Point2 w1 = outline_point(rdram, polygon, 1);
    Point2 w2 = outline_point(rdram, polygon, 2);
    float w = (w2.x - w1.x) * (w1.z - w0.z) - (w2.z - w1.z) * (w1.x - w0.x);
    if (w < 0.0f) {
        reverse_vertices(rdram, polygon, outline);
    }
}

// First boundary edge: a0 = index triples, a1 = triangle count, a2, a3 = addresses of two words.
// The edges (T0, T1), (T1, T2), (T2, T0) of each triangle in order; the first that no other
// triangle shares has its two indices written and v0 = 1. v0 = 0 for a closed mesh.
extern "C" void func_80010A4C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t triples = argument(rdram, ctx, 0);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t first_out = argument(rdram, ctx, 2);
    uint32_t second_out = argument(rdram, ctx, 3);
    for (int32_t k = 0; k < count; ++k) {
        Triple t = triple_at(rdram, triples, k);
        for (uint32_t e = 0; e < 3; ++e) {
            uint32_t a = t.index[e], b = t.index[(e + 1) % 3];
            if (!shared_by_another(rdram, triples, count, k, a, b)) {
                store_u32(rdram, first_out, a);
                store_u32(rdram, second_out, b);
                set_result(ctx, 1);
                return;
            }
        }
    }
    set_result(ctx, 0);
}

// Next outline vertex: a0 = index triples, a1 = triangle count, a2 = current vertex, a3 =
// previous vertex, sp+0x10 = address of a word. In each triangle holding the current vertex,
// the two other corners in turn: the first that is not the previous vertex and whose edge from
// the current one no other triangle shares is written and v0 = 1; else v0 = 0.
extern "C" void func_80010BC4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t triples = argument(rdram, ctx, 0);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t current = argument(rdram, ctx, 2);
    uint32_t previous = argument(rdram, ctx, 3);
    uint32_t next_out = argument(rdram, ctx, 4);
    for (int32_t k = 0; k < count; ++k) {
        Triple t = triple_at(rdram, triples, k);
        uint32_t position = 0;
        while (position < 3 && t.index[position] != current) {
            ++position;
        }
        if (position == 3) {
            continue;
        }
        for (uint32_t step = 1; step <= 2; ++step) {
            uint32_t b = t.index[(position + step) % 3];
            if (b != previous && !shared_by_another(rdram, triples, count, k, current, b)) {
                store_u32(rdram, next_out, b);
                set_result(ctx, 1);
                return;
            }
        }
    }
    set_result(ctx, 0);
}
