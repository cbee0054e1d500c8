// Motion routines: the steps of a position along a heading (damped, flat and pitched), the
// points and next index of a waypoint path, and the frame-rate-independent approach of a value
// toward a target, on the planted sine table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/memory.h"

namespace motion_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;

// The approach routine takes its time from this word, not from an argument, so approach() stores
// it before the call.
constexpr uint32_t frame_time = 0x80141CB0;
constexpr uint32_t full_step_x = 0x80098FA8;
constexpr uint32_t full_step_z = 0x80098FAC;
constexpr uint32_t conversion_bound = 0x80098FB0;
// Only this address is compared; the test writes no point there.
constexpr uint32_t default_point = 0x800A85B0;

// Scratch addresses 0x100 apart, so the twelve bytes of a position and the three words of a path
// record cannot overlap.
constexpr uint32_t position = 0x80100000;
constexpr uint32_t path_record = 0x80100100;
constexpr uint32_t points = 0x80100200;

// Comparing bit patterns tells 0.0 from -0.0, which compare equal as floats, and lets a NaN match
// itself.
uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

struct Point {
    float x, y, z;
};

// Wraps each routine so that a test passes plain values and gets a Point or a float back.
// Arguments and results that live in memory go through the fixed addresses above, and each wrapper
// writes its own input first, so no call depends on the one before it.
class Motion : public MathTest {
protected:
    // The base set-up runs first, so the constants stored here stand whatever it writes to memory.
    void SetUp() override {
        MathTest::SetUp();
        store_f32(rdram, full_step_x, 1.0f);
        store_f32(rdram, full_step_z, 2.0f);  // not the x factor, so each axis shows its own
        // 2^31, the first value too large for a signed 32-bit integer.
        store_f32(rdram, conversion_bound, 2147483648.0f);
    }

    void put(Point p) {
        store_f32(rdram, position, p.x);
        store_f32(rdram, position + 4, p.y);
        store_f32(rdram, position + 8, p.z);
    }
    Point get() const {
        return {load_f32(rdram, position), load_f32(rdram, position + 4), load_f32(rdram, position + 8)};
    }

    // Expected values come from the table routines themselves, because std::sin could differ in
    // the last bits and break the exact comparisons.
    float sine(uint32_t angle) {
        call(func_80042610, {angle});
        return f0();
    }
    float cosine(uint32_t angle) {
        call(func_80042670, {angle});
        return f0();
    }

    float approach(float time, float current, float target, float rate, float largest) {
        store_f32(rdram, frame_time, time);
        call_with(func_80040758, current, target, rate, largest);
        return f0();
    }

    // Where each routine moves the same start by distance d along heading h.
    Point flat_step(Point start, float d, uint32_t h) {
        // The routine updates the position in place, so the start is written again for every call;
        // otherwise a second step would continue from the first.
        put(start);
        call_with(func_80040600, position, d, h);
        return get();
    }
    Point damped_step(Point start, float d, uint32_t h, float kx, float ky, float kz) {
        put(start);
        call_with(func_80040534, position, d, h, kx, ky, kz);
        return get();
    }
    Point pitched_step(Point start, float d, uint32_t h, uint32_t p) {
        put(start);
        // Both angles share one word, the heading in the high half and the pitch in the low:
        // 0x1234 and 0x4000 pack to 0x12344000. A pitch of 0x10000 or more would spill into the
        // heading.
        call_with(func_80040668, position, d, h << 16 | p);
        return get();
    }
};

void expect_same_bits(Point actual, Point expected, const char* what) {
    EXPECT_EQ(bits(actual.x), bits(expected.x)) << what;
    EXPECT_EQ(bits(actual.y), bits(expected.y)) << what;
    EXPECT_EQ(bits(actual.z), bits(expected.z)) << what;
}

