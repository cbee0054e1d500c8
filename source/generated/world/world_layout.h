#pragma once
// The records and game constants of the world geometry: the level's world cells, the six-float
// boxes, and the values the walks and cell tests read from the game's data.
#include <cstdint>

namespace generated::world {

// A box: minimum x, y, z then maximum x, y, z (floats).
namespace box {
inline constexpr uint32_t minimum = 0x00;
inline constexpr uint32_t maximum = 0x0C;
}  // namespace box

// A point: x, y, z (floats).
namespace point {
inline constexpr uint32_t x = 0x00;
inline constexpr uint32_t y = 0x04;
inline constexpr uint32_t z = 0x08;
}  // namespace point

// WorldCell: 44 bytes, cell i of the level's table at table + 44 i (GameState +0x6C). The level
// build fills the table (also: LevelNode, level_node, level record, world record); the world's
// routines then write the bounds, the draw link and the query chains, and the spatial tree
// (system/spatial_tree_layout.h) takes the cells as its elements (also: tree_element).
namespace world_cell {
inline constexpr uint32_t size = 44;            // also: size_of, tree_element_size, world_record_size
inline constexpr uint32_t link = 0x00;          // the world draw's link (bit 0: draw)
inline constexpr uint32_t display_list = 0x04;  // 0 ends the table; also: valid
inline constexpr uint32_t bounds = 0x08;        // a box: minimum at +0x08, maximum at +0x14
inline constexpr uint32_t minimum = 0x08;       // also: corner_a
inline constexpr uint32_t maximum = 0x14;       // also: corner_b
inline constexpr uint32_t packed = 0x20;        // offsets, selector, surface class, flags; also: word_a
inline constexpr uint32_t type_word = 0x24;     // bits 26..31 the cell's type; also: word_b
inline constexpr uint32_t type_shift = 26;
// Before the spatial tree is built: the bytes of the cell's tree level, x and y (also:
// tree_bytes, placement_level). After it: the tree's link word (system tree_link), whose halves
// the queries read as the chain and the query flags.
inline constexpr uint32_t tree_cell = 0x28;
inline constexpr uint32_t tree_link = 0x28;
inline constexpr uint32_t chain = 0x28;        // halfword: bits 0..13 the next cell of a query chain
inline constexpr uint32_t query_flags = 0x2A;  // halfword written by the spatial tree's queries
inline constexpr uint32_t chain_end = 0x3FFF;
inline constexpr uint32_t chain_mask = 0x3FFF;
inline constexpr uint32_t skip_xz_test = 0x8000;
inline constexpr uint32_t skip_y_test = 0x4000;
}  // namespace world_cell

// Fields of a cell's packed word +0x20.
namespace cell_packed {
inline constexpr uint32_t offset_mask = 0xFFF;
inline constexpr uint32_t offset_a_shift = 12;  // offset B is in bits 0..11
inline constexpr uint32_t selector_shift = 24;  // the draw's sub-list: 3 draws none
inline constexpr uint32_t selector_mask = 3;
inline constexpr uint32_t class_shift = 28;  // also: kind_shift, the level build's node kind
inline constexpr uint32_t class_mask = 3;
}  // namespace cell_packed

// Floats of the game's data.
namespace world_constants {
inline constexpr uint32_t list_bounds_minimum = 0x80096150;  // start of a list's box minimum
inline constexpr uint32_t list_bounds_maximum = 0x80096154;
inline constexpr uint32_t placed_bounds_minimum = 0x80096158;  // the same for a placed list
inline constexpr uint32_t placed_bounds_maximum = 0x8009615C;
inline constexpr uint32_t cell_width_limit = 0x80096370;  // cells this wide hold no point
inline constexpr uint32_t size_filter_factor = 0x80096374;
}  // namespace world_constants

// WorldRecord +0x9F8 (word): with the current view's word +0xAC, non-zero makes the world
// drawing pass draw no cell.
inline constexpr uint32_t cell_skip_mode = 0x80141E28;  // also: paired_switch

// The crossing table of the segment-against-rectangle test: a byte per 8-bit outcode.
inline constexpr uint32_t crossing_table = 0x800A5810;

}  // namespace generated::world
