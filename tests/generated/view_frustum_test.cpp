// The view frustum builder and the box visibility test: world corners, planes and edges from a
// view's eye, rotation, field of view and aspect with the game's precision; the sphere, point
// and segment-through-face tests and the staged box test against a frustum of known planes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/trigonometry_data.h"

namespace view_frustum_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u32;
using Point = std::array<float, 3>;

constexpr uint32_t view = 0x80200000;
constexpr uint32_t eye = view + 0x18;
constexpr uint32_t rotation = view + 0x24;
constexpr uint32_t fov = view + 0xBC;
constexpr uint32_t aspect = view + 0xC0;
constexpr uint32_t flag = 0x80141CB8;
constexpr uint32_t far_distance = 0x80141E14;
constexpr uint32_t box = 0x80210000;
constexpr uint32_t centre = 0x80210020;
constexpr uint32_t half_factor = 0x8009614C;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

constexpr uint32_t corner(uint32_t k) {
    return 0x80141CBC + 12 * k;
}
constexpr uint32_t edge(uint32_t j) {
    return 0x80141D1C + 12 * j;
}
constexpr uint32_t plane(uint32_t i) {
    return 0x80141DAC + 16 * i;
}

class ViewFrustum : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        test_support::ConsoleTest::SetUp();
        trigonometry_data::plant(rdram);  // the float sine's and cosine's constants
        // The game's constants: the half angle in radians is fov x 0.1 x pi / 36 (for both the
        // sine and the cosine), and the near corners lie at depth -1.
        set_angle_constants(0.1f, std::numbers::pi, 36.0, 0.1f, 36.0);
        store_f32(rdram, 0x80096138, -1.0f);
        store_f32(rdram, half_factor, 0.5f);
        store_u32(rdram, flag, 1);
    }
    void set_angle_constants(float sine_factor, double scale, double sine_divisor, float cosine_factor,
                             double cosine_divisor) {
        store_f32(rdram, 0x80096110, sine_factor);
        store_f64(rdram, 0x80096118, scale);
        store_f64(rdram, 0x80096120, sine_divisor);
        store_f32(rdram, 0x80096128, cosine_factor);
        store_f64(rdram, 0x80096130, cosine_divisor);
    }
    void set_point(uint32_t address, const Point& p) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, address + 4 * axis, p[axis]);
        }
    }
    Point point_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    void set_rotation(const std::array<float, 16>& m) {
        for (uint32_t k = 0; k < 16; ++k) {
            store_f32(rdram, rotation + 4 * k, m[k]);
        }
    }
    void set_view(float field_of_view, float view_aspect, float far, const Point& eye_point) {
        store_f32(rdram, fov, field_of_view);
        store_f32(rdram, aspect, view_aspect);
        store_f32(rdram, far_distance, far);
        set_point(eye, eye_point);
    }
    void build() {
        call(func_80006FB0, {view});
    }
    float sine(float angle) {
        call_with(func_80086E50, angle);
        return f0();
    }
    float cosine(float angle) {
        call_with(func_80084650, angle);
        return f0();
    }
    static constexpr std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The view-space corners P0..P7 for tangent t, aspect a, near depth n and far distance m, with the
// products formed as the game forms them.
std::array<Point, 8> view_space_corners(float t, float a, float n, float m) {
    float at = a * t;
    float mt = m * t;
    float far_x = (a * m) * t;
    float far_neg_x = (-m * a) * t;
    return {{{-at, t, n},
             {at, t, n},
             {at, -t, n},
             {-at, -t, n},
             {far_neg_x, mt, -m},
             {far_x, mt, -m},
             {far_x, -mt, -m},
             {far_neg_x, -mt, -m}}};
}

TEST_F(ViewFrustum, IdentityViewKeepsTheViewSpaceCornersAndFacesTheNearPlaneBackwards) {
    set_rotation(identity);
    set_view(90.0f, 1.5f, 200.0f, {0, 0, 0});
    build();
    float t = load_f32(rdram, corner(1) + 4);
    EXPECT_NEAR(t, 1.0f, 1e-5f);  // tan 45 degrees
    auto expected = view_space_corners(t, 1.5f, -1.0f, 200.0f);
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(point_at(corner(k)), expected[k]) << "corner " << k;
    }
    Point near_normal = point_at(plane(0));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(near_normal[axis], axis == 2 ? -1.0f : 0.0f, 1e-6f);
    }
    EXPECT_FLOAT_EQ(load_f32(rdram, plane(0) + 12), -1.0f);
    // Every plane faces inwards: the middle of the frustum is on the inner side of all six.
    Point middle{0, 0, -50};
    for (uint32_t i = 0; i < 6; ++i) {
        Point n = point_at(plane(i));
        float d = load_f32(rdram, plane(i) + 12);
        EXPECT_GT(n[0] * middle[0] + n[1] * middle[1] + n[2] * middle[2] + d, 0.0f) << "plane " << i;
    }
    EXPECT_EQ(load_u32(rdram, flag), 1u);  // the builder never writes the flag
}

