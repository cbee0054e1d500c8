// The movement steps of the behaviour routines over the real path, direction, distance, turn,
// animation and trigger-flag routines: the waypoint index with and without the step flag, the
// arrival at a point with its trigger signal, the patrol and detour arrivals with their routine
// changes, the approach by state, and the detour point round a box from every side.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <numbers>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace unit_paths_test {

namespace {

using namespace recomp;
namespace units = generated_test::units;

// Turns a 16-bit heading into radians: 65536 units make one full turn, so 0x4000 becomes pi/2. The
// expected heading_float values are built with it.
constexpr double heading_scale = 2.0 * std::numbers::pi / 65536.0;

namespace unit {
// Byte offsets into the unit record. The heading is kept twice, as a 16-bit angle at heading and
// in radians at heading_float, and the tests check that the two agree. seen_x and seen_z are
// adjacent halfwords and waypoint is a single byte, so each needs a store of the matching width.
constexpr uint32_t x = 0x0C, z = 0x14, heading_float = 0x1C, animation = 0x30, state = 0x34, heading = 0x3C,
                   pitch = 0x3E, forward_speed = 0x44, behaviour = 0x54, distance = 0x60, bearing = 0x64, seen_x = 0x70,
                   seen_z = 0x72, path = 0x7C, waypoint = 0x89;
}
namespace link {
// Byte offsets into the link record. Both points are three consecutive floats x, y, z, so
// patrol_point ends at 0x7B, right before detour_point.
constexpr uint32_t selectors = 0x00, blocked_by = 0x10, patrol_point = 0x70, detour_point = 0x7C, flags = 0x9C;
}

// Table of 32-bit entries with five columns, so a row is 20 bytes. The cell picked by the link's
// selectors is what ends up in the unit's behaviour field.
constexpr uint32_t unit_kind_params = 0x800AF528;
constexpr uint32_t trigger_flags = 0x8014D970;

constexpr uint32_t walker = 0x80500000;
constexpr uint32_t walker_link = 0x801609A8;  // link record 0
constexpr uint32_t animations = 0x80520000;
// The path header holds the address of the points, their count and the step flag word, in that
// order. The points lie apart from it, 12 bytes each.
constexpr uint32_t path = 0x80530000, points = 0x80530100;
constexpr uint32_t goal = 0x80531000;  // a point to walk to
constexpr uint32_t angle_pair = 0x80532000;

// Cell (row, column) of unit_kind_params holds a value of its own.
constexpr uint32_t kind_cell(uint32_t row, uint32_t column) {
    // Cell (3, 4) holds 0x80600340. Columns stay below 16, so no two cells share a value and a
    // wrong row or column shows up in the behaviour field.
    return 0x80600000 + 0x100 * row + 0x10 * column;
}

uint32_t selectors(uint32_t mode, uint32_t current_row, uint32_t current_column, uint32_t mode_0_row,
                   uint32_t mode_0_column, uint32_t mode_1_row, uint32_t mode_1_column) {
    // From the top: 2 bits of mode, then three row and column pairs of 4 bits each, then 6 low
    // bits. selectors(2, 3, 4, 1, 2, 5, 1) gives 0x8D049465. Nothing is masked, so a row or column
    // above 15 would spill into the field above it.
    return mode << 30 | current_row << 26 | current_column << 22 | mode_0_row << 18 | mode_0_column << 14 |
           mode_1_row << 10 | mode_1_column << 6 | 0x25;  // low bits that no step changes
}

class UnitPaths : public test_support::ConsoleTest {
protected:
    // Table-driven tests call this again for each case, which restores the walker, its behaviour
    // and its link flags. A case must therefore write its own values after the call, or they are
    // overwritten.
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        store_f32(rdram, math_data::box_centre_weight, 0.5f);
        for (uint32_t row = 0; row < 16; ++row) {
            for (uint32_t column = 0; column < 5; ++column) {
                store_u32(rdram, unit_kind_params + 20 * row + 4 * column, kind_cell(row, column));
            }
        }
        // These are the animation numbers the tests tell apart. The walker starts in 20, so
        // reading 20 after a step means that the step chose no new animation.
        units::plant_animations(rdram, animations, {6, 20, 47, 70, 101, 121}, 0);
        store_f64(rdram, 0x80099E48, 1.0);                           // waypoint arrival
        store_f64(rdram, 0x80099E50, heading_scale);                 // path heading
        store_f64(rdram, 0x80099F78, heading_scale);                 // approach heading
        store_f32(rdram, 0x8009A070, 1.0f);                          // point arrival
        // The four distances for the approach are planted here, and the approach cases sit exactly
        // on them to show that each limit is inclusive.
        store_f32(rdram, 0x80099FC8, 5.0f);                          // state 9: stop within
        store_f32(rdram, 0x80099FCC, 10.0f);                         // state 8: stand within
        store_f32(rdram, 0x80099FD0, 40.0f);                         // state 8: aim beyond
        store_f32(rdram, 0x80099FD4, 30.0f);                         // state 5: walk beyond
        // Ten different margins, so an expected coordinate tells which one was added: 14 can only
        // be the box edge 10 plus margin 4. The last one lands at 0x80099F70, just below the
        // approach heading scale.
        const double margins[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // M28 ... M70
        for (uint32_t k = 0; k < 10; ++k) {
            store_f64(rdram, 0x80099F28 + 8 * k, margins[k]);
        }
        units::write_unit(rdram, {.address = walker, .slot = 0, .animation = 20, .link = walker_link});
        // A value below every kind_cell result, so an installed routine can't be mistaken for the
        // starting one.
        store_u32(rdram, walker + unit::behaviour, 0x8005FFF0);
        store_u32(rdram, walker_link + link::flags, 0x400);
    }

