// Model node trees: a model kept as an array of nodes, each placed by its position, rotation
// angles and uniform scale relative to its parent, turned into world matrices to draw it (one
// matrix slot per node, segment 15 at the first), to fetch its last node's matrix, or to cut a
// node loose from its parent where it stands.
//
// World matrix of node i, P(rotation, scale, position) being the angles-scale-position builder:
//   root (parent -1): P(rot_i, scale_i, pos_i), times the base matrix for node 0 only;
//   child of p:       P(rot_i, scale_i / scale_p, pos_i) x W[p] (W[p] already carries p's scale).
// The matrices are built in a local array of 22 on the console stack. The game builds the
// matrices of a larger tree on past the array's end; here a tree is drawn with its first 22
// nodes at most.
#include <algorithm>
#include <cstdint>

#include "generated/routines.h"
#include "math/matrix_calls.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"

using namespace recomp;
using namespace generated::rendering;
using generated::oslib::float_matrix_size;

namespace {

namespace node_field {
constexpr uint32_t position = 0x00;  // 3 floats
constexpr uint32_t angles = 0x0C;    // 3 floats
constexpr uint32_t scale = 0x18;     // float
constexpr uint32_t parent = 0x1C;    // s16, -1 for a root
constexpr uint32_t size_of = 0x20;
}  // namespace node_field

constexpr int16_t no_parent = -1;
constexpr uint32_t max_nodes = 22;
constexpr uint32_t translation_row = 0x30;

// The frame of the routines that build a tree's matrices: the builder's four stack arguments
// (the draw's three are fewer), then the 22 matrices and the model position.
namespace tree_frame {
constexpr uint32_t local_matrices = 0x20;
constexpr uint32_t model_position = local_matrices + max_nodes * float_matrix_size;
constexpr uint32_t size = model_position + 16;
}  // namespace tree_frame

uint32_t node_address(uint32_t nodes, uint32_t index) {
    return nodes + node_field::size_of * index;
}

int16_t parent_of(const uint8_t* rdram, uint32_t node) {
    return load_s16(rdram, node + node_field::parent);
}

float scale_of(const uint8_t* rdram, uint32_t node) {
    return load_f32(rdram, node + node_field::scale);
}

// P(node's angles, `scale`, node's position) into `out`.
void place_node(uint8_t* rdram, StackFrame& frame, uint32_t out, uint32_t node, float scale) {
    auto f = [rdram, node](uint32_t offset) {
        return load_f32(rdram, node + offset);
    };
    frame.call(func_80042CF4, out, f(node_field::angles), f(node_field::angles + 4), f(node_field::angles + 8), scale,
               f(node_field::position), f(node_field::position + 4), f(node_field::position + 8));
}

// A root's world matrix into `out`, times `base` when one is given.
void root_matrix(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t out, uint32_t node, uint32_t base) {
    place_node(rdram, frame, out, node, scale_of(rdram, node));
    if (base != 0) {
        generated::math::multiply_matrices(rdram, ctx, out, base, out);
    }
}

// A child's world matrix into `out` from its parent node and the parent's world matrix.
void child_matrix(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t out, uint32_t node,
                  uint32_t parent_node, uint32_t parent_matrix) {
    place_node(rdram, frame, out, node, scale_of(rdram, node) / scale_of(rdram, parent_node));
    generated::math::multiply_matrices(rdram, ctx, out, parent_matrix, out);
}

// W[i] into the i-th matrix at `matrices`; the parent's matrix is already there.
void tree_node_matrix(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t nodes, uint32_t i, uint32_t base,
                      uint32_t matrices) {
    uint32_t node = node_address(nodes, i);
    int16_t parent = parent_of(rdram, node);
    uint32_t out = matrices + float_matrix_size * i;
    if (parent == no_parent) {
        root_matrix(rdram, ctx, frame, out, node, i == 0 ? base : 0);
    } else {
        child_matrix(rdram, ctx, frame, out, node, node_address(nodes, static_cast<uint32_t>(parent)),
                     matrices + float_matrix_size * static_cast<uint32_t>(static_cast<int32_t>(parent)));
    }
}

uint32_t nodes_built(uint32_t count_argument) {
    return std::min<uint32_t>(count_argument & 0xFFFF, max_nodes);
}

}  // namespace

