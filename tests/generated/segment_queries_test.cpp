// Segment queries over display lists (first hit, nearest hit, placed list) and over the world
// cells (first box crossed, first cell hit, the ordered object-versus-world query and the
// sphere-filtered query), on lists and cell tables written into console memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"
#include "support/trigonometry_data.h"

namespace segment_queries_test {

namespace {

using recomp::load_f32;
using recomp::store_f32;
using test_support::GeometryList;
using test_support::WorldCell;
using Vec = std::array<float, 3>;

constexpr uint32_t point_a = 0x80330000;
constexpr uint32_t point_b = 0x80330010;
constexpr uint32_t position = 0x80330020;
constexpr uint32_t angles = 0x80330030;
constexpr uint32_t hit_point = 0x80330100;
constexpr uint32_t reflected = 0x80330110;
constexpr uint32_t normal = 0x80330120;
constexpr uint32_t explicit_triangle = 0x80330200;
constexpr uint32_t fixed_matrix = 0x80330400;
constexpr uint32_t vertices = 0x80334000;
constexpr uint32_t lists = 0x80340000;
constexpr uint32_t table = 0x80360000;

constexpr uint32_t nearest_hit_limit = 0x8009638C;
constexpr uint32_t placement_scale = 0x80096390;
constexpr float sentinel = -12345.0f;

class SegmentQueries : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        for (uint32_t k : {0x80096398u, 0x800963A0u, 0x800963A8u}) {
            recomp::store_f64(rdram, k, 0.0);
        }
        store_f32(rdram, nearest_hit_limit, 2.0f);
        for (uint32_t o : {hit_point, reflected, normal}) {
            mark(o);
        }
    }
    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    void mark(uint32_t address) {
        set_vec(address, {sentinel, sentinel, sentinel});
    }
    bool outputs_untouched() const {
        const Vec m{sentinel, sentinel, sentinel};
        return vec_at(hit_point) == m && vec_at(reflected) == m && vec_at(normal) == m;
    }
    void set_segment(const Vec& a, const Vec& b) {
        set_vec(point_a, a);
        set_vec(point_b, b);
    }
    // Three vertices at `address`: (x, y, z), (x + size, y, z), (x, y + size, z): a triangle
    // facing +z when given as (2, 1, 0) after a load of them.
    void write_facing_z(uint32_t address, int16_t x, int16_t y, int16_t z, int16_t size = 10) {
        test_support::write_list_vertices(rdram, address,
                                          {{x, y, z}, {int16_t(x + size), y, z}, {x, int16_t(y + size), z}});
    }
    // Three vertices facing +x (as (2, 1, 0)) in the plane x = `x`, covering y and z 0..20.
    void write_facing_x(uint32_t address, int16_t x) {
        test_support::write_list_vertices(rdram, address, {{x, 0, 0}, {x, 20, 0}, {x, 0, 20}});
    }
    // Facing +y in the plane y = `y`, covering x and z 0..20.
    void write_facing_y(uint32_t address, int16_t y) {
        test_support::write_list_vertices(rdram, address, {{0, y, 0}, {0, y, 20}, {20, y, 0}});
    }
    // A list loading three vertices and drawing them as one triangle.
    uint32_t one_triangle_list(uint32_t list, uint32_t triangle_vertices) {
        GeometryList(rdram, list).vertices(triangle_vertices, 3).triangle(2, 1, 0).end();
        return list;
    }
    uint32_t empty_list(uint32_t list) {
        GeometryList(rdram, list).command(0xE7000000, 0).end();
        return list;
    }
    void set_explicit_triangle(const Vec& p0, const Vec& p1, const Vec& p2) {
        set_vec(explicit_triangle, p0);
        set_vec(explicit_triangle + 12, p1);
        set_vec(explicit_triangle + 24, p2);
    }
    uint32_t first_hit(uint32_t list, uint32_t triangle = 0, uint32_t flag = 0) {
        return call(func_8000D2A0, {list, point_a, point_b, hit_point, reflected, normal, triangle, flag});
    }
    uint32_t nearest_hit(uint32_t list, uint32_t triangle = 0, uint32_t flag = 0) {
        return call(func_8000D42C, {list, point_a, point_b, hit_point, reflected, normal, triangle, flag});
    }
};

