// The ledge climb from standing and the ledge catch in the air over planted level geometry (floor
// slabs and walls in world cells of the spatial tree), with the real ground probe, segment query,
// animation setter and poser: the height bands and their animations, the nearest ledge winning,
// the confirmation above the ledge and along the way back to the unit, the grab window, a scan
// that runs out of ground, and distances that grow with the unit type's body height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"
#include "sight_walls.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace ledge_climb_test {

namespace {

using namespace recomp;
namespace units = generated_test::units;

// The ground probe's and the segment query's data.
constexpr uint32_t initial_crossing_distance = 0x800966A8;
constexpr uint32_t initial_slot_distance = 0x800966AC;
constexpr uint32_t probe_steepness_limit = 0x800966A0;
constexpr uint32_t ground_search_length = 0x800966B8;
constexpr uint32_t inverse_thresholds = 0x80099278;
constexpr uint32_t reference_axis = 0x80096348;
constexpr uint32_t order_threshold = 0x80096358;
constexpr uint32_t order_keys = 0x80096360;  // ascending x, descending x, ascending z, descending z
constexpr uint32_t hit_limit = 0x8009638C;
constexpr uint32_t world_cells_word = 0x8010149C;

// The climb's constants, times the body height unless noted.
struct ClimbConstants {
    float bands[4] = {2.0f, 4.0f, 6.0f, 8.0f};  // 0x8009A0F4..0x8009A100
    float drop = 0.5f;                          // 0x8009A104
    float lift = 7.0f;                          // 0x8009A108: from above the probes' height
    float steepness = 0.5f;                     // 0x8009A10C, not scaled
    double step = 4.0;                          // 0x8009A110, not scaled
    float clearance = 2.0f;                     // 0x8009A118, not scaled
};
// The catch's constants.
struct GrabConstants {
    float start = 2.0f;      // 0x8009A11C
    float tolerance = 1.0f;  // 0x8009A120
    float above = 3.0f;      // 0x8009A124
    float lift = 4.0f;       // 0x8009A128
    float steepness = 0.5f;  // 0x8009A12C
    double step = 4.0;       // 0x8009A130
    float clearance = 2.0f;  // 0x8009A138
};

constexpr uint32_t unit = 0x80500000;
constexpr uint32_t type_record = 0x80500200;
constexpr uint32_t animations = 0x80520000;
constexpr uint32_t unit_y = 0x10, unit_animation = 0x30;
constexpr uint32_t record_root_height = 0x0C, record_start = 0x20, record_top = 0x3C, record_ground = 0xC0,
                   record_flags = 0xE8;
constexpr uint32_t in_window = 0x40000000;
constexpr uint32_t link_ground = 0x14, link_point = 0x70;
constexpr uint32_t standing = 6;

// A floor slab at height y over x0..x1 and z -50..35 (its diagonal crosses z = 0 off the probes'
// points); a wall in the plane x.
struct Slab {
    int16_t x0, x1, y;
};
struct Wall {
    int16_t x;
};

class LedgeClimb : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        store_f32(rdram, math_data::unit_length, 1.0f);
        store_f32(rdram, initial_crossing_distance, 1e6f);
        store_f32(rdram, initial_slot_distance, 1e6f);
        store_f64(rdram, probe_steepness_limit, 0.5);
        store_f64(rdram, ground_search_length, 200.0);
        store_f32(rdram, inverse_thresholds, 1e-6f);
        store_f32(rdram, inverse_thresholds + 4, 1e-6f);
        store_f32(rdram, reference_axis, 1.0f);
        store_f64(rdram, order_threshold, 0.5);
        for (uint32_t k = 0; k < 4; ++k) {
            store_f32(rdram, order_keys + 4 * k, k % 2 == 0 ? 1e9f : -1e9f);
        }
        store_f32(rdram, hit_limit, 2.0f);
        write_climb_constants({});
        write_grab_constants({});
        units::preset_unit_constants(rdram);
        units::write_unit_type(rdram, 0, type_record, {.body_size = 10.0f});
        units::plant_animations(rdram, animations, {standing, 144, 147, 148}, 0);
        units::write_unit(
            rdram,
            {.address = unit, .slot = 0, .heading = 0x4000, .animation = standing, .link = units::link_record(0)});
        store_f32(rdram, record() + record_top, 18.0f);
    }

    void write_climb_constants(const ClimbConstants& c) {
        for (uint32_t k = 0; k < 4; ++k) {
            store_f32(rdram, 0x8009A0F4 + 4 * k, c.bands[k]);
        }
        store_f32(rdram, 0x8009A104, c.drop);
        store_f32(rdram, 0x8009A108, c.lift);
        store_f32(rdram, 0x8009A10C, c.steepness);
        store_f64(rdram, 0x8009A110, c.step);
        store_f32(rdram, 0x8009A118, c.clearance);
    }
    void write_grab_constants(const GrabConstants& c) {
        store_f32(rdram, 0x8009A11C, c.start);
        store_f32(rdram, 0x8009A120, c.tolerance);
        store_f32(rdram, 0x8009A124, c.above);
        store_f32(rdram, 0x8009A128, c.lift);
        store_f32(rdram, 0x8009A12C, c.steepness);
        store_f64(rdram, 0x8009A130, c.step);
        store_f32(rdram, 0x8009A138, c.clearance);
    }

    // The level: the slabs and walls, as the triangles of one world cell whose box holds them all.
    void build(const std::vector<Slab>& slabs, const std::vector<Wall>& walls = {}) {
        sight_walls::Cell cell{{}, {-200.0f, -200.0f, -200.0f, 400.0f, 400.0f, 400.0f}};
        for (const Slab& s : slabs) {
            const int16_t z0 = -50, z1 = 35;
            cell.corners.insert(
                cell.corners.end(),
                {{s.x0, s.y, z0}, {s.x1, s.y, z0}, {s.x0, s.y, z1}, {s.x1, s.y, z1}, {s.x0, s.y, z1}, {s.x1, s.y, z0}});
        }
        for (const Wall& w : walls) {
            cell.corners.insert(cell.corners.end(), {{w.x, -100, -100}, {w.x, 300, -100}, {w.x, -100, 300}});
        }
        sight_walls::plant_cells(rdram, &ctx, {cell});
        store_u32(rdram, world_cells_word, sight_walls::entries);
    }

    uint32_t record() const {
        return units::anim_record(0);
    }
    float y() const {
        return load_f32(rdram, unit + unit_y);
    }
    uint32_t animation() const {
        return load_u32(rdram, unit + unit_animation);
    }
    // The ledge point in the link record, z rounded to a millionth: the heading's cosine in the
    // sine table leaves a trace of the order of 1e-15 there.
    std::vector<float> ledge_point() const {
        uint32_t link = units::link_record(0);
        float z = load_f32(rdram, link + link_point + 8);
        return {load_f32(rdram, link + link_point), load_f32(rdram, link + link_point + 4),
                std::round(z * 1e6f) / 1e6f + 0.0f};
    }
    float link_ground_height() const {
        return load_f32(rdram, units::link_record(0) + link_ground);
    }
    void set_body_height(float h) {
        store_f32(rdram, type_record + 0x08, h);
    }

    // The unit in the air for a catch: its box top, the ground under it and where this update
    // started.
    void fly(float top, float ground, bool in_grab_window = true) {
        store_f32(rdram, record() + record_top, top);
        store_f32(rdram, record() + record_ground, ground);
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, record() + record_start + 4 * k, 0.0f);
        }
        uint32_t flags = load_u32(rdram, record() + record_flags) & ~in_window;
        store_u32(rdram, record() + record_flags, flags | (in_grab_window ? in_window : 0));
    }
};

