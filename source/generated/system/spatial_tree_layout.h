#pragma once
// The spatial tree over the level's collision elements: its root record, the node halfwords of
// the six-level quadtree, the element records and their link words, and the query words.
#include <cstdint>

#include "recomp/memory.h"
#include "world/world_layout.h"

namespace generated::system {

// The root record (88 bytes).
inline constexpr uint32_t spatial_tree = 0x80164590;
inline constexpr uint32_t spatial_tree_size = 88;

namespace tree_root {
inline constexpr uint32_t nodes = 0x00;         // the node array
inline constexpr uint32_t elements = 0x04;      // the element array of the build, 0 = none
inline constexpr uint32_t origin = 0x08;        // x, y, z floats
inline constexpr uint32_t lowest_y = 0x14;      // float
inline constexpr uint32_t highest_y = 0x18;     // float
inline constexpr uint32_t build_kind = 0x1C;    // see tree_build
inline constexpr uint32_t result_first = 0x20;  // element indexes of the result list
inline constexpr uint32_t result_last = 0x24;
inline constexpr uint32_t result_recent = 0x28;  // the most recently inserted in the middle
inline constexpr uint32_t cell_visitor = 0x2C;   // routines of the running query
inline constexpr uint32_t element_visitor = 0x30;
inline constexpr uint32_t visitor_argument = 0x34;
inline constexpr uint32_t corner_a = 0x38;  // the box of the cell being tested, 3 floats each
inline constexpr uint32_t corner_b = 0x44;
inline constexpr uint32_t element_counter = 0x54;
}  // namespace tree_root

namespace tree_build {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t tree = 1;
inline constexpr uint32_t plain_list = 2;
}  // namespace tree_build

// The addresses of the current query's two points (or corners), for the visitors.
inline constexpr uint32_t tree_query_word_0 = 0x801645F0;
inline constexpr uint32_t tree_query_word_1 = 0x801645F4;

// Cells of levels 0..5, one halfword each: 1 + 4 + 16 + 64 + 256 + 1024.
inline constexpr uint32_t tree_node_count = 1365;
inline constexpr uint32_t tree_node_bytes = 2 * tree_node_count;
inline constexpr uint32_t tree_deepest_level = 5;
// Level L's cells are 2^(13 - L) units wide.
inline constexpr uint32_t tree_root_cell_shift = 13;
// The game's table of the first node of each level (six words).
inline constexpr uint32_t tree_level_first_nodes = 0x800A5AC0;
// The game's starting value of the lowest y of a build (float).
inline constexpr uint32_t tree_lowest_y_start = 0x800998B0;

// Node halfword: the bucket's first element and the flag of an empty subtree.
inline constexpr uint16_t node_bucket_mask = 0x3FFF;
inline constexpr uint16_t node_subtree_empty = 0x8000;

// An element index that ends a bucket chain or the result list.
inline constexpr uint32_t no_element = 0x3FFF;

// The elements are the level's world cells (world/world_layout.h world_cell); the array ends at
// the first whose display list is 0. Before the build a cell's tree_cell bytes give its level, x
// and y; after it, its tree_link word links it into a bucket and the result list.

// The link word: the next element of the bucket (bits 0..13), the next element of the result
// list (bits 16..29), and what the query's visitors answered.
namespace tree_link {
inline constexpr uint32_t bucket_next_mask = 0x3FFF;
inline constexpr uint32_t result_next_shift = 16;
inline constexpr uint32_t result_next_mask = 0x3FFFu << result_next_shift;
inline constexpr uint32_t flag_bit_2 = 1u << 14;  // visitor result bit 2
inline constexpr uint32_t accepted = 1u << 15;
inline constexpr uint32_t flag_bit_1 = 1u << 31;  // visitor result bit 1
}  // namespace tree_link

// What a visitor answers.
namespace visit_flags {
inline constexpr uint32_t accept_descendants = 1;  // the cell's descendants are accepted untested
inline constexpr uint32_t test_elements = 2;       // the cell's elements go to the element visitor
inline constexpr uint32_t mark = 4;                // kept as bit 14 of an accepted element's link
}  // namespace visit_flags

inline uint32_t tree_word(const uint8_t* rdram, uint32_t offset) {
    return recomp::load_u32(rdram, spatial_tree + offset);
}
inline void set_tree_word(uint8_t* rdram, uint32_t offset, uint32_t value) {
    recomp::store_u32(rdram, spatial_tree + offset, value);
}

// The node halfword's address of cell (x, y) of `level`.
inline uint32_t tree_node_address(const uint8_t* rdram, uint32_t level, uint32_t x, uint32_t y) {
    uint32_t first = recomp::load_u32(rdram, tree_level_first_nodes + 4 * level);
    return tree_word(rdram, tree_root::nodes) + 2 * (first + (y << level) + x);
}

inline uint32_t tree_element_address(uint32_t array, uint32_t index) {
    return array + world::world_cell::size * index;
}
// Element `index` of the array the tree was built for.
inline uint32_t built_element_address(const uint8_t* rdram, uint32_t index) {
    return tree_element_address(tree_word(rdram, tree_root::elements), index);
}

inline uint32_t element_link(const uint8_t* rdram, uint32_t element) {
    return recomp::load_u32(rdram, element + world::world_cell::tree_link);
}
inline void set_element_link(uint8_t* rdram, uint32_t element, uint32_t link) {
    recomp::store_u32(rdram, element + world::world_cell::tree_link, link);
}
inline uint32_t result_next(const uint8_t* rdram, uint32_t element) {
    return (element_link(rdram, element) & tree_link::result_next_mask) >> tree_link::result_next_shift;
}
inline void set_result_next(uint8_t* rdram, uint32_t element, uint32_t next) {
    uint32_t link = element_link(rdram, element) & ~tree_link::result_next_mask;
    set_element_link(rdram, element, link | (next << tree_link::result_next_shift));
}

}  // namespace generated::system
