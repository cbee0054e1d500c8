// Framebuffer pairs and their projections as the State builds them: projections and draw calls
// added, summary flags, reuse after reset, the blender pattern the early presentation skips,
// the texts of the reasons a pair was closed, and the draw-call test for one-texel rectangle
// steps.
#include "ulvo/framebuffer_pair.h"

#include <gtest/gtest.h>

#include <vector>

namespace framebuffer_pair_test {

namespace {

using Ulvo::DrawCall;
using Ulvo::FixedRect;
using Ulvo::FramebufferPair;
using Ulvo::Projection;
using Ulvo::ProjectionType;

// The depth and blend bits below belong to otherModeL. The four cycle types are values of one
// two-bit field at bit 20 of otherModeH, so a call takes exactly one of them. oneCycle is zero,
// which means a call that names no cycle type runs in one-cycle mode.
constexpr uint32_t depthCompare = 1u << 4;
constexpr uint32_t depthUpdate = 1u << 5;
constexpr uint32_t forceBlend = 1u << 14;
constexpr uint32_t oneCycle = 0u << 20;
constexpr uint32_t twoCycle = 1u << 20;
constexpr uint32_t copyCycle = 2u << 20;
constexpr uint32_t fillCycle = 3u << 20;

// Only the two mode words matter to the callers of this helper. Everything else, the scissor
// included, keeps its DrawCall default.
DrawCall callWith(uint32_t otherModeL, uint32_t otherModeH) {
    DrawCall call;
    call.otherModeL = otherModeL;
    call.otherModeH = otherModeH;
    return call;
}

// Blender inputs A = G_BL_0, M = G_BL_CLR_BL, B = G_BL_A_MEM in cycle 0 or cycle 1.
constexpr uint32_t blendColorByMemoryAlphaCycle0 = (3u << 26) | (2u << 22) | (1u << 18);
// Each cycle 1 field sits two bits below its cycle 0 partner, so this value is the one above
// shifted right by two: 0x0C840000 becomes 0x03210000. The two share no bits and can be joined
// with a plain OR.
constexpr uint32_t blendColorByMemoryAlphaCycle1 = (3u << 24) | (2u << 20) | (1u << 16);

// The scissor grows as a union: (0, 0, 40, 40) joined with (100, 20, 200, 60) gives (0, 0, 200,
// 60). Calls with a null scissor leave it as it was but are still counted and stored, which is why
// four calls are expected at the end.
TEST(Projection, AddDrawCallWidensTheScissorOnlyByCallsThatHaveOne) {
    Projection projection;
    projection.reset();
    DrawCall call;
    projection.addDrawCall(call);  // null scissor
    EXPECT_TRUE(projection.scissor.isNull());
    call.scissor = FixedRect(0, 0, 40, 40);
    projection.addDrawCall(call);
    call.scissor = FixedRect(100, 20, 200, 60);
    // The id marks the third call, so finding it at index 2 shows that calls are kept in the order
    // they were added.
    call.id = 7;
    projection.addDrawCall(call);
    call.scissor = FixedRect();
    projection.addDrawCall(call);
    EXPECT_EQ(projection.scissor, FixedRect(0, 0, 200, 60));
    EXPECT_EQ(projection.drawCallCount, 4u);
    EXPECT_EQ(projection.drawCalls[2].id, 7);
}

TEST(Projection, OnlyPerspectiveAndOrthographicCount) {
    Projection projection;
    for (auto [type, expected] : std::vector<std::pair<ProjectionType, bool>>{{ProjectionType::Perspective, true},
                                                                              {ProjectionType::Orthographic, true},
                                                                              {ProjectionType::Rectangle, false},
                                                                              {ProjectionType::Triangle, false},
                                                                              {ProjectionType::None, false}}) {
        projection.type = type;
        // The enum is printed as a number so that a failure names the type that broke.
        EXPECT_EQ(projection.isPerspectiveOrOrthographic(), expected) << static_cast<uint32_t>(type);
    }
}

TEST(FramebufferPair, AddProjectionAfterResetReusesAndResetsTheEntries) {
    FramebufferPair pair;
    pair.reset();
    // Index 0 and type None could equal the defaults of an unused entry, so the projection count
    // has to be checked before any entry is compared.
    EXPECT_FALSE(pair.isLastProjection(0, ProjectionType::None));  // no projection yet
    EXPECT_EQ(pair.addProjection(3, ProjectionType::Perspective), 0u);
    pair.addDrawCall(DrawCall{});
    // The light and the scissored call further down leave something in both entries that the reuse
    // after the reset has to clear.
    pair.projections[0].addLight(Ulvo::LightRecord{});
    EXPECT_EQ(pair.addProjection(4, ProjectionType::Rectangle), 1u);
    DrawCall scissored;
    scissored.scissor = FixedRect(0, 0, 8, 8);
    pair.addDrawCall(scissored);
    EXPECT_TRUE(pair.isLastProjection(4, ProjectionType::Rectangle));
    EXPECT_FALSE(pair.isLastProjection(4, ProjectionType::Perspective));
    // Projection 3 was added with this very type, but it is no longer the last one, and earlier
    // entries are not searched.
    EXPECT_FALSE(pair.isLastProjection(3, ProjectionType::Perspective));

    // From here projectionCount and the size of the vector differ. The count says how many entries
    // are in use, while the vector keeps its two old entries for addProjection to hand out again.
    pair.reset();
    EXPECT_EQ(pair.projectionCount, 0u);
    EXPECT_EQ(pair.projections.size(), 2u);  // kept for reuse
    EXPECT_EQ(pair.addProjection(9, ProjectionType::Orthographic), 0u);
    EXPECT_EQ(pair.addProjection(10, ProjectionType::Triangle), 1u);
    for (const Projection& reused : pair.projections) {
        EXPECT_EQ(reused.drawCallCount, 0u);
        EXPECT_EQ(reused.lightCount, 0u);
        EXPECT_TRUE(reused.scissor.isNull());
        // The same split holds inside a projection: drawCalls still contains old calls after the
        // reset, so readers must stop at drawCallCount and not at the size of the vector.
        EXPECT_FALSE(reused.drawCalls.empty());  // storage kept
    }
    // Entry 1 was a Rectangle with transform index 4 before, so both values must have been written
    // anew.
    EXPECT_EQ(pair.projections[1].transformIndex, 10u);
    EXPECT_EQ(pair.projections[1].type, ProjectionType::Triangle);
}

// The summary flags only move one way between resets: depthRead and depthWrite turn on,
// fillRectOnly turns off. A pair counts as fill-only while its calls are all fill-cycle calls
// inside Rectangle projections.
TEST(FramebufferPair, DrawCallsSetDepthFlagsAndCountersAndEndFillRectOnly) {
    FramebufferPair pair;
    pair.reset();
    EXPECT_TRUE(pair.fillRectOnly);
    pair.addProjection(0, ProjectionType::Rectangle);
    // Bits 6 and 7 of otherModeH pick the entry of ditherCounts to raise, here entry 2.
    pair.addDrawCall(callWith(0, fillCycle | (2u << 6)));
    EXPECT_TRUE(pair.fillRectOnly);
    EXPECT_FALSE(pair.depthRead);
    EXPECT_FALSE(pair.depthWrite);

    pair.addDrawCall(callWith(depthCompare, oneCycle));  // a rectangle that is not a fill
    EXPECT_FALSE(pair.fillRectOnly);
    EXPECT_TRUE(pair.depthRead);
    EXPECT_FALSE(pair.depthWrite);

    pair.addProjection(1, ProjectionType::Perspective);
    // No cycle bits are set here, so this is a one-cycle call. It goes to the projection added
    // last, and the pair's own counter rises along with that of the projection.
    pair.addDrawCall(callWith(depthUpdate, (3u << 6)));
    pair.addDrawCall(callWith(0, (3u << 6)));
    EXPECT_TRUE(pair.depthWrite);
    EXPECT_EQ(pair.drawCallCount, 4u);
    EXPECT_EQ(pair.projections[1].drawCallCount, 2u);
    // The four calls so far had dither values 2, 0, 3 and 3, giving one count in entry 0, one in
    // entry 2 and two in entry 3.
    EXPECT_EQ(pair.ditherCounts, (std::array<uint32_t, 4>{1, 0, 1, 2}));

    // A fill rectangle never makes it true again; one in a Triangle projection ends it at once.
    pair.addProjection(2, ProjectionType::Rectangle);
    pair.addDrawCall(callWith(0, fillCycle));
    EXPECT_FALSE(pair.fillRectOnly);
    pair.reset();
    EXPECT_TRUE(pair.fillRectOnly);
    pair.addProjection(0, ProjectionType::Triangle);
    pair.addDrawCall(callWith(0, fillCycle));
    EXPECT_FALSE(pair.fillRectOnly);
}

TEST(FramebufferPair, IsEmptyWithoutDrawCallsAndOperations) {
    FramebufferPair pair;
    pair.reset();
    EXPECT_TRUE(pair.isEmpty());
    // Addresses alone do not make a pair worth processing; only draw calls and start or end
    // operations do.
    pair.ramAddresses.push_back(0x100000);
    EXPECT_TRUE(pair.isEmpty());
    pair.startOperations.emplace_back();
    EXPECT_FALSE(pair.isEmpty());
    // Each reset isolates the next cause. It also has to empty the operation lists, or the pair
    // would still count as non-empty from the step before.
    pair.reset();
    pair.endOperations.emplace_back();
    EXPECT_FALSE(pair.isEmpty());
    pair.reset();
    pair.addProjection(0, ProjectionType::Perspective);
    EXPECT_TRUE(pair.isEmpty());  // a projection alone draws nothing
    pair.addDrawCall(DrawCall{});
    EXPECT_FALSE(pair.isEmpty());
}

TEST(FramebufferPair, ResetKeepsTheImagesAndClearsTheRest) {
    FramebufferPair pair;
    pair.colorAddress = 0x200000;
    pair.colorWidth = 320;
    pair.depthAddress = 0x300000;
    pair.colorHazard = true;
    // Bit 8 is set next to the low byte to show that the reset clears that byte alone: 0x101
    // becomes 0x100.
    pair.flags = 0x101;
    pair.displayListAddress = 0x1234;
    pair.displayListCounter = 99;
    pair.needsSync = true;
    pair.endReason = Ulvo::FramebufferPairEndReason::AllProcessed;
    pair.colorDrawArea = FixedRect(0, 0, 4, 4);
    pair.depthDrawArea = FixedRect(0, 0, 4, 4);
    pair.reservedRect = FixedRect(0, 0, 4, 4);
    pair.ramAddresses = {1, 2};
    pair.startOperations.resize(3);
    pair.addProjection(0, ProjectionType::Perspective);
    // This one call makes both depth flags true and raises dither entry 1, so the checks after the
    // reset cannot pass on default values.
    pair.addDrawCall(callWith(depthCompare | depthUpdate, 1u << 6));
    pair.reset();

    EXPECT_EQ(pair.colorAddress, 0x200000u);
    EXPECT_EQ(pair.colorWidth, 320u);
    EXPECT_EQ(pair.depthAddress, 0x300000u);
    EXPECT_EQ(pair.flags, 0x100u);  // the low byte holds the pair's flag
    EXPECT_EQ(pair.displayListAddress, 0u);
    EXPECT_EQ(pair.displayListCounter, 0u);
    EXPECT_EQ(pair.projectionCount, 0u);
    EXPECT_EQ(pair.drawCallCount, 0u);
    EXPECT_FALSE(pair.depthRead || pair.depthWrite || pair.needsSync);
    EXPECT_EQ(pair.endReason, Ulvo::FramebufferPairEndReason::None);
    EXPECT_EQ(pair.ditherCounts, (std::array<uint32_t, 4>{}));
    EXPECT_TRUE(pair.colorDrawArea.isNull() && pair.depthDrawArea.isNull() && pair.reservedRect.isNull());
    EXPECT_TRUE(pair.ramAddresses.empty() && pair.startOperations.empty());
    // The list is emptied but its storage stays, so a pair that is used again need not allocate
    // for the same number of operations.
    EXPECT_GE(pair.startOperations.capacity(), 3u);
    EXPECT_EQ(pair.projections.size(), 1u);
}

TEST(FramebufferPair, CheckBlenderPatternRejectsOnlyASingleBlendingRectangle) {
    struct Case {
        const char* name;
        ProjectionType type;
        uint32_t otherModeL;
        uint32_t otherModeH;
        bool expected;
    };
    const uint32_t both = blendColorByMemoryAlphaCycle0 | blendColorByMemoryAlphaCycle1;
    // The expected value is true when the pair passes. In one-cycle mode the cycle 0 inputs count
    // only with force blend. In two-cycle mode cycle 0 counts regardless, and cycle 1 only with
    // force blend. All three inputs must match: the row with other inputs lacks just the 1 at bit
    // 18 and passes.
    const std::vector<Case> cases = {
        {"fill cycle is never examined", ProjectionType::Rectangle, both | forceBlend, fillCycle, true},
        {"copy cycle is never examined", ProjectionType::Rectangle, both | forceBlend, copyCycle, true},
        {"one cycle with force blend", ProjectionType::Rectangle, blendColorByMemoryAlphaCycle0 | forceBlend, oneCycle,
         false},
        {"one cycle without force blend", ProjectionType::Rectangle, both, oneCycle, true},
        {"two cycles without force blend: cycle 0", ProjectionType::Rectangle, blendColorByMemoryAlphaCycle0, twoCycle,
         false},
        {"two cycles without force blend: cycle 1 is not examined", ProjectionType::Rectangle,
         blendColorByMemoryAlphaCycle1, twoCycle, true},
        {"two cycles with force blend: cycle 1", ProjectionType::Rectangle, blendColorByMemoryAlphaCycle1 | forceBlend,
         twoCycle, false},
        {"other blender inputs", ProjectionType::Rectangle, (3u << 26) | (2u << 22) | forceBlend, oneCycle, true},
        {"not a rectangle", ProjectionType::Perspective, both | forceBlend, oneCycle, true},
    };
    for (const Case& c : cases) {
        FramebufferPair pair;
        pair.reset();
        // The single draw call then sits in projection 1, so the check must not assume that the
        // first projection holds it.
        pair.addProjection(0, ProjectionType::Perspective);  // an empty projection first
        pair.addProjection(1, c.type);
        pair.addDrawCall(callWith(c.otherModeL, c.otherModeH));
        EXPECT_EQ(pair.checkBlenderPattern(), c.expected) << c.name;
    }

    // Two draw calls pass whatever their blenders.
    FramebufferPair pair;
    pair.reset();
    pair.addProjection(0, ProjectionType::Rectangle);
    pair.addDrawCall(callWith(blendColorByMemoryAlphaCycle0 | forceBlend, oneCycle));
    // The call is rejected on its own first, so the change to true after an identical second call
    // can only come from the number of calls.
    EXPECT_FALSE(pair.checkBlenderPattern());
    pair.addDrawCall(callWith(blendColorByMemoryAlphaCycle0 | forceBlend, oneCycle));
    EXPECT_TRUE(pair.checkBlenderPattern());
}

TEST(FramebufferPair, EndReasonTexts) {
    const struct {
        // The reason is held as a plain number so that values outside the enum, such as 6 and
        // 0xFFFFFFFF, can be cast and shown to get the same fallback text as 0.
        uint32_t reason;
        const char* text;
    } cases[] = {
        {0, "No valid reason provided."},
        {1, "The next framebuffer pair samples from this color image."},
        {2, "The next framebuffer pair samples from this depth image."},
        {3, "The color image was changed."},
        {4, "The depth image was changed."},
        {5, "All display lists were processed."},
        {6, "No valid reason provided."},
        {0xFFFFFFFF, "No valid reason provided."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ulvo::framebufferPairEndReasonText(static_cast<Ulvo::FramebufferPairEndReason>(c.reason)), c.text)
            << c.reason;
    }
}

// The steps are fixed-point numbers with ten fraction bits, so 1024 is one texel per pixel, 512
// half a texel and 4096 four texels. The signs may differ between the axes, but the size must be
// exact on both: 1023 already fails.
TEST(DrawCall, HasUnitTexelStepWhenBothStepsArePlusOrMinusOne) {
    struct Case {
        int16_t dsdx;
        int16_t dtdy;
        bool expected;
    };
    for (const Case c :
         {Case{1024, -1024, true}, Case{-1024, -1024, true}, Case{1024, 1024, true}, Case{1024, 512, false},
          Case{4096, 1024, false}, Case{0, 0, false}, Case{-1024, 1023, false}}) {
        DrawCall call;
        call.rectDsdx = c.dsdx;
        call.rectDtdy = c.dtdy;
        EXPECT_EQ(call.hasUnitTexelStep(), c.expected) << c.dsdx << ", " << c.dtdy;
    }
}

}  // namespace

}  // namespace framebuffer_pair_test
