// View shake: starting and clearing the eight sources, and the per-frame offsets of a chain of
// views with the flipping sign, the fading strength and the sources' ageing.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"

namespace view_shake_test {

namespace {

using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

// Eight records of 32 bytes, ending at 0x80146618, the word the start test checks for stray
// writes.
constexpr uint32_t sources = 0x80146518;
constexpr uint32_t shake_sign = 0x80146698;
constexpr uint32_t game_clock = 0x80141CAC;
constexpr uint32_t first_view = 0x80143458;
constexpr uint32_t second_view = 0x80143818;
constexpr uint32_t centre = 0x80280000;

constexpr uint32_t source(uint32_t i) {
    return sources + 32 * i;
}

class ViewShake : public test_support::ConsoleTest {
protected:
    // The link at +0xC4 is zeroed so that the chain ends after the first view; tests with two
    // views set it themselves. The two sign constants decide the direction of each frame's offset.
    void SetUp() override {
        ConsoleTest::SetUp();
        store_f32(rdram, 0x80096320, 1.0f);   // the sign after a negative frame
        store_f32(rdram, 0x80096324, -1.0f);  // after any other
        store_f32(rdram, 0x80096330, 1.0f);
        store_u32(rdram, game_clock, 1000);
        store_u32(rdram, first_view + 0xC4, 0);
    }

    // The amplitude travels as the bit pattern of a float in an integer argument. The centre is
    // passed by address in one scratch spot that every start overwrites, so a source has to keep
    // its own copy of the coordinates.
    void start(float x, float y, float z, uint32_t radius, float amplitude, uint32_t duration) {
        store_f32(rdram, centre, x);
        store_f32(rdram, centre + 4, y);
        store_f32(rdram, centre + 8, z);
        call(func_8000B660, {centre, radius, std::bit_cast<uint32_t>(amplitude), duration});
    }

    void place_eye(uint32_t view, float x, float y, float z) {
        store_f32(rdram, view + 0x18, x);
        store_f32(rdram, view + 0x1C, y);
        store_f32(rdram, view + 0x20, z);
    }

    // Advances the clock before the call, because the routine works from the clock's difference,
    // not from a step passed to it. The addition is unsigned and may wrap.
    void frame(uint32_t clock_step) {
        store_u32(rdram, game_clock, recomp::load_u32(rdram, game_clock) + clock_step);
        call(func_8000B744, {first_view});
    }

    // Read as signed, since the offset changes sign from frame to frame.
    int16_t offset(uint32_t view) const {
        return load_s16(rdram, view + 0x3BA);
    }
    bool active(uint32_t i) const {
        return load_u8(rdram, source(i) + 0x1C) != 0;
    }
};

TEST_F(ViewShake, StartFillsTheFirstIdleSourceAndANinthIsIgnored) {
    // Each source gets its own x, radius and duration, so a record filled out of order would show.
    // The radius is stored squared, 10 as 100, and bit 16 of the duration is there to be cut off.
    for (uint32_t i = 0; i < 8; ++i) {
        start(1.0f * i, 2.0f, 3.0f, 10 + i, 2.5f, 0x10000 + 50 + i);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recomp::load_f32(rdram, source(i)), 1.0f * i);
        EXPECT_EQ(recomp::load_u32(rdram, source(i) + 0x0C), (10 + i) * (10 + i));
        EXPECT_EQ(recomp::load_f32(rdram, source(i) + 0x10), 2.5f);
        EXPECT_EQ(recomp::load_u32(rdram, source(i) + 0x14), 1000u);
        EXPECT_EQ(load_u16(rdram, source(i) + 0x18), 0u);
        EXPECT_EQ(load_u16(rdram, source(i) + 0x1A), 50u + i) << "the duration's low 16 bits";
        EXPECT_TRUE(active(i));
    }
    start(99.0f, 0.0f, 0.0f, 7, 1.0f, 9);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(recomp::load_f32(rdram, source(i)), 1.0f * i);
    }
    EXPECT_EQ(recomp::load_u32(rdram, 0x80146618), 0u) << "nothing written behind the records";

    // Clearing the active byte alone frees a record. With the other seven still busy, the search
    // has to reach index 5.
    recomp::store_u8(rdram, source(5) + 0x1C, 0);
    start(99.0f, 0.0f, 0.0f, 7, 1.0f, 9);
    EXPECT_EQ(recomp::load_f32(rdram, source(5)), 99.0f) << "a freed source is taken again";

    call(func_8000B628, {});
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_FALSE(active(i));
    }
}

TEST_F(ViewShake, NoActiveSourceGivesEveryViewOfTheChainOffsetZero) {
    store_u32(rdram, first_view + 0xC4, second_view);
    store_u32(rdram, second_view + 0xC4, 0);
    // Nonzero values, one of them negative as a signed halfword, so the zeros expected below must
    // have been written by the routine.
    store_u16(rdram, first_view + 0x3BA, 7);
    store_u16(rdram, second_view + 0x3BA, 0xFFF0);
    frame(10);
    EXPECT_EQ(offset(first_view), 0);
    EXPECT_EQ(offset(second_view), 0);
}

