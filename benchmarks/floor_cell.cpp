/*
 * Builds a flat test floor twice over: as big-endian-style console commands and vertices through
 * the recomp store helpers, and as plain host arrays returned to the caller. One pass over the
 * strips writes both, so the two descriptions hold the same triangles in the same order. The
 * caller picks three addresses whose areas must not overlap, since nothing here checks them.
 */
#include "floor_cell.h"

#include "recomp/memory.h"

namespace korvel_bench {
namespace {

constexpr uint32_t strips = 8;
constexpr uint32_t columns = 11;
constexpr int16_t spacing = 8;
// 8 strips x 10 quads x 2 triangles = 160; changing the grid without the header's count stops the
// build.
static_assert(strips * (columns - 1) * 2 == floor_cell_triangles);

void command(uint8_t* rdram, uint32_t at, uint32_t w0, uint32_t w1) {
    recomp::store_u32(rdram, at, w0);
    recomp::store_u32(rdram, at + 4, w1);
}

}  // namespace

FloorCell write_floor_cell(uint8_t* rdram, uint32_t list, uint32_t vertices, uint32_t table) {
    FloorCell floor;
    uint32_t at = list;
    for (uint32_t strip = 0; strip < strips; ++strip) {
        // A strip takes 16 x 22 = 352 bytes. Rows shared by neighbouring strips are stored twice,
        // so each strip loads one contiguous block.
        uint32_t block = vertices + 16 * 2 * columns * strip;
        for (uint32_t row = 0; row < 2; ++row) {
            for (uint32_t c = 0; c < columns; ++c) {
                int16_t x = static_cast<int16_t>(-40 + spacing * static_cast<int16_t>(c));
                int16_t z = static_cast<int16_t>(-32 + spacing * static_cast<int16_t>(strip + row));
                uint32_t v = block + 16 * (row * columns + c);
                recomp::store_u16(rdram, v, static_cast<uint16_t>(x));
                recomp::store_u16(rdram, v + 2, 0);
                recomp::store_u16(rdram, v + 4, static_cast<uint16_t>(z));
                floor.vertices.push_back({static_cast<float>(x), 0.0f, static_cast<float>(z)});
            }
        }
        command(rdram, at, 0x01000000 | (2 * columns << 12) | (2 * columns << 1), block);
        at += 8;
        // Host indices count through all strips, while the list's restart at 0 with each load:
        // strip 3 adds 66 here.
        uint32_t first = strip * 2 * columns;
        for (uint32_t c = 0; c + 1 < columns; ++c) {
            // For c = 0 this gives {0, 1, 11} and {1, 12, 11}, which share the diagonal from 1 to
            // 11.
            const uint32_t quad[2][3] = {{c, c + 1, columns + c}, {c + 1, columns + c + 1, columns + c}};
            for (const auto& t : quad) {
                command(rdram, at, 0x05000000 | (t[0] * 2) << 16 | (t[1] * 2) << 8 | (t[2] * 2), 0);
                at += 8;
                floor.triangles.push_back({first + t[0], first + t[1], first + t[2]});
            }
        }
    }
    command(rdram, at, 0xDF000000, 0);
    recomp::store_u32(rdram, table + 4, list);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        recomp::store_f32(rdram, table + 8 + 4 * axis, -1.0e6f);
        recomp::store_f32(rdram, table + 20 + 4 * axis, 1.0e6f);
    }
    return floor;
}

}  // namespace korvel_bench