const Slab ground{-100, 100, 0};

// --- the climb from standing ------------------------------------------------------------------------

// Body height 10: bands 20..40 (148), 40..60 (147), 60..80 (144); probes at 20, 16, 12, 8 and 4
// ahead (+x), looking down from 80.
TEST_F(LedgeClimb, TheLedgesHeightAboveTheUnitPicksTheClimb) {
    struct Case {
        const char* name;
        std::vector<Slab> level;
        uint32_t result;
        uint32_t animation;
        float y;                 // the unit's afterwards
        float ledge_x, ledge_y;  // when placed
    };
    const Case cases[] = {
        {"lowest band", {ground, {10, 30, 30}}, 1, 148, 25.0f, 12.0f, 30.0f},
        {"the lowest band's top belongs to it", {ground, {10, 30, 40}}, 1, 148, 35.0f, 12.0f, 40.0f},
        {"middle band", {ground, {10, 30, 50}}, 1, 147, 45.0f, 12.0f, 50.0f},
        {"highest band: placed at the unit's height", {ground, {10, 30, 70}}, 1, 144, 0.0f, 12.0f, 70.0f},
        {"too low", {ground, {10, 30, 10}}, 0, standing, 0.0f, 0, 0},
        {"above the probes", {ground, {10, 30, 90}}, 0, standing, 0.0f, 0, 0},
        {"the nearest ledge wins", {ground, {15, 25, 50}, {10, 14, 30}}, 1, 148, 25.0f, 12.0f, 30.0f},
        {"the nearest ledge wins the other way", {ground, {15, 25, 30}, {10, 14, 50}}, 1, 147, 45.0f, 12.0f, 50.0f},
        {"a ledge only far away", {ground, {18, 30, 30}}, 1, 148, 25.0f, 20.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        build(c.level);
        EXPECT_EQ(call(func_8005AF08, {unit}), c.result);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(y(), c.y);
        if (c.result == 1) {
            EXPECT_EQ(ledge_point(), (std::vector<float>{c.ledge_x, c.ledge_y, 0.0f}));
            EXPECT_EQ(link_ground_height(), c.ledge_y);
        }
    }
}

TEST_F(LedgeClimb, SomethingOnTheLedgeOrInTheWayBackPreventsTheClimb) {
    struct Case {
        const char* name;
        std::vector<Slab> level;
        std::vector<Wall> walls;
        uint32_t animation;  // afterwards; the climb never starts
    };
    // The confirmation looks down from 70 above the ledge, higher than the probes (80).
    const Case cases[] = {
        {"ground above the ledge within the lift", {ground, {10, 30, 30}, {10, 14, 90}}, {}, standing},
        {"a wall between the ledge and the unit", {ground, {10, 30, 30}}, {{6}}, standing},
        {"a band-144 ledge keeps its animation when the confirmation fails",
         {ground, {10, 30, 70}, {10, 14, 130}},
         {},
         144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        build(c.level, c.walls);
        EXPECT_EQ(call(func_8005AF08, {unit}), 0u);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(y(), 0.0f);
        EXPECT_EQ(ledge_point(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    }
    // Above the confirmation's reach the same obstacle no longer counts.
    SetUp();
    build({ground, {10, 30, 30}, {10, 14, 110}});
    EXPECT_EQ(call(func_8005AF08, {unit}), 1u);
    EXPECT_EQ(animation(), 148u);
}

TEST_F(LedgeClimb, AScanThatRunsOutOfGroundEndsAtOnce) {
    struct Case {
        const char* name;
        std::vector<Slab> level;
        uint32_t result;
    };
    const Case cases[] = {
        {"no ground at the first probe", {{-100, 18, 0}}, 0},
        {"no ground after a ledge was found: 1, but nothing placed", {{-100, 10, 0}, {14, 30, 30}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        build(c.level);
        EXPECT_EQ(call(func_8005AF08, {unit}), c.result);
        EXPECT_EQ(animation(), standing);
        EXPECT_EQ(y(), 0.0f);
        EXPECT_EQ(ledge_point(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    }
}

TEST_F(LedgeClimb, GroundAboveTheUnitUpToItsBoxTopOnlyLiftsIt) {
    // Ground at 25 straight above, at least the lowest band up and not above the box top (30):
    // the unit rises by the box top's height over it, and no climb starts.
    store_f32(rdram, record() + record_top, 30.0f);
    build({ground, {-5, 5, 25}, {10, 30, 30}});
    EXPECT_EQ(call(func_8005AF08, {unit}), 0u);
    EXPECT_EQ(y(), 5.0f);
    EXPECT_EQ(animation(), standing);

    // Above the box top it is a ledge like any other.
    SetUp();
    store_f32(rdram, record() + record_top, 20.0f);
    build({ground, {-5, 5, 25}, {10, 30, 30}});
    EXPECT_EQ(call(func_8005AF08, {unit}), 1u);
    EXPECT_EQ(animation(), 148u);
}

TEST_F(LedgeClimb, ATallerTypeReachesFartherAndClimbsTheSameLedgeInALowerBand) {
    // Height 20: bands 40..80 (148), 80..120 (147), 120..160 (144); probes from 40 ahead, every
    // 4 (the step is not scaled), looking down from 160.
    struct Case {
        const char* name;
        float height;
        std::vector<Slab> level;
        uint32_t result, animation;
        float y;
    };
    const Case cases[] = {
        {"height 10, ledge at 50", 10.0f, {ground, {10, 30, 50}}, 1, 147, 45.0f},
        {"height 20, ledge at 50", 20.0f, {ground, {10, 30, 50}}, 1, 148, 40.0f},
        {"height 10, a ledge beyond the first probe", 10.0f, {ground, {33, 45, 50}}, 0, standing, 0.0f},
        {"height 20 reaches it", 20.0f, {ground, {33, 45, 50}}, 1, 148, 40.0f},
        {"height 20, a ledge at 130", 20.0f, {ground, {10, 30, 130}}, 1, 144, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_body_height(c.height);
        build(c.level);
        EXPECT_EQ(call(func_8005AF08, {unit}), c.result);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(y(), c.y);
    }
}

TEST_F(LedgeClimb, AClimbPosesTheModelForTheNewClip) {
    build({ground, {10, 30, 30}});
    store_f32(rdram, record() + record_root_height, 99.0f);
    ASSERT_EQ(call(func_8005AF08, {unit}), 1u);
    // The planted clip has no keys: its pose puts the root at height 0.
    EXPECT_EQ(load_f32(rdram, record() + record_root_height), 0.0f);
}

// --- the catch in the air ---------------------------------------------------------------------------

// Body height 10: probes from 20 ahead every 4 at 20 above the box top; a ledge within 10 of the
// box top and at least 30 above the ground under the unit; placed 30 below the ledge.
TEST_F(LedgeClimb, TheCatchTakesALedgeNearTheBoxTopWhileTheGrabWindowIsOpen) {
    struct Case {
        const char* name;
        std::vector<Slab> level;
        std::vector<Wall> walls;
        float top, ground_below;
        bool window;
        uint32_t result;
        float ledge_x;
    };
    const Case cases[] = {
        {"a ledge at the box top", {ground, {10, 30, 52}}, {}, 50, 0, true, 1, 12},
        {"the nearest of two", {ground, {15, 25, 45}, {10, 14, 55}}, {}, 50, 0, true, 1, 12},
        {"a ledge only far away", {ground, {18, 30, 52}}, {}, 50, 0, true, 1, 20},
        {"outside the grab window", {ground, {10, 30, 52}}, {}, 50, 0, false, 0, 0},
        {"too far above the box top", {ground, {10, 30, 61}}, {}, 50, 0, true, 0, 0},
        {"too far below it", {ground, {10, 30, 39}}, {}, 50, 0, true, 0, 0},
        {"too little above the ground under the unit", {ground, {10, 30, 52}}, {}, 50, 23, true, 0, 0},
        {"ground level with the box top straight above", {ground, {-5, 5, 45}, {10, 30, 52}}, {}, 50, 0, true, 0, 0},
        {"something on the ledge", {ground, {10, 30, 52}, {10, 14, 85}}, {}, 50, 0, true, 0, 0},
        {"a wall on the way back", {ground, {10, 30, 52}}, {{6}}, 50, 0, true, 0, 0},
        {"a ceiling over where the unit started", {ground, {10, 30, 52}, {-5, 5, 20}}, {}, 50, 0, true, 0, 0},
        {"no ground after the ledge", {{-100, 10, 0}, {14, 30, 52}}, {}, 50, 0, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        build(c.level, c.walls);
        fly(c.top, c.ground_below, c.window);
        EXPECT_EQ(call(func_8005B450, {unit}), c.result);
        bool placed = c.result == 1 && c.ledge_x != 0;
        EXPECT_EQ(animation(), placed ? 147u : standing);
        if (placed) {
            float ledge_y = load_f32(rdram, units::link_record(0) + link_ground);
            EXPECT_EQ(ledge_point(), (std::vector<float>{c.ledge_x, ledge_y, 0.0f}));
            EXPECT_EQ(y(), ledge_y - 30.0f);
        } else {
            EXPECT_EQ(y(), 0.0f);
            EXPECT_EQ(ledge_point(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
        }
    }
}

}  // namespace

}  // namespace ledge_climb_test
