// Picking the draw calls under a point of the VI framebuffer: rectangle calls by their place in
// the workload, triangle calls by the interpolated depth of their first covering triangle, the
// nearest-first list without duplicates, and the popup's lines.
#include "ulvo/draw_call_pick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "workload_builder.h"

namespace draw_call_pick_test {

namespace {

using test_workload::Corner;
using Ulvo::DrawCallIndices;
using Ulvo::float2;

TEST(DrawCallPicking, TwoCoveringTrianglesOfOneCallGiveOneHitAtTheFirstOnesDepth) {
    // Both projection types have to go through the same triangle path, so each gets its own fresh
    // workload; the trace puts the type's number in a failure message.
    for (const Ulvo::ProjectionType type : {Ulvo::ProjectionType::Perspective, Ulvo::ProjectionType::Triangle}) {
        SCOPED_TRACE(static_cast<int>(type));
        test_workload::Builder builder;
        builder.pair().projection(type);
        // Both triangles cover (2, 2). The second has the smaller depth, 0.25, so an expected 0.75
        // shows that the search stops at the first hit in draw order and does not look for the
        // nearest surface inside the call.
        builder.triangles(
            {{{0, 0, 0.75f}, {10, 0, 0.75f}, {0, 10, 0.75f}}, {{0, 0, 0.25f}, {10, 0, 0.25f}, {0, 10, 0.25f}}});
        const std::vector<Ulvo::DrawCallPick> picks = Ulvo::drawCallPicksAt(builder.workload, float2{2, 2});
        // ASSERT rather than EXPECT, because the lines below index into the list and must not run
        // when it is empty.
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_EQ(picks[0].indices, (DrawCallIndices{0, 0, 0}));
        EXPECT_FLOAT_EQ(picks[0].depth, 0.75f);
    }
}

TEST(DrawCallPicking, TheDepthInsideATriangleIsInterpolated) {
    test_workload::Builder builder;
    builder.pair().projection(Ulvo::ProjectionType::Perspective);
    builder.triangles({{{0, 0, 0.0f}, {8, 0, 0.8f}, {0, 8, 0.4f}}});
    // With legs of 8, the point (2, 4) weighs the second corner 2/8 = 0.25 and the third 4/8 =
    // 0.5, leaving 0.25 for the first. That corner has depth 0, so its term drops out below and
    // the result is 0.4.
    const std::vector<Ulvo::DrawCallPick> picks = Ulvo::drawCallPicksAt(builder.workload, float2{2, 4});
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_FLOAT_EQ(picks[0].depth, 0.25f * 0.8f + 0.5f * 0.4f);
}

// A rectangle's depth is 1 - n / total, where n is the call's running number in the workload and
// total counts the calls that miss the point too.
TEST(DrawCallPicking, RectanglesLieNearerTheLaterTheyWereDrawn) {
    test_workload::Builder builder;
    builder.pair().projection(Ulvo::ProjectionType::Rectangle);
    for (int n = 0; n < 200; n++) {
        // Only the first and the hundredth call cover the point.
        const bool covers = n == 0 || n == 99;
        builder.rectangle(covers ? Ulvo::FixedRect(0, 0, 40, 40) : Ulvo::FixedRect(100, 100, 140, 140));
    }
    // The picks come back in workload order, not sorted: call 0 at 1 - 0/200 = 1.0, then call 99
    // at 1 - 99/200 = 0.505. Only nearestDistinctCalls turns them round, smallest depth first.
    const std::vector<Ulvo::DrawCallPick> picks = Ulvo::drawCallPicksAt(builder.workload, float2{5, 5});
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0].indices, (DrawCallIndices{0, 0, 0}));
    EXPECT_FLOAT_EQ(picks[0].depth, 1.0f);
    EXPECT_EQ(picks[1].indices, (DrawCallIndices{0, 0, 99}));
    EXPECT_FLOAT_EQ(picks[1].depth, 0.505f);
    const std::vector<DrawCallIndices> nearest = Ulvo::nearestDistinctCalls(picks);
    EXPECT_EQ(nearest, (std::vector<DrawCallIndices>{{0, 0, 99}, {0, 0, 0}}));
}

