// The display processor's rectangles and raw triangles: snapping in fill and copy cycle, "Fix LR
// with Scissor", origins and offsets, texture coordinates (steps, flip, the half-pixel start),
// the projections and draw calls they make, framebuffer-pair changes, the texture-coordinate
// bounds of a rectangle partly outside the scissor, and the drawn areas.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <limits>
#include <vector>

#include "state_fixture.h"

namespace state_tests {
namespace rdp_rectangles_test {
namespace {

using Ulvo::FixedRect;
using Ulvo::ProjectionType;

constexpr uint32_t oneCycle = 0;
constexpr uint32_t copyCycle = 2u << 20;
constexpr uint32_t fillCycle = 3u << 20;
constexpr uint32_t textureLOD = 1u << 16;  // the draw samples textureLevels tiles
constexpr uint32_t depthUpdate = 0x20;
constexpr uint32_t colorImage = 0x80000;

// A 320x240 colour image with the scissor (0, 0)-(320, 240).
class RDPRectangleTest : public DrawCallTest {
protected:
    RDPRectangleTest() {
        rdp().setColorImage(0, 2, 320, colorImage);
        rdp().setScissor(0, 0, 0, 1280, 960);
    }

    Ulvo::RDP& rdp() {
        return *state_->rdp;
    }
    Ulvo::DrawData& drawData() {
        return workload().drawData;
    }
    Ulvo::FramebufferPair& pair() {
        return workload().framebufferPairs[workload().currentFramebufferPairIndex()];
    }
    void cycle(uint32_t type, uint32_t low = 0) {
        rdp().setOtherMode(type | textureLOD, low);
    }
    // The rectangle of the draw call being built.
    const FixedRect& rect() {
        return state_->drawSnapshot.rect;
    }
    // Texture coordinate (s, t) of vertex v of the last rectangle.
    std::array<float, 2> texcoord(size_t v) {
        const size_t base = drawData().triangleTexcoords.size() - 12 + 2 * v;
        return {drawData().triangleTexcoords[base], drawData().triangleTexcoords[base + 1]};
    }
};

TEST_F(RDPRectangleTest, FillRectangleInFillModeCoversWholePixels) {
    enhancementConfig_.fixRectLR = false;
    cycle(fillCycle);
    rdp().fillRect(1, 2, 1276, 956);
    EXPECT_EQ(rect(), FixedRect(0, 0, 1279, 959));
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 2u);
    const std::vector<float> quad = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
    EXPECT_EQ(drawData().trianglePositions, quad);
    EXPECT_EQ(drawData().triangleColors, std::vector<float>(24, 0.0f));
    EXPECT_EQ(drawData().triangleTexcoords, std::vector<float>(12, 0.0f));
    EXPECT_EQ(state_->drawSnapshot.textureOn, 0);  // fill rectangles leave the texture fields alone
}

TEST_F(RDPRectangleTest, FixLRWithScissorStretchesOnlyWithinOnePixel) {
    struct Case {
        bool enabled;
        int32_t ulx, lrx, lry;
        FixedRect expected;
    };
    const Case cases[] = {
        {true, 0, 1276, 956, FixedRect(0, 0, 1280, 960)},
        {true, 0, 1270, 950, FixedRect(0, 0, 1270, 950)},
        {true, 0, 1284, 964, FixedRect(0, 0, 1280, 960)},  // beyond the edge, within one pixel
        {false, 0, 1276, 956, FixedRect(0, 0, 1276, 956)},
    };
    cycle(oneCycle);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " " << c.lrx);
        enhancementConfig_.fixRectLR = c.enabled;
        rdp().fillRect(c.ulx, 0, c.lrx, c.lry);
        EXPECT_EQ(rect(), c.expected);
    }
}

TEST_F(RDPRectangleTest, OriginsAndOffsetsPlaceTheRectangle) {
    cycle(oneCycle);
    Ulvo::RDP::ExtendedAlignment alignment;
    alignment.leftOrigin = 1024;  // the right edge of the 320-pixel image: + 1280
    alignment.rightOrigin = 1024;
    alignment.ulyOffset = 8;
    alignment.lryOffset = 8;
    rdp().fillRectAligned(-160, 0, -80, 40, alignment);
    EXPECT_EQ(rect(), FixedRect(1120, 8, 1200, 48));
    EXPECT_EQ(state_->drawSnapshot.rectOrigins, (std::array<uint16_t, 2>{1024, 1024}));
    EXPECT_EQ(pair().colorDrawArea, FixedRect(1120, 8, 1200, 48));
}

