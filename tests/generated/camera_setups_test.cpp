// Camera set-ups and update routines: the fixed level cameras, the third-person player camera,
// the first-person presets, the third-person smoothing and pull-in, the first-person eye at the
// owning player and against walls, the yaw follow and the circling camera. Walls are world
// cells of one triangle, reached through the spatial tree's whole-table answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"
#include "support/trigonometry_data.h"

namespace camera_setups_test {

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
constexpr uint32_t cells = 0x80360000;
constexpr uint32_t wall_list = 0x80361000;
constexpr uint32_t wall_vertices = 0x80362000;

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
    // One world cell holding a 10 x 10 triangle in the plane z = 0 (x and y from 0 to 10),
    // facing +z or -z, as the level's only cell.
    void plant_wall(bool facing_plus_z) {
        test_support::write_list_vertices(rdram, wall_vertices, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
        test_support::GeometryList list(rdram, wall_list);
        list.vertices(wall_vertices, 3);
        if (facing_plus_z) {
            list.triangle(2, 1, 0);
        } else {
            list.triangle(0, 1, 2);
        }
        list.end();
        test_support::write_world_cells(rdram, cells, {test_support::WorldCell{wall_list, {0, 0, -1, 10, 10, 1}}});
        store_u32(rdram, 0x8010149C, cells);
        // The segment query's constants: cell order along the segment, the hit parameter limit.
        store_f32(rdram, 0x80096348, 1.0f);
        store_f64(rdram, 0x80096358, 0.5);
        store_f32(rdram, 0x80096360, 1e9f);
        store_f32(rdram, 0x80096364, -1e9f);
        store_f32(rdram, 0x80096368, 1e9f);
        store_f32(rdram, 0x8009636C, -1e9f);
        store_f32(rdram, 0x80099078, 1.0f);
        store_f32(rdram, 0x8009638C, 2.0f);
    }
    void set_angles(uint32_t address, float pitch, float yaw) {
        store_f32(rdram, address, pitch);
        store_f32(rdram, address + 4, yaw);
    }
};

TEST_F(CameraSetUps, FixedCamerasTakeTheirRecordsAndEachPlayerGetsAThirdPersonCamera) {
    for (uint32_t address = 0x8009627C; address <= 0x800962F4; address += 4) {
        store_f32(rdram, address, static_cast<float>(address - 0x80096000));  // 0x27C = 636.0, ...
    }
    const uint32_t player_objects[2] = {0x80310000, 0x80310100};
    for (uint32_t i = 0; i < 2; ++i) {
        store_u32(rdram, players + 4 * i, player_objects[i]);
        store_u32(rdram, player_objects[i] + 0x18, 0x80320000 + 0x100 * i);
    }
    store_u32(rdram, 0x800AADAC, 2);  // player_count
    for (uint32_t r = 1; r <= 11; ++r) {
        store_u32(rdram, 0x80142918 + 960 * r + 0xB4, 0xDEAD);
    }
    call(func_8000A9DC);

    auto f = [](uint32_t address) {
        return static_cast<float>(address - 0x80096000);
    };
    struct Record {
        uint32_t index, mode;
        float focus[3], angles[2];
    };
    const Record records[] = {
        {1, 5, {0, 0, 0}, {0, 0}},
        {2, 5, {612, 106, f(0x80096280)}, {0, 0}},
        {3, 1, {0, 0, 0}, {0, 0}},
        {4, 1, {887, 228, f(0x80096284)}, {f(0x80096288), f(0x8009628C)}},
        {5, 1, {687, 20, f(0x80096290)}, {f(0x80096294), f(0x80096298)}},
        {6, 1, {675, 84, f(0x8009629C)}, {f(0x800962A0), f(0x800962A4)}},
        {7, 5, {147, 28, f(0x800962A8)}, {f(0x800962AC), f(0x800962B0)}},
        {8, 5, {731, f(0x800962B4), f(0x800962B8)}, {0, f(0x800962BC)}},
        {9, 5, {520, f(0x800962C0), f(0x800962C4)}, {f(0x800962C8), f(0x800962CC)}},
        {10, 5, {f(0x800962B4), f(0x800962C0), f(0x800962D0)}, {f(0x800962D4), f(0x800962D8)}},
        {11, 5, {806, 427, f(0x800962DC)}, {0, f(0x800962E0)}},
    };
    for (const Record& r : records) {
        const uint32_t v = 0x80142918 + 960 * r.index;
        EXPECT_EQ(load_u32(rdram, v + 0x64), r.mode) << r.index;
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(load_f32(rdram, v + 4 * k), r.focus[k]) << r.index << " " << k;
        }
        EXPECT_EQ(load_f32(rdram, v + 0x0C), r.angles[0]) << r.index;
        EXPECT_EQ(load_f32(rdram, v + 0x10), r.angles[1]) << r.index;
        EXPECT_EQ(load_f32(rdram, v + 0x14), 0.0f) << r.index;
        const bool player_camera = r.index == 3 || r.index == 4;  // players 0 and 1 of two
        EXPECT_EQ(load_f32(rdram, v + 0xBC), player_camera ? f(0x800962F0) : f(0x8009627C)) << r.index;
        EXPECT_EQ(load_u32(rdram, v + 0xB4), player_camera ? 0x8000A1D8u : 0u) << r.index;
        if (player_camera) {
            EXPECT_EQ(load_u32(rdram, v + 0x90), player_objects[r.index - 3] + 0x30) << r.index;
        }
    }
}