TEST(DrawCallPicking, TheRunningNumberCountsCallsOfEveryKindAcrossPairs) {
    test_workload::Builder builder;
    builder.pair().projection(Ulvo::ProjectionType::Perspective);
    builder.triangles({});  // a call without triangles still counts
    // This triangle lies away from the point (1, 1), so it yields no pick and affects the result
    // only through the running number.
    builder.triangles({{{50, 50, 0.5f}, {60, 50, 0.5f}, {50, 60, 0.5f}}});
    builder.pair().projection(Ulvo::ProjectionType::Rectangle);
    builder.rectangle(Ulvo::FixedRect(0, 0, 40, 40));
    builder.rectangle(Ulvo::FixedRect(0, 0, 40, 40));
    // Four calls in all, with the rectangles at running numbers 2 and 3, hence depths 0.5 and
    // 0.25. Their call indices still restart at 0 within their own projection, so the index and
    // the running number must not be mixed up.
    const std::vector<Ulvo::DrawCallPick> picks = Ulvo::drawCallPicksAt(builder.workload, float2{1, 1});
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0].indices, (DrawCallIndices{1, 0, 0}));
    EXPECT_FLOAT_EQ(picks[0].depth, 1.0f - 2.0f / 4.0f);
    EXPECT_EQ(picks[1].indices, (DrawCallIndices{1, 0, 1}));
    EXPECT_FLOAT_EQ(picks[1].depth, 1.0f - 3.0f / 4.0f);
}

