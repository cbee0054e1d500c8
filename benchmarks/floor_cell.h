#pragma once
// A level of one world cell whose display list holds a flat floor of 160 triangles at height 0
// (8 strips of 10 quads over x and z from -40 to 40, each strip one vertex load of its two rows
// of 11 vertices), with the floor also kept on host arrays for the benchmarks' floors.
#include <array>
#include <cstdint>
#include <vector>

namespace korvel_bench {

using FloorVec = std::array<float, 3>;

struct FloorCell {
    std::vector<FloorVec> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
};

inline constexpr uint32_t floor_cell_triangles = 160;

// Writes the floor's list at `list` and its vertices at `vertices`, and the cell table at
// `table`: one cell whose box spans the whole level, then the record that ends the table.
FloorCell write_floor_cell(uint8_t* rdram, uint32_t list, uint32_t vertices, uint32_t table);

}  // namespace korvel_bench