TEST_F(ViewFrustum, CornersAreTurnedByTheRotationAndMovedToTheEyeAndEdgesJoinThem) {
    // Looking along world +x: view x -> world -z, view z -> world x (row r of the rotation gives
    // world r from the view coordinates).
    set_rotation({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1});
    set_view(90.0f, 2.0f, 50.0f, {10, 20, 30});
    build();
    float t = load_f32(rdram, corner(1) + 4) - 20.0f;
    auto v = view_space_corners(t, 2.0f, -1.0f, 50.0f);
    for (uint32_t k = 0; k < 8; ++k) {
        Point world{v[k][2] + 10.0f, v[k][1] + 20.0f, -v[k][0] + 30.0f};
        Point got = point_at(corner(k));
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(got[axis], world[axis], 1e-4f) << k;
        }
    }
    const uint32_t edge_corners[12][2] = {{4, 0}, {5, 1}, {7, 3}, {6, 2}, {1, 0}, {5, 4},
                                          {2, 3}, {6, 7}, {0, 3}, {1, 2}, {4, 7}, {5, 6}};
    for (uint32_t j = 0; j < 12; ++j) {
        Point to = point_at(corner(edge_corners[j][0]));
        Point from = point_at(corner(edge_corners[j][1]));
        EXPECT_EQ(point_at(edge(j)), (Point{to[0] - from[0], to[1] - from[1], to[2] - from[2]})) << "edge " << j;
    }
}

TEST_F(ViewFrustum, ZeroFieldOfViewCollapsesTheCornersAndLeavesZeroNormals) {
    set_rotation(identity);
    set_view(0.0f, 1.0f, 80.0f, {0, 0, 0});
    build();
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(point_at(corner(k)), (Point{0, 0, -1})) << k;
    for (uint32_t k = 4; k < 8; ++k)
        EXPECT_EQ(point_at(corner(k)), (Point{0, 0, -80})) << k;
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(point_at(plane(i)), (Point{0, 0, 0})) << "plane " << i;
}

TEST_F(ViewFrustum, TheFarDistanceIsReadAfreshAndMovesOnlyTheFarCorners) {
    set_rotation({0.6f, 0, 0.8f, 0, 0, 1, 0, 0, -0.8f, 0, 0.6f, 0, 0, 0, 0, 1});
    set_view(60.0f, 1.25f, 100.0f, {3, -4, 5});
    build();
    std::array<Point, 8> before_corners;
    std::array<Point, 12> before_edges;
    std::array<std::array<float, 4>, 6> before_planes;
    for (uint32_t k = 0; k < 8; ++k) {
        before_corners[k] = point_at(corner(k));
    }
    for (uint32_t j = 0; j < 12; ++j) {
        before_edges[j] = point_at(edge(j));
    }
    for (uint32_t i = 0; i < 6; ++i) {
        for (uint32_t w = 0; w < 4; ++w) {
            before_planes[i][w] = load_f32(rdram, plane(i) + 4 * w);
        }
    }
    store_f32(rdram, far_distance, 300.0f);
    build();
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(point_at(corner(k)) == before_corners[k], k < 4) << "corner " << k;
    }
    // Edges between near corners stay; every edge that reaches a far corner moves.
    for (uint32_t j : {4u, 6u, 8u, 9u}) {
        EXPECT_EQ(point_at(edge(j)), before_edges[j]) << "edge " << j;
    }
    for (uint32_t j : {0u, 1u, 2u, 3u, 5u, 7u, 10u, 11u}) {
        EXPECT_NE(point_at(edge(j)), before_edges[j]) << j;
    }
    for (uint32_t w = 0; w < 4; ++w) {
        EXPECT_EQ(load_f32(rdram, plane(0) + 4 * w), before_planes[0][w]);
    }
    EXPECT_NE(load_f32(rdram, plane(1) + 12), before_planes[1][3]);  // the far plane moved back
}