TEST_F(Motion, TheFlatStepMovesAlongTheHeadingOnTheGroundPlane) {
    const Point start{100.0f, 7.0f, 10.0f};
    for (uint32_t heading : {0x0u, 0x4000u, 0x8000u, 0xC000u, 0x1234u, 0x9ABCu}) {
        SCOPED_TRACE(heading);
        Point expected{start.x + sine(heading) * 3.5f, start.y, start.z - cosine(heading) * 3.5f};
        expect_same_bits(flat_step(start, 3.5f, heading), expected, "by the table sine and cosine");
        // 0x70000 adds seven whole turns of 0x10000, so the result must match to the bit.
        expect_same_bits(flat_step(start, 3.5f, heading | 0x70000), expected, "bits above the angle ignored");
    }
    // Heading 0 points along -z, a quarter turn along +x.
    EXPECT_EQ(flat_step(start, 4.0f, 0).z, 6.0f);
    // The sine of a quarter turn is 1, so x = 100 + 1 x 4.
    EXPECT_EQ(flat_step(start, 4.0f, 0x4000).x, 104.0f);
}

// A positive k scales the step by full - k and any other k by 1 + k. With k = 0.5 on z the scale
// is 2 - 0.5 = 1.5, so z = 10 - 12 = -2. Zero belongs with the negatives: z goes from 10 to 2,
// where full - k would double the step and end at -6.
TEST_F(Motion, TheDampedStepScalesEachAxisByItsFactor) {
    struct Case {
        const char* name;
        uint32_t heading;
        float kx, kz;
        float x, z;  // after a step of 8 from x = 100, z = 10
    };
    // Heading 0x4000 moves only x (its cosine is a rounding error below z's precision), heading 0
    // only z. The full-step factors are 1 for x and 2 for z.
    const Case cases[] = {
        {"no damping on x", 0x4000, 0.0f, 0.0f, 108.0f, 10.0f},
        {"a positive factor scales by full - k", 0x4000, 0.25f, 0.0f, 106.0f, 10.0f},
        {"a negative factor scales by 1 + k", 0x4000, -0.25f, 0.0f, 106.0f, 10.0f},
        {"a factor equal to the full step stops x", 0x4000, 1.0f, 0.0f, 100.0f, 10.0f},
        {"a factor of -1 stops x", 0x4000, -1.0f, 0.0f, 100.0f, 10.0f},
        {"a factor above the full step reverses x", 0x4000, 1.5f, 0.0f, 96.0f, 10.0f},
        {"no damping on z", 0, 0.0f, 0.0f, 100.0f, 2.0f},
        {"a factor equal to z's full step stops z", 0, 0.0f, 2.0f, 100.0f, 10.0f},
        {"z's positive factor uses z's full step", 0, 0.0f, 0.5f, 100.0f, -2.0f},
        {"z's negative factor scales by 1 + k", 0, 0.0f, -0.5f, 100.0f, 6.0f},
    };
    for (const Case& c : cases) {
        // The y factor is 1000 so that any use of it would show plainly in y.
        Point after = damped_step({100.0f, 7.0f, 10.0f}, 8.0f, c.heading, c.kx, 1000.0f, c.kz);
        EXPECT_EQ(after.x, c.x) << c.name;
        EXPECT_EQ(after.y, 7.0f) << c.name << ": y and its factor play no part";
        EXPECT_EQ(after.z, c.z) << c.name;
    }
}

TEST_F(Motion, TheDampedStepWithoutDampingIsTheFlatStep) {
    const Point start{-12.25f, 3.0f, 40.5f};
    for (uint32_t heading : {0x0u, 0x1234u, 0x6F00u, 0xA5A5u, 0xFFFFu}) {
        SCOPED_TRACE(heading);
        // The two steps may be evaluated in either order, since each writes its own start and
        // returns a copy of the result.
        expect_same_bits(damped_step(start, 2.75f, heading, 0.0f, 5.0f, 0.0f), flat_step(start, 2.75f, heading), "");
    }
}

TEST_F(Motion, ThePitchedStepSplitsTheDistanceBetweenGroundAndHeight) {
    const Point start{100.0f, 7.0f, 10.0f};
    for (uint32_t heading : {0x0u, 0x1234u, 0x4000u, 0xBEEFu}) {
        SCOPED_TRACE(heading);
        expect_same_bits(pitched_step(start, 2.5f, heading, 0), flat_step(start, 2.5f, heading), "pitch 0 is flat");
        Point up = pitched_step(start, 2.5f, heading, 0x4000);
        // The ground distance is 2.5 times a cosine that is at most a rounding error, too small to
        // change 100 or 10, so exact equality holds.
        EXPECT_EQ(up.x, start.x);
        EXPECT_EQ(up.y, 9.5f) << "a quarter-turn pitch goes straight up";
        EXPECT_EQ(up.z, start.z);
    }
    // The sine at three quarters of a turn is -1, so y = 7 - 2.5.
    EXPECT_EQ(pitched_step(start, 2.5f, 0, 0xC000).y, 4.5f) << "and three quarters straight down";
}

