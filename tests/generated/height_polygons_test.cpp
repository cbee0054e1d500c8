// Height polygons: the dot products, the one-polygon test, the height query over the table, the
// outline of a triangle mesh with its boundary-edge searches, and the table built from the
// world cells' display lists.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"

namespace height_polygons_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u32;
using test_support::GeometryList;
using test_support::WorldCell;
using Vec = std::array<float, 3>;
using Triples = std::vector<std::array<uint8_t, 3>>;

// These two are fixed places that the routines use without receiving them as arguments: the table
// of polygon records and the word with their number.
constexpr uint32_t table = 0x80159BF0;
constexpr uint32_t count_word = 0x80141E18;
// A record is a count byte padded to 4 bytes, then up to 16 vertices of three floats: 4 + 16 * 12
// = 196.
constexpr uint32_t record_size = 0xC4;
constexpr uint32_t lowest_height_start = 0x800963C8;
constexpr uint32_t no_height = 0x800963D0;

// The addresses from here on are scratch memory for arguments and results, handed to the routines
// by pointer.
constexpr uint32_t point = 0x80330000;
constexpr uint32_t point_a = 0x80330010;
constexpr uint32_t point_b = 0x80330020;
constexpr uint32_t height = 0x80330030;
constexpr uint32_t words = 0x80330040;
constexpr uint32_t command = 0x80330050;
constexpr uint32_t triples_at = 0x80330100;
constexpr uint32_t vertex_array = 0x80331000;
constexpr uint32_t record = 0x80332000;
constexpr uint32_t list_vertices = 0x80334000;
constexpr uint32_t lists = 0x80340000;
constexpr uint32_t cells = 0x80360000;

// Both values are unlikely results. They are stored in output places before a call, so that an
// unwanted write, or a missing one, shows.
constexpr float sentinel = -12345.0f;
constexpr uint32_t canary = 0xC0FFEE11;

class HeightPolygons : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The query reads these two constants from memory: the height its search starts from as a
        // float, and the value that means no height as a double. They must be equal for an
        // unsuccessful search to be recognised.
        store_f32(rdram, lowest_height_start, -1000.0f);
        recomp::store_f64(rdram, no_height, -1000.0);
        store_f32(rdram, height, sentinel);
    }
    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    // The count is passed apart from the outline and is written as one byte; vertex i goes to
    // offset 4 + 12 * i.
    void write_polygon(uint32_t at, const std::vector<Vec>& outline, uint8_t count) {
        recomp::store_u8(rdram, at, count);
        for (uint32_t i = 0; i < outline.size(); ++i) {
            set_vec(at + 4 + 12 * i, outline[i]);
        }
    }
    // A flat square polygon at height y over [x0, x0 + 16] × [z0, z0 + 16].
    void write_square(uint32_t at, float x0, float z0, float y) {
        write_polygon(at, {{x0, y, z0}, {x0 + 16, y, z0}, {x0 + 16, y, z0 + 16}, {x0, y, z0 + 16}}, 4);
    }
    std::vector<Vec> outline_of(uint32_t at) const {
        std::vector<Vec> outline;
        for (uint32_t i = 0; i < load_u8(rdram, at); ++i) {
            outline.push_back(vec_at(at + 4 + 12 * i));
        }
        return outline;
    }
    // Triples are packed without padding, so triple k starts at byte 3 * k.
    void write_triples(const Triples& triples) {
        for (uint32_t k = 0; k < triples.size(); ++k) {
            for (uint32_t n = 0; n < 3; ++n) {
                recomp::store_u8(rdram, triples_at + 3 * k + n, triples[k][n]);
            }
        }
    }
    // The height word is not reset here, so a case that cares whether it was written must store
    // the sentinel itself; height_under does that on its own.
    uint32_t polygon_test(const Vec& p, uint32_t polygon) {
        set_vec(point, p);
        return call(func_80010448, {point, polygon, height});
    }
    uint32_t height_under(const Vec& p) {
        set_vec(point, p);
        store_f32(rdram, height, sentinel);
        return call(func_80010368, {point, height});
    }
    // Fills the record with a pattern and guards the word after it; builds the outline.
    void build_outline(const Triples& triples, const std::vector<Vec>& vertices) {
        write_triples(triples);
        for (uint32_t i = 0; i < vertices.size(); ++i) {
            set_vec(vertex_array + 12 * i, vertices[i]);
        }
        // The old contents are nonzero throughout, so a record expected to be empty has to be
        // cleared by the routine and cannot pass by chance.
        recomp::fill_console(rdram, record, 0xAB, record_size);
        store_u32(rdram, record + record_size, canary);
        call(func_8001081C, {triples_at, static_cast<uint32_t>(triples.size()), record, vertex_array});
        EXPECT_EQ(load_u32(rdram, record + record_size), canary) << "nothing written past the record";
    }
    // Looks at all 196 bytes, not just the count, because an abandoned outline must leave no
    // vertices behind either.
    bool record_is_empty() const {
        for (uint32_t b = 0; b < record_size; ++b) {
            if (load_u8(rdram, record + b) != 0) {
                return false;
            }
        }
        return true;
    }
};

