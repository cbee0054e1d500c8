// Sliding movement inside one world cell: the resolution with its four lifted probes, the
// nearest crossing of one probe path over a cell's list, and the path-against-triangle test,
// on walls written into console memory as display lists.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"

namespace sliding_movement_test {

namespace {

using recomp::load_f32;
using recomp::store_f32;
using recomp::store_f64;
using test_support::GeometryList;
using test_support::WorldCell;
using Vec = std::array<float, 3>;

constexpr uint32_t half_width_scale = 0x800963B0;
constexpr uint32_t best_distance_start = 0x800963B4;
constexpr uint32_t contact_pull_back = 0x800963B8;
constexpr uint32_t slide_pull_back = 0x800963C0;

constexpr uint32_t destination = 0x80330000;
constexpr uint32_t position = 0x80330010;
constexpr uint32_t body_box = 0x80330020;
constexpr uint32_t result = 0x80330040;
constexpr uint32_t contact = 0x80330050;
constexpr uint32_t slid = 0x80330060;
constexpr uint32_t distance = 0x80330070;
constexpr uint32_t command = 0x80330080;
constexpr uint32_t buffer = 0x80330100;
constexpr uint32_t vertices = 0x80334000;
constexpr uint32_t lists = 0x80340000;
constexpr uint32_t cell = 0x80360000;

constexpr float sentinel = -12345.0f;

// A rectangle wall of two triangles: the plane x = `at` or z = `at`, spanning `from`..`to` along
// the other horizontal axis and y from `bottom` to `top`.
struct Wall {
    char axis;  // 'x' or 'z': the axis the wall's plane is normal to
    int16_t at;
    int16_t from, to;
    int16_t bottom = -32, top = 32;
};

class SlidingMovement : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_f32(rdram, half_width_scale, 0.5f);
        store_f32(rdram, best_distance_start, 1000.0f);
        store_f64(rdram, contact_pull_back, 0.0);
        store_f64(rdram, slide_pull_back, 0.0);
        // A body box 2 wide in x: the probes sit 1 away from the body's position.
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, body_box + 4 * k, k < 3 ? -1.0f : 1.0f);
        }
        for (uint32_t o : {contact, slid})
            set_vec(o, {sentinel, sentinel, sentinel});
        store_f32(rdram, distance, sentinel);
    }
    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    // A cell whose list draws the walls, each after a vertex load of its four corners.
    void write_cell(const std::vector<Wall>& walls) {
        GeometryList list(rdram, lists);
        for (uint32_t n = 0; n < walls.size(); ++n) {
            const Wall& w = walls[n];
            uint32_t corners = vertices + 0x40 * n;
            if (w.axis == 'x') {
                test_support::write_list_vertices(
                    rdram, corners,
                    {{w.at, w.bottom, w.from}, {w.at, w.bottom, w.to}, {w.at, w.top, w.from}, {w.at, w.top, w.to}});
            } else {
                test_support::write_list_vertices(
                    rdram, corners,
                    {{w.from, w.bottom, w.at}, {w.to, w.bottom, w.at}, {w.from, w.top, w.at}, {w.to, w.top, w.at}});
            }
            list.vertices(corners, 4).triangle(2, 1, 0).triangle(1, 2, 3);
        }
        list.end();
        test_support::write_world_cells(rdram, cell, {WorldCell{lists, {-100, -100, -100, 100, 100, 100}}});
    }
    // Moves the body from `from` towards `to` with the given lift; the resolved position.
    Vec slide(const Vec& from, const Vec& to, float lift = 0.0f) {
        set_vec(position, from);
        set_vec(destination, to);
        set_vec(result, {sentinel, sentinel, sentinel});
        call_with(func_8000F6CC, cell, destination, position, body_box, lift, result);
        return vec_at(result);
    }
};

