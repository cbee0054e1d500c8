// The questions asked of a view: the frustum test (strict planes, not-a-number never rejected),
// the visibility passes over a chain of views with their skip mask, the far-object pass, and the
// two point projections onto the screen, each through the game's point transform.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "matrix_support.h"
#include "recomp/calls.h"
#include "support/console_fixture.h"

namespace view_culling_test {

namespace {

using namespace matrix_support;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;

constexpr uint32_t views[4] = {0x80250000, 0x80250400, 0x80250800, 0x80250C00};
constexpr uint32_t point = 0x80260000;
constexpr uint32_t visible = 0x80260100;
constexpr uint32_t screen_x = 0x80260200;
constexpr uint32_t screen_y = 0x80260204;
constexpr uint32_t near_distance = 0x80141E0C;
constexpr uint32_t far_distance = 0x80141E10;
constexpr uint32_t framebuffer_index = 0x80163D10;
constexpr uint32_t screen_height = 0x8015FCCC;
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

class ViewCulling : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Four views chained, each seeing 90 degrees across and about 53 up and down, their view
        // matrices the identity: view space is world space.
        for (uint32_t k = 0; k < 4; ++k) {
            set_slopes(views[k], -1.0f, -0.5f);
            store_matrix(rdram, views[k] + 0x190, identity);
            store_u32(rdram, views[k] + 0xC4, k < 3 ? views[k + 1] : 0);
        }
        store_f32(rdram, near_distance, 1.0f);
        store_f32(rdram, far_distance, 100.0f);
    }

    void set_slopes(uint32_t view, float horizontal, float vertical) {
        store_f32(rdram, view + 0x3B0, horizontal);
        store_f32(rdram, view + 0x3B4, vertical);
    }
    void store_point(std::array<float, 3> p) {
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, point + 4 * i, p[i]);
        }
    }
    uint32_t inside(std::array<float, 3> p, float k = 1.0f, float near_plane = 1.0f, float far_plane = 100.0f) {
        store_point(p);
        return call_with(func_8002EF70, views[0], point, near_plane, far_plane, k);
    }
    // Runs a visibility pass over the chain; the views it wrote.
    std::vector<uint32_t> visible_views(recomp_func_t* pass, std::array<float, 3> p, uint32_t skip_mask,
                                        float k = 1.0f) {
        store_point(p);
        recomp::fill_console(rdram, visible, 0x5A, 32);
        uint32_t count = call_with(pass, views[0], visible, point, k, skip_mask);
        std::vector<uint32_t> written;
        for (uint32_t n = 0; n < count; ++n) {
            written.push_back(load_u32(rdram, visible + 4 * n));
        }
        EXPECT_EQ(load_u32(rdram, visible + 4 * count), 0x5A5A5A5Au) << "nothing written past the count";
        return written;
    }
};

TEST_F(ViewCulling, TheFrustumRejectsOnlyPointsStrictlyOutsideAPlane) {
    struct Case {
        std::array<float, 3> p;
        uint32_t visible;
    };
    const Case cases[] = {
        {{0, 0, -1}, 1},
        {{0, 0, -0.999f}, 0},  // the near plane
        {{0, 0, -100}, 1},
        {{0, 0, -100.01f}, 0},  // the far plane
        {{0, 0, 5}, 0},         // behind the camera
        {{10, 0, -10}, 1},
        {{10.001f, 0, -10}, 0},
        {{-10, 0, -10}, 1},
        {{-10.001f, 0, -10}, 0},
        {{0, 5, -10}, 1},
        {{0, 5.001f, -10}, 0},
        {{0, -5, -10}, 1},
        {{0, -5.001f, -10}, 0},
        {{not_a_number, 0, -10}, 1},
        {{0, not_a_number, -10}, 1},
        {{0, 0, not_a_number}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inside(c.p), c.visible) << c.p[0] << "," << c.p[1] << "," << c.p[2];
    }
    // The scale widens the side planes; near and far are the arguments.
    EXPECT_EQ(inside({15, 0, -10}, 2.0f), 1u);
    EXPECT_EQ(inside({0, 0, -4}, 1.0f, 5.0f), 0u);
    EXPECT_EQ(inside({0, 0, -60}, 1.0f, 1.0f, 50.0f), 0u);
}