TEST_F(Motion, ThePitchedStepScalesTheDistanceByThePitchBeforeTheHeading) {
    const uint32_t heading = 0x2345;
    const uint32_t pitch = 0x1111;
    float s = sine(heading);
    float c = cosine(heading);
    float cp = cosine(pitch);
    float sp = sine(pitch);
    // The first distance whose products round differently in the other order.
    float d = 1.0f;
    // Float multiplication is not associative, but for many distances both orders round alike and
    // would prove nothing. The search stops at the first distance that separates them, and the
    // bound keeps it finite.
    while (d < 100.0f && (cp * d) * s == cp * (d * s)) {
        d += 0.1f;
    }
    // Stops the test if the search ran out, as the comparison below would then pass for either
    // order.
    ASSERT_NE((cp * d) * s, cp * (d * s)) << "no distance tells the orders apart";
    Point start{0.0f, 2.0f, 0.0f};  // at 0 the sums are the products themselves
    expect_same_bits(pitched_step(start, d, heading, pitch),
                     {start.x + (cp * d) * s, start.y + sp * d, start.z - (cp * d) * c}, "cos p x d first");
}

// The record holds the address of the points, the count and the stepping mode, one word each. The
// routine returns an address, so no point data is needed: index 4 gives points + 4 x 12 = points +
// 48. With path 0 the index has no effect.
TEST_F(Motion, APathPointIsTwelveBytesPerIndexAndTheDefaultForNoPath) {
    store_u32(rdram, path_record, points);
    store_u32(rdram, path_record + 4, 5);
    store_u32(rdram, path_record + 8, 0);
    struct Case {
        uint32_t path, index, point;
    };
    const Case cases[] = {
        {0, 0, default_point},
        {0, 7, default_point},
        {0, 0x1FF, default_point},
        {path_record, 0, points},
        {path_record, 4, points + 48},
        {path_record, 9, points + 108},     // past the count: callers keep the index in range
        {path_record, 0x103, points + 36},  // the low 8 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_800406F8, {c.path, c.index}), c.point) << c.path << " " << c.index;
    }
}

// The sum is cut to 8 bits before it is compared with the count: 254 + 3 = 257 becomes 1, which is
// below 5 and stands, then 4, then 7 wraps to 0. A wrap gives 0, not the remainder: 3 + 3 = 6 with
// a count of 5 gives 0, not 1.
TEST_F(Motion, TheNextPathIndexStepsByOneOrThreeAndWrapsAtTheCount) {
    struct Case {
        const char* name;
        // Signed, as the routine compares it: read as unsigned, 0x80000000 would be a huge count
        // and index 2 would go on to 3.
        int32_t count;
        uint32_t grouped;
        uint32_t from;
        std::vector<uint32_t> next;  // the indexes that follow `from`, one call each
    };
    const Case cases[] = {
        {"single steps", 5, 0, 0, {1, 2, 3, 4, 0, 1}},
        {"groups of three", 5, 1, 0, {3, 0, 3}},
        {"any non-zero mode steps by three", 9, 0x80000000, 0, {3, 6, 0}},
        {"254 in groups wraps to 1 before the count", 5, 1, 254, {1, 4, 0}},
        {"255 in single steps wraps to 0", 300, 0, 255, {0}},
        {"a negative count always gives 0", -1, 0, 2, {0, 0}},
        {"the count is compared signed", static_cast<int32_t>(0x80000000), 0, 2, {0}},
        {"bits above the index are ignored", 5, 0, 0x102, {3}},
    };
    for (const Case& c : cases) {
        store_u32(rdram, path_record, points);
        store_u32(rdram, path_record + 4, static_cast<uint32_t>(c.count));
        store_u32(rdram, path_record + 8, c.grouped);
        uint32_t index = c.from;
        for (uint32_t expected : c.next) {
            // Each result is the next input, so one wrong index can make the later expectations of
            // the same case fail too.
            index = call(func_80040724, {path_record, index});
            EXPECT_EQ(index, expected) << c.name;
        }
    }
}

