#pragma once
// The node loop of the level build and the transforms it builds: shared by the build's file
// and the nodes' file.
#include <cstdint>

#include "recomp/recomp.h"

namespace generated::levels {

// Console addresses of the level build's frame that the node loop uses.
struct NodeLoopFrame {
    uint32_t write_position;   // word: the list buffer's write position W
    uint32_t part_position;    // word: where the parts of a sub-list are loaded, P
    uint32_t node_list_table;  // 2,048 words: the list address of each node entry, in file order
    uint32_t float_matrix;     // 64 bytes: a packed transform's float matrix
    uint32_t angles;           // three floats each: a packed transform's fields
    uint32_t translation;
    uint32_t scale;
};

// The level block the node entries are read from.
struct LevelBlock {
    uint32_t level;
    uint32_t address;
    uint32_t size;
};

// Turns the level body's node entries into node lists in the list buffer (from W on) and
// LevelNode records (from `nodes` on). Leaves W in its frame word; returns the next free node
// slot.
uint32_t build_level_nodes(uint8_t* rdram, recomp_context* ctx, const NodeLoopFrame& frame, const LevelBlock& level,
                           uint32_t nodes);

// Builds transform `id` as the 64-byte fixed-point matrix at `at`: read as it is from a plain
// file, decoded from its 16 bytes in a packed one.
void build_transform(uint8_t* rdram, recomp_context* ctx, const NodeLoopFrame& frame, uint32_t id, uint32_t at);

}  // namespace generated::levels
