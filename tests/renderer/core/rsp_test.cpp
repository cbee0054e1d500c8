// The signal-processor model's record: segmented address translation with and without extended
// addressing, the defaults of reset and of the extended reset, and what reset keeps.
#include "ulvo/rsp.h"

#include <gtest/gtest.h>

#include "state_fixture.h"
#include "ulvo/matrix_helpers.h"

namespace state_tests {
namespace rsp_test {
namespace {

using Ulvo::float4x4;
using Ulvo::RSP;

// Checks address translation, address masking and the default state of the signal-processor model.
// The address tests set segment bases and then switch extended addressing on the surrounding
// state, since the results depend on both. The reset tests first write values that differ from the
// defaults, so that a field which reset or clearExtended left alone would show. A freshly
// constructed model serves as the reference for one that was altered and then reset. Commands go
// to the model held by state_, while the separately built instances are only read.
class RSPTest : public StateTest {
protected:
    RSP& rsp() {
        return *state_->rsp;
    }
};

TEST_F(RSPTest, SegmentedAddressesResolveThroughTheirSegment) {
    rsp().setSegment(1, 0x00100000);
    rsp().setSegment(8, 0x00200000);
    rsp().setSegment(6, 0x80300000);  // a KSEG0 base
    // Masking works on the resolved address and not on the input: 0x06000013 resolves through
    // segment 6 to 0x80300013, and bit 31 of that result selects the direct offset 0x00300013 when
    // extended addressing is on.
    struct Case {
        bool extended;
        uint32_t address;
        uint32_t segmented;
        uint32_t masked;
        // The masked form clears three low bits and this one clears two, so 0x00100107 becomes
        // 0x00100100 and 0x00100104. A direct offset under extended addressing keeps its low bits
        // in both.
        uint32_t maskedWord;
    };
    const Case cases[] = {
        // The low three bits stay in fromSegmented and go in the masked forms.
        {false, 0x01000107, 0x00100107, 0x00100100, 0x00100104},
        {true, 0x01000107, 0x00100107, 0x00100100, 0x00100104},
        // Bit 31 without extended addressing: the segment of bits 24-27 (8 here, 0 for a plain
        // KSEG0 address); with it, the address itself - 0x80000000.
        {false, 0x88000013, 0x00200013, 0x00200010, 0x00200010},
        {false, 0x80000013, 0x00000013, 0x00000010, 0x00000010},
        {true, 0x80000013, 0x00000013, 0x00000013, 0x00000013},
        {true, 0x88000013, 0x08000013, 0x08000013, 0x08000013},
        // A KSEG0 segment base: its offset with extended addressing, 24 bits aligned without.
        {false, 0x06000013, 0x80300013, 0x00300010, 0x00300010},
        {true, 0x06000013, 0x80300013, 0x00300013, 0x00300013},
        // Segment 15 with bit 31 set and no extended addressing.
        {false, 0xFF000008, 0x00000008, 0x00000008, 0x00000008},
    };
    for (const Case& c : cases) {
        // Rows alternate between the two addressing modes, so the mode is set for every row and
        // none relies on the one before.
        state_->setExtendedRDRAM(c.extended);
        SCOPED_TRACE(::testing::Message() << std::hex << c.address << " extended " << c.extended);
        EXPECT_EQ(rsp().fromSegmented(c.address), c.segmented);
        EXPECT_EQ(rsp().fromSegmentedMasked(c.address), c.masked);
        EXPECT_EQ(rsp().fromSegmentedMaskedWord(c.address), c.maskedWord);
    }
}

TEST_F(RSPTest, MaskingWithoutSegmentsKeeps24AlignedBitsOrTheDirectOffset) {
    // This base turns up in none of the results below, because masking alone does not look up a
    // segment.
    rsp().setSegment(8, 0x00200000);
    // The top byte and the low three bits go, 0x5F becoming 0x58; the word form on the next line
    // clears only two bits and leaves 0x5C.
    EXPECT_EQ(rsp().maskAddress(0x8012345F), 0x00123458u);
    EXPECT_EQ(rsp().maskAddressWord(0x8012345F), 0x0012345Cu);
    state_->setExtendedRDRAM(true);
    // With bit 31 set, only 0x80000000 is subtracted, so the 0x01 above bit 23 and the unaligned
    // low bits both stay.
    EXPECT_EQ(rsp().maskAddress(0x8112345F), 0x0112345Fu);
    // Bit 31 is clear here, so the 24-bit mask applies even with extended addressing on, and it
    // drops the 0x01 in the top byte.
    EXPECT_EQ(rsp().maskAddressWord(0x0112345F), 0x0012345Cu);
}

TEST_F(RSPTest, ResetGivesANewTasksDefaults) {
    rsp().modelViewStack[0][0][0] = 1.0f;
    // A depth above 1 shows that reset brings the stack back to one entry as well as clearing its
    // contents.
    rsp().modelViewStackSize = 5;
    rsp().geometryModeStack[0] = 0x4;
    rsp().otherModeStack[0] = {1, 2};
    rsp().clipRatios = {2, 2, -2, -2};
    rsp().projectionEntry = 3;
    // Lowered so that reset has to raise it again: a new task starts with fog and look-at marked
    // as changed, but not the lights.
    rsp().fogChanged = false;
    rsp().setSegment(3, 0x1000);
    rsp().lights[2].setConsoleByte(0, 0xFF);
    rsp().lightCount = 2;
    rsp().vertexIndices[9] = 40;

    rsp().reset();

    EXPECT_EQ(rsp().modelViewStackSize, 1);
    // The whole stack is checked, not just the top, so entries beyond the new depth of 1 must be
    // zero too.
    for (const float4x4& entry : rsp().modelViewStack) {
        EXPECT_EQ(entry, float4x4{});  // zero, not the identity
    }
    EXPECT_EQ(rsp().geometryModeStack[0], 0x00800000u);
    // The low word comes first in the braces, so the default is a zero low word and 0x00080CFF in
    // the high word.
    EXPECT_EQ(rsp().otherModeStack[0], (Ulvo::OtherMode{0, 0x00080CFF}));
    EXPECT_EQ(rsp().clipRatios, (std::array<int16_t, 4>{1, 1, -1, -1}));
    EXPECT_EQ(rsp().projectionEntry, -1);
    EXPECT_TRUE(rsp().fogChanged);
    EXPECT_FALSE(rsp().lightsChanged);
    EXPECT_TRUE(rsp().lookAtChanged);
    EXPECT_EQ(rsp().segments[3], 0u);
    EXPECT_EQ(rsp().lights[2].consoleByte(0), 0);
    EXPECT_EQ(rsp().lightCount, 0);
    EXPECT_EQ(rsp().vertexIndices[9], 0u);
    EXPECT_EQ(rsp().viewProjectionStack[0], float4x4{});
    EXPECT_EQ(rsp().modelViewProj, float4x4{});
}

TEST_F(RSPTest, ResetKeepsMicrocodeConstantsObjectModeAndDeeperGroups) {
    rsp().noNearClipping = true;
    // The masks get nonzero values, so a reset that cleared them would be noticed.
    rsp().cullBothMask = 0x3000;
    rsp().cullFrontMask = 0x1000;
    rsp().projectionMask = 0x4;
    rsp().loadMask = 0x2;
    rsp().pushMask = 0x1;
    rsp().shadingSmoothMask = 0x200000;
    rsp().objRenderMode = 0x8;
    rsp().modelViewGroupStack[0].id = 7;
    rsp().modelViewGroupStack[1].id = 8;
    rsp().modelViewGroupStackSize = 2;

    rsp().reset();

    EXPECT_TRUE(rsp().noNearClipping);
    EXPECT_EQ(rsp().cullBothMask, 0x3000u);
    EXPECT_EQ(rsp().cullFrontMask, 0x1000u);
    EXPECT_EQ(rsp().projectionMask, 0x4u);
    EXPECT_EQ(rsp().loadMask, 0x2u);
    EXPECT_EQ(rsp().pushMask, 0x1u);
    EXPECT_EQ(rsp().shadingSmoothMask, 0x200000u);
    EXPECT_EQ(rsp().objRenderMode, 0x8u);
    EXPECT_EQ(rsp().modelViewGroupStack[0], Ulvo::TransformGroup{});
    // Reset restores entry 0 and the depth only. Entry 1 keeps its id of 8 but lies above the top,
    // so it is not the current group.
    EXPECT_EQ(rsp().modelViewGroupStack[1].id, 8);
    EXPECT_EQ(rsp().modelViewGroupStackSize, 1);
}

TEST_F(RSPTest, ClearExtendedRestoresTheExtendedState) {
    rsp().vertexTestState = 2;
    rsp().vertexTestIndex = 12;
    rsp().viewportOrigin = 0;
    rsp().viewportOffsetX = 4;
    rsp().viewportOrigins[0] = 512;
    rsp().projectionGroupStack[0].id = 3;
    rsp().projectionGroupStackSize = 4;
    rsp().projectionGroupChanged = true;
    rsp().projectionGroupRecord = 6;
    // A value-initialised matrix is all zeros, which differs from the identity expected after the
    // call.
    rsp().extViewMatrix = float4x4{};
    rsp().extViewProjRotation = Ulvo::float3x3{};
    rsp().overrideTables = {0x1000, 0x2000};
    rsp().overrideEnabled = {true, true};
    rsp().forceBranch = true;
    // reset would raise this flag, so its staying false separates clearExtended from a full reset.
    rsp().fogChanged = false;

    rsp().clearExtended();

    EXPECT_EQ(rsp().vertexTestState, 0);
    EXPECT_EQ(rsp().vertexTestIndex, 0u);
    EXPECT_EQ(rsp().viewportOrigin, 0x800);
    EXPECT_EQ(rsp().viewportOffsetX, 0);
    EXPECT_EQ(rsp().viewportOrigins[0], 0x800);
    EXPECT_EQ(rsp().projectionGroupStack[0], Ulvo::TransformGroup{});
    EXPECT_EQ(rsp().projectionGroupStackSize, 1);
    EXPECT_FALSE(rsp().projectionGroupChanged);
    EXPECT_EQ(rsp().projectionGroupRecord, 0);
    for (const float4x4* matrix : {&rsp().extViewMatrix, &rsp().extProjectionMatrix, &rsp().extViewProj,
                                   &rsp().extViewInverse, &rsp().extProjectionInverse, &rsp().extViewProjInverse}) {
        EXPECT_EQ(*matrix, Ulvo::identityMatrix4());
    }
    EXPECT_EQ(rsp().extViewProjRotation, Ulvo::identityMatrix3());
    EXPECT_EQ(rsp().overrideTables, (std::array<uint32_t, 2>{0, 0}));
    EXPECT_EQ(rsp().overrideEnabled, (std::array<bool, 2>{false, false}));
    EXPECT_FALSE(rsp().forceBranch);
    EXPECT_FALSE(rsp().fogChanged);  // not extended state
}

TEST_F(RSPTest, ConstructionFillsBothGroupStacksWithTheDefaultGroup) {
    // A second model built on the same state; constructing it leaves the one behind rsp() as a
    // separate object.
    const RSP fresh(state_.get());
    // Construction covers the full capacity of both stacks, whereas reset rewrites only entry 0 of
    // the model-view groups.
    for (int i = 0; i < RSP::groupStackCapacity; ++i) {
        EXPECT_EQ(fresh.modelViewGroupStack[i], Ulvo::TransformGroup{}) << i;
        EXPECT_EQ(fresh.projectionGroupStack[i], Ulvo::TransformGroup{}) << i;
    }
    EXPECT_EQ(fresh.modelViewGroupStack[0].id, -1);
    EXPECT_EQ(fresh.segments, (std::array<uint32_t, 16>{}));
    EXPECT_FALSE(fresh.noNearClipping);
}

// Every field reset and clearExtended write, for comparing two models.
void expectSameResetState(const RSP& a, const RSP& b) {
    EXPECT_EQ(a.modelViewStack, b.modelViewStack);
    EXPECT_EQ(a.modelViewStackSize, b.modelViewStackSize);
    EXPECT_EQ(a.projectionStackSize, b.projectionStackSize);
    EXPECT_EQ(a.viewProjectionStack[0], b.viewProjectionStack[0]);
    EXPECT_EQ(a.viewportStackSize, b.viewportStackSize);
    EXPECT_EQ(a.viewportStack[0].scale, b.viewportStack[0].scale);
    EXPECT_EQ(a.viewportStack[0].translate, b.viewportStack[0].translate);
    EXPECT_EQ(a.clipRatios, b.clipRatios);
    EXPECT_EQ(a.projectionEntry, b.projectionEntry);
    EXPECT_EQ(a.otherModeStack[0], b.otherModeStack[0]);
    EXPECT_EQ(a.geometryModeStack[0], b.geometryModeStack[0]);
    EXPECT_EQ(a.segments, b.segments);
    EXPECT_EQ(a.fogChanged, b.fogChanged);
    EXPECT_EQ(a.lookAtChanged, b.lookAtChanged);
    EXPECT_EQ(a.modelViewProj, b.modelViewProj);
    EXPECT_EQ(a.viewportOrigin, b.viewportOrigin);
    EXPECT_EQ(a.viewportOrigins[0], b.viewportOrigins[0]);
    // The whole group stack is compared, which works here because neither model had a deeper entry
    // changed; reset would not restore one.
    EXPECT_EQ(a.modelViewGroupStack, b.modelViewGroupStack);
    EXPECT_EQ(a.modelViewGroupStackSize, b.modelViewGroupStackSize);
    EXPECT_EQ(a.extViewProj, b.extViewProj);
    EXPECT_EQ(a.extViewProjRotation, b.extViewProjRotation);
    EXPECT_EQ(a.vertexTestState, b.vertexTestState);
}

TEST_F(RSPTest, TwoResetsLeaveWhatOneLeaves) {
    // Construction alone supplies the reference, so a match also means that a new model already
    // holds the state reset gives.
    const RSP once(state_.get());
    rsp().modelViewStackSize = 3;
    rsp().setSegment(2, 0x4000);
    // This field belongs to the extended state, so the comparison holds only if reset restores
    // that state as well.
    rsp().viewportOrigin = 100;
    rsp().reset();
    rsp().reset();
    expectSameResetState(rsp(), once);
}

}  // namespace
}  // namespace rsp_test
}  // namespace state_tests
