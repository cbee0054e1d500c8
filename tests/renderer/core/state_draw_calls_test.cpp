// The State's draw-call bookkeeping: flushing the snapshot into the current pair, the lights and
// vertex-test indices gathered at each flush, closing framebuffer pairs with what the framebuffer
// manager learns from them, and the fast-path groups.
#include <gtest/gtest.h>

#include "state_fixture.h"

namespace state_tests {
namespace state_draw_calls_test {
namespace {

using Ulvo::FramebufferPairEndReason;
using Ulvo::ProjectionType;

// The two images lie 0x100000 bytes apart, while the largest one drawn here, 640 x 240 at 16 bits,
// takes 307200 (0x4B000) bytes. So colour and depth never overlap by accident and every overlap in
// these tests is a deliberate one.
constexpr uint32_t colorAddress = 0x100000;
constexpr uint32_t depthAddress = 0x200000;
constexpr uint32_t depthCompare = 0x10;  // other mode low
constexpr uint32_t depthUpdate = 0x20;
constexpr uint32_t fillCycle = 3u << 20;  // other mode high

// A 320 x 240 area in 10.2.
const Ulvo::FixedRect fullScreen(0, 0, 320 * 4, 240 * 4);

// Both batches gather in the snapshot and reach the projection only at the flush, so the call
// count stays 0 until then and the one call holds 1 + 1 triangles.
TEST_F(DrawCallTest, TrianglesSharingTheStateFlushAsOneCall) {
    openPair(colorAddress, 2, 320, depthAddress);
    state_->rsp->cullBothMask = 0x3000;
    state_->rsp->shadingSmoothMask = 0x200000;
    state_->rsp->noNearClipping = true;
    addTriangles(1);
    // Written straight into the snapshot between the two batches. The values differ from those a
    // fresh snapshot holds, so the checks after the flush can tell a reset field from one left
    // over.
    state_->drawSnapshot.minWorldIndex = 3;
    state_->drawSnapshot.maxWorldIndex = 5;
    state_->drawSnapshot.rectDsdx = 1024;
    state_->drawSnapshot.loadCount = 2;
    addTriangles(1);  // nothing changed: no flush
    EXPECT_EQ(lastProjection().drawCallCount, 0u);

    state_->flush();
    ASSERT_EQ(lastProjection().drawCallCount, 1u);
    const Ulvo::DrawCall& call = lastProjection().drawCalls[0];
    EXPECT_EQ(call.triangleCount, 2u);
    EXPECT_EQ(call.id, 0);
    EXPECT_EQ(call.minWorldIndex, 3u);
    EXPECT_EQ(call.cullBothMask, 0x3000u);
    EXPECT_EQ(call.smoothShadingMask, 0x200000u);
    EXPECT_EQ(call.noNearClipping, 1u);
    EXPECT_EQ(call.attributesChanged, 0u);  // the flush came from no attribute change
    EXPECT_EQ(workload().drawCallCounter, 1u);

    // The snapshot starts the next call.
    const Ulvo::DrawCall& next = state_->drawSnapshot;
    // The empty range is the reversed one, minimum 0xFFFF and maximum 0, so that the first index
    // merged into it becomes both ends. Leaving 3 and 5 here would widen the next call's range
    // with matrices it never used.
    EXPECT_EQ(next.triangleCount, 0u);
    EXPECT_EQ(next.minWorldIndex, 0xFFFFu);
    EXPECT_EQ(next.maxWorldIndex, 0u);
    EXPECT_EQ(next.rectDsdx, 0);
    EXPECT_EQ(next.loadCount, 0u);

    // Without triangles a flush does nothing.
    state_->flush();
    EXPECT_EQ(lastProjection().drawCallCount, 1u);
    EXPECT_EQ(workload().drawCallCounter, 1u);

    addTriangles(3);
    state_->flush();
    // Ids run on from the last call written. The empty flush in between took none, so this one is
    // 1 and not 2.
    EXPECT_EQ(lastProjection().drawCalls[1].id, 1);
}

// The old colour must be flushed before the new one reaches the snapshot, or the first call would
// be drawn with the second's fog. The red byte 0xFF of 0xFF000000 reads as x = 1.0 in the first
// call, the green byte of 0x00FF0000 as y = 1.0 in the second.
TEST_F(DrawCallTest, AChangedFogColourEndsTheCallAndIsNamedInIt) {
    openPair(colorAddress, 2, 320, depthAddress);
    state_->rdp->setFogColor(0xFF000000);
    addTriangles(1);
    state_->rdp->setFogColor(0x00FF0000);
    addTriangles(1);
    state_->flush();

    ASSERT_EQ(lastProjection().drawCallCount, 2u);
    const Ulvo::DrawCall& first = lastProjection().drawCalls[0];
    const Ulvo::DrawCall& second = lastProjection().drawCalls[1];
    // The bit of the changed attribute is stored in the call that the change ended, not in the one
    // it began. The second call ends by a plain flush and so carries 0.
    EXPECT_EQ(first.attributesChanged, 1u << 14);
    EXPECT_EQ(first.fogColor.x, 1.0f);
    EXPECT_EQ(second.fogColor.y, 1.0f);
    EXPECT_EQ(second.attributesChanged, 0u);
}

TEST_F(DrawCallTest, TheFlushGathersTheLightsItsCallUsed) {
    // Builds a light from its console bytes: byte 0 is the red colour, byte 3 the point light
    // mark, byte 8 the signed x direction.
    auto light = [](uint8_t red, int8_t x, bool point) {
        Ulvo::ConsoleLight slot;
        slot.setConsoleByte(0, red);
        slot.setConsoleByte(3, point ? 1 : 0);
        slot.setConsoleByte(8, static_cast<uint8_t>(x));
        return slot;
    };
    struct Case {
        const char* name;
        bool microcodePointLights;
        uint32_t geometryMode;
        int32_t lightCount;
        uint32_t directionalSamples;
    };
    // A light is left out only when the microcode knows point lights, geometry bit 0x400000 is set
    // and the light is marked as one. Slot 1 is the only marked slot, so two lights become one
    // sample in the second case and stay two in the third. A count of 200 is cut to 7 samples,
    // with the ambient light still gathered.
    const Case cases[] = {
        {"two directional lights", false, 0, 2, 2},
        {"point lights are left out", true, 0x400000, 2, 1},
        {"point lights count without the geometry bit", true, 0, 2, 2},
        {"a count beyond the slots reads no further than the table", false, 0, 200, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Begins the workload anew, so that the samples and ambient counts of the previous case
        // don't add to this one's.
        workload().begin(1);
        openPair(colorAddress, 2, 320, depthAddress);
        for (uint32_t i = 0; i < Ulvo::RSP::lightSlots; ++i) {
            state_->rsp->lights[i] = light(static_cast<uint8_t>(10 + i), static_cast<int8_t>(i), i == 1);
        }
        state_->rsp->pointLighting = c.microcodePointLights;
        state_->rsp->geometryModeStack[0] = c.geometryMode;
        state_->rsp->lightCount = c.lightCount;
        // The fields above are written directly, past any setter that would mark them. Without
        // this mark the refresh would keep the light state of the case before.
        state_->markAttributeChanged(Ulvo::DrawAttribute::Lights);
        addTriangles(1);
        state_->flush();
        EXPECT_EQ(lastProjection().directionalLights.samples.size(), c.directionalSamples);
        EXPECT_EQ(lastProjection().ambientLight.ambientCount, 1u);
    }
    // The slot after the directional lights holds the ambient colour.
    workload().begin(1);
    openPair(colorAddress, 2, 320, depthAddress);
    state_->rsp->lightCount = 2;
    addTriangles(1);
    state_->flush();
    // With two directional lights in slots 0 and 1 the ambient colour comes from slot 2, whose red
    // byte the loop set to 10 + 2 = 12.
    EXPECT_FLOAT_EQ(lastProjection().ambientLight.ambientSum.x, 12.0f / 255.0f);

    // Without lights (as the snapshot last saw them) nothing is gathered.
    state_->rsp->lightCount = 0;
    // The triangle is added while the count is 0, and the count goes back to 2 without a mark. The
    // flush must go by what the refresh saw, so the ambient count stays at the 1 of the call
    // before.
    state_->markAttributeChanged(Ulvo::DrawAttribute::Lights);
    addTriangles(1);
    state_->rsp->lightCount = 2;
    state_->flush();
    EXPECT_EQ(lastProjection().ambientLight.ambientCount, 1u);
}

// State 1 starts the counting and state 2 ends it. Of the batches 4, 1, 3, 2, 1, 5 only the 3 and
// the 2 lie strictly between, which gives 5 triangles or 15 indices. The calls that carry the
// start and the end are themselves not counted.
TEST_F(DrawCallTest, IndicesBetweenTheVertexTestsStartAndEndAreCounted) {
    openPair(colorAddress, 2, 320, depthAddress);
    const struct {
        uint8_t testState;
        uint32_t triangles;
    } calls[] = {{0, 4}, {1, 1}, {0, 3}, {0, 2}, {2, 1}, {0, 5}};
    for (const auto& call : calls) {
        state_->rsp->vertexTestState = call.testState;
        // Marked even when the state stays 0, so the neighbouring batches of 3 and 2 triangles
        // become separate calls. This shows that the counting carries on over more than one flush.
        state_->markAttributeChanged(Ulvo::DrawAttribute::Extended);
        addTriangles(call.triangles);
    }
    // Each earlier batch is flushed by the change that follows it. The last one has no follower
    // and needs this call to become the sixth.
    state_->flush();
    EXPECT_EQ(lastProjection().drawCallCount, 6u);
    EXPECT_EQ(workload().testedIndexCount, (3u + 2u) * 3u);
    EXPECT_FALSE(state_->indexCountingActive);
}

// A group stores where its first call lies and how many calls follow. The setup puts a pair, a
// projection and a call before it, so that all three indices are 1 and none can pass by being left
// at zero.
TEST_F(DrawCallTest, FastPathGroupCollectsTheCallsOfOneSource) {
    openPair(colorAddress, 2, 320, depthAddress);
    addTriangles(1);
    state_->flush();
    // The group lies in the second projection of the second pair, after one call.
    openPair(0x180000, 2, 320, depthAddress).addProjection(4, ProjectionType::Rectangle);
    addTriangles(1);
    state_->flush();

    state_->setFastPathSource(0xABCD);
    addTriangles(2);
    state_->setFastPathSource(0xABCD);  // the same source: no flush
    // Splits the group's triangles into two calls under one source, so the group must count calls
    // and not triangles or changes of source.
    state_->flush();
    addTriangles(2);
    state_->endFastPathGroup();  // flushes the second call

    ASSERT_EQ(workload().s2dCommands.size(), 1u);
    const Ulvo::FastPathGroup& group = workload().s2dCommands[0];
    EXPECT_EQ(group.pairIndex, 1);
    EXPECT_EQ(group.projectionIndex, 1);
    EXPECT_EQ(group.callIndex, 1);
    EXPECT_EQ(group.callCount, 2);
    EXPECT_EQ(group.sourceHash, 0xABCDu);
    // The one call drawn before the group plus the group's two.
    EXPECT_EQ(lastProjection().drawCallCount, 3u);

    // Without a source nothing happens, not even a flush.
    addTriangles(1);
    state_->endFastPathGroup();
    EXPECT_EQ(workload().s2dCommands.size(), 1u);
    // The triangle is still waiting in the snapshot, which proves that ending a group that was
    // never started doesn't flush.
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 1u);

    // A source whose group drew nothing appends nothing; a new source flushes the old calls.
    state_->setFastPathSource(0x1);
    // The waiting triangle belongs to no source, so it has to be written as the fourth call before
    // the new group starts. Otherwise the group would claim it.
    EXPECT_EQ(lastProjection().drawCallCount, 4u);
    state_->endFastPathGroup();
    EXPECT_EQ(workload().s2dCommands.size(), 1u);
}

// Closing a pair hands the waiting operations over to it, records the drawn extent in the colour
// and depth framebuffers, and works out the hazards from what the manager knew before.
TEST_F(DrawCallTest, ClosingAPairTellsTheFramebufferManagerWhatItDrew) {
    Ulvo::FramebufferPair& pair = openPair(colorAddress, 2, 320, depthAddress);
    // The areas decide how many rows the close reports, so they are set by hand: 240 * 4 in 10.2
    // is 240 rows.
    pair.colorDrawArea = fullScreen;
    pair.depthDrawArea = fullScreen;
    // Depth compare and update make the pair touch its depth image. Without them the close would
    // register no depth framebuffer.
    state_->rdp->setOtherMode(2u << 6, depthCompare | depthUpdate);  // RGB dither mode 2
    addTriangles(1);
    state_->flush();
    // A second call with the same dither mode, so that the counter of mode 2 reaches 2 and shows
    // that calls are counted, not pairs.
    addTriangles(1);
    state_->pendingOperations.resize(1);
    state_->pendingRamAddresses = {0x300000};
    // A framebuffer overlapping the colour image's rows, and CPU changes to the colour image.
    Ulvo::Framebuffer& overlapped = framebuffers().get(colorAddress + 0x1000, 2, 64, 4);
    // Made with only 100 rows, so the growth to the 240 rows drawn is visible after the close.
    Ulvo::Framebuffer& color = framebuffers().get(colorAddress, 2, 320, 100);
    // More than the 153600 bytes the pair draws. The drawn bytes are subtracted, since the draw
    // replaces them, and 6400 remain.
    color.changedBytes = 160000;
    state_->displayListAddress = 0x80123450;
    state_->displayListCounter = 77;
    state_->rdp->colorImageChanged = false;

    state_->flush();
    state_->endFramebufferPair(FramebufferPairEndReason::AllProcessed);

    EXPECT_EQ(pair.endReason, FramebufferPairEndReason::AllProcessed);
    EXPECT_EQ(pair.displayListAddress, 0x80123450u);
    EXPECT_EQ(pair.displayListCounter, 77u);
    EXPECT_EQ(pair.startOperations.size(), 1u);
    EXPECT_EQ(pair.ramAddresses, (std::vector<uint32_t>{0x300000}));
    EXPECT_TRUE(state_->pendingOperations.empty());
    EXPECT_TRUE(state_->pendingRamAddresses.empty());
    EXPECT_TRUE(state_->rdp->colorImageChanged);
    EXPECT_TRUE(state_->rdp->depthImageChanged);
    EXPECT_EQ(workload().closedPairCount, 1u);

    // Rows x pixels x bytes per 16-bit texel: 240 * 320 * 2 = 153600. The overlapped framebuffer
    // starts 0x1000 = 4096 bytes in, well inside this range.
    const uint32_t bytes = 240 * 320 * 2;
    EXPECT_EQ(color.height, 240u);
    EXPECT_EQ(color.ramSize, bytes);
    EXPECT_EQ(color.changedBytes, 160000u - bytes);
    // Colour and depth share timestamp 1, because one close takes a single timestamp for both
    // images.
    EXPECT_EQ(color.modifiedTimestamp, 1u);
    EXPECT_EQ(color.fmt, 0u);
    EXPECT_EQ(color.ditherCounters, (std::array<int32_t, 4>{0, 0, 2, 0}));
    // The test never created this framebuffer, so finding it shows that the close itself registers
    // the depth image.
    Ulvo::Framebuffer* depth = framebuffers().find(depthAddress);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->siz, 2u);
    EXPECT_EQ(depth->ramSize, bytes);
    EXPECT_EQ(depth->fmt, 5u);
    EXPECT_EQ(depth->modifiedTimestamp, 1u);
    EXPECT_TRUE(depth->usedAsDepth);
    EXPECT_TRUE(overlapped.changeFlag);
    // Both were new to the manager: a new width is a hazard, then forgotten.
    EXPECT_TRUE(pair.colorHazard);
    EXPECT_TRUE(pair.depthHazard);
    EXPECT_TRUE(pair.needsSync);
    EXPECT_FALSE(color.widthChanged);
    EXPECT_FALSE(depth->widthChanged);

