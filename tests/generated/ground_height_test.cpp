// The ground height query over the world cells (tolerance rule, floor-triangle cache, cell
// filters) and its floor tests of one triangle, on lists and cell tables written into console
// memory.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"

namespace ground_height_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using test_support::GeometryList;
using test_support::WorldCell;
using Vec = std::array<float, 3>;

// The small outputs share one page without overlapping: triangle_out and cache are three corners
// of 12 bytes each, 36 (0x24) in all, so triangle_out ends at 0x80330054 and cache at 0x80330084,
// below cell_word. Another output needs its own gap.
constexpr uint32_t point_p = 0x80330000;
constexpr uint32_t height_out = 0x80330010;
constexpr uint32_t normal_out = 0x80330020;
constexpr uint32_t triangle_out = 0x80330030;
// Three corners as nine floats. The ground query reads and rewrites it as its remembered floor;
// the floor tests below reuse the same memory as the triangle handed to func_8000CF84.
constexpr uint32_t cache = 0x80330060;
constexpr uint32_t cell_word = 0x80330090;
constexpr uint32_t buffer = 0x80331000;
constexpr uint32_t command = 0x80332000;
constexpr uint32_t half_scale = 0x80333000;
constexpr uint32_t vertices = 0x80334000;
constexpr uint32_t lists = 0x80340000;
constexpr uint32_t table = 0x80360000;

// Constants the query reads from console memory, so SetUp has to write them. initial_best is a
// float and nothing_found a double of the same value, which is why they are stored with different
// helpers.
constexpr uint32_t initial_best = 0x80096378;
constexpr uint32_t nothing_found = 0x80096380;
constexpr uint32_t size_limits = 0x8009BF70;
constexpr uint32_t size_factor = 0x80096374;
constexpr uint32_t last_walked_list = 0x801014B0;

// Ends a chain of cell indices. Passed as the start of a query it does not mean an empty chain:
// the last filter case expects cell 0 to be found that way.
constexpr uint32_t chain_end = 0x3FFF;
constexpr uint16_t skip_xz_test = 0x8000;
// Written to outputs before a call. No case expects it as a floor height, so finding it afterwards
// proves that the routine wrote nothing there.
constexpr float sentinel = -12345.0f;
constexpr float far_below = -10000.0f;
const float not_a_number = std::numeric_limits<float>::quiet_NaN();

class GroundHeight : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_f32(rdram, initial_best, far_below);
        recomp::store_f64(rdram, nothing_found, far_below);
        // Limits of 1000 with a factor of 1 let every box in these tests through, the tallest
        // being 200 high. Only the filter test lowers one of them.
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, size_limits + 4 * k, 1000.0f);
        }
        store_f32(rdram, size_factor, 1.0f);
        // Vertices are integers, so halving them gives floors at half-unit heights: a vertex y of
        // 21 becomes 10.5.
        test_support::write_fixed_matrix(rdram, half_scale, test_support::scale_matrix(0.5f, 0.5f, 0.5f));
        for (uint32_t o : {height_out, normal_out})
            set_vec(o, {sentinel, sentinel, sentinel});
    }
    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    // A floor at height y over x and z from (x, z) to (x + 20, z + 20) as three list vertices
    // whose triangle (2, 1, 0) gives the corners (x, y, z), (x + 20, y, z), (x, y, z + 20).
    void write_floor(uint32_t address, int16_t y, int16_t x = 0, int16_t z = 0) {
        // x + 20 is computed as int, and a braced list does not narrow it silently, hence the
        // casts. x and z must stay at or below 32747 for the sum to fit.
        test_support::write_list_vertices(rdram, address,
                                          {{x, y, z}, {int16_t(x + 20), y, z}, {x, y, int16_t(z + 20)}});
    }
    uint32_t cell(uint32_t i) const {
        return table + test_support::world_cell_size * i;
    }
    uint32_t list_at(uint32_t n) const {
        // Lists lie 0x100 bytes apart, room for 32 commands of 8 bytes. A longer list would run
        // into the next one.
        return lists + 0x100 * n;
    }
    uint32_t vertices_at(uint32_t n) const {
        // Three vertices of 16 bytes take 0x30 bytes, so each group of 0x40 holds one floor.
        return vertices + 0x40 * n;
    }
    // A list drawing one floor at `height` (a multiple of 0.5) under a matrix halving the
    // coordinates, so that it covers x and z 0..10.
    uint32_t half_scaled_floor_list(uint32_t n, float height) {
        // The cast truncates, so a height of 0.25 would become vertex y 0 rather than 0.5. A
        // height of 10.5 is stored as 21 and comes back exact through the matrix.
        write_floor(vertices_at(n), static_cast<int16_t>(2 * height));
        GeometryList(rdram, list_at(n)).matrix(half_scale).vertices(vertices_at(n), 3).triangle(2, 1, 0).end();
        return list_at(n);
    }
    // A list that can be walked but holds no vertices or triangle. Its cell still passes the
    // filters and shows up in last_walked_list, it just yields no floor.
    uint32_t empty_list(uint32_t n) {
        GeometryList(rdram, list_at(n)).command(0xE7000000, 0).end();
        return list_at(n);
    }
    // Links the cells in order by overwriting whatever chain the caller set: of two cells, the
    // first gets 1 and the second chain_end. The vector is taken by value because it is changed
    // here.
    void write_chain(std::vector<WorldCell> cells) {
        for (uint32_t i = 0; i < cells.size(); ++i) {
            cells[i].chain = static_cast<uint16_t>(i + 1 < cells.size() ? i + 1 : chain_end);
        }
        test_support::write_world_cells(rdram, table, cells);
    }
    // Runs the query with the current point_p. With use_cache at 0 the cache is output only; with
    // 1, the cache and the cell address in word are inputs too, so both must be set beforehand.
    uint32_t ground(float tolerance, uint32_t start = 0, uint32_t use_cache = 0, uint32_t word = cell_word) {
        return call_with(func_8000C838, table, point_p, tolerance, height_out, normal_out, word, cache, use_cache,
                         start);
    }
    // Minimum x, y, z, then maximum x, y, z. In x and z it matches the area of a half-scaled
    // floor, and its height of 200 is what the size filter case relies on.
    static constexpr std::array<float, 6> column_box{0, -100, 0, 10, 100, 10};
};

