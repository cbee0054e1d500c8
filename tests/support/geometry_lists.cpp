/*
 * Writes display lists, fixed-point matrices, vertices and world cell records into console memory,
 * where code that reads such data can find them. The named list builders all go through command,
 * which moves the write position on and returns the list, so that calls can be chained. The caller
 * chooses the addresses and must leave room there for all that is written.
 */
#include "support/geometry_lists.h"

#include <cmath>

#include "recomp/memory.h"

namespace test_support {

using recomp::store_u32;

GeometryList& GeometryList::command(uint32_t w0, uint32_t w1) {
    store_u32(rdram_, next_, w0);
    store_u32(rdram_, next_ + 4, w1);
    next_ += 8;
    return *this;
}

GeometryList& GeometryList::matrix(uint32_t matrix) {
    return command(0xDA380003, matrix);
}

// The command stores the entry after the last one loaded, not the first: 3 vertices at position 2
// give 0x0100300A, with 5 doubled in the low byte. Position plus count must stay below 128 to fit
// its seven bits.
GeometryList& GeometryList::vertices(uint32_t vertices, uint32_t count, uint32_t position) {
    return command(0x01000000 | ((count & 0xFF) << 12) | (((position + count) & 0x7F) << 1), vertices);
}

// Entries 0, 1, 2 give 0x05000204. An index above 127 would lose its top bit once doubled.
GeometryList& GeometryList::triangle(uint32_t a, uint32_t b, uint32_t c) {
    return command(0x05000000 | ((a * 2 & 0xFF) << 16) | ((b * 2 & 0xFF) << 8) | (c * 2 & 0xFF), 0);
}

GeometryList& GeometryList::call(uint32_t list) {
    return command(0xDE000000, list);
}

GeometryList& GeometryList::end() {
    return command(0xDF000000, 0);
}

FloatMatrix identity_matrix() {
    return scale_matrix(1, 1, 1);
}

FloatMatrix translation_matrix(float x, float y, float z) {
    FloatMatrix m = identity_matrix();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

FloatMatrix scale_matrix(float x, float y, float z) {
    FloatMatrix m{};
    m[0] = x;
    m[5] = y;
    m[10] = z;
    m[15] = 1;
    return m;
}

void write_fixed_matrix(uint8_t* rdram, uint32_t address, const FloatMatrix& m) {
    for (uint32_t i = 0; i < 16; ++i) {
        // The halves are cut from one signed 32-bit value, so a negative number has its integer
        // half rounded down: 1.5 becomes 0x0001 and 0x8000, -0.5 becomes 0xFFFF and 0x8000.
        // Elements must lie within -32768 to just under 32768.
        auto fixed = static_cast<uint32_t>(static_cast<int32_t>(std::lround(m[i] * 65536.0)));
        recomp::store_u16(rdram, address + 2 * i, static_cast<uint16_t>(fixed >> 16));
        recomp::store_u16(rdram, address + 32 + 2 * i, static_cast<uint16_t>(fixed & 0xFFFF));
    }
}

void write_list_vertices(uint8_t* rdram, uint32_t address, const std::vector<std::array<int16_t, 3>>& vertices) {
    for (uint32_t n = 0; n < vertices.size(); ++n) {
        uint32_t vertex = address + 16 * n;
        recomp::fill_console(rdram, vertex, 0, 16);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            recomp::store_u16(rdram, vertex + 2 * axis, static_cast<uint16_t>(vertices[n][axis]));
        }
    }
}

void write_world_cells(uint8_t* rdram, uint32_t table, const std::vector<WorldCell>& cells) {
    for (uint32_t i = 0; i < cells.size(); ++i) {
        const WorldCell& cell = cells[i];
        uint32_t record = table + world_cell_size * i;
        // Clearing has to come before the fields are stored, or it would wipe them.
        recomp::fill_console(rdram, record, 0, world_cell_size);
        store_u32(rdram, record + 0x04, cell.display_list);
        for (uint32_t k = 0; k < 6; ++k) {
            recomp::store_f32(rdram, record + 0x08 + 4 * k, cell.box[k]);
        }
        store_u32(rdram, record + 0x20, cell.packed);
        recomp::store_u16(rdram, record + 0x28, cell.chain);
        recomp::store_u16(rdram, record + 0x2A, cell.query_flags);
    }
}

std::array<float, 6> world_cell_box(const uint8_t* rdram, uint32_t table, uint32_t i) {
    std::array<float, 6> box;
    for (uint32_t k = 0; k < 6; ++k) {
        box[k] = recomp::load_f32(rdram, table + world_cell_size * i + 0x08 + 4 * k);
    }
    return box;
}

}  // namespace test_support
