// Camera set-ups and update routines: the first-person preset, the third-person smoothing and
// pull-in limits, the first-person eye at the owning player, the yaw follow and the circling
// camera. The world here has no cells, so no segment query reports a hit.
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"
#include "trigonometry_data.h"

namespace {

using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t view = 0x80142918 + 960 * 4;
constexpr uint32_t players = 0x801643D0;
constexpr uint32_t clock_step = 0x80141CB0;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t target = 0x80300000;

class CameraSetUps : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        trigonometry_data::plant(rdram);
        const float degrees = static_cast<float>(std::numbers::pi / 180.0);
        store_f32(rdram, 0x800B3800, degrees);
        store_f32(rdram, 0x800B3810, degrees);
        store_f32(rdram, 0x80096168, 1.0f);  // the orbit's axis length
    }
    void set_angles(uint32_t address, float pitch, float yaw) {
        store_f32(rdram, address, pitch);
        store_f32(rdram, address + 4, yaw);
    }
};

TEST_F(CameraSetUps, FirstPersonPresetPutsTheCameraAtTheUnitsHeadUnlessItsSlotForbidsIt) {
    const uint32_t player = 0x80310000, unit = 0x80320000;
    test_support::RoutineStandIns stand_ins;
    stand_ins.stand_in_for(0x80059B58);
    store_u32(rdram, players + 4, player);
    store_u32(rdram, player + 0x18, unit);
    recomp::store_u8(rdram, unit + 0x88, 2);
    for (uint32_t k = 0; k < 3; ++k) {
        store_f32(rdram, player + 0x24 + 4 * k, 1.0f + k);  // the head point the stand-in leaves
        store_f32(rdram, unit + 0x0C + 4 * k, 10.0f * (k + 1));
        store_f32(rdram, unit + 0x18 + 4 * k, 40.0f + k);
        store_f32(rdram, 0x80099EB8 + 4 * k, 0.5f * (k + 1));
    }
    store_f32(rdram, 0x800962F8, 0.75f);
    store_f32(rdram, view + 0xA4, 9.0f);

    store_u8(rdram, 0x80167190 + 236 * 2 + 0xE8, 1);
    call_with(func_8000AE2C, view, 1u, 20.0f);
    EXPECT_TRUE(stand_ins.calls().empty());
    EXPECT_EQ(load_f32(rdram, view + 0xA4), 9.0f);

    store_u8(rdram, 0x80167190 + 236 * 2 + 0xE8, 0xFE);
    call_with(func_8000AE2C, view, 1u, 20.0f);
    ASSERT_EQ(stand_ins.calls_to(0x80059B58).size(), 1u);
    const std::vector<uint32_t> head = stand_ins.calls_to(0x80059B58)[0].arguments;
    EXPECT_EQ(std::vector<uint32_t>(head.begin(), head.begin() + 3), (std::vector<uint32_t>{player + 0x24, unit, 12}));
    EXPECT_EQ(load_f32(rdram, player + 0x2C), 33.0f);
    EXPECT_EQ(load_u32(rdram, view + 0x6C), player + 0x30);
    EXPECT_EQ(load_f32(rdram, view + 0x78), 1.5f);
    EXPECT_EQ(load_f32(rdram, view + 0x10), 41.0f);
    EXPECT_EQ(load_u32(rdram, view + 0x7C), unit + 0x18);
    EXPECT_EQ(load_f32(rdram, view + 0x80), 0.0f);
    EXPECT_EQ(load_f32(rdram, view + 0xA4), 0.0f);
    EXPECT_EQ(load_u32(rdram, view + 0x64), 4u);
    EXPECT_EQ(load_u32(rdram, view + 0x68), 0xF6800000u);
    EXPECT_EQ(load_u32(rdram, view + 0xB4), 0x8000A658u);
    EXPECT_EQ(load_f32(rdram, view + 0xBC), 20.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x8C), 0.75f);
}

TEST_F(CameraSetUps, ThirdPersonSmoothingFollowsTheClockAndScenes) {
    for (auto [address, value] : {std::pair{0x800961C8u, 180.0}, {0x800961D0u, 360.0}, {0x800961D8u, -180.0},
                                  {0x800961E0u, 360.0}, {0x800961E8u, 360.0}, {0x800961F0u, 360.0},
                                  {0x800961F8u, 360.0}, {0x80096200u, 360.0}, {0x80096228u, -2.0},
                                  {0x80096230u, 3.0}}) {
        store_f64(rdram, address, value);
    }
    store_f32(rdram, 0x80096210, -1000.0f);
    store_u32(rdram, view + 0x90, target);
    store_u32(rdram, view + 0x7C, target + 0x10);
    store_f32(rdram, view + 0x8C, 0.5f);
    struct Case {
        float step;
        uint32_t scene;
        float pitch, yaw, target_pitch, target_yaw;
        float pitch_after, yaw_after;
        float old_pull_in, pull_in_after;
    };
    const Case cases[] = {
        {0.0f, 0, 10.0f, 20.0f, 30.0f, 40.0f, 10.0f, 20.0f, 5.0f, 5.0f},      // no time: nothing moves
        {0.0f, 1, 10.0f, 20.0f, 30.0f, 40.0f, 30.0f, 40.0f, 5.0f, 5.0f},      // a scene: the full turn
        {1.0f, 0, 350.0f, 2.0f, 6.0f, 350.0f, 358.0f, 356.0f, 5.0f, 3.0f},    // the short way round, halved
        {1.0f, 0, 10.0f, 20.0f, 10.0f, 30.0f, 10.0f, 25.0f, -10.0f, -7.0f},   // pull-in back to 0, limited
    };
    for (const Case& c : cases) {
        store_f32(rdram, clock_step, c.step);
        store_u32(rdram, scene_active, c.scene);
        set_angles(view + 0x0C, c.pitch, c.yaw);
        set_angles(target + 0x10, c.target_pitch, c.target_yaw);
        store_f32(rdram, view + 0xA8, c.old_pull_in);
        call(func_8000A1D8, {view});
        EXPECT_EQ(load_f32(rdram, view + 0x0C), c.pitch_after) << c.pitch;
        EXPECT_EQ(load_f32(rdram, view + 0x10), c.yaw_after) << c.yaw;
        EXPECT_EQ(load_f32(rdram, view + 0xA8), c.pull_in_after) << c.old_pull_in;
    }
}