// Distances are measured from P.y = 10. With tolerance 0, a floor at 10.5 (0.5 away) beats one at
// 9 (1 away) although it lies above P. With tolerance 2 the line is at 8: floors at 5 and 7 are
// both below it and the higher wins, while 9 is within the tolerance and beats 5. Each pair is run
// in both orders, so the result cannot depend on which cell comes first.
TEST_F(GroundHeight, TheToleranceRuleChoosesAmongTheFloorsOfSeveralCells) {
    struct Case {
        const char* what;
        float tolerance;
        std::vector<float> floors;  // one cell each, heights relative to P.y = 10; NaN: no floor
        uint32_t result;
        float height;
        uint32_t winner;  // the cell reported
    };
    const float none = not_a_number;
    const Case cases[] = {
        {"F = 0: the floor above is nearer", 0.0f, {9.0f, 10.5f}, 1, 10.5f, 1},
        {"F = 0, walked the other way", 0.0f, {10.5f, 9.0f}, 1, 10.5f, 0},
        {"F = 2, both below P.y - F: the higher", 2.0f, {5.0f, 7.0f}, 1, 7.0f, 1},
        {"F = 2, the higher first", 2.0f, {7.0f, 5.0f}, 1, 7.0f, 0},
        {"F = 2, one within the tolerance: the nearer", 2.0f, {9.0f, 5.0f}, 1, 9.0f, 0},
        {"F = 2, the far one first", 2.0f, {5.0f, 9.0f}, 1, 9.0f, 1},
        {"nothing found", 0.0f, {none, none}, 0, sentinel, 0},
    };
    for (const Case& c : cases) {
        std::vector<WorldCell> cells;
        for (uint32_t n = 0; n < c.floors.size(); ++n) {
            // NaN is the one value that differs from itself, so this comparison picks the empty
            // list for a cell without a floor.
            uint32_t list = c.floors[n] == c.floors[n] ? half_scaled_floor_list(n, c.floors[n]) : empty_list(n);
            cells.push_back(WorldCell{list, column_box});
        }
        write_chain(cells);
        set_vec(point_p, {3, 10, 3});
        // An earlier case may have left its height and cell here. Without the reset, a query that
        // wrote nothing could still match.
        store_f32(rdram, height_out, sentinel);
        recomp::store_u32(rdram, cell_word, 0);
        EXPECT_EQ(ground(c.tolerance), c.result) << c.what;
        EXPECT_EQ(load_f32(rdram, height_out), c.height) << c.what;
        // The second list is walked in every case, even when the first cell already holds the
        // winner, so the query does not stop at the first floor.
        EXPECT_EQ(load_u32(rdram, last_walked_list), list_at(1)) << c.what << ": the last walked list";
        if (c.result == 1) {
            EXPECT_EQ(load_u32(rdram, cell_word), cell(c.winner)) << c.what;
            EXPECT_EQ(vec_at(normal_out), (Vec{0, -1, 0})) << c.what;
            // The winner's corners, in world space, become the cache.
            EXPECT_EQ(vec_at(cache + 12), (Vec{10, c.height, 0})) << c.what;
        }
    }
}

