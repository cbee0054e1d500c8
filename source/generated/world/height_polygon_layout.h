#pragma once
// The height-polygon table: one flat polygon per world cell, each a count byte and up to
// sixteen outline vertices, with the number of valid records in the world record.
#include <cstdint>

namespace generated::world::height_polygon {

inline constexpr uint32_t table = 0x80159BF0;
inline constexpr uint32_t count = 0x80141E18;  // word: records in use
inline constexpr uint32_t size = 0xC4;
inline constexpr uint32_t vertex_count = 0x00;  // byte
inline constexpr uint32_t vertices = 0x04;      // three floats each
inline constexpr uint32_t vertex_size = 12;
inline constexpr uint32_t vertex_capacity = 16;
// The triangles a polygon is built from at most (their index triples fill the builder's room).
inline constexpr uint32_t triangle_capacity = 101;

inline uint32_t vertex(uint32_t polygon, uint32_t i) {
    return polygon + vertices + vertex_size * i;
}

}  // namespace generated::world::height_polygon
