/*
 * Checks the rectangle type whose corners are integers in quarter pixels, and the conversion of a
 * viewport to such a rectangle. Areas are built by starting from the null rectangle and merging
 * rectangles or covering positions, then read back as pixel edges with a choice of rounding per
 * edge. A rectangle with a lower-right corner before its upper-left is null and must not affect a
 * merge. Much of the rest pins down exact results at the limits: negative coordinates, wrapping at
 * the integer range, and NaN or infinite input.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <limits>
#include <utility>

#include <ulvo/fixed_rect.h>
#include <ulvo/rsp_passes.h>

namespace fixed_rect_test {

using Ulvo::FixedRect;

namespace {

TEST(FixedRect, DefaultIsTheNullRectangleThatMergeGrowsFrom) {
    FixedRect rect;
    // The corners are at opposite extremes, so the first minimum and maximum taken with a real
    // rectangle yield that rectangle itself.
    EXPECT_EQ(rect, FixedRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN));
    EXPECT_TRUE(rect.isNull());
    EXPECT_TRUE(rect.isEmpty());
    EXPECT_FALSE(rect.contains(0, 0));

    rect.merge(FixedRect(0, 0, 8, 8));
    EXPECT_EQ(rect, FixedRect(0, 0, 8, 8));
    rect.merge(FixedRect(-4, 2, 6, 12));
    EXPECT_EQ(rect, FixedRect(-4, 0, 8, 12));

    rect.reset();
    EXPECT_EQ(rect, FixedRect());
}

TEST(FixedRect, NullAndEmptyClassification) {
    struct Case {
        FixedRect rect;
        bool null;
        bool empty;
    };
    // Null needs a lower-right coordinate strictly below its upper-left one on either axis, while
    // empty also covers equality. A single point is therefore empty but not null.
    const Case cases[] = {
        {FixedRect(0, 0, 0, 40), false, true},                                           // zero width
        {FixedRect(0, 0, 40, 0), false, true},                                           // zero height
        {FixedRect(0, 0, 0, 0), false, true},                                            // a single point
        {FixedRect(0, 0, 4, 4), false, false},     {FixedRect(5, 0, 4, 4), true, true},  // lrx < ulx
        {FixedRect(0, 5, 4, 4), true, true},                                             // lry < uly
        {FixedRect(-8, -8, -4, -4), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.ulx << ", " << c.rect.uly << ", " << c.rect.lrx << ", "
                                        << c.rect.lry);
        EXPECT_EQ(c.rect.isNull(), c.null);
        EXPECT_EQ(c.rect.isEmpty(), c.empty);
    }
}

TEST(FixedRect, MergeIgnoresEveryNullRectangleNotOnlyTheCanonicalOne) {
    // An intersection of disjoint rectangles is null without being the canonical null; it must
    // not stretch the area it is merged into.
    const FixedRect disjoint = FixedRect(0, 0, 8, 8).intersection(FixedRect(16, 16, 24, 24));
    FixedRect area(2, 2, 4, 4);
    area.merge(disjoint);
    EXPECT_EQ(area, FixedRect(2, 2, 4, 4));

    // A null receiver is replaced, not grown. Taking minimum and maximum with its corners would
    // give (1, 2, 5, 5).
    FixedRect nullArea(10, 10, 5, 5);
    nullArea.merge(FixedRect(1, 2, 3, 4));
    EXPECT_EQ(nullArea, FixedRect(1, 2, 3, 4));
}

TEST(FixedRect, IntersectionOfDisjointOverlappingAndNullRectangles) {
    // The result is the larger upper-left and the smaller lower-right corner, even when they
    // cross: (16, 16) and (8, 8). It is null but not equal to the default rectangle, so callers
    // have to use isNull instead of comparing.
    EXPECT_EQ(FixedRect(0, 0, 8, 8).intersection(FixedRect(16, 16, 24, 24)), FixedRect(16, 16, 8, 8));
    EXPECT_TRUE(FixedRect(0, 0, 8, 8).intersection(FixedRect(16, 16, 24, 24)).isNull());
    EXPECT_EQ(FixedRect(0, 0, 8, 8).intersection(FixedRect(4, -4, 12, 6)), FixedRect(4, 0, 8, 6));
    EXPECT_EQ(FixedRect(0, 0, 8, 8).intersection(FixedRect()), FixedRect());
    EXPECT_EQ(FixedRect().intersection(FixedRect(0, 0, 8, 8)), FixedRect());
    // A null operand gives the canonical null even when its corners would overlap.
    EXPECT_EQ(FixedRect(0, 0, 8, 8).intersection(FixedRect(6, 6, 2, 2)), FixedRect());
}

TEST(FixedRect, ContainsPointsWithInclusiveCorners) {
    const FixedRect rect(0, 0, 4, 4);
    EXPECT_TRUE(rect.contains(4, 4));
    EXPECT_TRUE(rect.contains(0, 0));
    EXPECT_FALSE(rect.contains(5, 4));
    EXPECT_FALSE(rect.contains(4, -1));
}

TEST(FixedRect, ContainsRectanglesWithoutANullTest) {
    const FixedRect rect(0, 0, 16, 16);
    EXPECT_TRUE(rect.contains(FixedRect(0, 0, 16, 16)));
    EXPECT_TRUE(rect.contains(FixedRect(4, 4, 8, 8)));
    EXPECT_FALSE(rect.contains(FixedRect(4, 4, 20, 8)));
    EXPECT_FALSE(rect.contains(FixedRect(-1, 4, 8, 8)));
    // Containment compares corners alone. The null rectangle's INT_MAX and INT_MIN corners satisfy
    // those comparisons, so callers that care have to test for null themselves.
    EXPECT_TRUE(rect.contains(FixedRect()));
}

TEST(FixedRect, PixelEdgesRoundWithArithmeticShifts) {
    struct Case {
        int32_t coordinate;
        int32_t floorPixel;
        int32_t ceilPixel;
    };
    // Floor is x >> 2 and ceil is (x + 3) >> 2. For -5 these are -2 and -2 >> 2 = -1. Division
    // would truncate toward zero and give 0 for the floor of -1.
    const Case cases[] = {
        {0, 0, 0}, {1, 0, 1}, {3, 0, 1}, {4, 1, 1}, {5, 1, 2}, {-1, -1, 0}, {-4, -1, -1}, {-5, -2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coordinate);
        // One value for all four corners lets each case check every edge with both roundings.
        const FixedRect rect(c.coordinate, c.coordinate, c.coordinate, c.coordinate);
        EXPECT_EQ(rect.left(false), c.floorPixel);
        EXPECT_EQ(rect.left(true), c.ceilPixel);
        EXPECT_EQ(rect.top(false), c.floorPixel);
        EXPECT_EQ(rect.top(true), c.ceilPixel);
        EXPECT_EQ(rect.right(false), c.floorPixel);
        EXPECT_EQ(rect.right(true), c.ceilPixel);
        EXPECT_EQ(rect.bottom(false), c.floorPixel);
        EXPECT_EQ(rect.bottom(true), c.ceilPixel);
    }
}

TEST(FixedRect, WidthAndHeightCombineTheRoundingOfEachEdge) {
    // The edge at 2 is pixel 0 rounded down and 1 rounded up; the edge at 9 is 2 or 3. The first
    // argument rounds the near edge and the second the far one, so (false, true) gives 3 - 0 and
    // (true, false) gives 2 - 1.
    const FixedRect rect(2, 2, 9, 9);
    EXPECT_EQ(rect.width(true, true), 2);
    EXPECT_EQ(rect.width(false, false), 2);
    EXPECT_EQ(rect.width(false, true), 3);
    EXPECT_EQ(rect.width(true, false), 1);
    EXPECT_EQ(rect.height(true, true), 2);
    EXPECT_EQ(rect.height(false, true), 3);
}

TEST(FixedRect, EdgesOfTheNullRectangleAreDefined) {
    // The upper-left corner of the null rectangle is INT_MAX: rounding it up wraps in 32 bits
    // instead of overflowing.
    const FixedRect rect;
    // INT_MAX + 3 wraps to INT_MIN + 2, and shifting that right by two gives INT_MIN / 4. The
    // right edge rounds up to the same value, which is why the width below is 0.
    EXPECT_EQ(rect.left(true), INT_MIN / 4);
    EXPECT_EQ(rect.left(false), INT_MAX / 4);
    EXPECT_EQ(rect.right(true), INT_MIN / 4);
    EXPECT_EQ(rect.width(true, true), 0);
}

TEST(FixedRect, ScaledCoversEveryTouchedPixel) {
    // Edges are rounded to whole pixels before scaling. 5 floors to pixel 1 and 9 ceils to pixel
    // 3; doubled they are 2 and 6, or 8 and 24 in quarter pixels. Scaling first would give 20 for
    // the lower-right.
    EXPECT_EQ(FixedRect(5, 5, 9, 9).scaled(2.0f, 2.0f), FixedRect(8, 8, 24, 24));
    EXPECT_EQ(FixedRect(0, 0, 1280, 960).scaled(1.5f, 2.0f), FixedRect(0, 0, 1920, 1920));
    // Fractional scales: the upper-left floors and the lower-right ceils.
    EXPECT_EQ(FixedRect(4, 4, 8, 8).scaled(1.5f, 1.5f), FixedRect(4, 4, 12, 12));
    EXPECT_EQ(FixedRect(-6, 0, 4, 4).scaled(1.0f, 1.0f), FixedRect(-8, 0, 4, 4));
}

TEST(FixedRect, ScaledHasADefinedResultForScalesBeyondTheIntegerRange) {
    // Out-of-range and NaN products convert to INT_MIN, which the shift by two wraps to 0.
    const FixedRect scaled = FixedRect(0, 4, 4, 4).scaled(1e30f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(scaled, FixedRect(0, 0, 0, 0));
    EXPECT_EQ(FixedRect(4, 4, 4, 4).scaled(-1e30f, 1.0f), FixedRect(0, 4, 0, 4));
}

TEST(FixedRect, CoverPositionTruncatesTheUpperLeftAndRaisesTheLowerRight) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        FixedRect expected;
    };
    // The upper-left keeps quarter pixels while the lower-right goes up to a whole pixel: x 10.6
    // gives 42.4, truncated to 42, and ceil 11 * 4 = 44. 1e9 fits 32 bits by itself, but not once
    // it is multiplied by 4.
    const Case cases[] = {
        {10.6f, 20.3f, FixedRect(42, 81, 44, 84)},
        {-1.3f, -0.1f, FixedRect(-5, 0, -4, 0)},  // truncated toward zero, ceil toward +infinity
        {7.0f, 8.0f, FixedRect(28, 32, 28, 32)},  // a whole pixel position has no area
        // Outside the 32-bit range or not finite: INT_MIN, which never wins the lower-right.
        {nan, 5.0f, FixedRect(INT_MIN, 20, INT_MIN, 20)},
        {inf, -inf, FixedRect(INT_MIN, INT_MIN, INT_MIN, INT_MIN)},
        {1e9f, 1.0f, FixedRect(INT_MIN, 4, INT_MIN, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        FixedRect bounds;
        bounds.coverPosition(c.x, c.y);
        EXPECT_EQ(bounds, c.expected);
    }
    FixedRect bounds;
    // A NaN position leaves INT_MIN in the upper-left for good, as no later minimum can be
    // smaller. The lower-right still grows, to 20 * 4 = 80.
    for (auto [x, y] : {std::pair{nan, nan}, std::pair{10.0f, 10.0f}, std::pair{20.0f, 20.0f}}) {
        bounds.coverPosition(x, y);
    }
    EXPECT_EQ(bounds, FixedRect(INT_MIN, INT_MIN, 80, 80));
}

TEST(ViewportRectangle, EdgesAreTranslateLessRatioTimesScaleInQuarterPixelsOrdered) {
    struct Case {
        const char* what;
        Ulvo::RSPViewport viewport;
        std::array<int16_t, 4> ratios;
        FixedRect expected;
    };
    // Scale comes first in the viewport and translation second. In the flipped case y runs from 60
    // + 50 = 110 to 60 - 50 = 10, and the edges are then put in order as 40 and 440 quarter
    // pixels. In the last case 0.125 pixels are half a quarter pixel, which rounds to 1 or -1.
    const Case cases[] = {
        {"a full 320 x 240 screen",
         {{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}},
         {1, 1, -1, -1},
         FixedRect(0, 0, 1280, 960)},
        {"ratios that put the left edge right of the right edge",
         {{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}},
         {-1, -1, 1, 1},
         FixedRect(0, 0, 1280, 960)},
        {"a y-flipped viewport",
         {{100.0f, -50.0f, 0.5f}, {120.0f, 60.0f, 0.5f}},
         {1, 1, -1, -1},
         FixedRect(80, 40, 880, 440)},
        {"quarter pixels round half away from zero",
         {{0.125f, 0.125f, 0.0f}, {0.0f, 0.0f, 0.0f}},
         {1, -1, -1, 1},
         FixedRect(-1, -1, 1, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ulvo::toFixedRect(c.viewport, c.ratios), c.expected) << c.what;
    }
}

}  // namespace

}  // namespace fixed_rect_test