// The product is (p - a) · (b - a), and the flat form drops the y term. In the second case p - a
// is (3, 8, 0) and b - a is (-2, 2, 4), which gives -6 + 16 + 0 = 10, or -6 without y. The result
// comes back in register f0.
TEST_F(HeightPolygons, DotProductsWithAndWithoutTheVerticalTerm) {
    struct Case {
        Vec p, a, b;
        float full, flat;
    };
    for (const Case& c :
         {Case{{1, 2, 3}, {0, 0, 0}, {2, 5, 7}, 33, 23}, Case{{4, 9, 1}, {1, 1, 1}, {-1, 3, 5}, -6 + 16 + 0, -6 + 0},
          Case{{0, -2, 0}, {0, 0, 0}, {0, 1, 0}, -2, 0}}) {
        set_vec(point, c.p);
        set_vec(point_a, c.a);
        set_vec(point_b, c.b);
        call(func_8001055C, {point, point_a, point_b});
        EXPECT_EQ(f0(), c.full);
        call(func_800105D0, {point, point_a, point_b});
        EXPECT_EQ(f0(), c.flat);
    }
}

// The expected answers agree with a flat dot product at the start of each edge, where 0 still
// counts as inside. For x = -0.5 the first edge gives -0.5 * 16 = -8, so the point is outside. For
// z = 17 the last edge, from z = 16 back to 0, gives 1 * -16 = -16. The point's own y plays no
// part.
TEST_F(HeightPolygons, APointIsInsideWhenPastTheStartOfEveryEdge) {
    write_square(record, 0, 0, 5);
    struct Case {
        std::string what;
        Vec p;
        uint32_t inside;
    };
    const std::vector<Case> cases = {
        {"in the middle, far above", {8, 100, 8}, 1},
        {"on an edge line", {0, 5, 8}, 1},
        {"on a corner", {16, 5, 16}, 1},
        {"just outside", {-0.5f, 5, 8}, 0},
        {"beyond the far side", {8, 5, 17}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store_f32(rdram, height, sentinel);
        EXPECT_EQ(polygon_test(c.p, record), c.inside);
        // A hit writes the height of the plane at the point, 5 here even for a point at y = 100; a
        // miss must leave the word alone.
        EXPECT_EQ(load_f32(rdram, height), c.inside ? 5.0f : sentinel);
    }
    // A sloped polygon: y = x / 2.
    write_polygon(record, {{0, 0, 0}, {16, 8, 0}, {16, 8, 16}, {0, 0, 16}}, 4);
    EXPECT_EQ(polygon_test({8, 0, 8}, record), 1u);
    EXPECT_FLOAT_EQ(load_f32(rdram, height), 4.0f);
    // A count of 0 tests no edge: the plane of the first three vertices answers anywhere.
    write_square(record, 0, 0, 5);
    // Only the count is cleared and the vertices stay, so the plane is still defined far outside
    // the square.
    recomp::store_u8(rdram, record, 0);
    EXPECT_EQ(polygon_test({500, 0, -500}, record), 1u);
    EXPECT_EQ(load_f32(rdram, height), 5.0f);
}

// The query keeps the greatest height among the polygons that contain the point in x and z. It
// does not compare with the point's own y: a point at 0 is answered with 7.
TEST_F(HeightPolygons, TheQueryAnswersTheHighestPolygonUnderThePoint) {
    write_square(table, 0, 0, 2);
    write_square(table + record_size, 0, 0, 7);
    write_square(table + 2 * record_size, 32, 32, 20);
    write_square(table + 3 * record_size, 0, 0, 50);  // past the count
    store_u32(rdram, count_word, 3);
    EXPECT_EQ(height_under({8, 0, 8}), 1u);
    EXPECT_EQ(load_f32(rdram, height), 7.0f) << "the higher of two, though second";
    EXPECT_EQ(height_under({40, 0, 40}), 1u);
    EXPECT_EQ(load_f32(rdram, height), 20.0f);
    EXPECT_EQ(height_under({100, 0, 100}), 0u);
    EXPECT_EQ(load_f32(rdram, height), sentinel) << "nothing written without a polygon";
    // Heights not above the start value are not taken; the start value itself is answered
    // while it differs from the no-height value.
    store_f32(rdram, lowest_height_start, 10.0f);
    // Neither 2 nor 7 exceeds the start value of 10, so the search ends with 10 unchanged. That
    // differs from -1000, and so it is reported as found although no polygon has this height.
    EXPECT_EQ(height_under({8, 0, 8}), 1u);
    EXPECT_EQ(load_f32(rdram, height), 10.0f);
    // With no records the start value of -1000 survives and equals the no-height value, which
    // gives 0.
    store_u32(rdram, count_word, 0);
    store_f32(rdram, lowest_height_start, -1000.0f);
    EXPECT_EQ(height_under({8, 0, 8}), 0u) << "empty table";
    EXPECT_EQ(load_f32(rdram, height), sentinel);
}

// The command carries each index doubled in one byte: 06, 08, 0A stand for 3, 4, 5 and are stored
// as 5, 4, 3. An odd byte is rounded down, so FF becomes 7F and 01 becomes 0.
TEST_F(HeightPolygons, ATriangleCommandGivesItsIndicesLastFirst) {
    store_u32(rdram, words, canary);
    struct Case {
        uint32_t word;
        std::array<uint8_t, 3> indices;
    };
    for (Case c : {Case{0x0506080A, {5, 4, 3}}, Case{0x05FFFFFF, {0x7F, 0x7F, 0x7F}}, Case{0x05020100, {0, 0, 1}}}) {
        store_u32(rdram, command, c.word);
        // The second command word is set to all ones so that a routine which took bits from it
        // would give wrong indices.
        store_u32(rdram, command + 4, 0xFFFFFFFF);
        recomp::store_u8(rdram, words + 3, 0xEE);
        call(func_800107E8, {command, words});
        EXPECT_EQ((std::array<uint8_t, 3>{load_u8(rdram, words), load_u8(rdram, words + 1), load_u8(rdram, words + 2)}),
                  c.indices);
        EXPECT_EQ(load_u8(rdram, words + 3), 0xEE) << "three bytes only";
    }
}

// The search returns the first edge, in the order of the triples, that no other triangle has.
// Direction does not matter: in the third case 1-2 appears in the other triangle as 2-1, so the
// answer moves on to 2-0. Without such an edge both output words stay untouched.
TEST_F(HeightPolygons, BoundaryEdgesAreTheOnesNoOtherTriangleShares) {
    struct Case {
        std::string what;
        Triples triples;
        uint32_t found;
        uint32_t first, second;
    };
    const std::vector<Case> cases = {
        {"one triangle: its first edge", {{3, 5, 7}}, 1, 3, 5},
        {"two sharing an edge: the first unshared", {{0, 1, 2}, {2, 1, 3}}, 1, 0, 1},
        {"the first edge shared the other way", {{1, 2, 0}, {2, 1, 3}}, 1, 2, 0},
        {"a closed mesh", {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}, 0, 0, 0},
        {"no triangles", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_triples(c.triples);
        store_u32(rdram, words, canary);
        store_u32(rdram, words + 4, canary);
        EXPECT_EQ(call(func_80010A4C, {triples_at, static_cast<uint32_t>(c.triples.size()), words, words + 4}),
                  c.found);
        EXPECT_EQ(load_u32(rdram, words), c.found ? c.first : canary);
        EXPECT_EQ(load_u32(rdram, words + 4), c.found ? c.second : canary);
    }
}

// The outer edges of this mesh are 0-1, 1-3, 3-2 and 2-0, while 1-2 is shared. The first four
// cases follow them once around, 0, 1, 3, 2 and back to 0; the previous vertex is needed because
// two outer edges meet at each one. Vertex 5 is in no triangle, so nothing is found or written.
TEST_F(HeightPolygons, TheNextOutlineVertexFollowsAnUnsharedEdgeAwayFromThePreviousOne) {
    write_triples({{0, 1, 2}, {2, 1, 3}});
    struct Case {
        uint32_t current, previous, found, next;
    };
    for (Case c : {Case{1, 0, 1, 3}, Case{3, 1, 1, 2}, Case{2, 3, 1, 0}, Case{0, 2, 1, 1}, Case{5, 0, 0, canary}}) {
        SCOPED_TRACE(c.current);
        store_u32(rdram, words, canary);
        EXPECT_EQ(call(func_80010BC4, {triples_at, 2, c.current, c.previous, words}), c.found);
        EXPECT_EQ(load_u32(rdram, words), c.next);
    }
}

TEST_F(HeightPolygons, TwoTrianglesMakeAFourVertexLoopWoundWithANonNegativeW) {
    const Vec a{0, 1, 0}, b{16, 1, 0}, c{0, 1, 16}, d{16, 1, 16};
    // Walked 0, 1, 3, 2; over these vertices that loop has w < 0 and is reversed.
    build_outline({{0, 1, 2}, {2, 1, 3}}, {a, b, c, d});
    // The reversal turns the whole list end for end: a, b, d, c becomes c, d, b, a, so the loop
    // also starts at another vertex.
    EXPECT_EQ(outline_of(record), (std::vector<Vec>{c, d, b, a}));
    // The mirror image (x and z swapped) winds the other way and is kept as walked.
    const Vec b2{0, 1, 16}, c2{16, 1, 0};
    build_outline({{0, 1, 2}, {2, 1, 3}}, {a, b2, c2, d});
    EXPECT_EQ(outline_of(record), (std::vector<Vec>{a, b2, d, c2}));
    EXPECT_EQ(polygon_test({8, 0, 8}, record), 1u);
    EXPECT_EQ(load_f32(rdram, height), 1.0f);
}

// Sixteen vertices fill the record exactly, 4 + 16 * 12 = 196 bytes. A longer outline is not cut
// short but gives up the whole polygon.
TEST_F(HeightPolygons, MeshesWithoutAClosedOutlineOfSixteenVerticesLeaveAnEmptyPolygon) {
    // A fan of n triangles around vertex 0 has an outline of n + 2 vertices.
    auto fan = [](uint8_t n) {
        Triples triples;
        for (uint8_t k = 1; k <= n; ++k)
            triples.push_back({0, k, static_cast<uint8_t>(k + 1)});
        return triples;
    };
    std::vector<Vec> vertices;
    // The largest fan, of 17 triangles, uses indices 0 to 18, so 20 vertices cover every case.
    for (uint32_t i = 0; i < 20; ++i)
        vertices.push_back({float(i), 0, float(i * i % 7)});
    struct Case {
        std::string what;
        Triples triples;
        uint32_t outline;  // 0: the empty polygon
    };
    const std::vector<Case> cases = {
        {"a fan of sixteen vertices fits", fan(14), 16},
        {"a fan of seventeen does not", fan(15), 0},
        {"a fan of nineteen", fan(17), 0},
        {"a closed mesh has no boundary edge", {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}, 0},
        // The spoke 1-0 is the only unshared edge at vertex 1: the walk finds no next vertex.
        {"a dead end", {{0, 1, 2}, {2, 1, 3}, {3, 1, 2}}, 0},
        {"no triangles", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build_outline(c.triples, vertices);
        if (c.outline == 0) {
            EXPECT_TRUE(record_is_empty());
            // A leftover NaN from the previous case would satisfy the next check; with the
            // sentinel in place a NaN can only come from this call.
            store_f32(rdram, height, sentinel);
            // A value differs from itself only when it is NaN. A count of 0 tests no edge, so the
            // test may still answer 1; the check accepts that only if the height written is NaN.
            EXPECT_FALSE(polygon_test({0, 0, 0}, record) == 1 && load_f32(rdram, height) == load_f32(rdram, height))
                << "an empty polygon gives no height";
        } else {
            EXPECT_EQ(load_u8(rdram, record), c.outline);
        }
    }
}

// --- the table built from the cells -------------------------------------------------------------

class HeightPolygonTable : public HeightPolygons {
protected:
    // Four corners of a square of side 16 at y = 3 as list vertices, then spare ones.
    void write_square_vertices(uint32_t at) {
        // The first four vertices are the square, the next three a triangle far away from it, and
        // the last lies outside the square at x = 32.
        test_support::write_list_vertices(
            rdram, at,
            {{0, 3, 0}, {16, 3, 0}, {0, 3, 16}, {16, 3, 16}, {100, 0, 100}, {101, 0, 100}, {100, 0, 101}, {32, 3, 0}});
    }
};

// The first cell's square stays at 0 to 16 with y = 3. The second uses the same vertices under a
// translation of (32, 5, 32), which puts it at 32 to 48 with y = 3 + 5 = 8. The point at 24 lies
// between them and finds nothing.
TEST_F(HeightPolygonTable, EachCellsListBecomesOnePolygonUnderItsMatrices) {
    write_square_vertices(list_vertices);
    test_support::write_fixed_matrix(rdram, 0x80338000, test_support::translation_matrix(32, 5, 32));
    GeometryList(rdram, lists).vertices(list_vertices, 4).triangle(0, 1, 2).triangle(2, 1, 3).end();
    GeometryList(rdram, lists + 0x100)
        .matrix(0x80338000)
        .vertices(list_vertices, 4)
        .triangle(0, 1, 2)
        .triangle(2, 1, 3)
        .end();
    test_support::write_world_cells(rdram, cells, {WorldCell{lists}, WorldCell{lists + 0x100}, WorldCell{0}});
    // The old count of 77 must be replaced, not added to.
    store_u32(rdram, count_word, 77);
    store_u32(rdram, table + 2 * record_size, canary);
    call(func_8001064C, {cells});
    EXPECT_EQ(load_u32(rdram, count_word), 2u);
    EXPECT_EQ(load_u8(rdram, table), 4u);
    EXPECT_EQ(load_u32(rdram, table + 2 * record_size), canary) << "one record per cell";
    EXPECT_EQ(height_under({8, 0, 8}), 1u);
    EXPECT_EQ(load_f32(rdram, height), 3.0f);
    EXPECT_EQ(height_under({40, 0, 40}), 1u);
    EXPECT_EQ(load_f32(rdram, height), 8.0f);
    EXPECT_EQ(height_under({24, 0, 24}), 0u);
}

// The square and the 99 copies make 101 triangles, so the 20 that follow are dropped. Were just
// one of them taken, edge 1-3 would be shared and 1-7 and 7-3 would be outer edges, giving the
// outline 0, 1, 7, 3, 2 with five vertices instead of four.
TEST_F(HeightPolygonTable, AtMost101TrianglesOfAListAreGathered) {
    // A square, then 99 copies of a far triangle (all its edges shared among the copies), then
    // triangles that would add vertex 7 to the outline if they were gathered.
    write_square_vertices(list_vertices);
    GeometryList list(rdram, lists);
    list.vertices(list_vertices, 8).triangle(0, 1, 2).triangle(2, 1, 3);
    for (uint32_t k = 0; k < 99; ++k) {
        list.triangle(4, 5, 6);
    }
    for (uint32_t k = 0; k < 20; ++k) {
        list.triangle(1, 7, 3);
    }
    list.end();
    recomp::fill_console(rdram, record, 0xAB, record_size);
    store_u32(rdram, record + record_size, canary);
    call(func_800106CC, {lists, record});
    EXPECT_EQ(load_u8(rdram, record), 4u) << "the square alone";
    EXPECT_EQ(load_u32(rdram, record + record_size), canary);
}

}  // namespace

}  // namespace height_polygons_test
