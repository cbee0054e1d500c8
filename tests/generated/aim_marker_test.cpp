// The aim marker of thrown weapons: drawn only while the weapon is raised and its owner's
// animation aims it; the predicted impact point from the fire pitch and yaw, the launch speed (or
// a charged weapon's charge) and gravity, on the ground; the ground marker once per call and a
// floating marker, bobbing with the spin, in every view that sees the point.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/calls.h"
#include "unit_builders.h"

namespace aim_marker_test {

namespace {

using namespace generated_test;
using matrix_support::frame_slot_element;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

constexpr uint32_t views[2] = {0x80250000, 0x802503C0};
constexpr uint32_t weapon = 0x80260000;
constexpr uint32_t owner = 0x80260100;
constexpr uint32_t descriptor = 0x80260200;
constexpr uint32_t projectile = 0x80260300;
constexpr uint32_t animation = 0x80260400;
constexpr uint32_t material = 0x80260500;
constexpr uint32_t world = 0x80270000;
constexpr uint32_t ground_marker = 0x80173270;
constexpr uint32_t floating_marker = 0x80173258;
constexpr uint32_t ground_list = 0x80350000;
constexpr uint32_t floating_list = 0x80350100;
constexpr uint32_t weapon_type = 5;
constexpr uint32_t projectile_class = 2;
constexpr uint32_t aiming_animation = 7;
constexpr float ground = 2.0f;
constexpr float lift = 0.5f;
constexpr float bob = 3.0f;

class AimMarker : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        math_data::plant(rdram);
        units::plant_level_without_floor(rdram, world, ground);
        start_frame(0, 0);
        store_f32(rdram, 0x80097B0C, 1.0f);   // the model drawing's visibility scale
        store_f32(rdram, 0x80141E0C, 10.0f);  // near and far limits of the frustum test
        store_f32(rdram, 0x80141E10, 5000.0f);
        matrix_support::chain_two_views(rdram, views);
        for (uint32_t view : views) {
            matrix_support::store_matrix(rdram, view + 0x210, matrix_support::identity);
        }
        store_f32(rdram, 0x8009AE50, 1.0f);  // the range divisor (times gravity 1)
        store_f32(rdram, 0x8009AE54, lift);
        store_f32(rdram, 0x8009AE58, 2.0f);  // the floating marker's scale
        store_f32(rdram, 0x8009AE5C, bob);
        store_f32(rdram, 0x8009AE60, 1.0f);  // the frustum margin
        plant_model(ground_marker, 0x80173300, ground_list);
        plant_model(floating_marker, 0x80173310, floating_list);
        store_u32(rdram, 0x800B0BC4 + 4 * weapon_type, descriptor);
        store_u32(rdram, descriptor + 0x0C, projectile_class);
        store_u32(rdram, 0x800AA994 + 4 * projectile_class, projectile);
        store_f32(rdram, projectile + 0x18, 10.0f);  // launch speed
        store_f32(rdram, projectile + 0x1C, 1.0f);   // gravity
        store_u32(rdram, 0x800AF11C + 4 * aiming_animation, animation);
        store_u32(rdram, animation + 4, 13);
        store_u32(rdram, owner + 0x30, aiming_animation);
        store_u32(rdram, weapon + 0x38, weapon_type);
        store_u32(rdram, weapon + 0x5C, owner);
        store_u32(rdram, weapon + 0x50, 0x04000000);  // raised
        store_f32(rdram, weapon + 0x10, 10.0f);
        store_f32(rdram, weapon + 0x14, -60.0f);
        aim(0x2000, 0);
    }

    // A one-part model with its list.
    void plant_model(uint32_t model, uint32_t arrays, uint32_t list) {
        store_u16(rdram, model, 1);
        store_u32(rdram, model + 4, arrays);
        store_u32(rdram, model + 8, arrays + 4);
        store_u32(rdram, arrays, material);
        store_u32(rdram, arrays + 4, list);
        store_u32(rdram, list, 0xDF000000);
    }

    void aim(uint16_t pitch, uint16_t yaw) {
        store_u16(rdram, weapon + 0x32, pitch);
        store_u16(rdram, weapon + 0x30, yaw);
    }

    // The markers drawn, in order: "ground", or "floating in view k" (by the view of its first
    // viewport command).
    std::vector<std::string> draw() {
        start_frame(0, 0);  // a fresh frame: every view is written again
        first_slot = load_u32(rdram, frame_globals::matrix_slot_count);
        uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        call(func_8006DE58, {weapon, views[0]});
        std::vector<std::string> markers;
        std::string view;
        for (const Command& c :
             test_support::commands_between(rdram, alternate_start, load_u32(rdram, frame_globals::alt_list_parked))) {
            if (c.w0 == 0xDC080008) {
                view = c.w1 < views[1] ? "0" : "1";
            }
            // The ground marker is one draw, whichever views see it.
            if (c.w0 == 0xDE000000 && c.w1 == ground_list && (markers.empty() || markers.back() != "ground")) {
                markers.push_back("ground");
            }
            if (c.w0 == 0xDE000000 && c.w1 == floating_list) {
                markers.push_back("floating in view " + view);
            }
        }
        slots_used = load_u32(rdram, frame_globals::matrix_slot_count) - first_slot;
        return markers;
    }

