// The world cell table: the bounds pass over the table, the decoders of the packed word, the
// cell holding a point (through the spatial tree's real point query, over an unbuilt tree and
// over a built one), the size filter, the box overlap test and a unit's height over a cell.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"

namespace world_cells_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;
using test_support::GeometryList;
using test_support::WorldCell;
using Box = std::array<float, 6>;

constexpr uint32_t list_bounds_minimum = 0x80096150;
constexpr uint32_t list_bounds_maximum = 0x80096154;
constexpr uint32_t cell_width_limit = 0x80096370;
constexpr uint32_t size_filter_factor = 0x80096374;

constexpr uint32_t table = 0x80360000;
constexpr uint32_t lists = 0x80300000;
constexpr uint32_t vertices = 0x80320000;
constexpr uint32_t query_point = 0x80330000;
constexpr uint32_t boxes = 0x80338000;

class WorldCells : public test_support::ConsoleTest {
protected:
    void set_point(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }
    void set_box(uint32_t address, const Box& box) {
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, address + 4 * k, box[k]);
        }
    }
    uint32_t cell_address(uint32_t i) const {
        return table + test_support::world_cell_size * i;
    }
};

TEST_F(WorldCells, TheBoundsPassBoundsEachCellUpToTheFirstWithoutAList) {
    store_f32(rdram, list_bounds_minimum, 9999.0f);
    store_f32(rdram, list_bounds_maximum, -9999.0f);
    test_support::write_list_vertices(rdram, vertices, {{-3, 4, 5}, {6, -7, 8}});
    GeometryList(rdram, lists).vertices(vertices, 2).end();
    GeometryList(rdram, lists + 0x100).command(0xE7000000, 0).end();  // no vertices
    const Box untouched{1, 2, 3, 4, 5, 6};
    test_support::write_world_cells(rdram, table,
                                    {WorldCell{lists, untouched}, WorldCell{lists + 0x100, untouched},
                                     WorldCell{0, untouched}, WorldCell{lists, untouched}});
    call(func_80008B10, {table});
    EXPECT_EQ(test_support::world_cell_box(rdram, table, 0), (Box{-3, -7, 5, 6, 4, 8}));
    EXPECT_EQ(test_support::world_cell_box(rdram, table, 1), (Box{9999, 9999, 9999, -9999, -9999, -9999}))
        << "a list without vertices keeps the start values";
    EXPECT_EQ(test_support::world_cell_box(rdram, table, 2), untouched) << "the end of the table";
    EXPECT_EQ(test_support::world_cell_box(rdram, table, 3), untouched) << "past the end";
}

TEST_F(WorldCells, ThePackedWordGivesTheSubListOffsetAndTheSurfaceClass) {
    struct Case {
        uint32_t packed;
        uint32_t offset;
        uint32_t surface;
    };
    // Offset A 0x123, offset B 0x456; bits 26, 27 and 30, 31 set around the fields.
    const Case cases[] = {
        {0xCC123456, 0, 1}, {0xCD123456, 0x123, 1}, {0xDE123456, 0x456, 1},
        {0xEF123456, 0, 2}, {0xFC123456, 0, 2},     {0x01FFF000, 0xFFF, 1},
    };
    for (const Case& c : cases) {
        test_support::write_world_cells(rdram, table, {WorldCell{lists, {}, c.packed}});
        EXPECT_EQ(call(func_80015230, {table}), c.offset) << std::hex << c.packed;
        ctx.f0.fl = 5.0f;
        EXPECT_EQ(call(func_80017298, {table}), c.surface) << std::hex << c.packed;
        EXPECT_EQ(f0(), 0.0f);
    }
    ctx.f0.fl = 5.0f;
    EXPECT_EQ(call(func_80017298, {0}), 1u) << "no cell";
    EXPECT_EQ(f0(), 0.0f);
}

// --- the cell holding a point ----------------------------------------------------------------

class CellOfAPoint : public WorldCells {
protected:
    void SetUp() override {
        WorldCells::SetUp();
        store_f32(rdram, cell_width_limit, 100.0f);
    }
    uint32_t cell_of(float x, float y, float z) {
        set_point(query_point, x, y, z);
        return call(func_8000C360, {query_point, table});
    }
};

// Over a tree that was never built, the point query chains every cell of the table in order
// with both query flags clear: the routine's own strict tests decide.
TEST_F(CellOfAPoint, TheFirstNarrowCellHoldingThePointStrictlyInsideIsFound) {
    test_support::write_world_cells(rdram, table,
                                    {
                                        WorldCell{lists, {0, 0, 0, 100, 10, 50}},   // as wide as the limit on x
                                        WorldCell{lists, {0, 0, 0, 50, 10, 100}},   // as wide as the limit on z
                                        WorldCell{lists, {10, 0, 10, 20, 10, 20}},  // the point on its x face
                                        WorldCell{lists, {5, 0, 5, 30, 10, 30}},
                                        WorldCell{lists, {5, 0, 5, 30, 10, 30}},
                                    });
    EXPECT_EQ(cell_of(10, 5, 15), cell_address(3));
    EXPECT_EQ(cell_of(25, 5, 25), cell_address(3));
    struct Outside {
        const char* what;
        float x, y, z;
    };
    for (const Outside& o :
         {Outside{"on the x face", 5, 5, 15}, Outside{"on the z face", 15, 5, 30}, Outside{"on the floor", 15, 0, 15},
          Outside{"on the top", 15, 10, 15}, Outside{"beside every narrow cell", 40, 5, 40}}) {
        EXPECT_EQ(cell_of(o.x, o.y, o.z), 0u) << o.what;
    }
    store_f32(rdram, cell_width_limit, 100.5f);
    EXPECT_EQ(cell_of(60, 5, 25), cell_address(0)) << "a wider limit admits the first cell";
    EXPECT_EQ(call(func_8000C360, {query_point, 0}), 0u) << "no table";
}