// The time is truncated to whole milliseconds n, held to 66, multiplied by the rate and held to
// the largest step; the result then stops at the target. For 16.9 ms at 0.5 the step is 16 x 0.5 =
// 8, so 0 rises to 8 and 100 falls to 92.
TEST_F(Motion, TheApproachMovesByTheWholeMillisecondsOfTheFrameWithoutPassingTheTarget) {
    struct Case {
        const char* name;
        float time, current, target, rate, largest;
        float result;
    };
    const Case cases[] = {
        {"already there", 16.0f, 5.0f, 5.0f, 1.0f, 100.0f, 5.0f},
        {"upward by 16 ms", 16.9f, 0.0f, 100.0f, 0.5f, 100.0f, 8.0f},
        {"downward by 16 ms", 16.9f, 100.0f, 0.0f, 0.5f, 100.0f, 92.0f},
        {"a frame under 1 ms does not move up", 0.9f, 1.0f, 10.0f, 1.0f, 100.0f, 1.0f},
        {"nor down", 0.9f, 10.0f, 1.0f, 1.0f, 100.0f, 10.0f},
        {"66 ms is the longest frame", 66.0f, 0.0f, 1000.0f, 1.0f, 1000.0f, 66.0f},
        {"a longer frame counts as 66 ms", 100.0f, 0.0f, 1000.0f, 1.0f, 1000.0f, 66.0f},
        {"the largest step bounds it", 100.0f, 0.0f, 1000.0f, 1.0f, 10.0f, 10.0f},
        {"a step past the target lands on it from below", 16.0f, 0.0f, 3.0f, 0.5f, 100.0f, 3.0f},
        {"and from above", 16.0f, 3.0f, 0.0f, 0.5f, 100.0f, 0.0f},
        {"a step of exactly the distance", 16.0f, -8.0f, 0.0f, 0.5f, 100.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(approach(c.time, c.current, c.target, c.rate, c.largest), c.result) << c.name;
    }
    // 0.1f is already rounded, so the expected value is the float product itself, compared bit for
    // bit.
    EXPECT_EQ(bits(approach(16.0f, 0.0f, 100.0f, 0.1f, 100.0f)), bits(16.0f * 0.1f)) << "(float) n x rate";
}

// Out-of-range times end up as large unsigned counts, which the 66 ms limit catches: -5 read as
// unsigned is 4294967291. A time of -0.5 truncates to 0 and gives no movement.
TEST_F(Motion, AFrameTimeOutsideTheConvertibleRangeCountsAsTheLongestFrame) {
    struct Case {
        const char* name;
        float time;
    };
    const Case cases[] = {
        {"negative: a negative n is 67 or more unsigned", -5.0f},
        {"just below zero truncates to 0", -0.5f},
        {"at the conversion bound", 2147483648.0f},
        {"far above it", 1.0e20f},
        {"infinite", std::numeric_limits<float>::infinity()},
        {"not a number", std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        // With a rate of 1 and both the target and the largest step at 1000, the distance moved
        // equals the milliseconds counted.
        float moved = approach(c.time, 0.0f, 1000.0f, 1.0f, 1000.0f);
        // A NaN compares unequal to -0.5, so its case expects 66 like the others.
        EXPECT_EQ(moved, c.time == -0.5f ? 0.0f : 66.0f) << c.name;
    }
    // The bound is the game's own: a frame time at or above it converts with bit 31 set.
    store_f32(rdram, conversion_bound, 50.0f);
    // With the bound lowered to 50, 60 ms gains bit 31 and counts as 66 although it is under the
    // limit by itself; 49 stays below the bound and counts as 49. SetUp stores the usual bound
    // again for the next test.
    EXPECT_EQ(approach(60.0f, 0.0f, 1000.0f, 1.0f, 1000.0f), 66.0f);
    EXPECT_EQ(approach(49.0f, 0.0f, 1000.0f, 1.0f, 1000.0f), 49.0f);
}

}  // namespace

}  // namespace motion_test