// P is at height 10 with tolerance 0, so the nearest floor wins. The heights are chosen so that
// each result tells which floors were considered: cell 0 has 4 (6 away), cell 1 has 2 (8 away),
// and the cache lies between them at 3 (7 away).
TEST_F(GroundHeight, TheCachedFloorIsTriedFirstAndItsCellIsNotWalkedAgain) {
    write_chain({
        WorldCell{half_scaled_floor_list(0, 4.0f), column_box},
        WorldCell{half_scaled_floor_list(1, 2.0f), column_box},
    });
    set_vec(point_p, {3, 10, 3});
    // Same shape and winding as a half-scaled floor. With x = 0, P at (3, 3) is inside because 3 +
    // 3 is less than 10.
    auto set_cache = [&](float y, float x) {  // a floor triangle at height y over x .. x + 10
        set_vec(cache, {x, y, 0});
        set_vec(cache + 12, {x + 10, y, 0});
        set_vec(cache + 24, {x, y, 10});
    };
    // Under P: cell 0 is skipped as the cache's own, cell 1's floor (2) is lower than the cache.
    set_cache(3.0f, 0.0f);
    // The cell word is an input here and names the cell the cache came from. Had cell 0 been
    // walked, its floor at 4 would have beaten the cached 3.
    recomp::store_u32(rdram, cell_word, cell(0));
    EXPECT_EQ(ground(0.0f, 0, 1), 1u);
    EXPECT_EQ(load_f32(rdram, height_out), 3.0f);
    EXPECT_EQ(load_u32(rdram, cell_word), cell(0)) << "unchanged: no walked floor was accepted";
    // Without the cache flag the cache is ignored and overwritten by the winner.
    set_cache(3.0f, 0.0f);
    EXPECT_EQ(ground(0.0f, 0, 0), 1u);
    EXPECT_EQ(load_f32(rdram, height_out), 4.0f);
    EXPECT_EQ(vec_at(cache), (Vec{0, 4, 0}));
    // A cache no longer under P is not taken, and its cell is walked like the others.
    set_cache(3.0f, 50.0f);
    recomp::store_u32(rdram, cell_word, cell(0));
    EXPECT_EQ(ground(0.0f, 0, 1), 1u);
    EXPECT_EQ(load_f32(rdram, height_out), 4.0f);
    EXPECT_EQ(load_u32(rdram, cell_word), cell(0));
    // A point on the cached triangle's edge is outside it for the cache test.
    set_cache(9.5f, 3.0f);
    // The triangle starts at x = 3, exactly under P. At 9.5 it would be only 0.5 away and would
    // win if the edge counted, so a result of 4 shows that it was refused.
    EXPECT_EQ(ground(0.0f, 0, 1), 1u);
    EXPECT_EQ(load_f32(rdram, height_out), 4.0f);
}

// Both floors lie under P in every case; only the box, flags, limit or start change. Cell 0's
// floor at 1 is the fallback: a result of 1 where cell 1 has 6 means that cell 1 was filtered out.
TEST_F(GroundHeight, CellsAreFilteredByColumnFlagSizeAndTheChainStart) {
    set_vec(point_p, {3, 10, 3});
    const std::array<float, 6> beside{20, -100, 20, 30, 100, 30};
    struct Case {
        const char* what;
        std::array<float, 6> box;  // of cell 1, after a cell 0 with a floor at 1 and a box 20 high
        uint16_t query_flags;
        float floor;
        uint32_t start;
        float height_limit;
        float height;
    };
    // The corner case also shows that y plays no part in the column test: P.y = 10 is above a box
    // reaching only y = 1, and the cell is still accepted. In the start cases cell 1 has the lower
    // floor, so 0.5 proves that cell 0 was not visited and 1 proves that it was.
    const Case cases[] = {
        {"a cell under P", column_box, 0, 6.0f, 0, 1000.0f, 6.0f},
        {"P beside the box", beside, 0, 6.0f, 0, 1000.0f, 1.0f},
        {"P beside the box, x-z test skipped", beside, skip_xz_test, 6.0f, 0, 1000.0f, 6.0f},
        {"P on the box's corner: bounds included", {3, 0, 3, 9, 1, 9}, 0, 6.0f, 0, 1000.0f, 6.0f},
        {"too tall for the size filter", column_box, 0, 6.0f, 0, 150.0f, 1.0f},
        {"the chain from cell 1", column_box, 0, 0.5f, 1, 1000.0f, 0.5f},
        {"the tree's chain of the whole table", column_box, 0, 0.5f, chain_end, 1000.0f, 1.0f},
    };
    for (const Case& c : cases) {
        write_chain({WorldCell{half_scaled_floor_list(0, 1.0f), {0, 0, 0, 10, 20, 10}},
                     WorldCell{half_scaled_floor_list(1, c.floor), c.box, 0, 0, c.query_flags}});
        // The second of the three limits is the one for y. At 150 it rejects column_box, 200 high,
        // but passes cell 0's box, 20 high.
        store_f32(rdram, size_limits + 4, c.height_limit);
        EXPECT_EQ(ground(0.0f, c.start), 1u) << c.what;
        EXPECT_EQ(load_f32(rdram, height_out), c.height) << c.what;
    }
}

