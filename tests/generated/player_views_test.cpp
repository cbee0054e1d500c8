// The player views' small routines: taking and freeing view records, a view's initialisation,
// the setters of a view's state, the orbit point, the move in the view's frame and the point
// offset along the view's axes.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/trigonometry_data.h"

namespace player_views_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using Point = std::array<float, 3>;

// Checks small view routines by calling them on records in console memory and reading the fields
// back. The taking and freeing tests use an array of records at views, while the others work on a
// single record at view, with point, out and angles as argument buffers. Tests of stored state
// first fill the record with 0xEE, so that a field left alone differs from one cleared to 0.
// Geometry tests depend on the angle and sine constants from SetUp and compare points by
// hand-worked positions or lengths.
constexpr uint32_t views = 0x80142918;
constexpr uint32_t view_size = 960;
// The last word of the 960-byte record: 0x3BC is 956.
constexpr uint32_t in_use = 0x3BC;
constexpr uint32_t view = 0x80200000;
constexpr uint32_t point = 0x80210000;
constexpr uint32_t out = 0x80210020;
constexpr uint32_t angles = 0x80210040;

// Float arguments go to call() as 32-bit words, so they must keep their bit pattern; a plain
// conversion would turn 0.5 into 0.
uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Both rotation constants are set to pi / 180, which makes the angles in these tests degrees. The
// comparison allows 1e-4 per axis, because sines and cosines of quarter turns are not exact in
// floats.
class PlayerViews : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        trigonometry_data::plant(rdram);  // the float sine's and cosine's constants
        const float degrees = static_cast<float>(std::numbers::pi / 180.0);
        store_f32(rdram, 0x800B3800, degrees);  // the axis rotation's angle unit
        store_f32(rdram, 0x800B3810, degrees);  // the three-angle rotation's angle unit
        store_f32(rdram, 0x80096168, 1.0f);     // the orbit's axis length
    }
    void set_point(uint32_t address, const Point& p) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, address + 4 * axis, p[axis]);
        }
    }
    Point point_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    void expect_near(const Point& got, const Point& expected, const char* what) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(got[axis], expected[axis], 1e-4f) << what << " " << axis;
        }
    }
};

// The calls form a sequence: a take marks its record in use, and the next call has to skip it.
// Raising the count to 3 then reaches the record that a count of 2 refused.
TEST_F(PlayerViews, TakingAViewReturnsTheFirstFreeOfTheCountAndNeverOneBeyond) {
    auto take = [&](int32_t count) {
        return call(func_8000910C, {views, static_cast<uint32_t>(count)});
    };
    EXPECT_EQ(take(2), views);
    EXPECT_EQ(load_u32(rdram, views + in_use), 1u);
    EXPECT_EQ(take(2), views + view_size);
    EXPECT_EQ(take(2), 0u);  // both in use: record 2, though free, is never returned
    EXPECT_EQ(load_u32(rdram, views + 2 * view_size + in_use), 0u);
    EXPECT_EQ(take(3), views + 2 * view_size);
    EXPECT_EQ(take(0), 0u);
    EXPECT_EQ(take(-1), 0u);
}

TEST_F(PlayerViews, FreeingClearsInUseOfTheCountAndNothingForACountBelowOne) {
    auto in_use_of = [&](uint32_t k) {
        return load_u32(rdram, views + view_size * k + in_use);
    };
    struct Case {
        int32_t count;
        uint32_t freed;  // records 0 .. freed - 1 are cleared
    };
    // Four records are prepared although the largest count is 3, so the last one shows a loop
    // running one too far. Counts of 0 and -2 must clear nothing.
    for (Case c : {Case{3, 3}, Case{1, 1}, Case{0, 0}, Case{-2, 0}}) {
        recomp::fill_console(rdram, views, 0xEE, view_size * 4);
        for (uint32_t k = 0; k < 4; ++k) {
            store_u32(rdram, views + view_size * k + in_use, 1);
        }
        call(func_800090E8, {views, static_cast<uint32_t>(c.count)});
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(in_use_of(k), k < c.freed ? 0u : 1u) << c.count << " " << k;
        }
        EXPECT_EQ(load_u32(rdram, views + in_use - 4), 0xEEEEEEEEu) << c.count;  // nothing else
        EXPECT_EQ(load_u32(rdram, views), 0xEEEEEEEEu) << c.count;
    }
}