TEST_F(RDPRectangleTest, CopyModeTextureRectangleStepsOneTexelPerPixel) {
    cycle(copyCycle);
    rdp().texRect(0, 0, 40, 40, 0, 0, 0, 4096, 1024, false);
    EXPECT_EQ(rect(), FixedRect(0, 0, 43, 43));
    EXPECT_EQ(state_->drawSnapshot.rectDsdx, 1024);
    // Pixels 0-10: eleven texels across and down.
    EXPECT_EQ(texcoord(3), (std::array<float, 2>{11.0f, 11.0f}));
}

TEST_F(RDPRectangleTest, RectangleStartingInsideAPixelOffsetsT) {
    struct Case {
        int32_t uly;
        int16_t dtdy;
        float offset;
    };
    // floor(dtdy / 32) / 32 when uly has a fraction.
    const Case cases[] = {{2, 1000, 31.0f / 32.0f}, {2, -1000, -32.0f / 32.0f}, {4, 1000, 0.0f}, {1, 64, 2.0f / 32.0f}};
    cycle(oneCycle);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uly << " " << c.dtdy);
        rdp().texRect(0, c.uly, 40, c.uly + 40, 0, 64, 96, 1024, c.dtdy, false);
        EXPECT_EQ(texcoord(0)[0], 2.0f);
        EXPECT_EQ(texcoord(0)[1], 3.0f + c.offset);
    }
}

TEST_F(RDPRectangleTest, FlipSwapsWhichSideDrivesSAndT) {
    cycle(oneCycle);
    rdp().texRect(0, 0, 80, 40, 0, 0, 0, 1024, 1024, false);  // 20 x 10 pixels
    const std::vector<float> straight = {0, 0, 20, 0, 0, 10, 20, 10, 20, 0, 0, 10};
    EXPECT_EQ(std::vector<float>(drawData().triangleTexcoords.end() - 12, drawData().triangleTexcoords.end()),
              straight);
    rdp().texRect(0, 0, 80, 40, 0, 0, 0, 1024, 1024, true);
    const std::vector<float> flipped = {0, 0, 0, 20, 10, 0, 10, 20, 0, 20, 10, 0};
    EXPECT_EQ(std::vector<float>(drawData().triangleTexcoords.end() - 12, drawData().triangleTexcoords.end()), flipped);
}

TEST_F(RDPRectangleTest, EachRectangleIsADrawCallInOneRectangleProjection) {
    cycle(oneCycle);
    rdp().texRect(0, 0, 40, 40, 3, 0, 0, 1024, 1024, false);
    rdp().texRect(40, 0, 80, 40, 3, 0, 0, 1024, 1024, false);
    state_->flush();
    ASSERT_EQ(pair().projectionCount, 1u);
    const Ulvo::Projection& projection = lastProjection();
    EXPECT_EQ(projection.type, ProjectionType::Rectangle);
    ASSERT_EQ(projection.drawCallCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(projection.drawCalls[i].triangleCount, 2u);
        EXPECT_EQ(projection.drawCalls[i].textureTile, 3);
        EXPECT_EQ(projection.drawCalls[i].textureLevels, 1);
    }
    EXPECT_EQ(projection.drawCalls[1].rect, FixedRect(40, 0, 80, 40));
}

TEST_F(RDPRectangleTest, RawTrianglesAfterARectangleStartATriangleProjection) {
    cycle(oneCycle);
    rdp().fillRect(0, 0, 40, 40);
    const std::vector<float> positions = {1, 1, 0, 1, 30.5f, 2, 0, 1, 2, 20.2f, 0, 1};
    const std::vector<float> texcoords(6, 0.5f);
    const std::vector<float> colors(12, 1.0f);
    rdp().drawTris(1, positions.data(), texcoords.data(), colors.data(), 5, 2);
    ASSERT_EQ(pair().projectionCount, 2u);
    EXPECT_EQ(pair().projections[0].type, ProjectionType::Rectangle);
    EXPECT_EQ(pair().projections[0].drawCallCount, 1u);  // the rectangle's call was flushed
    EXPECT_EQ(pair().projections[1].type, ProjectionType::Triangle);
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 1u);
    EXPECT_EQ(state_->drawSnapshot.textureLevels, 3);
    EXPECT_EQ(state_->drawSnapshot.textureTile, 5);
    EXPECT_EQ(drawData().trianglePositions.size(), 24u + 12u);
    EXPECT_EQ(drawData().triangleTexcoords.size(), 12u + 6u);
    EXPECT_EQ(drawData().triangleColors.size(), 24u + 12u);
    EXPECT_EQ(pair().colorDrawArea, FixedRect(0, 0, 124, 84));
    // A second raw triangle stays in the same projection and draw call.
    rdp().drawTris(1, positions.data(), texcoords.data(), colors.data(), 5, 2);
    EXPECT_EQ(pair().projectionCount, 2u);
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 2u);
}

