// The spatial tree's storage and its build: a fixed six-level quadtree over the level's ground
// plane whose cells keep buckets of the collision elements placed in them, or a plain list of
// all elements in index order.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/spatial_tree_layout.h"

using namespace recomp;
using namespace generated::system;
namespace world_cell = generated::world::world_cell;

namespace {

// The level-0 placement that keeps an element out of every bucket.
constexpr uint32_t unplaced_cell = 255;

bool element_is_valid(const uint8_t* rdram, uint32_t element) {
    return load_u32(rdram, element + world_cell::display_list) != 0;
}

// The last element of the bucket chain that starts at `index`.
uint32_t last_in_bucket(const uint8_t* rdram, uint32_t index) {
    for (;;) {
        uint32_t next = element_link(rdram, built_element_address(rdram, index)) & tree_link::bucket_next_mask;
        if (next == no_element) {
            return index;
        }
        index = next;
    }
}

void set_bucket_next(uint8_t* rdram, uint32_t element, uint32_t next) {
    set_element_link(rdram, element, (element_link(rdram, element) & ~tree_link::bucket_next_mask) | next);
}

// The root's vertical range takes in the element's lower and upper y.
void widen_vertical_range(uint8_t* rdram, uint32_t element) {
    float lower = load_f32(rdram, element + world_cell::minimum + 4);
    float upper = load_f32(rdram, element + world_cell::maximum + 4);
    if (lower < load_f32(rdram, spatial_tree + tree_root::lowest_y)) {
        store_f32(rdram, spatial_tree + tree_root::lowest_y, lower);
    }
    if (upper > load_f32(rdram, spatial_tree + tree_root::highest_y)) {
        store_f32(rdram, spatial_tree + tree_root::highest_y, upper);
    }
}

// Inserts every valid element at its placement bytes, numbering them in order.
void insert_placed_elements(uint8_t* rdram, recomp_context* ctx, uint32_t array) {
    for (uint32_t element = array; element_is_valid(rdram, element); element += world_cell::size) {
        uint32_t level = load_u8(rdram, element + world_cell::tree_cell);
        uint32_t x = load_u8(rdram, element + world_cell::tree_cell + 1);
        uint32_t y = load_u8(rdram, element + world_cell::tree_cell + 2);
        uint32_t index = tree_word(rdram, tree_root::element_counter);
        call_routine(rdram, ctx, func_8004F298, level, x, y, index);
        set_tree_word(rdram, tree_root::element_counter, index + 1);
    }
}

}  // namespace

// Clears the root and takes the node array from the bump allocator; nothing is built.
extern "C" void func_8004F1D0(uint8_t* rdram, recomp_context* ctx) {
    fill_console(rdram, spatial_tree, 0, spatial_tree_size);
    set_tree_word(rdram, tree_root::nodes, call_routine(rdram, ctx, func_8007C0BC, tree_node_bytes));
    set_tree_word(rdram, tree_root::build_kind, tree_build::none);
}

// Links every valid element of the array at a0 into one result list in index order. The first
// element is always linked, the last valid one ends the list.
extern "C" void func_8004F21C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t array = argument(rdram, ctx, 0);
    constexpr uint32_t kept = ~(tree_link::result_next_mask | tree_link::flag_bit_2 | tree_link::accepted);
    uint32_t index = 0;
    uint32_t element = array;
    do {
        uint32_t link = (element_link(rdram, element) & kept) | tree_link::flag_bit_1;
        set_element_link(rdram, element, link | ((index + 1) << tree_link::result_next_shift));
        ++index;
        element = tree_element_address(array, index);
    } while (element_is_valid(rdram, element));
    set_result_next(rdram, tree_element_address(array, index - 1), no_element);
}

// Puts element a3 into the bucket of cell (a1, a2) of level a0, at the end of its chain, and
// widens the root's vertical range by it; an element placed at level 0 with x = y = 255 is left
// out. v0 = the element's address.
extern "C" void func_8004F298(uint8_t* rdram, recomp_context* ctx) {
    uint32_t level = argument(rdram, ctx, 0);
    uint32_t x = argument(rdram, ctx, 1);
    uint32_t y = argument(rdram, ctx, 2);
    uint32_t index = argument(rdram, ctx, 3);
    uint32_t element = built_element_address(rdram, index);
    set_result(ctx, element);
    if (level == 0 && x == unplaced_cell && y == unplaced_cell) {
        return;
    }
    uint32_t node = tree_node_address(rdram, level, x, y);
    uint32_t bucket = load_u16(rdram, node) & node_bucket_mask;
    if (bucket == no_element) {
        store_u16(rdram, node, static_cast<uint16_t>(index));
    } else {
        set_bucket_next(rdram, built_element_address(rdram, last_in_bucket(rdram, bucket)), index);
    }
    set_bucket_next(rdram, element, no_element);
    widen_vertical_range(rdram, element);
}

// Recomputes the empty flag of cell (a1, a2) of level a0 and of all its descendants; v0 = 1
// when the cell and its descendants hold no element.
extern "C" void func_8004F450(uint8_t* rdram, recomp_context* ctx) {
    uint32_t level = argument(rdram, ctx, 0);
    uint32_t x = argument(rdram, ctx, 1);
    uint32_t y = argument(rdram, ctx, 2);
    uint32_t node = tree_node_address(rdram, level, x, y);
    bool empty = (load_u16(rdram, node) & node_bucket_mask) == no_element;
    if (level < tree_deepest_level) {
        for (uint32_t child = 0; child < 4; ++child) {
            uint32_t child_x = 2 * x + (child & 1);
            uint32_t child_y = 2 * y + (child >> 1);
            if (call_routine(rdram, ctx, func_8004F450, level + 1, child_x, child_y) == 0) {
                empty = false;
            }
        }
    }
    uint16_t halfword = load_u16(rdram, node) & ~node_subtree_empty;
    store_u16(rdram, node, empty ? halfword | node_subtree_empty : halfword);
    set_result(ctx, empty ? 1 : 0);
}

// Builds the tree for the element array at a0 (0 = none) over the origin given by the three
// words at a1 (0: the origin 0, 0, 0): as a quadtree of buckets when a2 is non-zero, else as a
// plain list.
extern "C" void func_8004F590(uint8_t* rdram, recomp_context* ctx) {
    uint32_t array = argument(rdram, ctx, 0);
    uint32_t origin = argument(rdram, ctx, 1);
    uint32_t as_tree = argument(rdram, ctx, 2);

    fill_console(rdram, tree_word(rdram, tree_root::nodes), 0xFF, tree_node_bytes);
    set_tree_word(rdram, tree_root::elements, array);
    set_tree_word(rdram, tree_root::build_kind, tree_build::none);
    set_tree_word(rdram, tree_root::element_counter, 0);
    store_f32(rdram, spatial_tree + tree_root::highest_y, 0.0f);
    set_tree_word(rdram, tree_root::lowest_y, load_u32(rdram, tree_lowest_y_start));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        set_tree_word(rdram, tree_root::origin + 4 * axis, origin != 0 ? load_u32(rdram, origin + 4 * axis) : 0);
    }
    if (array == 0) {
        return;
    }
    if (as_tree == 0) {
        call_routine(rdram, ctx, func_8004F21C, array);
        set_tree_word(rdram, tree_root::build_kind, tree_build::plain_list);
        return;
    }
    insert_placed_elements(rdram, ctx, array);
    call_routine(rdram, ctx, func_8004F450, 0, 0, 0);
    set_tree_word(rdram, tree_root::build_kind, tree_build::tree);
}
