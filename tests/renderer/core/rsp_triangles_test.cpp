// The signal processor's triangles: culling and winding, the facing test and the drawn areas it
// grows, draw calls shared by consecutive triangles, the vertex depth test's degenerate
// triangles, malformed indices and non-finite screen positions, and the branch commands.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "rsp_fixture.h"
#include "ulvo/matrix_helpers.h"

namespace state_tests {
namespace rsp_triangles_test {
namespace {

using Ulvo::FixedRect;

// F3DEX2's cull bits.
constexpr uint32_t cullFront = 0x200;
constexpr uint32_t cullBack = 0x400;
constexpr uint32_t cullBoth = cullFront | cullBack;
constexpr uint32_t depthUpdate = 0x20;
constexpr uint32_t firstSlot = 4;  // slots differ from the workload indices they map to
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct ScreenPoint {
    float x, y;
};

// Eight vertices in slots 4-11 (workload vertices 0-7) of a 320x240 colour image, a viewport
// covering it and the scissor (0, 0)-(320, 240).
class RSPTriangleTest : public RSPDrawTest {
protected:
    RSPTriangleTest() {
        rsp().cullBothMask = cullBoth;
        rsp().cullFrontMask = cullFront;
        loadMatrices(Ulvo::identityMatrix4(), Ulvo::identityMatrix4());
        loadVertices(8, firstSlot);
        rdp().setColorImage(0, 2, 320, 0x80000);
        rdp().setScissor(0, 0, 0, 1280, 960);
        rsp().viewportStack[0] = Ulvo::RSPViewport{{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}};
    }