TEST_F(RDPRectangleTest, RawTrianglesWithNonFinitePositionsGiveBoundsByTheMinimumRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> positions = {nan, nan, 0, 0, 10, 10, 0, 0, 20, 20, 0, 0};
    const std::vector<float> zeros(12, 0.0f);
    rdp().drawTris(1, positions.data(), zeros.data(), zeros.data(), 0, 0);
    EXPECT_EQ(pair().colorDrawArea, FixedRect(0, 0, 80, 80));
}

TEST_F(RDPRectangleTest, NewColorImageEndsThePairAndOpensOneForIt) {
    cycle(oneCycle);
    rdp().fillRect(0, 0, 40, 40);
    rdp().setColorImage(0, 2, 320, colorImage + 0x40000);
    rdp().fillRect(0, 0, 40, 40);
    ASSERT_EQ(workload().framebufferPairCount, 2u);
    EXPECT_EQ(workload().framebufferPairs[0].endReason, Ulvo::FramebufferPairEndReason::ColorChanged);
    EXPECT_EQ(workload().framebufferPairs[0].drawCallCount, 1u);
    EXPECT_EQ(workload().framebufferPairs[1].colorAddress, colorImage + 0x40000);
    EXPECT_FALSE(rdp().colorImageChanged);
}

TEST_F(RDPRectangleTest, TexcoordBoundsCoverOnlyTheVisiblePart) {
    struct Case {
        int32_t ulx, lrx;
        std::array<int32_t, 4> bounds;  // min s, min t, max s, max t
    };
    // 1 texel per pixel from s = 0, t = 0; the scissor ends at pixel 320.
    const Case cases[] = {
        {0, 160, {0, 0, 40, 10}},                                    // inside
        {1200, 1360, {0, 0, 20, 10}},                                // pixels 300-340, visible to 320
        {1400, 1480, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}},  // outside: untouched
    };
    cycle(oneCycle);
    uint16_t tileWidth = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ulx);
        state_->flush();
        tileWidth += 4;
        rdp().setTileSize(0, 0, 0, tileWidth, 4);  // a change: the next rectangle gets new tile records
        rdp().texRect(c.ulx, 0, c.lrx, 40, 0, 0, 0, 1024, 1024, false);
        ASSERT_EQ(state_->drawSnapshot.tileCount, 1u);
        const Ulvo::DrawCallTile& tile = drawData().callTiles[state_->drawSnapshot.tileIndex];
        EXPECT_EQ((std::array<int32_t, 4>{tile.minS, tile.minT, tile.maxS, tile.maxT}), c.bounds);
    }
}

TEST_F(RDPRectangleTest, DrawnAreasGrowByThePartInsideTheScissor) {
    cycle(oneCycle, depthUpdate);
    rdp().fillRect(1200, 0, 1360, 40);
    EXPECT_EQ(pair().reservedRect, FixedRect(0, 0, 1280, 960));
    EXPECT_EQ(pair().colorDrawArea, FixedRect(1200, 0, 1280, 40));
    EXPECT_EQ(pair().depthDrawArea, FixedRect(1200, 0, 1280, 40));
    // Outside the scissor: the vertices are still written, no area grows.
    cycle(oneCycle);
    rdp().fillRect(1400, 0, 1480, 40);
    EXPECT_EQ(pair().colorDrawArea, FixedRect(1200, 0, 1280, 40));
    EXPECT_EQ(drawData().trianglePositions.size(), 48u);
}

TEST_F(RDPRectangleTest, InvertedOrEmptyRectanglesAreDroppedWithoutAFlush) {
    cycle(oneCycle);
    rdp().fillRect(0, 0, 40, 40);
    rdp().setEnvColor(0x11223344);  // a pending change: a flush would close the rectangle's call
    rdp().fillRect(40, 40, 0, 0);
    rdp().fillRect(8, 8, 8, 40);  // no width
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 2u);
    EXPECT_EQ(pair().projections[0].drawCallCount, 0u);
    EXPECT_EQ(drawData().trianglePositions.size(), 24u);
}

}  // namespace
}  // namespace rdp_rectangles_test
}  // namespace state_tests