// A built tree's point query accepts the cells whose rectangle holds the point, bounds
// included, and sets bit 15 of their query flags: the routine then trusts the tree on x and z
// and tests only y.
TEST_F(CellOfAPoint, ACellTheTreeAcceptedIsTestedOnlyOnY) {
    constexpr uint32_t level_first_nodes = 0x800A5AC0;
    constexpr uint32_t bump_top = 0x8007CAD8;
    constexpr uint32_t bump_end = 0x8007CADC;
    for (uint32_t level = 0, first = 0; level < 6; first += 1u << (2 * level), ++level) {
        store_u32(rdram, level_first_nodes + 4 * level, first);
    }
    store_u32(rdram, bump_top, 0x80200000);
    store_u32(rdram, bump_end, 0x80210000);
    store_f32(rdram, 0x800998B0, 100000.0f);   // the build's starting lowest y
    generated_test::install_function_map({});  // the tree reaches its visitors through the lookup
    call(func_8004F1D0);
    test_support::write_world_cells(rdram, table, {WorldCell{lists, {10, 0, 10, 20, 10, 20}}});
    // The build reads the cell's placement from bytes +0x28..+0x2A: the root's bucket.
    store_u8(rdram, table + 0x28, 0);
    store_u8(rdram, table + 0x29, 0);
    store_u8(rdram, table + 0x2A, 0);
    recomp::fill_console(rdram, table + 44, 0, 44);
    call(func_8004F590, {table, 0, 1});

    EXPECT_EQ(cell_of(10, 5, 15), table) << "on the x face, inside for the tree";
    EXPECT_EQ(recomp::load_u16(rdram, table + 0x2A) & 0xC000, 0x8000u);
    EXPECT_EQ(cell_of(15, 10, 15), 0u) << "on the top: y stays strict";
    EXPECT_EQ(cell_of(9, 5, 15), 0u) << "outside: the tree leaves it out";
}

TEST_F(WorldCells, TheSizeFilterRefusesABoxWhoseScaledExtentExceedsALimit) {
    set_box(boxes, {0, 0, 0, 10, 20, 30});
    struct Case {
        float factor;
        float x, y, z;
        uint32_t kept;
    };
    const Case cases[] = {
        {2, 20, 40, 60, 1},     // equal to every limit
        {2, 19.5f, 40, 60, 0},  // x
        {2, 20, 39.5f, 60, 0},  // y
        {2, 20, 40, 59.5f, 0},  // z
        {1, 19.5f, 39.5f, 59.5f, 1},
    };
    for (const Case& c : cases) {
        store_f32(rdram, size_filter_factor, c.factor);
        EXPECT_EQ(call_with(func_8000C7B4, boxes, c.x, c.y, c.z), c.kept) << c.factor << " " << c.x << " " << c.y;
    }
}

TEST_F(WorldCells, BoxesOverlapByTheCornersOfOneInTheOthersXAndZRanges) {
    struct Case {
        const char* what;
        Box a, b;
        uint32_t overlap;
    };
    const Case cases[] = {
        {"identical", {0, 0, 0, 10, 10, 10}, {0, 0, 0, 10, 10, 10}, 1},
        {"touching on an x face", {0, 0, 0, 10, 10, 10}, {10, 0, 0, 20, 10, 10}, 1},
        {"touching on the top", {0, 0, 0, 10, 10, 10}, {0, 10, 0, 10, 20, 10}, 1},
        {"apart on x", {0, 0, 0, 10, 10, 10}, {10.5f, 0, 0, 20, 10, 10}, 0},
        {"apart on y", {0, 0, 0, 10, 10, 10}, {0, 11, 0, 10, 20, 10}, 0},
        {"a plus sign seen from above", {-10, 0, -1, 10, 10, 1}, {-1, 0, -10, 1, 10, 10}, 0},
        {"one inside the other", {0, 0, 0, 10, 10, 10}, {2, 2, 2, 3, 3, 3}, 1},
        {"a tall post through a flat slab", {2, -10, 2, 3, 30, 3}, {0, 5, 0, 10, 20, 10}, 1},
    };
    for (const Case& c : cases) {
        set_box(boxes, c.a);
        set_box(boxes + 24, c.b);
        EXPECT_EQ(call(func_8000C4B0, {boxes, boxes + 24}), c.overlap) << c.what;
        EXPECT_EQ(call(func_8000C4B0, {boxes + 24, boxes}), c.overlap) << c.what << ", B first";
    }
}

TEST_F(WorldCells, AUnitOverACellDropsByItsRecordsHeightLessTheCellsTop) {
    constexpr uint32_t unit = 0x80370000;
    constexpr uint32_t slot = 3;
    constexpr uint32_t record_height = 0x80167190 + 236 * slot + 0x30;
    store_u8(rdram, unit + 0x88, slot);
    store_f32(rdram, record_height, 50.0f);
    test_support::write_world_cells(rdram, table, {WorldCell{lists, {0, 0, 0, 10, 20, 10}}});
    struct Case {
        const char* what;
        float x, z;
        float y_after;
    };
    for (const Case& c : {Case{"inside", 5, 5, 70}, Case{"on the x edge", 10, 5, 100}, Case{"on the z edge", 5, 0, 100},
                          Case{"outside", 11, 5, 100}}) {
        store_f32(rdram, unit + 0x10, 100.0f);
        set_point(query_point, c.x, 999, c.z);
        call(func_8000C718, {unit, table, query_point});
        EXPECT_EQ(load_f32(rdram, unit + 0x10), c.y_after) << c.what;
    }
}

}  // namespace

}  // namespace world_cells_test
