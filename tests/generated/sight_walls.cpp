/*
 * Builds small collision scenes in emulated memory for the sight and ground-probe tests. Walls
 * become one-triangle cells, and each cell gets its vertices, a display list that draws them and a
 * 44-byte entry. A game routine then builds the spatial tree over the entries. The tree's storage
 * and the data the segment tests read have to be planted before that last call.
 */
#include "sight_walls.h"

#include "game_runtime.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "support/geometry_lists.h"

namespace sight_walls {

namespace {

constexpr uint32_t level_first_nodes = 0x800A5AC0;
constexpr uint32_t lowest_y_start = 0x800998B0;
constexpr uint32_t bump_top = 0x8007CAD8;
constexpr uint32_t bump_end = 0x8007CADC;
constexpr uint32_t bump_start = 0x80620000;
constexpr uint32_t crossing_table = 0x800A5810;
constexpr uint32_t segment_tolerances[] = {0x80096398, 0x800963A0, 0x800963A8};  // doubles
constexpr uint32_t tree_origin = 0x80630000;                                     // three floats

void plant_tree_storage(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_node = 0;
    for (uint32_t level = 0; level < 6; ++level) {
        recomp::store_u32(rdram, level_first_nodes + 4 * level, first_node);
        // Level n holds 4^n cells, so the first nodes come out as 0, 1, 5, 21, 85 and 341.
        first_node += 1u << (2 * level);
    }
    recomp::store_f32(rdram, lowest_y_start, 100000.0f);
    recomp::store_u32(rdram, bump_top, bump_start);
    recomp::store_u32(rdram, bump_end, bump_start + 0x10000);
    for (uint32_t outcode = 0; outcode < 256; ++outcode) {
        // The index packs two four-bit codes: a bit set in both gives 0, anything else 1. So 0x11
        // gives 0 and 0x12 gives 1.
        recomp::store_u8(rdram, crossing_table + outcode, ((outcode & 0xF) & (outcode >> 4)) != 0 ? 0 : 1);
    }
    for (uint32_t tolerance : segment_tolerances) {
        recomp::store_f64(rdram, tolerance, 0.0);
    }
    recomp::call_routine(rdram, ctx, func_8004F1D0);
}

}  // namespace

void plant(uint8_t* rdram, recomp_context* ctx, const std::vector<Wall>& walls) {
    std::vector<Cell> cells;
    for (const Wall& w : walls) {
        float z = static_cast<float>(w.z);
        cells.push_back({{{w.x0, w.y0, w.z}, {w.x1, w.y0, w.z}, {w.x0, w.y1, w.z}},
                         {w.box_low, w.box_low, z - 1.0f, w.box_high, w.box_high, z + 1.0f}});
    }
    plant_cells(rdram, ctx, cells);
}

void plant_cells(uint8_t* rdram, recomp_context* ctx, const std::vector<Cell>& cells) {
    // The vertices take up to 16 * 3 * 12 = 576 bytes, which leaves 448 of the 0x400 for the
    // display list; a cell with more triangles would overlap its own list.
    constexpr uint32_t cell_room = 0x400, vertex_room = 16 * 3 * most_triangles;
    generated_test::install_function_map({});  // the segment query reaches its visitor by the lookup
    plant_tree_storage(rdram, ctx);
    std::vector<test_support::WorldCell> records;
    for (uint32_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        uint32_t vertices = lists + cell_room * i;
        test_support::GeometryList list(rdram, vertices + vertex_room);
        test_support::write_list_vertices(rdram, vertices, c.corners);
        for (uint32_t t = 0; 3 * t < c.corners.size(); ++t) {
            list.vertices(vertices + 48 * t, 3).triangle(2, 1, 0);
        }
        list.end();
        records.push_back({.display_list = list.start(), .box = c.box});
    }
    test_support::write_world_cells(rdram, entries, records);
    // This zeroed record right after the last entry ends the array, so the room at `entries` must
    // hold one record more than there are cells.
    recomp::fill_console(rdram, entry(static_cast<uint32_t>(cells.size())), 0, 44);
    for (uint32_t i = 0; i < cells.size(); ++i) {
        // Placed at level 0, cell (0, 0): the root cell, which spans the whole test area.
        for (uint32_t byte = 0x28; byte < 0x2B; ++byte) {
            recomp::store_u8(rdram, entry(i) + byte, 0);
        }
    }
    const float origin[3] = {-4096.0f, 0.0f, -4096.0f};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        recomp::store_f32(rdram, tree_origin + 4 * axis, origin[axis]);
    }
    recomp::call_routine(rdram, ctx, func_8004F590, entries, tree_origin, 1u);
}

}  // namespace sight_walls