TEST_F(CameraSetUps, ThirdPersonCameraFollowsThePlayerAtTheLevelsFocusHeight) {
    const uint32_t player = 0x80310000, unit = 0x80320000;
    store_u32(rdram, players + 8, player);
    store_u32(rdram, player + 0x18, unit);
    store_f32(rdram, 0x800962E4, 30.0f);  // focus height
    store_f32(rdram, 0x800962E8, 12.0f);  // and the lower one
    store_f32(rdram, 0x800962EC, 150.0f);
    store_f32(rdram, 0x800962F0, 55.0f);
    store_f32(rdram, 0x800962F4, 0.125f);
    struct Case {
        uint32_t level;
        float height;
    };
    for (Case c : {Case{0, 12}, Case{1, 30}, Case{13, 30}, Case{14, 12}, Case{16, 30}, Case{17, 12}, Case{24, 12},
                   Case{25, 30}}) {
        recomp::fill_console(rdram, view, 0xAB, 960);
        store_u32(rdram, 0x80101504, c.level);
        call(func_8000AD08, {view, 2});
        EXPECT_EQ(load_f32(rdram, view + 0x74), c.height) << c.level;
        EXPECT_EQ(load_f32(rdram, view + 0x70), 0.0f) << c.level;
        EXPECT_EQ(load_f32(rdram, view + 0x78), 0.0f) << c.level;
    }
    EXPECT_EQ(load_u32(rdram, view + 0x6C), player + 0x30);
    EXPECT_EQ(load_u32(rdram, view + 0x7C), unit + 0x18);
    EXPECT_EQ(load_f32(rdram, view + 0x80), 10.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x84), 0.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x88), 0.0f);
    EXPECT_EQ(load_u32(rdram, view + 0xA0), 0u);
    EXPECT_EQ(load_f32(rdram, view + 0xA8), 0.0f);
    EXPECT_EQ(load_u32(rdram, view + 0x64), 1u);
    EXPECT_EQ(load_u32(rdram, view + 0x90), player + 0x30);
    EXPECT_EQ(load_f32(rdram, view + 0xA4), 150.0f);
    EXPECT_EQ(load_u32(rdram, view + 0x68), 0xFA800000u);
    EXPECT_EQ(load_u32(rdram, view + 0xB4), 0x8000A1D8u);
    EXPECT_EQ(load_f32(rdram, view + 0xBC), 55.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x8C), 0.125f);
    EXPECT_EQ(load_u32(rdram, view + 0x00), 0xABABABABu);  // the focus is left to the view builder
}

TEST_F(CameraSetUps, FirstPersonPresetsChooseTheFieldOfView) {
    const uint32_t player = 0x80310000, unit = 0x80320000;
    store_u32(rdram, players, player);
    store_u32(rdram, player + 0x18, unit);
    struct Case {
        void (*preset)(uint8_t*, recomp_context*);
        float fov;
    };
    for (Case c : {Case{func_8000B098, 45.0f}, Case{func_8000B0B8, 20.0f}, Case{func_8000B0D8, 22.5f}}) {
        store_u32(rdram, view + 0xB4, 0);
        call(c.preset, {view, 0});
        EXPECT_EQ(load_f32(rdram, view + 0xBC), c.fov);
        EXPECT_EQ(load_u32(rdram, view + 0xB4), 0x8000A658u) << c.fov;
        EXPECT_EQ(load_u32(rdram, view + 0x64), 4u) << c.fov;
    }
}