TEST_F(ViewCulling, TheVisibilityPassListsTheSeeingViewsNotSkipped) {
    using Views = std::vector<uint32_t>;
    EXPECT_EQ(visible_views(func_8002F1A0, {0, 0, -10}, 0), (Views{views[0], views[1], views[2], views[3]}));
    EXPECT_EQ(visible_views(func_8002F1A0, {0, 0, -10}, 0xF), Views{});
    EXPECT_EQ(visible_views(func_8002F1A0, {0, 0, -10}, 1), (Views{views[1], views[2], views[3]}));
    EXPECT_EQ(visible_views(func_8002F1A0, {0, 0, -10}, 0x10005), (Views{views[1], views[3]})) << "16-bit mask";

    // Each view's own matrix takes the position into its space: view 2 is moved 20 forward, so
    // the point lies behind it. The scale reaches the frustum test.
    store_f32(rdram, views[2] + 0x190 + 0x38, 20.0f);
    EXPECT_EQ(visible_views(func_8002F1A0, {0, 0, -10}, 0), (Views{views[0], views[1], views[3]}));
    EXPECT_EQ(visible_views(func_8002F1A0, {15, 0, -10}, 0, 2.0f), (Views{views[0], views[1], views[3]}));
    EXPECT_EQ(visible_views(func_8002F1A0, {15, 0, -10}, 0), Views{});
}

// The far-object pass moves the depth by the game's offset (here 50) and shortens the far
// distance (here by 10) before the test.
TEST_F(ViewCulling, TheFarObjectPassMovesTheDepthAndShortensTheFarDistance) {
    store_f64(rdram, 0x80097CC8, 50.0);
    store_f32(rdram, 0x80097CD0, 10.0f);
    struct Case {
        float z;
        uint32_t near_count;
        uint32_t far_count;
    };
    const Case cases[] = {
        {-0.5f, 0, 4},  // in front of the near plane, but 50 further on inside
        {-30, 4, 4},    // -80 within the shortened far distance of 90
        {-45, 4, 0},    // -95 beyond it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_views(func_8002F1A0, {0, 0, c.z}, 0).size(), c.near_count) << c.z;
        EXPECT_EQ(visible_views(func_8002F2A8, {0, 0, c.z}, 0).size(), c.far_count) << c.z;
    }
    EXPECT_EQ(visible_views(func_8002F2A8, {0, 0, -30}, 0x6).size(), 2u);
}

// A perspective matrix with W = -z: a viewport of 320 x 240 at (0, 0) maps the centre of view to
// (160, 120) and (5, 2.5, -10) to (480, 0); screen y grows downward.
TEST_F(ViewCulling, PointsAreProjectedThroughTheViewportOfThisFramebuffer) {
    Matrix perspective = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
    const uint32_t view = views[0];
    store_u32(rdram, screen_height, 240);
    struct Case {
        recomp_func_t* routine;
        uint32_t matrix;
        uint32_t w_scale;
    };
    for (Case c : {Case{func_8002ED30, 0x1D0, 0x80097CB8}, Case{func_8002EE50, 0x0CC, 0x80097CBC}}) {
        for (uint32_t b : {0u, 1u}) {
            call(func_8002EA58, {view + 0x368 + 16 * b, 0, 0, 320 - 160 * b, 240});
        }
        store_matrix(rdram, view + c.matrix, perspective);
        store_f32(rdram, c.w_scale, 1.0f);
        auto project = [&](std::array<float, 3> p) {
            store_point(p);
            call(c.routine, {view, point, screen_x, screen_y});
            return std::array<float, 2>{load_f32(rdram, screen_x), load_f32(rdram, screen_y)};
        };
        store_u16(rdram, framebuffer_index, 0);
        EXPECT_EQ(project({0, 0, -10}), (std::array<float, 2>{160, 120}));
        EXPECT_EQ(project({5, 2.5f, -10}), (std::array<float, 2>{480, 0}));
        EXPECT_EQ(project({-2.5f, -1.25f, -5}), (std::array<float, 2>{-160, 240}));
        store_f32(rdram, c.w_scale, 2.0f);  // W doubled: half the distance from the centre
        EXPECT_EQ(project({5, 2.5f, -10}), (std::array<float, 2>{320, 60}));
        store_u16(rdram, framebuffer_index, 1);  // the other viewport: 160 wide
        store_f32(rdram, c.w_scale, 1.0f);
        EXPECT_EQ(project({5, 2.5f, -10}), (std::array<float, 2>{240, 0}));
        // The translation is shifted arithmetically: -6 quarter pixels are -2 pixels.
        store_u16(rdram, view + 0x368 + 16 + 8, static_cast<uint16_t>(-6));
        EXPECT_EQ(project({0, 0, -10})[0], -2.0f);
    }
}

}  // namespace

}  // namespace view_culling_test