// The same cell gives a floor at 1 for the point (3, 10, 3), so the NaN alone is what makes each
// query fail, in y as well as in x and z.
TEST_F(GroundHeight, APointWithANotANumberCoordinateFindsNothing) {
    write_chain({WorldCell{half_scaled_floor_list(0, 1.0f), column_box}});
    for (uint32_t axis = 0; axis < 3; ++axis) {
        Vec p{3, 10, 3};
        p[axis] = not_a_number;
        set_vec(point_p, p);
        store_f32(rdram, height_out, sentinel);
        EXPECT_EQ(ground(0.0f), 0u) << axis;
        EXPECT_EQ(load_f32(rdram, height_out), sentinel) << axis;
    }
}

// --- the floor tests of one triangle --------------------------------------------------------

class FloorTests : public GroundHeight {
protected:
    void SetUp() override {
        GroundHeight::SetUp();
        // A single triangle command without an end, enough for the indexed test, which takes one
        // command rather than a list.
        GeometryList(rdram, command).triangle(2, 1, 0);
    }
    // Buffer entries 0, 1, 2 (the command's P0, P1, P2) and the same corners as an explicit
    // triangle.
    void set_corners(const Vec& p0, const Vec& p1, const Vec& p2) {
        set_vec(buffer, p0);
        set_vec(buffer + 12, p1);
        set_vec(buffer + 24, p2);
        set_vec(cache, p0);
        set_vec(cache + 12, p1);
        set_vec(cache + 24, p2);
    }
    // The corners come from the buffer through the command's indices. On acceptance this test also
    // copies them to triangle_out, which the explicit test has no argument for.
    uint32_t indexed(const Vec& p) {
        set_vec(point_p, p);
        return call(func_8000CCDC, {command, buffer, point_p, height_out, normal_out, triangle_out});
    }
    uint32_t explicit_test(const Vec& p) {
        set_vec(point_p, p);
        return call(func_8000CF84, {cache, point_p, height_out, normal_out});
    }
};

// The indexed test accepts a point on an edge, the explicit one only a point strictly inside. A
// vertical triangle is a line seen from above: with P on it, every edge value is 0, so only the
// indexed test accepts, and the height is P.y. With P one unit beside it, the edge values are 20,
// -20 and 0 in size and mixed in sign, and both refuse. The slope rises 10 over 20 in x, so at x =
// 4 its height is 2.
TEST_F(FloorTests, EdgesAndVerticalTrianglesDivideTheTwoTests) {
    struct Case {
        const char* what;
        Vec p0, p1, p2, p;
        uint32_t indexed, explicit_result;
        float height;  // written when the indexed test accepts
    };
    const Case cases[] = {
        {"inside a floor", {0, 2, 0}, {20, 2, 0}, {0, 2, 20}, {5, 9, 5}, 1, 1, 2},
        {"a sloped floor", {0, 0, 0}, {20, 10, 0}, {0, 0, 20}, {4, 9, 5}, 1, 1, 2},
        {"on the floor's edge", {0, 2, 0}, {20, 2, 0}, {0, 2, 20}, {10, 9, 10}, 1, 0, 2},
        {"on a corner", {0, 2, 0}, {20, 2, 0}, {0, 2, 20}, {0, 9, 0}, 1, 0, 2},
        {"outside", {0, 2, 0}, {20, 2, 0}, {0, 2, 20}, {15, 9, 15}, 0, 0, sentinel},
        {"the other winding (normal up)", {0, 2, 0}, {0, 2, 20}, {20, 2, 0}, {5, 9, 5}, 0, 0, sentinel},
        {"vertical, P on its line", {5, 0, 0}, {5, 0, 20}, {5, 20, 0}, {5, 7, 3}, 1, 0, 7},
        {"vertical, P beside its line", {5, 0, 0}, {5, 0, 20}, {5, 20, 0}, {6, 7, 3}, 0, 0, sentinel},
    };
    for (const Case& c : cases) {
        set_corners(c.p0, c.p1, c.p2);
        store_f32(rdram, height_out, sentinel);
        set_vec(triangle_out, {sentinel, sentinel, sentinel});
        EXPECT_EQ(indexed(c.p), c.indexed) << c.what;
        EXPECT_EQ(load_f32(rdram, height_out), c.height) << c.what;
        if (c.indexed == 1) {
            EXPECT_EQ(vec_at(triangle_out), c.p0) << c.what;
            EXPECT_EQ(vec_at(triangle_out + 24), c.p2) << c.what;
        } else {
            EXPECT_EQ(vec_at(triangle_out), (Vec{sentinel, sentinel, sentinel})) << c.what;
        }
        // This must stay last in the pass: the explicit test has the same height_out and would
        // overwrite what the indexed test left there.
        EXPECT_EQ(explicit_test(c.p), c.explicit_result) << c.what;
    }
}