    // The translation of the n-th matrix the last draw took.
    std::vector<double> translation(uint32_t n) {
        return {frame_slot_element(rdram, first_slot + n, 3, 0), frame_slot_element(rdram, first_slot + n, 3, 1),
                frame_slot_element(rdram, first_slot + n, 3, 2)};
    }

    uint32_t first_slot = 0;
    uint32_t slots_used = 0;
};

void expect_near(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(actual[k], expected[k], 1.0 / 256) << "component " << k;
    }
}

TEST_F(AimMarker, NothingIsDrawnUnlessTheWeaponIsRaisedAndTheOwnerAims) {
    store_u32(rdram, weapon + 0x50, 0x01000000);
    EXPECT_TRUE(draw().empty()) << "not raised";
    EXPECT_EQ(slots_used, 0u);
    store_u32(rdram, weapon + 0x50, 0x04000000);
    store_u32(rdram, animation + 4, 12);
    EXPECT_TRUE(draw().empty()) << "another command row";
    EXPECT_EQ(slots_used, 0u);
}

TEST_F(AimMarker, TheImpactPointLiesAtTheBallisticRangeAlongTheYawOnTheGround) {
    struct Case {
        const char* name;
        uint16_t pitch;
        uint16_t yaw;
        uint32_t category;
        float charge;
        double x;
        double z;
    };
    // Range v² sin p cos p / (divisor × g): v = 10 (or the charge 20 of category 9), g = 1.
    const Case cases[] = {
        {"pitch 0: range 0", 0, 0, 0, 0.0f, 0.0, -60.0},
        {"a quarter turn: range 0", 0x4000, 0, 0, 0.0f, 0.0, -60.0},
        {"45 degrees ahead", 0x2000, 0, 0, 0.0f, 0.0, -110.0},
        {"45 degrees, yaw a quarter turn", 0x2000, 0x4000, 0, 0.0f, 50.0, -60.0},
        {"a charged weapon flies by its charge", 0x2000, 0, 9, 20.0f, 0.0, -260.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aim(c.pitch, c.yaw);
        store_u32(rdram, descriptor, c.category);
        store_f32(rdram, weapon + 0x44, c.charge);
        store_u32(rdram, views[0] + 0xC4, 0);  // one view
        ASSERT_EQ(draw(), (std::vector<std::string>{"ground", "floating in view 0"}));
        expect_near(translation(0), {c.x, ground + lift, c.z});
    }
}

TEST_F(AimMarker, TheGroundMarkerLiesFlatTurnedTowardTheYaw) {
    aim(0x2000, 0x4000);  // facing +x
    store_u32(rdram, views[0] + 0xC4, 0);
    draw();
    // Up (0, 1, 0), forward (2, 0, 0) (normalised to the planted length 2): side = forward x up
    // normalised (0, 0, 2), then side x up (-2, 0, 0).
    const double rows[3][3] = {{0, 0, 2}, {-2, 0, 0}, {0, 1, 0}};
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            EXPECT_NEAR(frame_slot_element(rdram, first_slot, row, column), rows[row][column], 1.0 / 256)
                << row << "," << column;
        }
    }
}

TEST_F(AimMarker, EveryViewThatSeesThePointGetsAFloatingMarkerBobbingWithTheSpin) {
    // The impact point (0, 2.5, -110) lies beyond 50 in front of view 0: both views see it.
    EXPECT_EQ(draw(), (std::vector<std::string>{"ground", "floating in view 0", "floating in view 1"}));
    EXPECT_EQ(slots_used, 3u);
    // Nearer: view 1, moved 50 forward, does not see it.
    aim(0x1000, 0);
    store_f32(rdram, weapon + 0x14, 20.0f);
    EXPECT_EQ(draw(), (std::vector<std::string>{"ground", "floating in view 0"}));
    EXPECT_EQ(slots_used, 2u);

    struct Case {
        uint16_t spin;
        double rise;
    };
    for (Case c : {Case{0, 0.0}, Case{0x4000, bob}, Case{0xC000, bob}}) {
        SCOPED_TRACE(c.spin);
        store_u16(rdram, weapon + 0x34, c.spin);
        draw();
        std::vector<double> ground_point = translation(0);
        expect_near(translation(1), {ground_point[0], ground_point[1] + c.rise, ground_point[2]});
        EXPECT_NEAR(frame_slot_element(rdram, first_slot + 1, 0, 0), 2.0, 1.0 / 256) << "scaled by the float";
    }
}

}  // namespace

}  // namespace aim_marker_test
