// Collision probes over the world cells (the crossing test, the wall test, the walk in each
// part's local space and the conversion back), the two vertical ground probes and the matrix
// copies, on lists and cell tables written into console memory.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"

namespace collision_probes_test {

namespace {

using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using test_support::GeometryList;
using test_support::WorldCell;
using Vec = std::array<float, 3>;

// Separate areas of console memory for the matrices, vertices, lists, cells and probes, far enough
// apart for what these tests write.
constexpr uint32_t fixed_matrices = 0x80330000;
constexpr uint32_t float_matrices = 0x80331000;
constexpr uint32_t point_p = 0x80332000;
constexpr uint32_t vertices = 0x80334000;
constexpr uint32_t lists = 0x80340000;
constexpr uint32_t table = 0x80360000;
constexpr uint32_t probes = 0x80380000;

// The walk copies these starting distances into its best values. A crossing or foot point has to
// beat them to be taken.
constexpr uint32_t initial_crossing_distance = 0x800966A8;
constexpr uint32_t initial_slot_distance = 0x800966AC;
constexpr uint32_t steepness_limit = 0x800966A0;
constexpr uint32_t ground_probe_length = 0x800966B0;
constexpr uint32_t ground_search_length = 0x800966B8;
constexpr uint32_t unit_length = 0x80099078;
constexpr uint32_t inverse_thresholds = 0x80099278;  // two floats
constexpr uint32_t cell_table_word = 0x8010149C;
constexpr uint32_t ground_probe = 0x80146AE0;

// CollisionProbe fields.
constexpr uint32_t probe_size = 0x1FC;
// The flags follow the two endpoints of 12 bytes each. Bit k of the low byte asks for test k, and
// bit 8 + k reports a hit in slot k: 0x505 is tests 0 and 2 asked for and both found.
constexpr uint32_t flags_offset = 0x18;
// Three slots per probe, one array after another: the hit points end at 0x1C + 36 = 0x40, the
// normals at 0x64 and the cells at 0x70, where the best distances begin.
uint32_t hit_point(uint32_t k) {
    return 0x1C + 12 * k;
}
uint32_t normal_of(uint32_t k) {
    return 0x40 + 12 * k;
}
uint32_t cell_of(uint32_t k) {
    return 0x64 + 4 * k;
}
uint32_t best_of(uint32_t k) {
    return 0x70 + 4 * k;
}

// Marks the last cell of a chain. Given as the start, it means a chain without cells.
constexpr uint32_t chain_end = 0x3FFF;
// A whole number that a float holds exactly, so an untouched field compares equal without a
// tolerance.
constexpr float sentinel = -12345.0f;
constexpr float far_away = 1e6f;
const float not_a_number = std::numeric_limits<float>::quiet_NaN();

class CollisionProbes : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_f32(rdram, initial_crossing_distance, far_away);
        store_f32(rdram, initial_slot_distance, far_away);
        // The steepness limit and the two ground lengths are doubles, while the other constants
        // are floats; the width stored has to match.
        recomp::store_f64(rdram, steepness_limit, 0.5);
        recomp::store_f64(rdram, ground_probe_length, 100.0);
        recomp::store_f64(rdram, ground_search_length, 10.0);
        store_f32(rdram, unit_length, 1.0f);
        store_f32(rdram, inverse_thresholds, 1e-6f);
        store_f32(rdram, inverse_thresholds + 4, 1e-6f);
        // The ground probes take only a point and find the cell table through this word. The probe
        // walk gets its table as an argument instead.
        recomp::store_u32(rdram, cell_table_word, table);
    }
    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    static uint32_t probe(uint32_t i) {
        return probes + probe_size * i;
    }
    // A probe from A to B with the given flags; its slots hold sentinels.
    void write_probe(uint32_t i, const Vec& a, const Vec& b, uint16_t flags) {
        // A lies at offset 0 and B at offset 12.
        set_vec(probe(i), a);
        set_vec(probe(i) + 12, b);
        store_u16(rdram, probe(i) + flags_offset, flags);
        for (uint32_t k = 0; k < 3; ++k) {
            set_vec(probe(i) + hit_point(k), {sentinel, sentinel, sentinel});
            set_vec(probe(i) + normal_of(k), {sentinel, sentinel, sentinel});
            // The cell words are not filled, so a slot's cell means something only when the flags
            // report a hit in it.
            store_f32(rdram, probe(i) + best_of(k), sentinel);
        }
    }
    uint32_t flags(uint32_t i) const {
        return load_u16(rdram, probe(i) + flags_offset);
    }
    Vec hit(uint32_t i, uint32_t k) const {
        return vec_at(probe(i) + hit_point(k));
    }
    Vec normal(uint32_t i, uint32_t k) const {
        return vec_at(probe(i) + normal_of(k));
    }
    float best(uint32_t i, uint32_t k) const {
        return load_f32(rdram, probe(i) + best_of(k));
    }
    uint32_t hit_cell(uint32_t i, uint32_t k) const {
        return load_u32(rdram, probe(i) + cell_of(k));
    }