TEST_F(ViewShake, TheStrengthFadesWithDistanceAndTimeAndTheSignFlipsEveryFrame) {
    // Eye at the origin, source 5 units away with radius 10: f = (100 - 25) / 100 = 0.75;
    // amplitude 8, duration 100: m = 8 + (100 - elapsed) 8 0.75 / 100.
    place_eye(first_view, 0.0f, 0.0f, 0.0f);
    // The distance squared is 9 + 16 = 25, compared with the stored 100. The elapsed time used is
    // the one before the frame's own step, so the three frames see 0, 10 and 20 although the clock
    // has already moved on.
    start(3.0f, 4.0f, 0.0f, 10, 8.0f, 100);
    frame(10);
    EXPECT_EQ(offset(first_view), -14) << "8 + 6, the first sign taken after a frame that was not negative";
    EXPECT_EQ(load_u16(rdram, source(0) + 0x18), 10u);
    frame(10);
    EXPECT_EQ(offset(first_view), 13) << "8 + 5.4 truncated, the sign after a negative frame";
    frame(10);
    EXPECT_EQ(offset(first_view), -12) << "8 + 4.8";
}

TEST_F(ViewShake, AFrameWithoutClockAdvanceGivesZeroAndAgesNothing) {
    place_eye(first_view, 0.0f, 0.0f, 0.0f);
    start(0.0f, 0.0f, 0.0f, 10, 8.0f, 100);
    // The source sits at the eye with full strength, so the zero offset comes from the missing
    // clock step and not from distance or fading.
    frame(0);
    EXPECT_EQ(offset(first_view), 0);
    EXPECT_EQ(load_u16(rdram, source(0) + 0x18), 0u);
    EXPECT_TRUE(active(0));
}

TEST_F(ViewShake, EachViewOfASplitScreenShakesByItsOwnDistanceFromTheStrongestSource) {
    store_u32(rdram, first_view + 0xC4, second_view);
    store_u32(rdram, second_view + 0xC4, 0);
    place_eye(first_view, 0.0f, 0.0f, 0.0f);
    place_eye(second_view, 100.0f, 0.0f, 0.0f);
    // A view takes the strongest source, not the sum: the first eye gets 8 from this one and 3.5
    // from the next, and the result is 8, not 11. Both views share the frame's sign.
    start(0.0f, 0.0f, 0.0f, 10, 4.0f, 100);     // at the first eye: f = 1, m = 4 + 4
    start(6.0f, 0.0f, 8.0f, 20, 2.0f, 100);     // 10 from the first eye: f = 0.75, m = 2 + 1.5
    // At the radius the source is dropped altogether, its constant part included. Otherwise its
    // amplitude of 9 would beat the 6.56 of the source below, which is truncated to 6.
    start(100.0f, 0.0f, 10.0f, 10, 9.0f, 100);  // exactly at its radius from the second eye: nothing
    start(100.0f, 0.0f, 6.0f, 10, 4.0f, 100);   // 6 from the second eye: f = 0.64, m = 4 + 2.56
    frame(1);
    EXPECT_EQ(offset(first_view), -8) << "the source at the eye: 4 + 4, elapsed still 0";
    EXPECT_EQ(offset(second_view), -6);
}

TEST_F(ViewShake, ASourceThatEndsThisFrameStillShakesIt) {
    place_eye(first_view, 0.0f, 0.0f, 0.0f);
    // A duration of 5 against a step of 10: the offsets are taken first, 8 + 8 = 16, and only then
    // is the source aged and freed. The following frame finds no source and gives zero.
    start(0.0f, 0.0f, 0.0f, 10, 8.0f, 5);
    frame(10);
    EXPECT_EQ(offset(first_view), -16) << "elapsed is 0 while the offsets are taken";
    EXPECT_FALSE(active(0));
    frame(10);
    EXPECT_EQ(offset(first_view), 0);
}

TEST_F(ViewShake, ElapsedTimeWrapsAtSixteenBitsAndTheClockDifferenceAt32) {
    place_eye(first_view, 0.0f, 0.0f, 0.0f);
    // Adding 0x20 brings the clock to 0x10, and the unsigned difference is still 0x20. The long
    // duration keeps the source active, so the elapsed time can be read afterwards.
    store_u32(rdram, game_clock, 0xFFFFFFF0);
    start(0.0f, 0.0f, 0.0f, 10, 8.0f, 0xFFFF);
    frame(0x20);  // the clock wraps: a step of 32
    EXPECT_EQ(load_u16(rdram, source(0) + 0x18), 0x20u);
    EXPECT_TRUE(active(0));
}

}  // namespace

}  // namespace view_shake_test