TEST_F(CameraSetUps, FirstPersonEyeSitsAtTheOwningPlayerAndNoOwnerChangesNothing) {
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t player = 0x80310000 + 0x100 * i;
        store_u32(rdram, players + 4 * i, player);
        store_u32(rdram, player + 0x20, 0x80142918 + 960 * (3 + i));
        for (uint32_t k = 0; k < 3; ++k) store_f32(rdram, player + 0x30 + 4 * k, 100.0f * i + k);
    }
    store_f64(rdram, 0x80096240, 2147483648.0);
    store_f64(rdram, 0x80096250, 2147483648.0);
    store_f32(rdram, 0x80096258, 4.0f);
    store_f32(rdram, 0x8009625C, 5.0f);
    call(func_8000A658, {view});  // player 1's view
    EXPECT_EQ(load_f32(rdram, view + 0x18), 100.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x1C), 101.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x20), 102.0f);

    const uint32_t stray = 0x80142918;  // a camera object's view: no player owns it
    store_f32(rdram, stray + 0x18, -3.0f);
    call(func_8000A658, {stray});
    EXPECT_EQ(load_f32(rdram, stray + 0x18), -3.0f);
}

TEST_F(CameraSetUps, YawFollowTurnsTheShortWayByAtMostTheLimit) {
    store_f64(rdram, 0x800961A0, 180.0);
    store_f64(rdram, 0x800961B0, -180.0);
    for (uint32_t address : {0x800961ACu, 0x800961B8u, 0x800961BCu, 0x800961C0u}) store_f32(rdram, address, 360.0f);
    store_f32(rdram, 0x800961A8, 5.0f);
    store_u32(rdram, view + 0x7C, target);
    store_f32(rdram, view + 0x84, 1.0f);  // the yaw offset
    struct Case {
        float yaw, target_yaw, after;
    };
    for (Case c : {Case{10, 11, 12}, Case{10, 29, 15}, Case{2, 349, 357}, Case{358, 1, 2}}) {
        store_f32(rdram, view + 0x10, c.yaw);
        store_f32(rdram, target + 4, c.target_yaw);
        call(func_8000A0F4, {view});
        EXPECT_EQ(load_f32(rdram, view + 0x10), c.after) << c.yaw << " to " << c.target_yaw;
    }
}

TEST_F(CameraSetUps, CirclingTruncatesTowardZeroAndStepsThePhase) {
    for (uint32_t i = 0; i < 1024; ++i) store_u16(rdram, 0x800B3820 + 2 * i, static_cast<uint16_t>(16 * i));
    store_f32(rdram, 0x80096260, 500.0f);
    store_f32(rdram, 0x80096278, 300.0f);
    store_f64(rdram, 0x80096268, 180.0);
    store_f64(rdram, 0x80096270, 1.0 / 32768.0);
    struct Case {
        uint16_t phase;
        float x, z, yaw;
        uint16_t next;
    };
    // sine 0x2000 = 8192 → 125; cosine = 8176 → 124; sine 0xA010 = -8208 → -125; cosine -8160 → -124.
    for (Case c : {Case{0x2000, 625.0f, -176.0f, 135.0f, 0x20B4}, Case{0xA010, 375.0f, -424.0f, -45.087890625f, 0xA0C4},
                   Case{0xFFA0, 0, 0, 0, 0x0054}}) {
        store_u16(rdram, 0x8009BEB4, c.phase);
        call(func_8000A8DC, {view});
        EXPECT_EQ(load_u16(rdram, 0x8009BEB4), c.next) << c.phase;
        if (c.phase == 0xFFA0) continue;
        EXPECT_EQ(load_f32(rdram, view + 0x00), c.x) << c.phase;
        EXPECT_EQ(load_f32(rdram, view + 0x08), c.z) << c.phase;
        EXPECT_EQ(load_f32(rdram, view + 0x10), c.yaw) << c.phase;
    }
    store_f32(rdram, view + 0x04, 7.0f);
    call(func_8000A8D4, {view});  // the idle routine leaves the view as it is
    EXPECT_EQ(load_f32(rdram, view + 0x04), 7.0f);
}

}  // namespace