    uint32_t cell(uint32_t i) const {
        return table + test_support::world_cell_size * i;
    }
    uint32_t list_at(uint32_t n) const {
        return lists + 0x200 * n;
    }
    // Three vertices of 16 bytes take 0x30 bytes, so groups 0x40 apart do not overlap.
    uint32_t vertices_at(uint32_t n) const {
        return vertices + 0x40 * n;
    }
    // A floor at height y over x and z 0..20 (its triangle (2, 1, 0) from list vertex n).
    void write_floor(uint32_t n, int16_t y) {
        // One triangle covers only the half where x + z is at most 20. A point at x 5, z 5 is
        // inside it.
        test_support::write_list_vertices(rdram, vertices_at(n), {{0, y, 0}, {20, y, 0}, {0, y, 20}});
    }
    // A wall in the plane x = `x` over y and z 0..20.
    void write_wall(uint32_t n, int16_t x) {
        // Likewise only the half where y + z is at most 20.
        test_support::write_list_vertices(rdram, vertices_at(n), {{x, 0, 0}, {x, 20, 0}, {x, 0, 20}});
    }
    // A list of one triangle per vertex group given.
    uint32_t list_of(uint32_t n, std::initializer_list<uint32_t> groups) {
        // Overwrites whatever list n held before, so each case of a loop can build its list in the
        // same place.
        GeometryList list(rdram, list_at(n));
        for (uint32_t group : groups) {
            list.vertices(vertices_at(group), 3).triangle(2, 1, 0);
        }
        list.end();
        return list_at(n);
    }
    void write_chain(std::vector<WorldCell> cells) {
        for (uint32_t i = 0; i < cells.size(); ++i) {
            // Links each cell to the next by index and closes the chain at the last. The cells are
            // taken by value, so the caller's chain fields do not matter.
            cells[i].chain = static_cast<uint16_t>(i + 1 < cells.size() ? i + 1 : chain_end);
        }
        test_support::write_world_cells(rdram, table, cells);
    }
    // Runs the walk over the first `count` probes, starting at cell index `start`. A table of 0
    // stands for no table at all.
    void run(uint32_t start, uint32_t count, uint32_t in_table = table) {
        call(func_80015EC0, {in_table, start, probes, count});
    }
    // The box does not limit the probes: the floor at -5 is found although the box starts at y 0.
    static constexpr std::array<float, 6> any_box{0, 0, 0, 20, 20, 20};
};