TEST_F(ViewFrustum, AnglesAreScaledInDoubleAndRoundedToSingleBeforeSineAndCosine) {
    // With these constants the three ways of evaluating fov x K x D118 / D120 round apart.
    const float field_of_view = 40.0f;
    const float k = 0.1f;
    const double scale = std::numbers::pi;
    set_angle_constants(k, scale, 36.0, k, 18.0);
    set_rotation(identity);
    set_view(field_of_view, 1.0f, 10.0f, {0, 0, 0});
    build();
    auto tangent = [&](auto sine_angle, auto cosine_angle) {
        return sine(sine_angle) / cosine(cosine_angle);
    };
    float game = tangent(static_cast<float>(static_cast<double>(k * field_of_view) * scale / 36.0),
                         static_cast<float>(static_cast<double>(k * field_of_view) * scale / 18.0));
    float all_single = tangent(k * field_of_view * static_cast<float>(scale) / 36.0f,
                               k * field_of_view * static_cast<float>(scale) / 18.0f);
    float all_double = tangent(static_cast<float>(static_cast<double>(k) * field_of_view * scale / 36.0),
                               static_cast<float>(static_cast<double>(k) * field_of_view * scale / 18.0));
    ASSERT_NE(game, all_single);
    ASSERT_NE(game, all_double);
    EXPECT_EQ(load_f32(rdram, corner(1) + 4), game);
}

// A frustum written directly, of a camera at the origin looking straight down (-y) with tangent
// 1, aspect 1, near depth -1 and far distance 100: exact corners, and planes whose values are
// small integers (unnormalised), so crossing points fall exactly on the face edges.
class BoxVisibility : public ViewFrustum {
protected:
    void SetUp() override {
        ViewFrustum::SetUp();
        // View (x, y, z) -> world (x, z, -y).
        const std::array<Point, 8> corners{{{-1, -1, -1},
                                            {1, -1, -1},
                                            {1, -1, 1},
                                            {-1, -1, 1},
                                            {-100, -100, -100},
                                            {100, -100, -100},
                                            {100, -100, 100},
                                            {-100, -100, 100}}};
        for (uint32_t k = 0; k < 8; ++k) {
            set_point(corner(k), corners[k]);
        }
        const uint32_t edge_corners[12][2] = {{4, 0}, {5, 1}, {7, 3}, {6, 2}, {1, 0}, {5, 4},
                                              {2, 3}, {6, 7}, {0, 3}, {1, 2}, {4, 7}, {5, 6}};
        for (uint32_t j = 0; j < 12; ++j) {
            const Point& to = corners[edge_corners[j][0]];
            const Point& from = corners[edge_corners[j][1]];
            set_point(edge(j), {to[0] - from[0], to[1] - from[1], to[2] - from[2]});
        }
        // near y <= -1, far y >= -100, top z >= y, right x <= -y, bottom z <= -y, left x >= y.
        const float planes[6][4] = {{0, -1, 0, -1}, {0, 1, 0, 100}, {0, -1, 1, 0},
                                    {-1, -1, 0, 0}, {0, -1, -1, 0}, {1, -1, 0, 0}};
        for (uint32_t i = 0; i < 6; ++i) {
            for (uint32_t w = 0; w < 4; ++w) {
                store_f32(rdram, plane(i) + 4 * w, planes[i][w]);
            }
        }
    }
    uint32_t sphere(const Point& c, float radius) {
        set_point(centre, c);
        return call_with(func_80007E6C, centre, radius);
    }
    uint32_t point(const Point& p) {
        return call_with(func_80007EF0, p[0], p[1], p[2]);
    }
    uint32_t segment(const Point& a, const Point& b) {
        return call_with(func_80007F88, a[0], a[1], a[2], b[0], b[1], b[2]);
    }
    uint32_t visible(const std::array<float, 6>& values) {
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, box + 4 * k, values[k]);
        }
        return call(func_80007AD4, {box, centre});
    }
};

TEST_F(BoxVisibility, SpheresAndPointsOnAPlaneCountAsInside) {
    EXPECT_EQ(sphere({0, 1, 0}, 2.0f), 1u);  // touches the near plane from outside: dist = -r
    EXPECT_EQ(sphere({0, 1, 0}, 1.5f), 0u);
    EXPECT_EQ(sphere({0, -50, 0}, 0.0f), 1u);
    EXPECT_EQ(sphere({-200, -50, 0}, 10.0f), 0u);  // wholly beyond the left plane
    EXPECT_EQ(point({0, -1, 0}), 1u);              // on the near plane
    EXPECT_EQ(point({-50, -50, 50}), 1u);          // on the left and bottom planes
    EXPECT_EQ(point({0, -0.5f, 0}), 0u);
    EXPECT_EQ(point({0, -100.5f, 0}), 0u);
}