// --- over one display list ------------------------------------------------------------------

// Two triangles across the segment (2, 2, 4) → (2, 2, -4): the one at z = -2 first in the
// list, the one at z = 0 (nearer to A) second.
class TwoTriangles : public SegmentQueries {
protected:
    void SetUp() override {
        SegmentQueries::SetUp();
        write_facing_z(vertices, 0, 0, -2);
        write_facing_z(vertices + 48, 0, 0, 0);
        GeometryList(rdram, list).vertices(vertices, 6).triangle(2, 1, 0).triangle(5, 4, 3).end();
        set_segment({2, 2, 4}, {2, 2, -4});
    }
    const uint32_t list = lists;
};

TEST_F(TwoTriangles, TheFirstHitIsFirstInListOrderAndTheNearestIsNearestToA) {
    EXPECT_EQ(first_hit(list), 1u);
    EXPECT_EQ(vec_at(hit_point), (Vec{2, 2, -2}));
    EXPECT_EQ(vec_at(reflected), (Vec{2, 2, 0}));
    EXPECT_EQ(vec_at(normal), (Vec{0, 0, 1}));

    EXPECT_EQ(nearest_hit(list), 1u);
    EXPECT_EQ(vec_at(hit_point), (Vec{2, 2, 0}));
    EXPECT_EQ(vec_at(reflected), (Vec{2, 2, 4}));
}

TEST_F(TwoTriangles, TheNearestHitTakesOnlyParametersBelowTheGamesLimit) {
    store_f32(rdram, nearest_hit_limit, 0.75f);  // the z = -2 hit is at 0.75, the z = 0 one at 0.5
    EXPECT_EQ(nearest_hit(list), 1u);
    EXPECT_EQ(vec_at(hit_point), (Vec{2, 2, 0}));
    for (uint32_t o : {hit_point, reflected, normal}) {
        mark(o);
    }
    store_f32(rdram, nearest_hit_limit, 0.5f);
    EXPECT_EQ(nearest_hit(list), 0u);
    EXPECT_TRUE(outputs_untouched());
}

TEST_F(TwoTriangles, AHitOnTheExplicitTriangleAnswersWithoutWalking) {
    set_explicit_triangle({0, 0, -3}, {10, 0, -3}, {0, 10, -3});  // farther than both
    EXPECT_EQ(nearest_hit(list, explicit_triangle, 1), 1u);
    EXPECT_EQ(vec_at(hit_point), (Vec{2, 2, -3}));
    EXPECT_EQ(first_hit(list, explicit_triangle, 1), 1u);
    EXPECT_EQ(vec_at(hit_point), (Vec{2, 2, -3}));
    EXPECT_EQ(first_hit(list, explicit_triangle, 0), 1u) << "without the flag it is not tested";
    EXPECT_EQ(vec_at(hit_point), (Vec{2, 2, -2}));
    set_explicit_triangle({50, 50, -3}, {60, 50, -3}, {50, 60, -3});  // missed: the list is walked
    EXPECT_EQ(nearest_hit(list, explicit_triangle, 1), 1u);
    EXPECT_EQ(vec_at(hit_point), (Vec{2, 2, 0}));
}

TEST_F(SegmentQueries, EqualParametersKeepTheFirstTriangleInListOrder) {
    write_facing_z(vertices, 0, 0, 0);
    set_segment({2, 2, 4}, {2, 2, -4});
    struct Case {
        std::array<uint32_t, 3> first, second;
        float normal_z;
    };
    // The same triangle wound both ways: the first drawn gives the normal.
    for (const Case& c : {Case{{2, 1, 0}, {1, 2, 0}, 1.0f}, Case{{1, 2, 0}, {2, 1, 0}, -1.0f}}) {
        GeometryList(rdram, lists)
            .vertices(vertices, 3)
            .triangle(c.first[0], c.first[1], c.first[2])
            .triangle(c.second[0], c.second[1], c.second[2])
            .end();
        EXPECT_EQ(nearest_hit(lists), 1u);
        EXPECT_EQ(vec_at(normal), (Vec{0, 0, c.normal_z}));
    }
}