    // A second close of the same pair changes nothing.
    state_->endFramebufferPair(FramebufferPairEndReason::ColorChanged);
    EXPECT_EQ(pair.endReason, FramebufferPairEndReason::AllProcessed);
    EXPECT_EQ(workload().closedPairCount, 1u);
    // The first close used timestamp 1. Getting 2 here shows that the repeated close took none.
    EXPECT_EQ(framebuffers().nextModificationTimestamp(), 2u);
}

TEST_F(DrawCallTest, APairDrawingFewerThanTwoRowsCountsOnlyUpToItsRightEdge) {
    Ulvo::FramebufferPair& pair = openPair(colorAddress, 2, 320, depthAddress);
    // The bottom edge 3 / 4 rounds up to one row and the right edge 37 / 4 to 10 pixels. The size
    // is then 10 * 2 = 20 bytes, not the 640 of a full row, so memory right of the drawing isn't
    // counted as drawn.
    pair.colorDrawArea = Ulvo::FixedRect(0, 0, 37, 3);  // one row, 9.25 pixels wide
    addTriangles(1);
    state_->flush();
    state_->endFramebufferPair(FramebufferPairEndReason::ColorChanged);
    const Ulvo::Framebuffer* color = framebuffers().find(colorAddress);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->height, 1u);
    EXPECT_EQ(color->ramSize, 10u * 2u);
    EXPECT_EQ(framebuffers().find(depthAddress), nullptr);  // no depth access
}

TEST_F(DrawCallTest, AChangedFramebufferIsAHazardThatNeedsASync) {
    // The first close makes the framebuffer known; the regions loaded from it are in use.
    auto drawPair = [&](uint16_t width) -> Ulvo::FramebufferPair& {
        // Beginning the workload again reuses the pair's record, so a returned reference shows the
        // latest draw only. Check each result before the next call of this lambda.
        workload().begin(1);
        Ulvo::FramebufferPair& pair = openPair(colorAddress, 2, width, depthAddress);
        pair.colorDrawArea = fullScreen;
        addTriangles(1);
        state_->flush();
        state_->endFramebufferPair(FramebufferPairEndReason::ColorChanged);
        return pair;
    };
    drawPair(320);
    framebuffers().recordTmemLoad(colorAddress, 0, 16, 511, false, true, nullptr);

    // Same address and same width: nothing about the framebuffer changed, so there is no hazard
    // and the TMEM region loaded from it stays in use.
    const Ulvo::FramebufferPair& same = drawPair(320);
    EXPECT_FALSE(same.colorHazard);
    EXPECT_FALSE(same.needsSync);
    EXPECT_TRUE(framebuffers().tmemRegions()[0].inUse);

    // The width goes from 320 to 640, so the rows lie elsewhere in memory and the region loaded
    // under the old layout is taken out of use. The close also clears the width mark, or each
    // later pair would be a hazard again.
    const Ulvo::FramebufferPair& wider = drawPair(640);
    EXPECT_TRUE(wider.colorHazard);
    EXPECT_TRUE(wider.needsSync);
    EXPECT_FALSE(framebuffers().find(colorAddress)->widthChanged);
    EXPECT_FALSE(framebuffers().tmemRegions()[0].inUse);

    // An overlap by another framebuffer's draw is a hazard too.
    framebuffers().find(colorAddress)->changeFlag = true;
    // The width is again 640, so the flag set by hand is the only possible cause of this hazard.
    EXPECT_TRUE(drawPair(640).colorHazard);
    EXPECT_FALSE(framebuffers().find(colorAddress)->changeFlag);
}

TEST_F(DrawCallTest, AReusedPairRecordKeepsNoHazardOfItsLastUse) {
    Ulvo::FramebufferPair& pair = openPair(colorAddress, 2, 320, depthAddress);
    pair.colorDrawArea = fullScreen;
    addTriangles(1);
    state_->flush();
    state_->endFramebufferPair(FramebufferPairEndReason::ColorChanged);
    // The flag must really be set here, otherwise the final checks would pass without anything
    // having been reset.
    ASSERT_TRUE(pair.colorHazard);

    // The next workload in the slot reuses the record; this pair draws nothing into its image.
    workload().begin(2);
    Ulvo::FramebufferPair& reused = openPair(colorAddress, 2, 320, depthAddress);
    // The test rests on both pairs living in the same record. In a fresh record the hazards would
    // be false anyway.
    ASSERT_EQ(&reused, &pair);
    addTriangles(1);
    state_->flush();
    state_->endFramebufferPair(FramebufferPairEndReason::ColorChanged);
    EXPECT_FALSE(reused.colorHazard);
    EXPECT_FALSE(reused.depthHazard);
}

TEST_F(DrawCallTest, FillRectanglesIntoTheNextPairsDepthImageAreADepthClear) {
    struct Case {
        const char* name;
        uint32_t clearedAddress;
        uint8_t clearedSiz;
        uint32_t clearCycle;
        uint32_t nextDepthAccess;
        bool flagged;
    };
    // Each unflagged case differs from the first in exactly one field, so each shows that one
    // condition is needed: the address, the 16-bit size, the fill cycle and the next pair's use of
    // depth.
    const Case cases[] = {
        {"fill rectangle into the depth image", depthAddress, 2, fillCycle, depthCompare, true},
        {"the next pair only writes depth", depthAddress, 2, fillCycle, depthUpdate, true},
        {"another image", depthAddress + 0x1000, 2, fillCycle, depthCompare, false},
        {"an 8-bit image", depthAddress, 1, fillCycle, depthCompare, false},
        {"not a fill rectangle", depthAddress, 2, 0, depthCompare, false},
        {"the next pair does not touch depth", depthAddress, 2, fillCycle, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workload().begin(1);
        state_->rdp->setOtherMode(c.clearCycle, 0);
        // The clear draws into the image as a colour image and has no depth image of its own. Only
        // the pair that follows shows that the address belongs to a depth buffer.
        Ulvo::FramebufferPair& clear = openPair(c.clearedAddress, c.clearedSiz, 320, 0, ProjectionType::Rectangle);
        clear.colorDrawArea = fullScreen;
        addTriangles(2);
        state_->flush();
        state_->endFramebufferPair(FramebufferPairEndReason::ColorChanged);

        state_->rdp->setOtherMode(0, c.nextDepthAccess);
        Ulvo::FramebufferPair& next = openPair(colorAddress, 2, 320, depthAddress);
        next.colorDrawArea = fullScreen;
        addTriangles(1);
        state_->flush();
        state_->endFramebufferPair(FramebufferPairEndReason::AllProcessed);
        // Looked at after both pairs are closed, since the flag depends on the second pair, yet it
        // is set on the first. The pair that uses the depth image stays at 0.
        EXPECT_EQ(workload().framebufferPairs[0].flags, c.flagged ? 1u : 0u);
        EXPECT_EQ(next.flags, 0u);
    }
}

// The lists are appended, not assigned, and keep their order: one operation already in the pair
// and two pending give three, with the marked one last at index 2. The pending lists end empty, so
// the next pair can't run them a second time.
TEST_F(DrawCallTest, MoveInstructionsAppendsThePendingListsToThePair) {
    Ulvo::FramebufferPair& pair = openPair(colorAddress, 2, 320, depthAddress);
    pair.startOperations.resize(1);
    pair.ramAddresses = {0x10};
    state_->pendingOperations.resize(2);
    state_->pendingOperations[1].kind = Ulvo::FramebufferOperationKind::CreateTileCopy;
    state_->pendingRamAddresses = {0x20, 0x30};
    state_->moveInstructions(pair);
    ASSERT_EQ(pair.startOperations.size(), 3u);
    EXPECT_EQ(pair.startOperations[2].kind, Ulvo::FramebufferOperationKind::CreateTileCopy);
    EXPECT_EQ(pair.ramAddresses, (std::vector<uint32_t>{0x10, 0x20, 0x30}));
    EXPECT_TRUE(state_->pendingOperations.empty());
    EXPECT_TRUE(state_->pendingRamAddresses.empty());
}

}  // namespace
}  // namespace state_draw_calls_test
}  // namespace state_tests