// The edges (20, 10, 0) and (0, 0, 20) have the cross product (200, -400, 0) of length 447.21,
// which gives the expected 0.4472 and -0.8944. A floor's normal therefore points down, with a
// negative y.
TEST_F(FloorTests, TheNormalIsReportedAndADegenerateTriangleOnlyWritesTheHeight) {
    set_corners({0, 0, 0}, {20, 10, 0}, {0, 0, 20});
    EXPECT_EQ(indexed({10, 9, 5}), 1u);
    Vec n = vec_at(normal_out);
    EXPECT_NEAR(n[0], 0.4472136f, 1e-6);
    EXPECT_NEAR(n[1], -0.8944272f, 1e-6);
    EXPECT_EQ(n[2], 0.0f);
    set_vec(normal_out, {sentinel, sentinel, sentinel});
    EXPECT_EQ(explicit_test({10, 9, 5}), 1u);
    EXPECT_EQ(vec_at(normal_out), n);
    // Three corners on one line, P on it: every edge value is 0 and the normal is zero.
    set_corners({0, 0, 0}, {10, 5, 10}, {20, 10, 20});
    set_vec(normal_out, {sentinel, sentinel, sentinel});
    // The result is 0 although height_out has been written, so callers must go by the return value
    // and not by a changed height.
    EXPECT_EQ(indexed({4, 9, 4}), 0u);
    EXPECT_EQ(load_f32(rdram, height_out), 9.0f) << "ny = 0: the height is P.y";
    EXPECT_EQ(vec_at(normal_out), (Vec{sentinel, sentinel, sentinel}));
}

// P at (10, 10) lies on x + z = 20, the edge both floors share, and the indexed rule counts it as
// inside each. The walk returns at the first hit: with A first it gives 2, although B at 4 is
// nearer to P.y = 9. No matrix is loaded, so the vertices are used at full size.
TEST_F(FloorTests, OnTheSharedEdgeOfTwoFloorsTheListWalkTakesTheFirstWalked) {
    // Floor A at 2 over the half x + z <= 20, floor B at 4 over the other half.
    test_support::write_list_vertices(rdram, vertices_at(0), {{0, 2, 0}, {20, 2, 0}, {0, 2, 20}});
    test_support::write_list_vertices(rdram, vertices_at(1), {{20, 4, 0}, {20, 4, 20}, {0, 4, 20}});
    set_vec(point_p, {10, 9, 10});
    for (auto [first, second, height] : {std::tuple{0u, 1u, 2.0f}, std::tuple{1u, 0u, 4.0f}}) {
        // The second vertex load reuses entries 0 to 2, so each triangle command refers to the
        // vertices loaded just before it.
        GeometryList(rdram, lists)
            .vertices(vertices_at(first), 3)
            .triangle(2, 1, 0)
            .vertices(vertices_at(second), 3)
            .triangle(2, 1, 0)
            .end();
        EXPECT_EQ(call(func_8000CB90, {lists, point_p, height_out, normal_out, triangle_out}), 1u);
        EXPECT_EQ(load_f32(rdram, height_out), height);
    }
    set_vec(point_p, {30, 9, 30});
    EXPECT_EQ(call(func_8000CB90, {lists, point_p, height_out, normal_out, triangle_out}), 0u);
}

}  // namespace

}  // namespace ground_height_test