TEST_F(CollisionProbes, TheCrossingTestKeepsTheCrossingNearestToAOverAllCells) {
    write_floor(0, 0);
    write_floor(1, -5);
    struct Case {
        const char* what;
        std::vector<std::vector<uint32_t>> cells;  // the floors of each cell, in list order
        uint32_t hit_cell;
    };
    // The near floor comes first and last, within one cell and across two, so neither list order
    // nor cell order may decide the result.
    const Case cases[] = {
        {"two floors of one cell", {{0, 1}}, 0},
        {"the same, the far one first", {{1, 0}}, 0},
        {"two cells, the near floor in the second", {{1}, {0}}, 1},
        {"two cells, the near floor in the first", {{0}, {1}}, 0},
    };
    for (const Case& c : cases) {
        std::vector<WorldCell> cells;
        for (uint32_t n = 0; n < c.cells.size(); ++n) {
            GeometryList list(rdram, list_at(n));
            for (uint32_t floor : c.cells[n]) {
                list.vertices(vertices_at(floor), 3).triangle(2, 1, 0);
            }
            list.end();
            cells.push_back(WorldCell{list_at(n), any_box});
        }
        write_chain(cells);
        // From y 10 down to -10 the floor at 0 is crossed at 10 / 20 = 0.5 and the one at -5 at 15
        // / 20 = 0.75, so the first must win.
        write_probe(0, {5, 10, 5}, {5, -10, 5}, 1);
        run(0, 1);
        // The request bit 0x001 stays, and bit 0x100 reports the hit in slot 0.
        EXPECT_EQ(flags(0), 0x101u) << c.what;
        EXPECT_EQ(hit(0, 0), (Vec{5, 0, 5})) << c.what;
        // The normal follows the corner order, not the side A is on: (20, 0, 0) × (0, 0, 20)
        // points down the y axis.
        EXPECT_EQ(normal(0, 0), (Vec{0, -1, 0})) << c.what;
        EXPECT_EQ(best(0, 0), 0.5f) << c.what << ": t = 0.5 at scale 1";
        EXPECT_EQ(hit_cell(0, 0), cell(c.hit_cell)) << c.what;
        // The best distance is reset in slots that were not asked for too, while their hit points
        // keep their old contents.
        EXPECT_EQ(best(0, 1), far_away) << c.what;
        EXPECT_EQ(hit(0, 2), (Vec{sentinel, sentinel, sentinel})) << c.what;
    }
}

TEST_F(CollisionProbes, TheWallTestTakesOnlySteepTrianglesWithTheFootPointInside) {
    write_wall(0, 10);
    write_floor(1, 0);
    struct Case {
        const char* what;
        uint32_t group;
        double limit;
        Vec a, b;
        uint16_t flags;
        uint32_t result_flags;
        Vec foot;
        float distance;
    };
    // The foot is B moved along the normal onto the plane, and the distance is how far it moved: B
    // at x 12 before the wall at 10 gives 2. A is of no account here. A floor has |ny| = 1, so it
    // counts as a wall only under a limit above 1; a limit of exactly 1 still refuses it.
    const Case cases[] = {
        {"B in front of a wall", 0, 0.5, {0, 5, 5}, {9, 5, 5}, 4, 0x404, {10, 5, 5}, 1},
        {"B behind it, crossing ignored without test 0", 0, 0.5, {0, 5, 5}, {11, 5, 5}, 4, 0x404, {10, 5, 5}, 1},
        {"both tests", 0, 0.5, {8, 5, 5}, {12, 5, 5}, 5, 0x505, {10, 5, 5}, 2},
        {"the foot outside the wall", 0, 0.5, {0, 5, 25}, {9, 5, 25}, 4, 0x004, {}, 0},
        {"a floor is no wall", 1, 0.5, {5, 10, 5}, {5, 1, 5}, 4, 0x004, {}, 0},
        {"a floor under a limit above 1", 1, 1.5, {5, 10, 5}, {5, 1, 5}, 4, 0x404, {5, 0, 5}, 1},
        {"|ny| equal to the limit", 1, 1.0, {5, 10, 5}, {5, 1, 5}, 4, 0x004, {}, 0},
    };
    for (const Case& c : cases) {
        write_chain({WorldCell{list_of(0, {c.group}), any_box}});
        // Set for each case, since the cases need limits of 0.5, 1.0 and 1.5.
        recomp::store_f64(rdram, steepness_limit, c.limit);
        write_probe(0, c.a, c.b, c.flags);
        run(0, 1);
        EXPECT_EQ(flags(0), c.result_flags) << c.what;
        if ((c.result_flags & 0x400) != 0) {
            EXPECT_EQ(hit(0, 2), c.foot) << c.what;
            EXPECT_EQ(best(0, 2), c.distance) << c.what;
            EXPECT_EQ(hit_cell(0, 2), cell(0)) << c.what;
            Vec n = normal(0, 2);
            // For a unit vector this sum is 1 only when it lies along an axis. The sign is left
            // open.
            EXPECT_EQ(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1.0f) << c.what << ": a unit axis";
        } else {
            EXPECT_EQ(hit(0, 2), (Vec{sentinel, sentinel, sentinel})) << c.what;
        }
        // Only the case that asks for both tests reports a crossing, which shows that the two
        // slots are filled independently.
        if ((c.result_flags & 0x100) != 0) {
            EXPECT_EQ(hit(0, 0), (Vec{10, 5, 5})) << c.what;
        }
    }
}