TEST_F(SegmentQueries, ListsWithoutATriangleHitLeaveTheOutputsUntouched) {
    write_facing_z(vertices, 0, 0, 0);
    set_segment({2, 2, 4}, {2, 2, -4});
    GeometryList(rdram, lists).vertices(vertices, 3).command(0xE7000000, 0).end();
    GeometryList(rdram, lists + 0x100).vertices(vertices, 3).triangle(2, 1, 0).end();
    EXPECT_EQ(first_hit(lists), 0u);
    EXPECT_EQ(nearest_hit(lists), 0u);
    EXPECT_TRUE(outputs_untouched());
    set_segment({2, 2, 4}, {2, 2, 1});  // stops short of the triangle
    EXPECT_EQ(first_hit(lists + 0x100), 0u);
    EXPECT_EQ(nearest_hit(lists + 0x100), 0u);
    EXPECT_TRUE(outputs_untouched());
}

TEST_F(SegmentQueries, TrianglesAreTestedInWorldSpaceThroughMatricesAndCalls) {
    write_facing_z(vertices, 0, 0, 0);
    test_support::write_fixed_matrix(rdram, fixed_matrix, test_support::translation_matrix(100, 0, 0));
    GeometryList(rdram, lists + 0x100).vertices(vertices, 3).triangle(2, 1, 0).end();
    GeometryList(rdram, lists).matrix(fixed_matrix).call(lists + 0x100).end();
    set_segment({102, 2, 4}, {102, 2, -4});
    EXPECT_EQ(first_hit(lists), 1u);
    EXPECT_EQ(vec_at(hit_point), (Vec{102, 2, 0}));
    EXPECT_EQ(nearest_hit(lists), 1u);
    set_segment({2, 2, 4}, {2, 2, -4});
    EXPECT_EQ(first_hit(lists), 0u) << "the untransformed place is empty";
    EXPECT_EQ(nearest_hit(lists), 0u);
}

TEST_F(SegmentQueries, APlacedListIsScaledByTheGameAndMovedToItsPosition) {
    write_facing_z(vertices, 0, 0, 0);
    one_triangle_list(lists, vertices);
    set_vec(position, {100, 0, 0});
    set_vec(angles, {0, 0, 0});
    trigonometry_data::plant(rdram);  // the library's sine and cosine data
    store_f32(rdram, placement_scale, 2.0f);
    auto placed_hit = [&](uint32_t triangle, uint32_t flag) {
        return call(func_8000D714,
                    {lists, point_a, point_b, position, angles, hit_point, reflected, normal, triangle, flag});
    };
    set_segment({115, 2, 4}, {115, 2, -4});  // inside the triangle only when scaled by 2
    EXPECT_EQ(placed_hit(0, 1), 1u) << "a zero triangle address ignores the flag";
    // The library's cosine of 0 is 1 within its polynomial's error.
    const Vec expected_hit{115, 2, 0};
    const Vec expected_normal{0, 0, 1};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(vec_at(hit_point)[k], expected_hit[k], 1e-3) << k;
        EXPECT_NEAR(vec_at(normal)[k], expected_normal[k], 1e-3) << k;
    }
    set_explicit_triangle({100, 0, -3}, {130, 0, -3}, {100, 30, -3});
    EXPECT_EQ(placed_hit(explicit_triangle, 1), 1u);
    EXPECT_EQ(vec_at(hit_point), (Vec{115, 2, -3}));
    store_f32(rdram, placement_scale, 1.0f);
    EXPECT_EQ(placed_hit(0, 0), 0u);
    set_segment({2, 2, 4}, {2, 2, -4});
    EXPECT_EQ(placed_hit(0, 0), 0u) << "the list is not at its own coordinates";
}