// A fresh view: its position, angles, fov and mode from the arguments, every follow rule, the
// distances, the update routine and the chain cleared, the game's aspect and angle rate; the
// targets' offsets, the angle target and in_use kept.
TEST_F(PlayerViews, InitialisingAViewSetsItsStateAndKeepsTheOffsets) {
    store_f32(rdram, 0x80096160, 1.3333334f);
    store_f32(rdram, 0x80096164, 0.125f);
    recomp::fill_console(rdram, view, 0xEE, view_size);
    call(func_80009794, {view, 5, bits(1), bits(2), bits(3), bits(4), bits(5), bits(6), bits(45)});
    EXPECT_EQ(point_at(view), (Point{1, 2, 3}));
    EXPECT_EQ(point_at(view + 0xC), (Point{4, 5, 6}));
    EXPECT_EQ(load_f32(rdram, view + 0xBC), 45.0f);
    EXPECT_EQ(load_u32(rdram, view + 0x64), 5u);
    for (uint32_t cleared : {0x68u, 0x6Cu, 0x90u, 0xA4u, 0xA8u, 0xACu, 0xB0u, 0xB4u, 0xB8u, 0xC4u}) {
        EXPECT_EQ(load_u32(rdram, view + cleared), 0u) << std::hex << cleared;
    }
    EXPECT_EQ(load_f32(rdram, view + 0xC0), 1.3333334f);
    EXPECT_EQ(load_f32(rdram, view + 0x8C), 0.125f);
    for (uint32_t kept : {0x70u, 0x74u, 0x78u, 0x7Cu, 0x80u, 0x84u, 0x88u, 0x94u, 0x98u, 0x9Cu, 0xA0u, in_use}) {
        EXPECT_EQ(load_u32(rdram, view + kept), 0xEEEEEEEEu) << std::hex << kept;
    }
    EXPECT_EQ(load_u32(rdram, view + 0x24), 0xEEEEEEEEu);  // the rotation and outputs untouched
}

// Small integers serve as arguments because the setters copy words unchanged, whatever their type.
// The first call writes all six words of position and angles; the next two rewrite them in halves,
// and the values 7 to 12 replace 1 to 6.
TEST_F(PlayerViews, SettersStoreTheirWordsAtTheirFields) {
    recomp::fill_console(rdram, view, 0xEE, view_size);
    call(func_80009834, {view, 1, 2, 3, 4, 5, 6});
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(load_u32(rdram, view + 4 * k), k + 1);
    }
    call(func_8000985C, {view, 7, 8, 9});
    call(func_8000986C, {view, 10, 11, 12});
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(load_u32(rdram, view + 4 * k), k + 7);
    }
    struct Case {
        recomp_func_t* routine;
        uint32_t target;
        uint32_t offset;
    };
    // Each of the three setters writes a target word followed directly by three offset words. The
    // target value includes the field's own offset, so a word stored in another setter's field
    // would not match.
    for (Case c : {Case{func_8000987C, 0x6C, 0x70}, Case{func_80009894, 0x7C, 0x80}, Case{func_800098AC, 0x90, 0x94}}) {
        call(c.routine, {view, 0x80300000 + c.target, 21, 22, 23});
        EXPECT_EQ(load_u32(rdram, view + c.target), 0x80300000 + c.target);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(load_u32(rdram, view + c.offset + 4 * k), 21 + k);
        }
    }
    // These two take the address of the field itself, not of the view, so the caller adds 0x68.
    call(func_80009770, {view + 0x68, 0x80800000});
    EXPECT_EQ(load_u32(rdram, view + 0x68), 0x80800000u);
    call(func_80009778, {view + 0x68});
    EXPECT_EQ(load_u32(rdram, view + 0x68), 0u);
    EXPECT_EQ(load_u32(rdram, view + 0x64), 0xEEEEEEEEu);  // mode untouched by all of them
}