TEST_F(BoxVisibility, LeftFaceCrossingsAreJudgedAgainstItsFourEdges) {
    // Each segment crosses only plane 5 (x = y), at a point of the ground plane (x, z).
    struct Case {
        const char* what;
        Point a;
        Point b;
        uint32_t passes;
    };
    const Case cases[] = {
        {"inside the face", {1, -2, 0}, {-3, -2, 0}, 1},
        {"on the P3-P7 line (>= 0)", {-1, -2, 2}, {-3, -2, 2}, 1},
        {"on the P7-P4 line (>= 0)", {-98, -100, 0}, {-102, -100, 0}, 1},
        {"on the P0-P3 line (< 0)", {1, -1, 0}, {-3, -1, 0}, 0},
        {"on the P4-P0 line (< 0)", {-1, -2, -2}, {-3, -2, -2}, 0},
        {"before the near edge", {0.5f, -0.5f, 0}, {-1.5f, -0.5f, 0}, 0},
        {"beyond the far edge", {-100, -101, 0}, {-102, -101, 0}, 0},
        {"beyond the P3-P7 edge", {-1, -2, 3}, {-3, -2, 3}, 0},
        {"beyond the P4-P0 edge", {-1, -2, -3}, {-3, -2, -3}, 0},
        {"crossing from outside in", {-3, -2, 0}, {1, -2, 0}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segment(c.a, c.b), c.passes) << c.what;
    }
}

TEST_F(BoxVisibility, OtherFacesAndSegmentsThatCrossNothing) {
    EXPECT_EQ(segment({1, -2, 0}, {3, -2, 0}), 1u);  // through the right face
    // Faces are judged in the ground plane only: seen from this camera the far face winds the
    // other way round, so even a crossing of its middle is not accepted.
    EXPECT_EQ(segment({0, -50, 0}, {0, -150, 0}), 0u);
    EXPECT_EQ(segment({0, -50, 0}, {0, -40, 0}), 0u);   // wholly inside: no crossing
    EXPECT_EQ(segment({0, 5, 0}, {0, 10, 0}), 0u);      // wholly behind the camera
    EXPECT_EQ(segment({0, -0.5f, 0}, {0, -2, 0}), 1u);  // through the near face
    EXPECT_EQ(segment({5, -0.5f, 0}, {5, -2, 0}), 0u);  // crosses the near plane beside its face
}

TEST_F(BoxVisibility, BoxesPassTheSphereCornerAndEdgeStagesInTurn) {
    struct Case {
        const char* what;
        std::array<float, 6> box;
        uint32_t visible;
    };
    const Case cases[] = {
        {"a corner inside", {-1, -11, -1, 1, -9, 1}, 1},
        {"behind the camera", {-1, 9, -1, 1, 11, 1}, 0},
        {"a long bar through the side faces", {-500, -50, -0.5f, 500, -49, 0.5f}, 1},
        {"a box holding the whole frustum", {-1000, -1000, -1000, 1000, 1000, 1000}, 0},
        {"a point inside", {0, -5, 0, 0, -5, 0}, 1},
        {"a point on the near plane", {0, -1, 0, 0, -1, 0}, 1},
        {"a point just in front of the near plane", {0, -0.5f, 0, 0, -0.5f, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible(c.box), c.visible) << c.what;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(load_f32(rdram, centre + 4 * axis), c.box[axis] + (c.box[axis + 3] - c.box[axis]) * 0.5f)
                << c.what;
        }
    }
}

TEST_F(BoxVisibility, AClearFlagMakesEveryBoxVisibleAndStillWritesTheCentre) {
    store_u32(rdram, flag, 0);
    EXPECT_EQ(visible({2, 10, 4, 6, 20, 8}), 1u);
    EXPECT_EQ(point_at(centre), (Point{4, 15, 6}));
}

TEST_F(BoxVisibility, BadValuesGiveAnAnswerWithoutATrap) {
    const uint32_t sp = static_cast<uint32_t>(ctx.r29);
    uint32_t answer = visible({nan, -5, 0, 1, nan, 1});
    EXPECT_TRUE(answer == 0 || answer == 1);
    EXPECT_TRUE(std::isnan(load_f32(rdram, centre)));
    // A frustum of zero size: every plane has a zero normal, so every point is on all of them.
    set_rotation(identity);
    set_view(0.0f, 1.0f, 0.0f, {0, 0, 0});
    build();
    EXPECT_EQ(visible({5, 5, 5, 6, 6, 6}), 1u);
    EXPECT_EQ(static_cast<uint32_t>(ctx.r29), sp);
}

}  // namespace

}  // namespace view_frustum_test