TEST_F(SlidingMovement, TheBodyStopsAtWallsAndSlidesAlongThem) {
    struct Case {
        std::string what;
        std::vector<Wall> walls;
        Vec to;
        float lift;
        Vec resolved;
    };
    const Wall across_x{'x', 9, -16, 16};
    const std::vector<Case> cases = {
        {"no wall in the way", {{'x', 40, -16, 16}}, {16, 0, 0}, 0, {16, 0, 0}},
        {"head-on: stops the half-width before the wall", {across_x}, {16, 0, 0}, 0, {8, 0, 0}},
        {"at an angle: keeps the movement along the wall", {across_x}, {16, 0, 6}, 0, {8, 0, 6}},
        {"a wall above the body is passed under", {{'x', 9, -16, 16, 4, 36}}, {16, 0, 0}, 0, {16, 0, 0}},
        {"the lift raises the probes into it", {{'x', 9, -16, 16, 4, 36}}, {16, 0, 0}, 8, {8, 0, 0}},
        // Into a corner: the z wall is nearer the probe's start and is taken first; the slide
        // along it then meets the x wall.
        {"into a corner", {across_x, {'z', 5, -16, 16}}, {16, 0, 16}, 0, {8, 0, 4}},
        // Probe order: o1 (+r, +r) meets the wall at x = 5 before o2 (+r, −r) is tried.
        {"o1 before o2", {{'x', 9, -16, 0}, {'x', 5, 0, 16}}, {16, 0, 0}, 0, {4, 0, 0}},
        // Moving along z: o1 starts past the wall at z = 0 and misses the far one; o2 crosses
        // z = 0 and is taken before o3 would reach the wall at z = 12.
        {"o2 before o3", {{'z', 12, -16, 0}, {'z', 0, 0, 16}}, {0, 0, 16}, 0, {0, 0, 1}},
        // o1 and o2 miss both walls; o3 reaches z = 12 before o4 would find z = 0.
        {"o3 before o4", {{'z', 12, -16, 0}, {'z', 0, -16, 0}}, {0, 0, 16}, 0, {0, 0, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_cell(c.walls);
        EXPECT_EQ(slide({0, 0, 0}, c.to, c.lift), c.resolved);
        EXPECT_EQ(vec_at(destination), c.to) << "the destination is only read";
    }
}

TEST_F(SlidingMovement, AResolutionStepMovesTheStartToTheContactLessTheProbeOffset) {
    write_cell({{'x', 9, -16, 16}});
    slide({0, 0, 0}, {16, 0, 6});
    EXPECT_EQ(vec_at(position), (Vec{8, 0, 3})) << "the first probe met the wall at (9, 0, 4)";
    // No movement: the result is the destination at once.
    set_vec(position, {3, 4, 5});
    EXPECT_EQ(slide({3, 4, 5}, {3, 4, 5}), (Vec{3, 4, 5}));
    EXPECT_EQ(vec_at(position), (Vec{3, 4, 5}));
}

TEST_F(SlidingMovement, ThePullBacksOfTheGamesDataMoveTheContactAndTheSlidPoint) {
    write_cell({{'x', 9, -16, 16}});
    store_f64(rdram, contact_pull_back, 0.25);  // the crossing at half the path becomes a quarter
    store_f64(rdram, slide_pull_back, 0.25);    // a quarter of the path given back from the wall
    EXPECT_EQ(slide({0, 0, 0}, {16, 0, 8}), (Vec{4, 0, 6}));
    EXPECT_EQ(vec_at(position), (Vec{4, 0, 2}));
}

TEST_F(SlidingMovement, AGeometryThatCrossesForEverStopsAtTheBoundAndKeepsTheDestination) {
    write_cell({{'x', 9, -16, 16}});
    // The contact lands back on the probe's start and the slid point on its end: every step
    // repeats the crossing of the one before.
    store_f64(rdram, contact_pull_back, 0.5);
    store_f64(rdram, slide_pull_back, -0.5);
    const uint32_t below_stack = stack_top - 0x10000;
    recomp::store_u32(rdram, below_stack, 0xC0FFEE11);
    EXPECT_EQ(slide({0, 0, 0}, {16, 0, 0}), (Vec{16, 0, 0}));
    EXPECT_EQ(vec_at(position), (Vec{0, 0, 0}));
    EXPECT_EQ(recomp::load_u32(rdram, below_stack), 0xC0FFEE11u) << "the steps stay within the stack";
}

// --- one probe path over a list ---------------------------------------------------------------

TEST_F(SlidingMovement, ThePathTakesTheCrossingNearestItsStartBelowTheGamesStartValue) {
    // Walls at x = 9 (|d0| = 8) then x = 5 (|d0| = 4) across the path (1, 0, 1) → (17, 0, 1).
    write_cell({{'x', 9, -16, 16}, {'x', 5, -16, 16}});
    set_vec(position, {1, 0, 1});
    set_vec(destination, {17, 0, 1});
    struct Case {
        float start_value;
        Vec contact;
    };
    for (Case c : {Case{1000, {5, 0, 1}}, Case{5, {5, 0, 1}}, Case{4, {sentinel, sentinel, sentinel}}}) {
        SCOPED_TRACE(c.start_value);
        store_f32(rdram, best_distance_start, c.start_value);
        set_vec(contact, {sentinel, sentinel, sentinel});
        set_vec(slid, {sentinel, sentinel, sentinel});
        EXPECT_EQ(call(func_8000FB04, {lists, position, destination, contact, slid}), 1u)
            << "a crossing counts even when it is not taken";
        EXPECT_EQ(vec_at(contact), c.contact);
        EXPECT_EQ(vec_at(slid), c.contact[0] == sentinel ? c.contact : (Vec{5, 0, 1}));
    }
    set_vec(destination, {4, 0, 1});  // stops short of both
    EXPECT_EQ(call(func_8000FB04, {lists, position, destination, contact, slid}), 0u);
}

TEST_F(SlidingMovement, OfCrossingsAtTheSameDistanceTheFirstInTheListIsTaken) {
    // Along the diagonal (1, 0, 1) → (17, 0, 17) the walls x = 5 and z = 5 are both 4 away from
    // the start and crossed at (5, 0, 5); each slides the end onto its own plane.
    const Wall x_wall{'x', 5, -16, 16}, z_wall{'z', 5, -16, 16};
    struct Case {
        std::vector<Wall> walls;
        Vec slid;
    };
    for (const Case& c : {Case{{x_wall, z_wall}, {5, 0, 17}}, Case{{z_wall, x_wall}, {17, 0, 5}}}) {
        SCOPED_TRACE(c.walls[0].axis);
        write_cell(c.walls);
        set_vec(position, {1, 0, 1});
        set_vec(destination, {17, 0, 17});
        EXPECT_EQ(call(func_8000FB04, {lists, position, destination, contact, slid}), 1u);
        EXPECT_EQ(vec_at(contact), (Vec{5, 0, 5}));
        EXPECT_EQ(vec_at(slid), c.slid);
    }
}

// --- one triangle -------------------------------------------------------------------------------

class TriangleCrossing : public SlidingMovement {
protected:
    void set_triangle(const Vec& v0, const Vec& v1, const Vec& v2) {
        set_vec(buffer, v0);
        set_vec(buffer + 12, v1);
        set_vec(buffer + 24, v2);
        recomp::store_u32(rdram, command, 0x05000000 | (0 << 16) | (1 * 2 << 8) | (2 * 2));
    }
    uint32_t cross(const Vec& p0, const Vec& p1) {
        set_vec(position, p0);
        set_vec(destination, p1);
        return call(func_8000FCC8, {command, buffer, position, destination, contact, slid, distance});
    }
};

TEST_F(TriangleCrossing, OnlyAPathFromOneSideOfThePlaneToTheOtherCrossesIt) {
    // The plane z = 0 through (0, 0, 0), (16, 0, 0), (0, 16, 0); this winding's normal is −z, so
    // its front (distances >= 0) is z <= 0.
    set_triangle({0, 0, 0}, {16, 0, 0}, {0, 16, 0});
    struct Case {
        std::string what;
        Vec p0, p1;
        uint32_t crossed;
    };
    const std::vector<Case> cases = {
        {"through the triangle", {2, 2, 4}, {2, 2, -4}, 1},
        {"through it the other way", {2, 2, -4}, {2, 2, 4}, 1},
        {"both ends behind", {2, 2, 4}, {2, 2, 1}, 0},
        {"both ends in front, however large the plane", {2, 2, -1}, {2, 2, -9}, 0},
        {"from on the plane to its front", {2, 2, 0}, {2, 2, -4}, 0},
        {"from on the plane to behind it", {2, 2, 0}, {2, 2, 4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store_f32(rdram, distance, sentinel);
        EXPECT_EQ(cross(c.p0, c.p1), c.crossed);
        EXPECT_EQ(load_f32(rdram, distance) != sentinel, c.crossed == 1) << "the distance only for a crossing";
    }
    // The last crossing starts on the plane: distance 0, the contact at its start and the
    // slid point (its end moved onto the plane) there too.
    EXPECT_EQ(load_f32(rdram, distance), 0.0f);
    EXPECT_EQ(vec_at(contact), (Vec{2, 2, 0}));
    EXPECT_EQ(vec_at(slid), (Vec{2, 2, 0}));
}

TEST_F(TriangleCrossing, AMissedTriangleStillWritesTheContactWithThePlane) {
    set_triangle({0, 0, 0}, {16, 0, 0}, {0, 16, 0});
    EXPECT_EQ(cross({20, 20, 4}, {20, 20, -12}), 0u);
    EXPECT_EQ(vec_at(contact), (Vec{20, 20, 0}));
    EXPECT_EQ(load_f32(rdram, distance), -4.0f) << "the normal of this winding points to -z";
    EXPECT_EQ(vec_at(slid), (Vec{sentinel, sentinel, sentinel}));
}

TEST_F(TriangleCrossing, TiesBetweenNormalComponentsPreferZOverYAndYOverX) {
    // The contact point is pulled back off the plane, so projecting it on one coordinate plane
    // or the other decides whether it falls inside.
    store_f64(rdram, contact_pull_back, 0.25);
    struct Case {
        std::string what;
        Vec v0, v1, v2, p0, p1;
        uint32_t crossed;
    };
    const std::vector<Case> cases = {
        // Plane x + y = 0: |n.x| = |n.y| projects on (z, x), where the contact (2, 2, 4) is inside
        // (on (y, z) it would be outside).
        {"x ties with y: y", {0, 0, 0}, {0, 0, 16}, {16, -16, 0}, {4, 4, 4}, {-4, -4, 4}, 1},
        // Plane y + z = 0: |n.y| = |n.z| projects on (x, y), where the contact (4, 2, 2) is
        // outside (on (z, x) it would be inside).
        {"y ties with z: z", {0, 0, 0}, {16, 0, 0}, {0, -16, 16}, {4, 4, 4}, {4, -4, -4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_triangle(c.v0, c.v1, c.v2);
        EXPECT_EQ(cross(c.p0, c.p1), c.crossed);
    }
}

}  // namespace

}  // namespace sliding_movement_test