// With a distance of 5 around (10, 20, 30), the level point is (10, 20, 25), a yaw of 90 gives
// (15, 20, 30) and a pitch of 90 gives (10, 15, 30).
TEST_F(PlayerViews, TheOrbitPointLiesBehindTheCentreTurnedByPitchAndYaw) {
    set_point(point, {10, 20, 30});
    struct Case {
        const char* what;
        float pitch;
        float yaw;
        Point offset;
    };
    const Case cases[] = {
        {"level", 0, 0, {0, 0, -5}},
        {"yawed a quarter turn", 0, 90, {5, 0, 0}},
        {"pitched a quarter turn", 90, 0, {0, -5, 0}},
    };
    for (const Case& c : cases) {
        set_point(angles, {c.pitch, c.yaw, 0});
        call(func_80009988, {out, point, angles, bits(5.0f)});
        expect_near(point_at(out), {10 + c.offset[0], 20 + c.offset[1], 30 + c.offset[2]}, c.what);
    }
}

TEST_F(PlayerViews, TheLocalMoveTurnsTheDisplacementByTheViewAngles) {
    set_point(view, {1, 2, 3});
    set_point(view + 0xC, {0, 0, 0});
    call(func_800098C4, {view, bits(0.5f), bits(-1.0f), bits(2.0f)});
    // With zero angles the displacement is added as it is: (1 + 0.5, 2 - 1, 3 + 2).
    expect_near(point_at(view), {1.5f, 1.0f, 5.0f}, "no turn");
    // A yaw alone keeps the height and the horizontal length of the move.
    const Point before = point_at(view);
    // The third angle is 77, yet the checks expect the result of the yaw alone: the height rises
    // by exactly the 1 asked for, and the horizontal length stays hypot(3, 4) = 5.
    set_point(view + 0xC, {0, 30, 77});
    call(func_800098C4, {view, bits(3.0f), bits(1.0f), bits(4.0f)});
    Point moved = point_at(view);
    EXPECT_NEAR(moved[1], before[1] + 1.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(moved[0] - before[0], moved[2] - before[2]), 5.0f, 1e-4f);
    // Length and height alone would also pass with no turn at all. A yaw of 30 changes the x step
    // from 3 to about 4.6 or 0.6, depending on its direction, well clear of the 0.1 limit.
    EXPECT_GT(std::abs(moved[0] - before[0] - 3.0f), 0.1f);  // and it did turn
}

TEST_F(PlayerViews, APointIsOffsetAlongTheFirstTwoRotationColumns) {
    // The nines fill the elements that must not be used, so reading one of them spoils the result.
    // The first column is at indices 0, 4 and 8, the second at 1, 5 and 9.
    const float rotation[16] = {0.5f, 2, 9, 9, 3, 0.25f, 9, 9, -1, 4, 9, 9, 9, 9, 9, 9};
    for (uint32_t k = 0; k < 16; ++k) {
        store_f32(rdram, view + 0x24 + 4 * k, rotation[k]);
    }
    set_point(point, {10, 20, 30});
    call(func_8000B0F8, {view, point, bits(2.0f), bits(-3.0f), out});
    // The point comes to (5, 25.25, 16). These values and the steps to them are exact in floats,
    // so the comparison needs no tolerance.
    EXPECT_EQ(point_at(out), (Point{0.5f * 2 + 10 + 2 * -3.0f, 3 * 2 + 20 + 0.25f * -3.0f, -1 * 2 + 30 + 4 * -3.0f}));
}

}  // namespace

}  // namespace player_views_test
