#pragma once
// Walls for sight tests: world collision entries (44-byte records of the array GameState +0x6C
// points to), each with a one-triangle display list standing in the plane z = constant, built
// into the spatial tree the way the level load builds it, so the sight routines run the real
// segment query, box test and triangle query over them. Cells of any triangles (floors and
// walls together) are built the same way for the ground probes.
#include <array>
#include <cstdint>
#include <vector>

#include "recomp/context.h"

namespace sight_walls {

// A wall's triangle (x0, y0), (x1, y0), (x0, y1) in the plane z, and the box of its entry:
// x and y from `box_low` to `box_high`, z within 1 of the plane.
struct Wall {
    int16_t x0, x1, y0, y1, z;
    float box_low = -100.0f;
    float box_high = 300.0f;
};

// A wall whose triangle covers the line x = 0 at heights 0..100 at depth z.
inline Wall across(int16_t z) {
    return {-100, 300, -100, 300, z};
}
// A wall whose box the line x = 0 crosses but whose triangle lies beside it (x 20..60).
inline Wall beside(int16_t z) {
    return {20, 60, 0, 40, z};
}

inline constexpr uint32_t entries = 0x80600000;  // the collision array
inline constexpr uint32_t lists = 0x80610000;    // 0x400 bytes per cell: vertices, then the list
inline constexpr uint32_t most_triangles = 12;   // per cell
inline uint32_t entry(uint32_t index) {
    return entries + 44 * index;
}

// Installs the function lookup of the game's routines (the tree's walk calls its visitors through
// it), plants the tree's storage and the data the segment tests read, writes the walls' entries
// (ended by a record of 0) and builds the tree over them with every entry in the root cell.
void plant(uint8_t* rdram, recomp_context* ctx, const std::vector<Wall>& walls);

// A cell of up to `most_triangles` triangles, three corners each (drawn in the order third,
// second, first, as the walls are), and the box of its entry.
struct Cell {
    std::vector<std::array<int16_t, 3>> corners;
    std::array<float, 6> box;  // minimum x, y, z, maximum x, y, z
};
// As plant, for cells of any triangles. Every cell goes into the root cell's one bucket, whose
// walk stops at the first element a query rejects (the tree's rule): a query that must see a
// later cell past a rejected one finds nothing there, so tests keep such geometry in one cell.
void plant_cells(uint8_t* rdram, recomp_context* ctx, const std::vector<Cell>& cells);

}  // namespace sight_walls