TEST_F(CameraSetUps, FirstPersonPresetPutsTheCameraAtTheUnitsHeadUnlessItsSlotForbidsIt) {
    const uint32_t player = 0x80310000, unit = 0x80320000;
    store_u32(rdram, players + 4, player);
    store_u32(rdram, player + 0x18, unit);
    recomp::store_u8(rdram, unit + 0x88, 2);
    // The unit's head, part 12 of slot 2, posed at model (1, 3, 2) without root height: the head
    // point relative to the unit is (1, 2, 3).
    const float head_model[3] = {1.0f, 3.0f, 2.0f};
    for (uint32_t k = 0; k < 3; ++k) {
        store_f32(rdram, 0x8014E678 + 1344 * 2 + 64 * 12 + 0x30 + 4 * k, head_model[k]);
        store_f32(rdram, player + 0x24 + 4 * k, 7.0f);  // no head point yet
        store_f32(rdram, unit + 0x0C + 4 * k, 10.0f * (k + 1));
        store_f32(rdram, unit + 0x18 + 4 * k, 40.0f + k);
        store_f32(rdram, 0x80099EB8 + 4 * k, 0.5f * (k + 1));
    }
    store_f32(rdram, 0x800962F8, 0.75f);
    store_f32(rdram, view + 0xA4, 9.0f);

    store_u8(rdram, 0x80167190 + 236 * 2 + 0xE8, 1);
    call_with(func_8000AE2C, view, 1u, 20.0f);
    EXPECT_EQ(load_f32(rdram, player + 0x24), 7.0f) << "the head is not asked for";
    EXPECT_EQ(load_f32(rdram, view + 0xA4), 9.0f);

    store_u8(rdram, 0x80167190 + 236 * 2 + 0xE8, 0xFE);
    call_with(func_8000AE2C, view, 1u, 20.0f);
    EXPECT_EQ(load_f32(rdram, player + 0x2C), 33.0f) << "the head point's z (3) on the unit's";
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
    for (auto [address, value] : {std::pair{0x800961C8u, 180.0},
                                  {0x800961D0u, 360.0},
                                  {0x800961D8u, -180.0},
                                  {0x800961E0u, 360.0},
                                  {0x800961E8u, 360.0},
                                  {0x800961F0u, 360.0},
                                  {0x800961F8u, 360.0},
                                  {0x80096200u, 360.0},
                                  {0x80096228u, -2.0},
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
        {0.0f, 0, 10.0f, 20.0f, 30.0f, 40.0f, 10.0f, 20.0f, 5.0f, 5.0f},     // no time: nothing moves
        {0.0f, 1, 10.0f, 20.0f, 30.0f, 40.0f, 30.0f, 40.0f, 5.0f, 5.0f},     // a scene: the full turn
        {1.0f, 0, 350.0f, 2.0f, 6.0f, 350.0f, 358.0f, 356.0f, 5.0f, 3.0f},   // the short way round, halved
        {1.0f, 0, 10.0f, 20.0f, 10.0f, 30.0f, 10.0f, 25.0f, -10.0f, -7.0f},  // pull-in back to 0, limited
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
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, player + 0x30 + 4 * k, 100.0f * i + k);
        }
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

TEST_F(CameraSetUps, ThirdPersonPullsInWhereAWallBlocksTheLineToTheEye) {
    for (auto [address, value] : {std::pair{0x800961C8u, 180.0},
                                  {0x800961D8u, -180.0},
                                  {0x80096200u, 360.0},
                                  {0x80096208u, 0.0},
                                  {0x80096220u, 0.0},
                                  {0x80096230u, 100.0}}) {
        store_f64(rdram, address, value);
    }
    store_f32(rdram, 0x80096210, -1000.0f);  // the best pull-in to start from
    store_f32(rdram, 0x80099EB0, 0.0f);
    plant_wall(true);
    // Looking at (2, 2, 10) from 20 units behind: the line to the eye at z = -10 meets the wall at
    // z = 0, 10 units from the look target, so the pull-in is -10 - 20.
    for (uint32_t k = 0; k < 3; ++k) {
        store_f32(rdram, target + 4 * k, k == 2 ? 10.0f : 2.0f);
        store_f32(rdram, view + 4 * k, k == 2 ? 10.0f : 2.0f);  // the focus
        store_f32(rdram, view + 0x70 + 4 * k, 0.0f);
    }
    store_u32(rdram, view + 0x90, target);
    store_u32(rdram, view + 0x7C, target + 0x10);
    set_angles(view + 0x0C, 0.0f, 0.0f);
    set_angles(target + 0x10, 0.0f, 0.0f);
    store_f32(rdram, view + 0xA4, 20.0f);
    store_f32(rdram, clock_step, 1.0f);
    struct Case {
        double limit, rate_low;
        float old_pull_in, pull_in_after;
    };
    for (Case c : {Case{0.0, -100.0, 0.0f, -30.0f},     // the full pull-in within the rate
                   Case{-15.0, -100.0, 0.0f, -35.0f},   // limit below distance + c: c = limit - distance
                   Case{0.0, -2.0, 0.0f, -2.0f},        // moving in by at most the low rate per frame
                   Case{0.0, -2.0, -29.0f, -30.0f}}) {  // within the rate from an earlier pull-in
        store_f64(rdram, 0x80096218, c.limit);
        store_f64(rdram, 0x80096228, c.rate_low);
        store_f32(rdram, view + 0xA8, c.old_pull_in);
        call(func_8000A1D8, {view});
        EXPECT_EQ(load_f32(rdram, view + 0xA8), c.pull_in_after) << c.limit << " " << c.rate_low;
    }
}

TEST_F(CameraSetUps, FirstPersonEyeBacksOffAWallAheadAndRisesAboveWhatIsUnderTheLookLine) {
    const uint32_t player = 0x80310000;
    store_u32(rdram, players, player);
    store_u32(rdram, player + 0x20, view);
    for (uint32_t k = 0; k < 3; ++k) {
        store_f32(rdram, player + 0x30 + 4 * k, k == 2 ? 5.0f : 2.0f);
    }
    store_f64(rdram, 0x80096240, 2147483648.0);
    store_f64(rdram, 0x80096250, 2147483648.0);
    store_f32(rdram, 0x80096258, 4.0f);  // the back-off distance
    store_f32(rdram, 0x8009625C, 6.0f);  // the drop of the look line, and the rise above a hit
    set_angles(view + 0x0C, 0.0f, 0.0f);
    math_data::plant(rdram);  // the table sine and cosine that step ahead of the player
    plant_wall(false);
    // Facing -z from (2, 2, 5): ten units ahead, (2, 2, -5), lies behind the wall at z = 0, so
    // the eye backs off 4 units to (2, 2, 1). The look line from (2, -4, -5) to that eye meets
    // the wall at y = 1, which lifts the player's point to 7 and the eye with it.
    call(func_8000A658, {view});
    EXPECT_NEAR(load_f32(rdram, view + 0x18), 2.0f, 1e-4f);
    EXPECT_NEAR(load_f32(rdram, view + 0x1C), 7.0f, 1e-4f);
    EXPECT_NEAR(load_f32(rdram, view + 0x20), 1.0f, 1e-4f);
    EXPECT_EQ(load_f32(rdram, player + 0x34), 2.0f);  // the player's own point stays

    // The wall out of reach: the eye sits at the player.
    store_f32(rdram, player + 0x38, 30.0f);
    call(func_8000A658, {view});
    EXPECT_EQ(load_f32(rdram, view + 0x18), 2.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x1C), 2.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x20), 30.0f);
}

TEST_F(CameraSetUps, YawFollowTurnsTheShortWayByAtMostTheLimit) {
    store_f64(rdram, 0x800961A0, 180.0);
    store_f64(rdram, 0x800961B0, -180.0);
    for (uint32_t address : {0x800961ACu, 0x800961B8u, 0x800961BCu, 0x800961C0u}) {
        store_f32(rdram, address, 360.0f);
    }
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
    for (uint32_t i = 0; i < 1024; ++i) {
        store_u16(rdram, 0x800B3820 + 2 * i, static_cast<uint16_t>(16 * i));
    }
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
        if (c.phase == 0xFFA0) {
            continue;
        }
        EXPECT_EQ(load_f32(rdram, view + 0x00), c.x) << c.phase;
        EXPECT_EQ(load_f32(rdram, view + 0x08), c.z) << c.phase;
        EXPECT_EQ(load_f32(rdram, view + 0x10), c.yaw) << c.phase;
    }
    store_f32(rdram, view + 0x04, 7.0f);
    call(func_8000A8D4, {view});  // the idle routine leaves the view as it is
    EXPECT_EQ(load_f32(rdram, view + 0x04), 7.0f);
}

}  // namespace

}  // namespace camera_setups_test