// Draws a node tree: a0 view list, a1 MeshList, a2 node array, a3 node count (low 16 bits),
// stack words: base float matrix or 0, alpha (low byte), model-drawing flags, tile-offset list
// or 0. Each node's world matrix goes into the next matrix slot; the model is drawn with
// segment 15 at the first of them and node 0's position (moved by the base's translation).
extern "C" void func_80026B3C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t views = argument(rdram, ctx, 0);
    uint32_t meshes = argument(rdram, ctx, 1);
    uint32_t nodes = argument(rdram, ctx, 2);
    uint32_t count = nodes_built(argument(rdram, ctx, 3));
    uint32_t base = argument(rdram, ctx, 4);
    uint32_t alpha = argument(rdram, ctx, 5) & 0xFF;
    uint32_t flags = argument(rdram, ctx, 6);
    uint32_t tile_offsets = argument(rdram, ctx, 7);
    StackFrame frame(rdram, ctx, tree_frame::size);
    uint32_t matrices = frame.address(tree_frame::local_matrices);
    uint32_t first_slot =
        load_u32(rdram, matrix_area) + matrix_slots_offset + fixed_matrix_size * load_u32(rdram, matrix_slot_count);
    for (uint32_t i = 0; i < count; ++i) {
        tree_node_matrix(rdram, ctx, frame, nodes, i, base, matrices);
        call_routine(rdram, ctx, func_80085F30, matrices + float_matrix_size * i, take_matrix_slot(rdram));
    }
    uint32_t position = frame.address(tree_frame::model_position);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        float value = load_f32(rdram, nodes + node_field::position + 4 * axis);
        if (base != 0) {
            value += load_f32(rdram, base + translation_row + 4 * axis);
        }
        store_f32(rdram, position + 4 * axis, value);
    }
    frame.call(func_800265FC, views, meshes, first_slot, position, alpha, flags, tile_offsets);
}

// The world matrix of a tree's last node: a0 not read, a1 node array, a2 node count (low 16
// bits), a3 base float matrix or 0, stack word 5 the 64-byte output. With more than 22 nodes
// the 22nd is the last built. With a count of 0 the game copies the matrix that lies before its
// local array; here nothing is written (there is no last node to copy).
extern "C" void func_80026DDC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t nodes = argument(rdram, ctx, 1);
    uint32_t count = nodes_built(argument(rdram, ctx, 2));
    uint32_t base = argument(rdram, ctx, 3);
    uint32_t out = argument(rdram, ctx, 4);
    if (count == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, tree_frame::size);
    uint32_t matrices = frame.address(tree_frame::local_matrices);
    for (uint32_t i = 0; i < count; ++i) {
        tree_node_matrix(rdram, ctx, frame, nodes, i, base, matrices);
    }
    copy_within_console(rdram, out, matrices + float_matrix_size * (count - 1), float_matrix_size);
}

// Copies a2 (low 16 bits) nodes from a1 to a0.
extern "C" void func_80026F90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2) & 0xFFFF;
    call_routine(rdram, ctx, func_8007C680, destination, source, count * node_field::size_of);
}

// Makes node a1 (low 16 bits) of the array at a0 a root where it stands, a2 being the base
// float matrix or 0: the world matrices along its parent chain (at most 22 nodes, the top one
// placed as a root with the base) give its world translation, which becomes its position; its
// angles and scale stay.
extern "C" void func_80026FB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t nodes = argument(rdram, ctx, 0);
    uint32_t index = argument(rdram, ctx, 1) & 0xFFFF;
    uint32_t base = argument(rdram, ctx, 2);
    uint32_t path[max_nodes];
    uint32_t length = 0;
    for (uint32_t node = index;;) {
        path[length++] = node;
        int16_t parent = parent_of(rdram, node_address(nodes, node));
        if (parent == no_parent || length == max_nodes) {
            break;
        }
        node = static_cast<uint32_t>(parent);
    }
    StackFrame frame(rdram, ctx, tree_frame::size);
    uint32_t matrices = frame.address(tree_frame::local_matrices);
    root_matrix(rdram, ctx, frame, matrices, node_address(nodes, path[length - 1]), base);
    for (uint32_t step = 1; step < length; ++step) {
        uint32_t node = node_address(nodes, path[length - 1 - step]);
        uint32_t above = node_address(nodes, path[length - step]);
        child_matrix(rdram, ctx, frame, matrices + float_matrix_size * step, node, above,
                     matrices + float_matrix_size * (step - 1));
    }
    uint32_t detached = node_address(nodes, index);
    copy_within_console(rdram, detached + node_field::position,
                        matrices + float_matrix_size * (length - 1) + translation_row, 12);
    store_u16(rdram, detached + node_field::parent, static_cast<uint16_t>(no_parent));
}