    void place(float x, float z) {
        store_f32(rdram, walker + unit::x, x);
        store_f32(rdram, walker + unit::z, z);
    }
    void set_point(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }
    // The yaw of the direction routine toward (dx, 0, dz): what a step that faces a point sets.
    uint16_t yaw_of(float dx, float dz) {
        // Arguments travel as 32-bit register words, so the floats are passed by their bit
        // patterns. The routine writes its angles to angle_pair, and the yaw is the first halfword
        // there.
        call(func_80042550, {angle_pair, std::bit_cast<uint32_t>(dx), 0, std::bit_cast<uint32_t>(dz)});
        return load_u16(rdram, angle_pair);
    }
    uint32_t animation() const {
        return load_u32(rdram, walker + unit::animation);
    }
    uint32_t behaviour() const {
        return load_u32(rdram, walker + unit::behaviour);
    }
};

// --- the path ------------------------------------------------------------------------------------

TEST_F(UnitPaths, TheWaypointIndexStepsByOneOrThreeAndWrapsAndTheUnitFacesTheNextPoint) {
    // Seven points along +x, 100 apart.
    for (uint32_t k = 0; k < 7; ++k) {
        set_point(points + 12 * k, 100.0f * k, 0.0f, 0.0f);
    }
    store_u32(rdram, path, points);
    store_u32(rdram, path + 4, 7);
    store_u32(rdram, walker + unit::path, path);
    struct Case {
        bool step_flag;
        std::vector<uint32_t> indices;  // the index after each point reached, from 0
    };
    // With the flag the index goes 0, 3, 6, and then 9 runs past the seven points and restarts at
    // 0, not at 9 - 7 = 2. Without it, 6 is followed by 0.
    const Case cases[] = {{true, {3, 6, 0, 3}}, {false, {1, 2, 3, 4, 5, 6, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step_flag ? "step flag" : "no step flag");
        store_u32(rdram, path + 8, c.step_flag ? 1 : 0);
        store_u8(rdram, walker + unit::waypoint, 0);
        uint32_t at = 0;
        for (uint32_t next : c.indices) {
            // The half unit is less than the planted arrival distance of 1, and it keeps the unit
            // off the point itself, so the facing must be computed from where the unit really
            // stands.
            place(100.0f * at + 0.5f, 0.0f);  // within the arrival distance of point `at`
            // Reaching a waypoint isn't reported in the result: it stays 0, and the changed index
            // is the sign of arrival.
            EXPECT_EQ(call(func_80057C40, {walker}), 0u);
            EXPECT_EQ(load_u8(rdram, walker + unit::waypoint), next);
            // From 0 with the step flag the offset is 300 - 0.5 = 299.5. On the wrap from point 6
            // to point 0 it is -600.5, so the unit turns round.
            uint16_t facing = yaw_of(100.0f * next - (100.0f * at + 0.5f), 0.0f);
            EXPECT_EQ(load_u16(rdram, walker + unit::heading), facing) << "already facing point " << next;
            EXPECT_FLOAT_EQ(load_f32(rdram, walker + unit::heading_float), static_cast<float>(facing * heading_scale));
            EXPECT_EQ(animation(), 47u);
            at = next;
        }
    }
    // Short of the point: the index stays and the unit heads for it.
    store_u8(rdram, walker + unit::waypoint, 2);
    // Point 2 is at (200, 0), which leaves 50 units to go along -z, far beyond the arrival
    // distance.
    place(200.0f, 50.0f);
    call(func_80057C40, {walker});
    EXPECT_EQ(load_u8(rdram, walker + unit::waypoint), 2u);
    EXPECT_EQ(load_u16(rdram, walker + unit::heading), yaw_of(0.0f, -50.0f));
}

// --- walking to a point -------------------------------------------------------------------------------

TEST_F(UnitPaths, ArrivingInModeZeroSignalsTheLinksTriggerFlagAndOtherwiseNothing) {
    // The flag number sits in the link flags from bit 16 up, and its word is at trigger_flags + 4
    // * 7.
    constexpr uint32_t flag = 7;
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t link_flags;
        float distance;
        uint32_t arrived;
        uint32_t flag_word;  // the trigger flag's word after, from 0
        uint32_t animation_after;
    };
    // Bit 15 is the value to signal, so the first case stores 0x78400. The signal needs mode 0, a
    // flag number other than 0 and arrival, and a distance of exactly 1.0 counts as arrived.
    // Animation 70 is set whether or not the unit arrives, and bit 0x4000 swaps it for 47.
    const Case cases[] = {
        {"mode 0 signals bit 15", 0, flag << 16 | 0x8000 | 0x400, 0.5f, 1, 0xA0000000, 70},
        {"mode 0 signals a clear bit 15 (no change)", 0, flag << 16 | 0x400, 0.5f, 1, 0, 70},
        {"mode 1 signals nothing", 1, flag << 16 | 0x8000 | 0x400, 0.5f, 1, 0, 70},
        {"mode 2 signals nothing", 2, flag << 16 | 0x8000 | 0x400, 0.5f, 1, 0, 70},
        {"no flag number", 0, 0x8000 | 0x400, 0.5f, 1, 0, 70},
        {"exactly at the arrival distance", 0, flag << 16 | 0x8000 | 0x400, 1.0f, 1, 0xA0000000, 70},
        {"not there yet", 0, flag << 16 | 0x8000 | 0x400, 1.5f, 0, 0, 70},
        {"the alternative walk", 0, 0x4000 | 0x400, 1.5f, 0, 0, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, walker_link + link::selectors, c.mode << 30);
        store_u32(rdram, walker_link + link::flags, c.link_flags);
        store_u32(rdram, trigger_flags + 4 * flag, 0);
        set_point(goal, c.distance, 0.0f, 0.0f);
        EXPECT_EQ(call(func_80059DF4, {walker, goal}), c.arrived);
        EXPECT_EQ(load_u32(rdram, trigger_flags + 4 * flag), c.flag_word);
        EXPECT_EQ(animation(), c.animation_after);
        // The heading jumps to the goal's direction in a single call, unlike the approach, which
        // turns by a limited step.
        EXPECT_EQ(load_u16(rdram, walker + unit::heading), yaw_of(c.distance, 0.0f)) << "set straight";
    }
}

TEST_F(UnitPaths, ADetoursEndReinstallsThePreviousRoutineAndAPatrolPointTheModeOneRoutine) {
    // Half a unit from the walker's start, so the first call already arrives, while the patrol
    // point stays out of reach until the unit is moved there.
    set_point(walker_link + link::detour_point, 0.5f, 0.0f, 0.0f);
    set_point(walker_link + link::patrol_point, 500.0f, 0.0f, 0.0f);
    // In a detour the unit walks to the detour point, where it stands and returns to mode 0.
    store_u32(rdram, walker_link + link::selectors, selectors(2, 3, 4, 1, 2, 5, 1));
    EXPECT_EQ(call(func_80059F54, {walker}), 1u);
    // The detour's end installs the current pair (3, 4), not the mode-0 pair (1, 2). That works
    // because starting a detour leaves the current pair alone.
    EXPECT_EQ(behaviour(), kind_cell(3, 4));
    EXPECT_EQ(load_u32(rdram, walker_link + link::selectors), selectors(0, 3, 4, 1, 2, 5, 1));
    EXPECT_EQ(animation(), 6u);
    // In mode 0 it walks to the far patrol point: nothing changes on the way.
    store_u32(rdram, walker + unit::animation, 20);
    // The previous call put the mode back to 0, and that is why the same routine now heads for the
    // patrol point. These calls depend on their order.
    EXPECT_EQ(call(func_80059F54, {walker}), 0u);
    EXPECT_EQ(behaviour(), kind_cell(3, 4));
    EXPECT_EQ(load_u32(rdram, walker_link + link::selectors), selectors(0, 3, 4, 1, 2, 5, 1));
    // Reaching it copies the mode-1 pair into the mode-0 and current pairs.
    place(500.0f, 0.25f);
    EXPECT_EQ(call(func_80059F54, {walker}), 1u);
    EXPECT_EQ(behaviour(), kind_cell(5, 1));
    // Both (3, 4) and (1, 2) are replaced by (5, 1). The mode-1 pair itself and the low bits stay
    // as they were.
    EXPECT_EQ(load_u32(rdram, walker_link + link::selectors), selectors(0, 5, 1, 5, 1, 5, 1));
    // Without a link record there is no point to walk to.
    store_u32(rdram, walker + 0x5C, 0);
    // Offset 0x5C holds the address of the link record. With zero there the routine reports no
    // arrival.
    EXPECT_EQ(call(func_80059F54, {walker}), 0u);
}

// --- the approach -------------------------------------------------------------------------------------

TEST_F(UnitPaths, TheApproachTurnsTowardTheBearingAndActsByStateAndDistance) {
    struct Case {
        const char* name;
        uint32_t state;
        float distance;
        uint32_t animation_after;
        uint32_t result;
    };
    // Only state 9 within its stop distance returns 1. A state 8 unit between 10 and 40 keeps its
    // animation, and states 17 and 22 change theirs even at distance 100.
    const Case cases[] = {
        {"5, far: walk", 5, 30, 47, 0}, {"5, near", 5, 29, 20, 0},           {"8, close: stand", 8, 10, 6, 0},
        {"8, far: aim", 8, 40, 70, 0},  {"8, between: keeps", 8, 20, 20, 0}, {"9, close: arrived", 9, 5, 6, 1},
        {"9, not yet", 9, 6, 20, 0},    {"17: rises", 17, 100, 101, 0},      {"22: rises", 22, 100, 121, 0},
        {"other states", 12, 1, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, walker + unit::state, c.state);
        store_f32(rdram, walker + unit::distance, c.distance);
        store_u16(rdram, walker + unit::bearing, 0xF000);
        EXPECT_EQ(call(func_8005947C, {walker}), c.result);
        // From heading 0 the bearing 0xF000 is 4096 units away downwards but 61440 upwards. One
        // step of 768 down wraps to 0xFD00, still short of the bearing.
        EXPECT_EQ(load_u16(rdram, walker + unit::heading), 0x10000u - 768u) << "one turn step, the short way";
        EXPECT_FLOAT_EQ(load_f32(rdram, walker + unit::heading_float),
                        static_cast<float>((0x10000 - 768) * heading_scale));
        EXPECT_EQ(animation(), c.animation_after);
    }
}

TEST_F(UnitPaths, ABlockedSightStartsADetourAndOnlyAStandingUnitStartsWalking) {
    constexpr uint32_t entry = 0x80540000;
    // Lowest x, y, z and then highest x, y, z. The box starts 8 bytes into its entry, so
    // blocked_by gets the entry address while the corners go to entry + 8.
    const float box[6] = {-10, -2, -10, 10, 5, 10};
    for (float speed : {0.0f, 0.5f}) {
        SCOPED_TRACE(speed);
        SetUp();
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, entry + 8 + 4 * k, box[k]);
        }
        store_u32(rdram, walker_link + link::blocked_by, entry);
        store_u32(rdram, walker_link + link::selectors, selectors(0, 2, 3, 2, 3, 0, 0));
        store_f32(rdram, walker + unit::forward_speed, speed);
        place(20.0f, 0.0f);
        store_u16(rdram, walker + unit::seen_x, 0);  // last seen at (0, 20): beyond the +z side
        store_u16(rdram, walker + unit::seen_z, 20);
        // A quarter turn away from heading 0, so any turning step would show in the heading.
        store_u16(rdram, walker + unit::bearing, 0x4000);
        EXPECT_EQ(call(func_8005947C, {walker}), 0u);
        EXPECT_EQ(load_u16(rdram, walker + unit::heading), 0u) << "no turn toward the bearing";
        EXPECT_EQ(animation(), speed == 0.0f ? 47u : 20u);
        // The detour routine comes from row 3 with the current column kept: the current cell (2,
        // 3) leads to (3, 3).
        EXPECT_EQ(behaviour(), kind_cell(3, 3));
        EXPECT_EQ(load_u32(rdram, walker_link + link::blocked_by), 0u);
        // The unit is on the +x side and the target beyond +z, so the point is the shared corner
        // pushed out by the first margin: 10 + 1 on both axes.
        EXPECT_EQ(load_f32(rdram, walker_link + link::detour_point), 11.0f);
        EXPECT_EQ(load_f32(rdram, walker_link + link::detour_point + 8), 11.0f);
    }
}

