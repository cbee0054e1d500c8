#pragma once
// Builders of the level data that the world geometry reads: display lists as geometry (matrix,
// vertex-load, triangle, call and end commands with their fixed-point matrices and 16-byte
// vertices) and tables of 44-byte world cells, written into console memory.
#include <array>
#include <cstdint>
#include <vector>

namespace test_support {

// Writes a display list command by command from `start`; each call appends one 8-byte command.
class GeometryList {
public:
    GeometryList(uint8_t* rdram, uint32_t start) : rdram_(rdram), start_(start), next_(start) {}

    uint32_t start() const {
        return start_;
    }
    // Where the next command goes.
    uint32_t next() const {
        return next_;
    }

    // Matrix command (load, no push) naming the fixed-point matrix at `matrix`.
    GeometryList& matrix(uint32_t matrix);
    // Vertex load of `count` 16-byte vertices from `vertices` into entries from `position` on.
    GeometryList& vertices(uint32_t vertices, uint32_t count, uint32_t position = 0);
    // Triangle of three vertex entries (the command stores each index doubled).
    GeometryList& triangle(uint32_t a, uint32_t b, uint32_t c);
    // Call of the list at `list`.
    GeometryList& call(uint32_t list);
    GeometryList& end();
    // Any other command.
    GeometryList& command(uint32_t w0, uint32_t w1);

private:
    uint8_t* rdram_;
    uint32_t start_;
    uint32_t next_;
};

// A 4×4 float matrix, rows of four with the translation in row 3.
using FloatMatrix = std::array<float, 16>;
FloatMatrix identity_matrix();
FloatMatrix translation_matrix(float x, float y, float z);
FloatMatrix scale_matrix(float x, float y, float z);

// Writes `m` at `address` as the console's 64-byte s15.16 fixed-point matrix: sixteen integer
// halfwords, then sixteen fraction halfwords.
void write_fixed_matrix(uint8_t* rdram, uint32_t address, const FloatMatrix& m);

// Writes 16-byte list vertices with the given x, y, z (the other bytes 0).
void write_list_vertices(uint8_t* rdram, uint32_t address, const std::vector<std::array<int16_t, 3>>& vertices);

// One record of the level's world cell table.
struct WorldCell {
    uint32_t display_list = 0;
    std::array<float, 6> box{};  // minimum x, y, z, maximum x, y, z
    uint32_t packed = 0;         // +0x20
    uint16_t chain = 0x3FFF;     // +0x28: the next cell of a query chain
    uint16_t query_flags = 0;    // +0x2A
};
inline constexpr uint32_t world_cell_size = 44;

// Writes the cells from `table` on; the other words of each record are 0.
void write_world_cells(uint8_t* rdram, uint32_t table, const std::vector<WorldCell>& cells);
// Cell i's box as it is in console memory.
std::array<float, 6> world_cell_box(const uint8_t* rdram, uint32_t table, uint32_t i);

}  // namespace test_support