// --- over the world cells -------------------------------------------------------------------

constexpr uint32_t box_width_limit = 0x80096340;
constexpr uint32_t hit_width_limit = 0x80096344;
constexpr uint32_t ordered_width_limit = 0x80096354;
constexpr uint32_t reference_axis = 0x80096348;
constexpr uint32_t order_threshold = 0x80096358;
constexpr uint32_t key_ascending_x = 0x80096360;
constexpr uint32_t key_descending_x = 0x80096364;
constexpr uint32_t key_ascending_z = 0x80096368;
constexpr uint32_t key_descending_z = 0x8009636C;
constexpr uint32_t sphere_scale = 0x80096388;
constexpr uint32_t unit_length = 0x80099078;

constexpr uint32_t chain_end = 0x3FFF;
constexpr uint32_t no_collision_test = 1u << 30;
using Box = std::array<float, 6>;

class CellQueries : public SegmentQueries {
protected:
    void SetUp() override {
        SegmentQueries::SetUp();
        for (uint32_t limit : {box_width_limit, hit_width_limit, ordered_width_limit}) {
            store_f32(rdram, limit, 1000.0f);
        }
        set_vec(reference_axis, {1, 0, 0});
        recomp::store_f64(rdram, order_threshold, 0.5);
        store_f32(rdram, key_ascending_x, 1e9f);
        store_f32(rdram, key_descending_x, -1e9f);
        store_f32(rdram, key_ascending_z, 1e9f);
        store_f32(rdram, key_descending_z, -1e9f);
        store_f32(rdram, unit_length, 1.0f);  // what the normalisation divides by the length
    }
    uint32_t cell(uint32_t i) const {
        return table + test_support::world_cell_size * i;
    }
    // Cells linked in the order given, each to the next.
    void write_chain(std::vector<WorldCell> cells) {
        for (uint32_t i = 0; i < cells.size(); ++i) {
            cells[i].chain = static_cast<uint16_t>(i + 1 < cells.size() ? i + 1 : chain_end);
        }
        test_support::write_world_cells(rdram, table, cells);
    }
    uint32_t object_query(uint32_t start, uint32_t filter = 0, uint32_t in_table = table) {
        return call(func_8000BE24, {point_a, point_b, in_table, start, hit_point, reflected, normal, filter});
    }
    uint32_t list_at(uint32_t n) const {
        return lists + 0x100 * n;
    }
    uint32_t vertices_at(uint32_t n) const {
        return vertices + 0x40 * n;
    }
};

// A list whose triangle at z = 0 is hit by the test segment, followed (from command 3, the
// collision sub-list of selector 1 with offset 3) by one the segment misses.
constexpr uint32_t collision_from_command_3 = 0x01003000;