TEST_F(CollisionProbes, ResetsHappenWithoutCellsAndIdleProbesAreLeftAlone) {
    write_floor(0, 0);
    write_chain({WorldCell{list_of(0, {0}), any_box}});
    const Vec untouched{sentinel, sentinel, sentinel};
    // No chain: results reset, requests kept, nothing walked.
    write_probe(0, {5, 10, 5}, {5, -10, 5}, 0x0705);
    // Of 0x0705 the result bits 0x0700 are cleared and the requests 0x0005 stay.
    run(chain_end, 1);
    EXPECT_EQ(flags(0), 0x0005u);
    EXPECT_EQ(best(0, 0), far_away);
    EXPECT_EQ(best(0, 2), far_away);
    // The reset touches the flags and the best distances, not the hit points, so an old hit point
    // stays in memory and must be read only under its result bit.
    EXPECT_EQ(hit(0, 0), untouched);
    // A probe asking nothing beside one that asks: only the reset reaches it.
    write_probe(0, {5, 10, 5}, {5, -10, 5}, 0x0700);
    write_probe(1, {5, 10, 5}, {5, -10, 5}, 0x0001);
    // Both probes lie over the floor, so the difference between them comes from the request bit
    // alone.
    run(0, 2);
    EXPECT_EQ(flags(0), 0u);
    EXPECT_EQ(hit(0, 0), untouched);
    EXPECT_EQ(best(0, 0), far_away);
    EXPECT_EQ(flags(1), 0x101u);
    // A cell excluded from probes (packed bit 30) is not walked.
    write_chain({WorldCell{list_of(0, {0}), any_box, 1u << 30}});
    write_probe(0, {5, 10, 5}, {5, -10, 5}, 1);
    run(0, 1);
    EXPECT_EQ(flags(0), 0x001u);
    // No table: the whole flags halfword is cleared and nothing else changes.
    write_probe(0, {5, 10, 5}, {5, -10, 5}, 0x0705);
    // Without a table the requests are lost as well, and the best distance keeps its sentinel: the
    // walk returns before the resets.
    run(0, 1, 0);
    EXPECT_EQ(flags(0), 0u);
    EXPECT_EQ(best(0, 0), sentinel);
}

TEST_F(CollisionProbes, ACellsCollisionSubListIsWhatTheProbesWalk) {
    write_floor(0, 0);
    write_floor(1, -5);
    // The floor at 0 first, then from command 3 (selector 1, offset 3) the one at -5.
    list_of(0, {0});
    // The first list takes three commands of 8 bytes (vertices, triangle, end), so the second one
    // begins at byte 24, which is command 3.
    GeometryList(rdram, list_at(0) + 24).vertices(vertices_at(1), 3).triangle(2, 1, 0).end();
    write_chain({WorldCell{list_at(0), any_box, 0x01003000}});
    write_probe(0, {5, 10, 5}, {5, -10, 5}, 1);
    run(0, 1);
    // The floor at 0 is nearer to A and would win if it were walked. The hit at -5 shows that the
    // walk began at the sub-list.
    EXPECT_EQ(hit(0, 0), (Vec{5, -5, 5}));
}

// --- parts under matrices, against a brute-force test in world space --------------------------