    Ulvo::RDP& rdp() {
        return *state_->rdp;
    }
    Ulvo::FramebufferPair& pair() {
        return workload().framebufferPairs[workload().currentFramebufferPairIndex()];
    }
    void place(uint32_t vertex, ScreenPoint p, float z = 0.0f) {
        drawData().screenPositions[4 * vertex] = p.x;
        drawData().screenPositions[4 * vertex + 1] = p.y;
        drawData().screenPositions[4 * vertex + 2] = z;
    }
    // Places workload vertices 0-2 and draws them through their slots.
    void drawTriangle(ScreenPoint p0, ScreenPoint p1, ScreenPoint p2) {
        place(0, p0);
        place(1, p1);
        place(2, p2);
        rsp().drawIndexedTri(firstSlot, firstSlot + 1, firstSlot + 2);
    }
    std::vector<uint32_t> indices() {
        return drawData().faceIndices;
    }
};

TEST_F(RSPTriangleTest, BothCullBitsRecordNothing) {
    rsp().setGeometryMode(cullBoth);
    drawTriangle({0, 0}, {10, 0}, {0, 10});
    EXPECT_TRUE(indices().empty());
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 0u);
    EXPECT_TRUE(pair().colorDrawArea.isNull());
    EXPECT_TRUE(pair().reservedRect.isNull());
    EXPECT_EQ(rsp().usedVertices[0], 0u);
}

TEST_F(RSPTriangleTest, SlotsMapToWorkloadIndicesInWindingOrder) {
    struct Case {
        uint32_t geometryMode;
        std::vector<uint32_t> expected;
    };
    for (const Case& c : {Case{0, {0, 1, 2}}, Case{cullBack, {0, 1, 2}}, Case{cullFront, {2, 1, 0}}}) {
        SCOPED_TRACE(c.geometryMode);
        state_->flush();
        drawData().faceIndices.clear();
        rsp().clearGeometryMode(cullBoth);
        rsp().setGeometryMode(c.geometryMode);
        rsp().drawIndexedTri(firstSlot, firstSlot + 1, firstSlot + 2);
        EXPECT_EQ(indices(), c.expected);
        EXPECT_EQ(state_->drawSnapshot.triangleCount, 1u);
    }
    EXPECT_EQ(rsp().usedVertices[0], uint64_t{0x7} << firstSlot);
}

TEST_F(RSPTriangleTest, OnlyFacingTrianglesGrowTheDrawnAreaButAllAreCounted) {
    struct Case {
        uint32_t geometryMode;
        ScreenPoint p1, p2;
        bool grows;
    };
    // (10, 10), (10, 20), (20, 10) faces with back culling (a.y x b.x - a.x x b.y = 100);
    // (10, 10), (20, 10), (10, 20) faces once front culling has reversed it.
    const Case cases[] = {
        {0, {20, 10}, {10, 20}, true},         {0, {10, 20}, {20, 10}, true},
        {cullBack, {10, 20}, {20, 10}, true},  {cullBack, {20, 10}, {10, 20}, false},
        {cullFront, {20, 10}, {10, 20}, true}, {cullFront, {10, 20}, {20, 10}, false},
        {cullBack, {10, 10}, {10, 10}, true},  // degenerate: the cross product is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.geometryMode << " " << c.p1.x << "," << c.p1.y);
        pair().colorDrawArea.reset();
        rsp().clearGeometryMode(cullBoth);
        rsp().setGeometryMode(c.geometryMode);
        state_->flush();
        drawTriangle({10, 10}, c.p1, c.p2);
        EXPECT_EQ(state_->drawSnapshot.triangleCount, 1u);
        EXPECT_EQ(!pair().colorDrawArea.isNull(), c.grows);
    }
}

TEST_F(RSPTriangleTest, DegenerateTriangleAddsAZeroAreaRectangle) {
    rsp().setGeometryMode(cullBack);
    drawTriangle({10, 20}, {10, 20}, {10, 20});
    EXPECT_EQ(pair().colorDrawArea, FixedRect(40, 80, 40, 80));
    EXPECT_EQ(pair().reservedRect, FixedRect(0, 0, 1280, 960));
}

TEST_F(RSPTriangleTest, BoundsTruncateTheUpperLeftAndRaiseTheLowerRight) {
    drawTriangle({10.6f, 20.3f}, {30.2f, 20.3f}, {10.6f, 40.7f});
    // ulx = trunc(42.4), uly = trunc(81.2); lrx = ceil(30.2) x 4, lry = ceil(40.7) x 4.
    EXPECT_EQ(pair().colorDrawArea, FixedRect(42, 81, 124, 164));
    EXPECT_TRUE(pair().depthDrawArea.isNull());
}

TEST_F(RSPTriangleTest, DepthAreaGrowsOnlyWithDepthUpdate) {
    rsp().setOtherModeL(1, 5, depthUpdate);
    drawTriangle({10, 10}, {20, 10}, {10, 20});
    EXPECT_EQ(pair().depthDrawArea, FixedRect(40, 40, 80, 80));
    EXPECT_EQ(pair().colorDrawArea, pair().depthDrawArea);
}

TEST_F(RSPTriangleTest, NullScissorRecordsIndicesButNoArea) {
    rdp().scissorRect[rdp().stackDepths.scissor - 1] = FixedRect();
    drawTriangle({10, 10}, {20, 10}, {10, 20});
    EXPECT_EQ(indices().size(), 3u);
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 1u);
    EXPECT_TRUE(pair().colorDrawArea.isNull());
    EXPECT_TRUE(pair().reservedRect.isNull());
}

TEST_F(RSPTriangleTest, DrawnAreaIsClippedByClipRatiosAndScissor) {
    struct Case {
        int16_t clipRatio;
        ScreenPoint p0, p1, p2;
        FixedRect expected;
    };
    // Clip ratio 1 allows the viewport (0, 0)-(320, 240); ratio 2 allows (-160, -120)-(480, 360).
    const Case cases[] = {
        {2, {-50, -50}, {10, -50}, {-50, 10}, FixedRect(0, 0, 40, 40)},  // off screen, inside the clip rectangle
        {1, {-50, -50}, {10, -50}, {-50, 10}, FixedRect(0, 0, 40, 40)},
        {1, {300, 10}, {400, 10}, {300, 100}, FixedRect(1200, 40, 1280, 400)},
        {2, {-300, 10}, {-200, 10}, {-300, 100}, FixedRect()},  // outside both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p0.x);
        pair().colorDrawArea.reset();
        rsp().setClipRatio(c.clipRatio);
        drawTriangle(c.p0, c.p1, c.p2);
        EXPECT_EQ(pair().colorDrawArea, c.expected);
    }
}

// A triangle with a vertex on or behind the eye's plane (clip w not above 0) is cut at the near
// plane where it is drawn, and its screen positions, divided by that w, say nothing of where the
// cut lies (a floor running from under the camera to the horizon projects its near corners to
// the far side): it may cover anything the clip rectangle and the scissor allow, and growing
// the drawn area by less would leave its pair undrawn.
TEST_F(RSPTriangleTest, ATriangleReachingBehindTheEyeGrowsTheDrawnAreaByTheClipRectangleAndScissor) {
    struct Case {
        const char* name;
        float w;  // of vertex 0
        FixedRect scissor;
        FixedRect expected;
    };
    const Case cases[] = {
        {"behind the eye", -1.0f, FixedRect(0, 0, 1280, 960), FixedRect(0, 0, 1280, 960)},
        {"on the eye's plane", 0.0f, FixedRect(0, 0, 1280, 960), FixedRect(0, 0, 1280, 960)},
        {"not a number", nan, FixedRect(0, 0, 1280, 960), FixedRect(0, 0, 1280, 960)},
        {"behind the eye, a smaller scissor", -1.0f, FixedRect(40, 80, 400, 480), FixedRect(40, 80, 400, 480)},
        {"in front of the eye", 1.0f, FixedRect(0, 0, 1280, 960), FixedRect()},  // off screen to the left
    };
    rsp().setClipRatio(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair().colorDrawArea.reset();
        rdp().setScissor(0, c.scissor.ulx, c.scissor.uly, c.scissor.lrx, c.scissor.lry);
        drawData().transformedPositions[3] = c.w;
        drawTriangle({-300, 10}, {-200, 10}, {-300, 100});
        EXPECT_EQ(pair().colorDrawArea, c.expected);
    }
}

TEST_F(RSPTriangleTest, NonFiniteScreenPositionsGiveBoundsByTheMinimumRule) {
    struct Case {
        ScreenPoint bad;
        FixedRect expected;
    };
    // A non-finite coordinate converts to INT_MIN: it stretches the upper-left corner (cut by
    // the scissor) and never wins the lower-right one.
    const Case cases[] = {
        {{nan, nan}, FixedRect(0, 0, 80, 80)},
        {{inf, -inf}, FixedRect(0, 0, 80, 80)},
        {{3e9f, 5.0f}, FixedRect(0, 20, 80, 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad.x);
        pair().colorDrawArea.reset();
        drawTriangle(c.bad, {10, 10}, {20, 20});
        EXPECT_EQ(pair().colorDrawArea, c.expected);
    }
    // With culling on, a NaN cross product does not face.
    pair().colorDrawArea.reset();
    rsp().setGeometryMode(cullBack);
    drawTriangle({nan, nan}, {10, 10}, {20, 20});
    EXPECT_TRUE(pair().colorDrawArea.isNull());
}

TEST_F(RSPTriangleTest, IndicesBeyondTheWorkloadVerticesDropTheTriangle) {
    rsp().addTriangle(0, 1, 8, true);                     // the workload holds vertices 0-7
    rsp().drawIndexedTri(firstSlot, firstSlot + 1, 200);  // never loaded: slot 200 maps to vertex 0
    rsp().vertexIndices[200] = 9;                         // a slot left from an earlier workload
    rsp().drawIndexedTri(firstSlot, firstSlot + 1, 200);
    EXPECT_EQ(indices(), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 1u);
    rsp().addTriangle(5, 6, 7, true);
    EXPECT_EQ(indices().size(), 6u);
}

TEST_F(RSPTriangleTest, ConsecutiveTrianglesShareOneDrawCallUntilStateChanges) {
    drawTriangle({10, 10}, {20, 10}, {10, 20});
    rsp().drawIndexedTri(firstSlot + 3, firstSlot + 4, firstSlot + 5);
    rsp().setGeometryMode(cullBack);
    rsp().drawIndexedTri(firstSlot, firstSlot + 1, firstSlot + 2);
    state_->flush();
    const Ulvo::Projection& projection = lastProjection();
    EXPECT_EQ(projection.type, Ulvo::ProjectionType::Orthographic);
    ASSERT_EQ(projection.drawCallCount, 2u);
    EXPECT_EQ(projection.drawCalls[0].triangleCount, 2u);
    EXPECT_EQ(projection.drawCalls[1].triangleCount, 1u);
    EXPECT_EQ(workload().framebufferPairCount, 1u);
    EXPECT_EQ(pair().colorAddress, 0x80000u);
}

TEST_F(RSPTriangleTest, TextureStateAndWorldIndexRangeReachTheDrawCall) {
    drawData().worldIndices[0] = 5;
    drawData().worldIndices[1] = 3;
    drawData().worldIndices[2] = 4;
    rsp().setTexture(2, 1, 1, 0x8000, 0x8000);
    rsp().drawIndexedTri(firstSlot, firstSlot + 1, firstSlot + 2);
    state_->flush();
    const Ulvo::DrawCall& call = lastProjection().drawCalls[0];
    EXPECT_EQ(call.textureOn, 1);
    EXPECT_EQ(call.textureTile, 2);
    EXPECT_EQ(call.textureLevels, 2);
    EXPECT_EQ(call.minWorldIndex, 3);
    EXPECT_EQ(call.maxWorldIndex, 5);
}

TEST_F(RSPTriangleTest, VertexDepthTestOpensAndClosesItsGroupOfDraws) {
    rsp().vertexTestZ(firstSlot + 2);
    EXPECT_EQ(rsp().vertexTestIndex, 2u);
    rsp().drawIndexedTri(firstSlot, firstSlot + 1, firstSlot + 3);
    rsp().endVertexTestZ();
    state_->flush();
    const Ulvo::Projection& projection = lastProjection();
    ASSERT_EQ(projection.drawCallCount, 3u);
    EXPECT_EQ(projection.drawCalls[0].vertexTestState, 1);
    EXPECT_EQ(projection.drawCalls[1].vertexTestState, 0);
    EXPECT_EQ(projection.drawCalls[2].vertexTestState, 2);
    EXPECT_EQ(indices(), (std::vector<uint32_t>{2, 2, 2, 0, 1, 3, 2, 2, 2}));
    EXPECT_EQ(rsp().vertexTestState, 0);
    EXPECT_EQ(workload().testedIndexCount, 3u);
}

class RSPBranchTest : public RSPTriangleTest {
protected:
    static constexpr uint32_t target = 0x3000;

    const uint8_t* branchTarget() {
        return bytes() + target - 8;
    }
    const uint8_t* start() {
        return bytes() + 0x100;
    }
};

TEST_F(RSPBranchTest, BranchZComparesDepthWithTheVertexScreenDepth) {
    place(1, {0, 0}, 0.5f);  // z x 1024 = 512
    struct Case {
        uint32_t slot;
        uint32_t depth;
        bool forcedByConfig;
        bool forcedByCommand;
        bool branches;
    };
    const Case cases[] = {
        {firstSlot + 1, 512u << 16, false, false, false},  // exactly at the threshold
        {firstSlot + 1, (512u << 16) - 1, false, false, false},
        {firstSlot + 1, 513u << 16, false, false, true},
        {firstSlot + 1, 0xFFFFFFFFu, false, false, true},  // unsigned
        {firstSlot + 1, 0, true, false, true},
        {firstSlot + 1, 0, false, true, true},
        {256, 0xFFFFFFFFu, false, false, false},  // malformed slot
        {0x7FF, 0xFFFFFFFFu, false, false, false},
        {200, 0xFFFFFFFFu, false, false, false},  // slot without a vertex in this workload
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot << " " << c.depth);
        enhancementConfig_.forceBranch = c.forcedByConfig;
        rsp().setForceBranch(c.forcedByCommand);
        rsp().vertexIndices[200] = 50;
        const uint8_t* command = start();
        rsp().branchZ(target, c.slot, c.depth, &command);
        EXPECT_EQ(command, c.branches ? branchTarget() : start());
    }
}

TEST_F(RSPBranchTest, BranchWComparesWithTheVertexClipW) {
    drawData().transformedPositions[4 * 1 + 3] = 100.0f;
    for (auto [w, branches] : {std::pair{100u, false}, std::pair{99u, false}, std::pair{101u, true}}) {
        SCOPED_TRACE(w);
        const uint8_t* command = start();
        rsp().branchW(target, firstSlot + 1, w, &command);
        EXPECT_EQ(command, branches ? branchTarget() : start());
    }
}

TEST_F(RSPBranchTest, TargetOutsideConsoleMemoryDoesNotBranch) {
    state_->setExtendedRDRAM(true);
    rsp().setForceBranch(true);
    const uint8_t* command = start();
    rsp().branchZ(0xFFFFFFF8u, firstSlot, 0, &command);
    EXPECT_EQ(command, start());
}

}  // namespace
}  // namespace rsp_triangles_test
}  // namespace state_tests