// --- the detour point ---------------------------------------------------------------------------------

TEST_F(UnitPaths, TheDetourGoesRoundTheBoxFromTheUnitsSideTowardTheTargets) {
    constexpr uint32_t box = 0x80540008;
    const float corners[6] = {-10, -2, -10, 10, 5, 10};
    // Margins M28 ... M70 are 1 ... 10; the box spans -10 ... 10 around (0, 0).
    struct Case {
        const char* name;
        float ux, uz;
        int16_t tx, tz;
        float x, z;
    };
    // The unit's side of the box picks the margins and the target's side picks the corner. A
    // target on the opposite side is decided by the sign of its other coordinate, and zero goes
    // the negative way: from +x, tz = 5 gives z = 10 + 2, but tz = 0 gives -10 - 7. In the last
    // case (0.75, -0.5) would count as the +x side if it weren't cut to (0, 0) first.
    const Case cases[] = {
        {"+x side, target +z: round the +z corner", 20, 0, 0, 20, 11, 11},
        {"+x side, target -z", 20, 0, 0, -20, 11, -11},
        {"+x side, target -x with tz > 0", 20, 0, -20, 5, 11, 12},
        {"+x side, target -x with tz = 0", 20, 0, -20, 0, 11, -17},
        {"+x side, target at the centre (side 3)", 20, 0, 0, 0, 11, -11},
        {"+z side, target +x", 0, 20, 20, 0, 13, 13},
        {"+z side, target -x", 0, 20, -20, 0, -13, 13},
        {"+z side, target -z with tx > 0", 0, 20, 3, -20, 14, 13},
        {"+z side, target -z with tx = 0 (the -x way)", 0, 20, 0, -20, -20, 13},
        {"+z side, target +z with tx < 0", 0, 20, -3, 20, -20, 13},
        {"-x side, target +z", -20, 0, 0, 20, -15, 15},
        {"-x side, target -z", -20, 0, 0, -20, -15, -15},
        {"-x side, target +x with tz < 0", -20, 0, 20, -4, -15, -17},
        {"-x side, target +x with tz > 0", -20, 0, 20, 4, -15, 16},
        {"-z side, target +x", 0, -20, 20, 0, 18, -18},
        {"-z side, target -x", 0, -20, -20, 0, -18, -18},
        {"-z side, target +z with tx < 0", 0, -20, -5, 20, -20, -18},
        {"-z side, target +z with tx > 0", 0, -20, 5, 20, 19, -18},
        {"at the centre: the -z side", 0, 0, 20, 0, 18, -18},
        {"on a diagonal: a z side", 15, 15, 20, 0, 13, 13},
        {"within one unit of the centre: truncated to it", 0.75f, -0.5f, 20, 0, 18, -18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, box + 4 * k, corners[k]);
        }
        store_u32(rdram, walker_link + link::selectors, selectors(1, 2, 4, 1, 0, 3, 3));
        store_u32(rdram, walker_link + link::blocked_by, 0x80540000);
        place(c.ux, c.uz);
        // The target travels in one word, x in the high half. Going through uint16_t stops a
        // negative z from sign-extending over x: (20, -4) packs to 0x0014FFFC.
        uint32_t packed = static_cast<uint32_t>(static_cast<uint16_t>(c.tx)) << 16 | static_cast<uint16_t>(c.tz);
        call(func_80059008, {walker, packed, box});
        EXPECT_EQ(load_f32(rdram, walker_link + link::detour_point), c.x);
        EXPECT_EQ(load_f32(rdram, walker_link + link::detour_point + 4), -2.0f) << "at the box's floor";
        EXPECT_EQ(load_f32(rdram, walker_link + link::detour_point + 8), c.z);
        EXPECT_EQ(behaviour(), kind_cell(3, 4)) << "row 3, the current column";
        EXPECT_EQ(load_u32(rdram, walker_link + link::blocked_by), 0u);
        // The mode goes from 1 to 2 while the current pair stays (2, 4), although cell (3, 4) is
        // running. Arrival at the detour point reads that pair to reinstall the earlier routine.
        EXPECT_EQ(load_u32(rdram, walker_link + link::selectors), selectors(2, 2, 4, 1, 0, 3, 3))
            << "mode 2, the current cell kept for the return";
    }
}

}  // namespace

}  // namespace unit_paths_test