using DVec = std::array<double, 3>;
// The brute-force side works in doubles, so that its own rounding stays far below the tolerances
// used in the comparison.
DVec sub(const DVec& a, const DVec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const DVec& a, const DVec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
DVec cross(const DVec& a, const DVec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
DVec scaled(const DVec& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
DVec add(const DVec& a, const DVec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

struct WorldTriangle {
    DVec corner[3];  // P0, P1, P2 as the walk takes them
    double scale;    // the length of the part matrix's first row
    // The direction depends on the corner order, so the corners must be given in the walk's order
    // for the normals to agree in sign.
    DVec normal() const {
        DVec n = cross(sub(corner[1], corner[0]), sub(corner[2], corner[0]));
        return scaled(n, 1.0 / std::sqrt(dot(n, n)));
    }
    // Signed: positive on the side the normal points to.
    double distance(const DVec& p) const {
        return dot(normal(), sub(p, corner[0]));
    }
    // The point is inside when it lies on the same side of all three edges. Both signs are
    // accepted, and a point on an edge, where a term is 0, counts as inside.
    bool holds(const DVec& h) const {
        DVec n = normal();
        double c[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = dot(cross(sub(corner[(k + 1) % 3], corner[k]), sub(h, corner[k])), n);
        }
        return (c[0] >= 0 && c[1] >= 0 && c[2] >= 0) || (c[0] <= 0 && c[1] <= 0 && c[2] <= 0);
    }
};

struct ExpectedHit {
    DVec point;
    DVec normal;
};

// Test 0 in world space: the crossing with the smallest parameter times the part's scale.
std::optional<ExpectedHit> brute_crossing(const std::vector<WorldTriangle>& triangles, const DVec& a, const DVec& b) {
    std::optional<ExpectedHit> found;
    double best = 1e30;
    for (const WorldTriangle& t : triangles) {
        double da = t.distance(a), db = t.distance(b);
        // Skips triangles with both ends on the same side, which also covers a segment lying in
        // the plane. Past this check da and db differ, so the division below is never by zero.
        if ((da < 0) == (db < 0)) {
            continue;
        }
        double u = da / (da - db);
        DVec h = add(a, scaled(sub(b, a), u));
        // The walk measures in the part's own space and brings its distance to world size with the
        // part's scale. The same product is used here, so that both pick the same triangle when
        // parts of different scale compete.
        if (u * t.scale < best && t.holds(h)) {
            best = u * t.scale;
            found = ExpectedHit{h, t.normal()};
        }
    }
    return found;
}

// Test 2 in world space: the nearest foot point of B on a steep triangle.
std::optional<ExpectedHit> brute_wall(const std::vector<WorldTriangle>& triangles, const DVec& b, double limit) {
    std::optional<ExpectedHit> found;
    double best = 1e30;
    for (const WorldTriangle& t : triangles) {
        DVec n = t.normal();
        // Strictly below the limit, as in the walk: a triangle exactly at the limit is not a wall.
        if (!(std::fabs(n[1]) < limit)) {
            continue;
        }
        double d = t.distance(b);
        // d is signed, so this moves B onto the plane from either side.
        DVec foot = sub(b, scaled(n, d));
        if (std::fabs(d) < best && t.holds(foot)) {
            best = std::fabs(d);
            found = ExpectedHit{foot, n};
        }
    }
    return found;
}

TEST_F(CollisionProbes, PartsThatRotateAndScaleAnswerAsTheirTrianglesInWorldSpace) {
    // Part 1: scale 2, a turn of 30 degrees about y, moved; part 2: scale 1.5, moved elsewhere.
    // (Rotations about y keep each triangle's steepness the same in both spaces.)
    const double angle = 0.5235987755982988;
    // The matrix works on row vectors: the rows hold the scaled, turned axes and the last row
    // holds the move.
    auto part_matrix = [&](double s, double angle_y, DVec move) {
        test_support::FloatMatrix m = test_support::identity_matrix();
        double c = std::cos(angle_y), n = std::sin(angle_y);
        m[0] = float(s * c), m[2] = float(-s * n);
        m[5] = float(s);
        m[8] = float(s * n), m[10] = float(s * c);
        m[12] = float(move[0]), m[13] = float(move[1]), m[14] = float(move[2]);
        return m;
    };
    test_support::write_fixed_matrix(rdram, fixed_matrices, part_matrix(2.0, angle, {3, 1, -2}));
    test_support::write_fixed_matrix(rdram, fixed_matrices + 64, part_matrix(1.5, -angle, {40, -3, 5}));
    // Both parts draw these same four triangles, each under its own matrix, which gives eight
    // triangles in the world.
    const std::vector<std::array<std::array<int16_t, 3>, 3>> meshes = {
        {{{-10, 0, -10}, {10, 0, -10}, {-10, 0, 10}}},  // floor, first half
        {{{10, 0, -10}, {10, 0, 10}, {-10, 0, 10}}},    // floor, second half
        {{{8, -5, -10}, {8, 15, -10}, {8, -5, 10}}},    // wall
        {{{-10, 2, -10}, {0, 12, -10}, {-10, 2, 10}}},  // slope
    };
    for (uint32_t n = 0; n < meshes.size(); ++n) {
        test_support::write_list_vertices(rdram, vertices_at(n), {meshes[n][0], meshes[n][1], meshes[n][2]});
    }
    GeometryList list(rdram, list_at(0));
    for (uint32_t part = 0; part < 2; ++part) {
        // The second matrix replaces the first and is not combined with it; the world triangles
        // below are built from one matrix each.
        list.matrix(fixed_matrices + 64 * part);
        for (uint32_t n = 0; n < meshes.size(); ++n) {
            list.vertices(vertices_at(n), 3).triangle(2, 1, 0);
        }
    }
    list.end();
    write_chain({WorldCell{list_at(0), any_box}});

    // The walk's float matrices, as the game converts the fixed-point ones.
    std::vector<WorldTriangle> triangles;
    std::array<std::array<double, 16>, 2> parts{};
    for (uint32_t part = 0; part < 2; ++part) {
        // Takes the destination first. Using the game's own conversion gives the brute-force test
        // the same fixed-point rounding as the walk, so that rounding does not count as a
        // difference.
        call(func_80085FC8, {float_matrices + 64 * part, fixed_matrices + 64 * part});
        for (uint32_t e = 0; e < 16; ++e) {
            parts[part][e] = load_f32(rdram, float_matrices + 64 * part + 4 * e);
        }
    }
    auto to_world = [&](uint32_t part, const DVec& v) {
        const auto& m = parts[part];
        DVec w{};
        for (int j = 0; j < 3; ++j) {
            // Row vector times matrix: the elements 12 to 14 are the move.
            w[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + m[12 + j];
        }
        return w;
    };
    for (uint32_t part = 0; part < 2; ++part) {
        const auto& m = parts[part];
        // The length of the first row is enough, since each part is scaled equally along its three
        // axes.
        double scale = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        for (const auto& mesh : meshes) {
            WorldTriangle t{};
            for (int k = 0; k < 3; ++k) {  // P0 is the triangle command's third vertex
                const auto& v = mesh[static_cast<size_t>(k)];
                // The lists draw (2, 1, 0), and the walk starts from the last of these, so corner
                // k is simply mesh vertex k.
                t.corner[k] = to_world(part, {double(v[0]), double(v[1]), double(v[2])});
            }
            t.scale = scale;
            triangles.push_back(t);
        }
    }
    // Segments given in a part's own space, placed in the world through it.
    struct Segment {
        uint32_t part;
        DVec a, b;
    };
    // The second segment shows why order matters: at x -5 it meets the slope at height 7 after 7 /
    // 15 of its length and the floor only after 14 / 15, so the slope is expected. The last one
    // runs beyond the end of the meshes and crosses nothing in its own part.
    const std::vector<Segment> segments = {
        {0, {2, 6, 3}, {2, -4, 3}},  {0, {-5, 14, -4}, {-5, -1, -4}}, {0, {0, 3, 1}, {7.5, 3, 1}},
        {0, {5, 3, -2}, {9, 3, -2}}, {0, {-6, 5, 2}, {-6, 1, 2}},     {1, {2, 6, 3}, {2, -4, 3}},
        {1, {5, 3, -2}, {9, 3, -2}}, {1, {-5, 14, -4}, {-5, -1, -4}}, {0, {30, 3, 0}, {31, 3, 0}},
    };
    for (uint32_t i = 0; i < segments.size(); ++i) {
        DVec a = to_world(segments[i].part, segments[i].a), b = to_world(segments[i].part, segments[i].b);
        // Flags 5 ask each probe for the crossing and the wall test.
        write_probe(i, {float(a[0]), float(a[1]), float(a[2])}, {float(b[0]), float(b[1]), float(b[2])}, 5);
    }
    run(0, static_cast<uint32_t>(segments.size()));
    uint32_t crossings = 0, walls = 0;
    for (uint32_t i = 0; i < segments.size(); ++i) {
        // The endpoints are read back from console memory, so the brute-force test starts from the
        // same rounded floats as the walk.
        Vec fa = vec_at(probe(i)), fb = vec_at(probe(i) + 12);
        DVec a{fa[0], fa[1], fa[2]}, b{fb[0], fb[1], fb[2]};
        // Slot 1 is left empty because no probe asks for it; the loop below looks at slots 0 and
        // 2.
        std::optional<ExpectedHit> expected[3] = {brute_crossing(triangles, a, b), std::nullopt,
                                                  brute_wall(triangles, b, 0.5)};
        for (uint32_t k : {0u, 2u}) {
            bool reported = (flags(i) & (0x100u << k)) != 0;
            // Stops the test on a difference, because the lines below read the expected hit and
            // need it to exist.
            ASSERT_EQ(reported, expected[k].has_value()) << "probe " << i << " slot " << k;
            if (!reported) {
                continue;
            }
            (k == 0 ? crossings : walls) += 1;
            for (uint32_t axis = 0; axis < 3; ++axis) {
                // Points get a wider tolerance than normals, since their coordinates are much
                // larger than 1 and carry more float error.
                EXPECT_NEAR(hit(i, k)[axis], expected[k]->point[axis], 2e-3) << "probe " << i << " slot " << k;
                EXPECT_NEAR(normal(i, k)[axis], expected[k]->normal[axis], 1e-4) << "probe " << i << " slot " << k;
            }
        }
    }
    // Without these minimums the test would also pass if both sides found nothing.
    EXPECT_GE(crossings, 5u) << "the cases cross triangles of both parts";
    EXPECT_GE(walls, 3u);
}

// --- the vertical ground probes --------------------------------------------------------------

TEST_F(CollisionProbes, TheGroundProbesLookDownThenUpFromAPoint) {
    write_floor(0, 2);
    write_chain({WorldCell{list_of(0, {0}), any_box}});
    struct Case {
        const char* what;
        Vec p;
        bool around;  // func_800160E0 finds the floor (search length 10)
        bool below;   // func_8001600C finds it (probe length 100)
    };
    // The floor is at 2. From y 7 it is 5 below, within both lengths. From 1.5 it is 0.5 above,
    // which only the probe that also looks up can find. From 52 it is 50 below, too far for the
    // length of 10 but not for 100.
    const Case cases[] = {
        {"above the floor", {5, 7, 5}, true, true}, {"slightly below it", {5, 1.5f, 5}, true, false},
        {"far above it", {5, 52, 5}, false, true},  {"far below it", {5, -48, 5}, false, false},
        {"beside it", {30, 7, 30}, false, false},   {"a not-a-number height", {5, not_a_number, 5}, false, false},
    };
    for (const Case& c : cases) {
        set_vec(point_p, c.p);
        // The answer is the address of the game's own probe record, or 0 when nothing is found.
        EXPECT_EQ(call(func_800160E0, {point_p}), c.around ? ground_probe : 0u) << c.what;
        if (c.around) {
            Vec surface = vec_at(ground_probe + hit_point(0));
            EXPECT_NEAR(surface[1], 2.0f, 1e-5) << c.what;
            EXPECT_EQ(surface[0], 5.0f) << c.what;
            EXPECT_EQ(load_u32(rdram, ground_probe + cell_of(0)), cell(0)) << c.what;
        }
        // A value that no case expects, so that the 0.0 of a miss must have been written by the
        // routine.
        recomp::set_result_f32(&ctx, 99.0f);
        // The answer is the result bit of slot 0 itself, not 1, and the height comes back in f0.
        EXPECT_EQ(call(func_8001600C, {point_p}), c.below ? 0x100u : 0u) << c.what;
        if (c.below) {
            EXPECT_NEAR(f0(), 2.0f, 1e-5) << c.what;
        } else {
            // Compared as bits, because -0.0 would also equal 0.0 as a float.
            EXPECT_EQ(std::bit_cast<uint32_t>(f0()), 0u) << c.what << ": f0 = 0.0";
        }
    }
}

// --- bad input --------------------------------------------------------------------------------

TEST_F(CollisionProbes, AtMostThirtyTwoProbesRunAndNotANumberNeverHits) {
    write_floor(0, 0);
    write_chain({WorldCell{list_of(0, {0}), any_box}});
    for (uint32_t i = 0; i < 40; ++i)
        write_probe(i, {5, 10, 5}, {5, -10, 5}, 1);
    // The caller's stack above the walk's frame must keep its contents.
    for (uint32_t offset = 0; offset < 0x100; offset += 4) {
        // Marks 0x100 bytes from the stack top upwards. If the walk made room for 32 probes and
        // wrote more, the excess could end up here.
        recomp::store_u32(rdram, stack_top + offset, 0xA5A5A5A5);
    }
    run(0, 40);
    for (uint32_t i = 0; i < 40; ++i) {
        // Probes 32 to 39 keep their request without a result: they are left out, not put off to a
        // second round.
        EXPECT_EQ(flags(i), i < 32 ? 0x101u : 0x001u) << i;
    }
    for (uint32_t offset = 0; offset < 0x100; offset += 4) {
        EXPECT_EQ(load_u32(rdram, stack_top + offset), 0xA5A5A5A5u) << offset;
    }
    const Vec nan_point{not_a_number, not_a_number, not_a_number};
    // The three probes put the value in all of A, in the height of B alone, and in the z of A
    // alone.
    write_probe(0, nan_point, {5, -10, 5}, 5);
    write_probe(1, {5, 10, 5}, {5, not_a_number, 5}, 5);
    write_probe(2, {5, 10, not_a_number}, {5, -10, 5}, 5);
    run(0, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        // The requests stay and no result bit is set, for either test.
        EXPECT_EQ(flags(i), 0x005u) << i;
    }
}

// --- matrix copies ----------------------------------------------------------------------------

TEST_F(CollisionProbes, TheMatrixCopiesTransposeAndNegateOrCopyWordForWord) {
    const uint32_t source = float_matrices, transposed = float_matrices + 64, copy = float_matrices + 128;
    for (uint32_t e = 0; e < 16; ++e) {
        // The elements are numbered 1 to 16, so each value in a result tells which element it came
        // from.
        store_f32(rdram, source + 4 * e, float(e + 1));
    }
    call(func_8000D628, {source, transposed});
    // The upper 3 by 3 part is transposed: 2 moves from element 1 to element 4. The last column's
    // 4, 8 and 12 become 0, and the move 13, 14, 15 is only negated, not turned by the matrix.
    const std::array<float, 16> expected{1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, -13, -14, -15, 16};
    for (uint32_t e = 0; e < 16; ++e) {
        EXPECT_EQ(load_f32(rdram, transposed + 4 * e), expected[e]) << e;
    }
    // Element 5 gets a value that does not equal itself as a float, so the copy has to be compared
    // word by word.
    store_f32(rdram, source + 4 * 5, not_a_number);
    call(func_8000D6AC, {source, copy});
    for (uint32_t e = 0; e < 16; ++e) {
        EXPECT_EQ(load_u32(rdram, copy + 4 * e), load_u32(rdram, source + 4 * e)) << e;
    }
}

}  // namespace

}  // namespace collision_probes_test