TEST(DrawCallPicking, WhatCountsAsCoveringThePoint) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Corner> triangle;
        float2 cursor;
        bool hit;
    };
    // Edges and corners belong to the triangle, and depths 0 and 1 are both in range. The range
    // applies to the interpolated depth at the cursor, not to the corners: with the second corner
    // at 1.5, the point (1, 1) gets 0.5 + 0.1 * 1.0 = 0.6 and hits, while (8, 1) gets 0.5 + 0.8 *
    // 1.0 = 1.3 and misses. A zero-area triangle has no usable weights and never hits, and one NaN
    // corner makes the whole interpolated depth NaN, which must count as out of range.
    const Case cases[] = {
        {"inside", {{0, 0, 0.5f}, {10, 0, 0.5f}, {0, 10, 0.5f}}, {2, 2}, true},
        {"on the first edge", {{0, 0, 0.5f}, {10, 0, 0.5f}, {0, 10, 0.5f}}, {5, 0}, true},
        {"on the long edge", {{0, 0, 0.5f}, {8, 0, 0.5f}, {0, 8, 0.5f}}, {4, 4}, true},
        {"on a corner", {{0, 0, 0.5f}, {10, 0, 0.5f}, {0, 10, 0.5f}}, {10, 0}, true},
        {"outside", {{0, 0, 0.5f}, {10, 0, 0.5f}, {0, 10, 0.5f}}, {6, 6}, false},
        {"depth exactly 0", {{0, 0, 0.0f}, {10, 0, 0.0f}, {0, 10, 0.0f}}, {2, 2}, true},
        {"depth exactly 1", {{0, 0, 1.0f}, {10, 0, 1.0f}, {0, 10, 1.0f}}, {2, 2}, true},
        {"behind the far plane", {{0, 0, 1.5f}, {10, 0, 1.5f}, {0, 10, 1.5f}}, {2, 2}, false},
        {"in front of the near plane", {{0, 0, -0.5f}, {10, 0, -0.5f}, {0, 10, -0.5f}}, {2, 2}, false},
        {"crossing the far plane, hit where in front", {{0, 0, 0.5f}, {10, 0, 1.5f}, {0, 10, 0.5f}}, {1, 1}, true},
        {"crossing the far plane, missed behind it", {{0, 0, 0.5f}, {10, 0, 1.5f}, {0, 10, 0.5f}}, {8, 1}, false},
        {"zero area (a line)", {{0, 0, 0.5f}, {5, 5, 0.5f}, {10, 10, 0.5f}}, {5, 5}, false},
        {"zero area (a point)", {{3, 3, 0.5f}, {3, 3, 0.5f}, {3, 3, 0.5f}}, {3, 3}, false},
        {"not-a-number depth", {{0, 0, nan}, {10, 0, 0.5f}, {0, 10, 0.5f}}, {2, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_workload::Builder builder;
        builder.pair().projection(Ulvo::ProjectionType::Orthographic);
        builder.triangles({{c.triangle[0], c.triangle[1], c.triangle[2]}});
        // Each workload holds a single call, so the size of the list is simply hit or miss.
        EXPECT_EQ(Ulvo::drawCallPicksAt(builder.workload, c.cursor).size(), c.hit ? 1u : 0u);
    }
}

// The cursor is in whole pixels and the rectangle in quarter pixels, so the cursor is scaled by 4
// and rounded before an inclusive comparison. On the far sides 10.25 becomes 41, past 40, and
// 12.25 becomes 49, past 48.
TEST(DrawCallPicking, ARectangleHoldsItsBorderInQuarterPixels) {
    struct Case {
        const char* name;
        float2 cursor;
        bool hit;
    };
    // (4, 8) to (40, 48) in quarter pixels: pixels 1..10 across, 2..12 down.
    const Case cases[] = {
        {"upper-left corner", {1.0f, 2.0f}, true},        {"lower-right corner", {10.0f, 12.0f}, true},
        {"rounded onto the border", {0.9f, 2.0f}, true},   // 3.6 rounds to 4
        {"rounded off the border", {0.85f, 2.0f}, false},  // 3.4 rounds to 3
        {"right of it", {10.25f, 5.0f}, false},           {"below it", {5.0f, 12.25f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_workload::Builder builder;
        builder.pair().projection(Ulvo::ProjectionType::Rectangle);
        builder.rectangle(Ulvo::FixedRect(4, 8, 40, 48));
        EXPECT_EQ(Ulvo::drawCallPicksAt(builder.workload, c.cursor).size(), c.hit ? 1u : 0u);
    }
    // A default-constructed rectangle covers nothing, not even the origin, although borders
    // otherwise count as inside.
    test_workload::Builder nullRectangle;
    nullRectangle.pair().projection(Ulvo::ProjectionType::Rectangle);
    nullRectangle.rectangle(Ulvo::FixedRect());
    EXPECT_TRUE(Ulvo::drawCallPicksAt(nullRectangle.workload, float2{0, 0}).empty());
}

TEST(DrawCallPicking, TrianglesThatNameUnrecordedVerticesAreNotRead) {
    test_workload::Builder builder;
    builder.pair().projection(Ulvo::ProjectionType::Perspective);
    builder.triangles({{{0, 0, 0.5f}, {10, 0, 0.5f}, {0, 10, 0.5f}}});
    Ulvo::Workload& workload = builder.workload;
    // The point lies inside the triangle as built, so the empty result comes from the bad index
    // alone: the triangle is skipped before its corners are looked up.
    workload.drawData.faceIndices[1] = 1000;  // past the screen positions
    EXPECT_TRUE(Ulvo::drawCallPicksAt(workload, float2{2, 2}).empty());
    // Puts the valid index back, so that the checks below depend only on the triangle count.
    workload.drawData.faceIndices[1] = 1;
    workload.framebufferPairs[0].projections[0].drawCalls[0].triangleCount = 5;  // more than the face indices hold
    // The one real triangle is still found although the count claims five.
    EXPECT_EQ(Ulvo::drawCallPicksAt(workload, float2{2, 2}).size(), 1u);
    // This point misses the real triangle, so the search cannot end early at a hit and has to stop
    // by itself where the face indices run out.
    EXPECT_TRUE(Ulvo::drawCallPicksAt(workload, float2{20, 20}).empty());
}

// Sorted by depth, the repeats are not neighbours: {1, 2, 0} stands at 0.1 and 0.7, {0, 0, 3} at
// 0.2 and 0.9, with {0, 1, 0} at 0.5 between them. Dropping only adjacent duplicates would
// therefore leave both in; each call must keep the place of its nearest pick.
TEST(DrawCallPicking, NearestFirstAndEachCallOnce) {
    const std::vector<Ulvo::DrawCallPick> picks{
        {{0, 0, 3}, 0.9f}, {{1, 2, 0}, 0.1f}, {{0, 0, 3}, 0.2f}, {{0, 1, 0}, 0.5f}, {{1, 2, 0}, 0.7f},
    };
    EXPECT_EQ(Ulvo::nearestDistinctCalls(picks), (std::vector<DrawCallIndices>{{1, 2, 0}, {0, 0, 3}, {0, 1, 0}}));
    EXPECT_TRUE(Ulvo::nearestDistinctCalls({}).empty());
}

TEST(DrawCallPicking, NamesOfPairsProjectionsAndPickedCalls) {
    test_workload::Builder builder;
    // Two pairs without projections come first, so the filled pair has index 2 and a name that
    // ignored the pair index would show.
    builder.pair();
    builder.pair();
    builder.pair().projection(Ulvo::ProjectionType::Perspective);
    for (int n = 0; n < 18; n++) {
        builder.triangles({});
    }
    builder.projection(Ulvo::ProjectionType::Orthographic);
    builder.projection(Ulvo::ProjectionType::Rectangle);
    builder.projection(Ulvo::ProjectionType::Triangle);
    builder.projection(Ulvo::ProjectionType::None);
    const Ulvo::Workload& workload = builder.workload;
    EXPECT_EQ(Ulvo::framebufferPairName(0), "Framebuffers #0");
    // A value above the signed 32-bit range, which would print as negative if the index were
    // formatted as signed.
    EXPECT_EQ(Ulvo::framebufferPairName(4000000000u), "Framebuffers #4000000000");
    // The pair has five projections. Index 4 is Unknown because of its type None, index 5 because
    // no such projection exists; the name lookup has to answer for both without reading past the
    // end.
    const char* const names[] = {"Perspective #0", "Orthographic #1", "Rectangle #2",
                                 "Triangle #3",    "Unknown #4",      "Unknown #5"};
    for (uint32_t j = 0; j < 6; j++) {
        EXPECT_EQ(Ulvo::projectionName(workload, 2, j), names[j]);
    }
    EXPECT_EQ(Ulvo::pickedCallLine(workload, {2, 0, 17}), "Framebuffers #2 - Perspective #0 - Call #17");
    // One index out of range at each level: call 18 is one past the last of 18, projection 5 one
    // past the last of five, pair 3 one past the last of three. Pair 0 exists but has no
    // projections at all.
    const DrawCallIndices missing[] = {{2, 0, 18}, {2, 5, 0}, {3, 0, 0}, {0, 0, 0}};
    for (const DrawCallIndices& indices : missing) {
        EXPECT_EQ(Ulvo::pickedCallLine(workload, indices), std::nullopt);
        EXPECT_EQ(Ulvo::findDrawCall(workload, indices), nullptr);
    }
}

TEST(DrawCallPicking, CountsBeyondWhatTheArraysHoldAreCut) {
    test_workload::Builder builder;
    builder.pair().projection(Ulvo::ProjectionType::Rectangle);
    builder.rectangle(Ulvo::FixedRect(0, 0, 40, 40));
    Ulvo::Workload& workload = builder.workload;
    // Raises the count at all three levels above the single element stored at each, so every loop
    // has to be bounded by the array size as well as by the count.
    workload.framebufferPairCount = 9;
    workload.framebufferPairs[0].projectionCount = 9;
    workload.framebufferPairs[0].projections[0].drawCallCount = 9;
    const std::vector<Ulvo::DrawCallPick> picks = Ulvo::drawCallPicksAt(workload, float2{1, 1});
    ASSERT_EQ(picks.size(), 1u);
    // The only call has running number 0, so its depth is 1.0 whatever total it is divided by.
    EXPECT_FLOAT_EQ(picks[0].depth, 1.0f);
}

}  // namespace

}  // namespace draw_call_pick_test