TEST_F(CellQueries, BoxAndHitQueriesFollowTheChainWithTheirOwnFilters) {
    write_facing_z(vertices_at(0), 0, 0, 0);
    write_facing_z(vertices_at(1), 50, 50, 0);
    GeometryList(rdram, list_at(0))
        .vertices(vertices_at(0), 3)
        .triangle(2, 1, 0)
        .end()
        .vertices(vertices_at(1), 3)
        .triangle(2, 1, 0)
        .end();
    const Box crossed{0, 0, -5, 10, 10, 5};
    write_chain({
        WorldCell{list_at(0), {20, 0, -5, 30, 10, 5}},                 // 0: box not crossed
        WorldCell{list_at(0), crossed, collision_from_command_3},      // 1: sub-list missed
        WorldCell{empty_list(list_at(1)), {-600, 0, -5, 600, 10, 5}},  // 2: too wide
        WorldCell{list_at(0), crossed, no_collision_test},             // 3: hit, bit 30
        WorldCell{empty_list(list_at(2)), crossed},                    // 4: box crossed, no triangle
    });
    set_segment({2, 2, 4}, {2, 2, -4});
    EXPECT_EQ(call(func_8000BBA0, {point_a, point_b, table, 0}), cell(1));
    EXPECT_EQ(call(func_8000BBA0, {point_a, point_b, table, 2}), cell(4)) << "bit 30 skipped";
    EXPECT_EQ(call(func_8000BCBC, {point_a, point_b, table, 0}), cell(3)) << "bit 30 not tested";
    EXPECT_EQ(call(func_8000BCBC, {point_a, point_b, table, 4}), 0u);
    store_f32(rdram, box_width_limit, 1200.5f);
    store_f32(rdram, hit_width_limit, 1200.5f);
    EXPECT_EQ(call(func_8000BBA0, {point_a, point_b, table, 2}), cell(2)) << "narrower than a wider limit";
    for (auto routine : {func_8000BBA0, func_8000BCBC}) {
        EXPECT_EQ(call(routine, {point_a, point_b, 0, 0}), 0u) << "no table";
    }
    // From the tree's chain: over a tree never built, every cell in table order.
    EXPECT_EQ(call(func_8000BBA0, {point_a, point_b, table, chain_end}), cell(1));
    EXPECT_EQ(call(func_8000BCBC, {point_a, point_b, table, chain_end}), cell(3));
    EXPECT_EQ(object_query(0, 0, 0), 0u);
}

TEST_F(CellQueries, TheObjectQueryTriesCrossedCellsNearestFirstAlongTheSegment) {
    // Three cells along x, gathered out of order; every one holds a triangle across the segment.
    const int16_t planes[] = {25, -25, 5};
    std::vector<WorldCell> cells;
    for (uint32_t n = 0; n < 3; ++n) {
        write_facing_x(vertices_at(n), planes[n]);
        float x = planes[n];
        cells.push_back(WorldCell{one_triangle_list(list_at(n), vertices_at(n)), {x - 5, 0, 0, x + 5, 20, 20}});
    }
    write_chain(cells);
    set_segment({-50, 2, 2}, {50, 2, 2});
    EXPECT_EQ(object_query(0), cell(1)) << "ascending minimum x";
    EXPECT_EQ(vec_at(hit_point), (Vec{-25, 2, 2}));
    set_segment({50, 2, 2}, {-50, 2, 2});
    EXPECT_EQ(object_query(0), cell(0)) << "descending maximum x";
    EXPECT_EQ(vec_at(hit_point), (Vec{25, 2, 2}));

    empty_list(list_at(0));  // a crossed box whose triangles are missed does not stop the search
    EXPECT_EQ(object_query(0), cell(2));
    EXPECT_EQ(vec_at(hit_point), (Vec{5, 2, 2}));

    store_f32(rdram, key_descending_x, 100.0f);  // no cell beats the starting key
    for (uint32_t o : {hit_point, reflected, normal}) {
        mark(o);
    }
    EXPECT_EQ(object_query(0), 0u);
    EXPECT_TRUE(outputs_untouched());
}

TEST_F(CellQueries, TheObjectQueryKeepsGatherOrderForEqualKeysAndFiltersBySizeOnRequest) {
    write_facing_x(vertices_at(0), 7);
    write_facing_x(vertices_at(1), 3);
    const Box box{0, 0, 0, 10, 20, 20};
    write_chain({
        WorldCell{one_triangle_list(list_at(2), vertices_at(1)), {-1000, 0, 0, 10, 20, 20}},  // wide
        WorldCell{one_triangle_list(list_at(0), vertices_at(0)), box},
        WorldCell{one_triangle_list(list_at(1), vertices_at(1)), box},
    });
    set_segment({-50, 2, 2}, {50, 2, 2});
    EXPECT_EQ(object_query(0), cell(0)) << "without the filter the wide cell comes first";
    EXPECT_EQ(object_query(0, 1), cell(1)) << "equal keys: the earlier gathered";
    EXPECT_EQ(vec_at(hit_point), (Vec{7, 2, 2}));
}

TEST_F(CellQueries, AVerticalSegmentOrdersByZUnlessItRunsAlongTheReferenceAxis) {
    write_facing_y(vertices_at(0), 5);
    write_facing_y(vertices_at(1), -5);
    write_chain({
        WorldCell{one_triangle_list(list_at(0), vertices_at(0)), {0, -10, 0, 20, 10, 10}},  // wider on x
        WorldCell{one_triangle_list(list_at(1), vertices_at(1)), {0, -10, 0, 10, 10, 20}},  // deeper on z
    });
    set_segment({5, 20, 5}, {5, -20, 5});
    EXPECT_EQ(object_query(0), cell(1)) << "descending maximum z";
    EXPECT_EQ(vec_at(hit_point), (Vec{5, -5, 5}));
    set_vec(reference_axis, {0, 1, 0});
    EXPECT_EQ(object_query(0), cell(0)) << "|D.U| = 1 > K: descending maximum x";
    recomp::store_f64(rdram, order_threshold, 1.0);
    EXPECT_EQ(object_query(0), cell(1)) << "|D.U| = K orders by z";
}

TEST_F(CellQueries, TheObjectQueryTriesOnlyTheFirstSixteenCrossedCells) {
    write_facing_x(vertices_at(0), 5);
    std::vector<WorldCell> cells;
    for (uint32_t n = 0; n < 17; ++n) {
        uint32_t list = n == 16 ? one_triangle_list(list_at(1), vertices_at(0)) : empty_list(list_at(0));
        cells.push_back(WorldCell{list, {0, 0, 0, 10, 20, 20}});
    }
    cells.insert(cells.begin() + 3, WorldCell{empty_list(list_at(0)), {40, 0, 0, 50, 20, 20}});  // not crossed
    write_chain(cells);
    set_segment({-50, 2, 2}, {30, 2, 2});
    EXPECT_EQ(object_query(0), 0u) << "the seventeenth crossed cell is never tried";
    EXPECT_EQ(object_query(1), cell(17)) << "the chain from a later start";
    EXPECT_EQ(object_query(chain_end), 0u) << "the tree's chain of the whole table";
}

TEST_F(CellQueries, TheSphereQueryWalksTheWholeListOfCellsNearTheSegment) {
    write_facing_z(vertices_at(0), 0, 0, 0);
    write_facing_z(vertices_at(1), 0, 0, -2);
    write_facing_z(vertices_at(2), 50, 50, 0);
    GeometryList(rdram, list_at(0))
        .vertices(vertices_at(0), 3)
        .triangle(2, 1, 0)
        .end()
        .vertices(vertices_at(2), 3)
        .triangle(2, 1, 0)
        .end();
    write_chain({
        WorldCell{one_triangle_list(list_at(1), vertices_at(1)), {-20, 0, -5, -10, 10, 5}},  // beside
        WorldCell{list_at(0), {0, 0, -5, 10, 10, 5}, collision_from_command_3},
    });
    set_segment({2, 2, 4}, {2, 2, -4});
    store_f32(rdram, sphere_scale, 0.5f);
    auto sphere_hit = [&](uint32_t in_table) {
        return call(func_8000D0F8, {in_table, point_a, point_b, hit_point, reflected, normal, 0, 0});
    };
    EXPECT_EQ(sphere_hit(table), 1u) << "the whole list, not the collision sub-list";
    EXPECT_EQ(vec_at(hit_point), (Vec{2, 2, 0}));
    store_f32(rdram, sphere_scale, 1.0f);  // the first cell's sphere now reaches the segment
    EXPECT_EQ(sphere_hit(table), 1u);
    EXPECT_EQ(vec_at(hit_point), (Vec{2, 2, -2}));
    set_segment({200, 2, 4}, {200, 2, -4});
    store_f32(rdram, sphere_scale, 0.5f);
    EXPECT_EQ(sphere_hit(table), 0u);
}

}  // namespace

}  // namespace segment_queries_test
