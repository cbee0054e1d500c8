// The signal processor's mode commands: the geometry-mode and other-mode stacks and what they
// forward or mark, G_TEXTURE, the image commands, viewports with their alignment and stack,
// clip ratios, the object render mode and the no-near-clipping switch.
#include <gtest/gtest.h>

#include "rsp_fixture.h"

namespace state_tests {
namespace rsp_modes_test {
namespace {

using Ulvo::OtherMode;
using Ulvo::DrawAttribute::GeometryMode;

// Issues mode commands to the signal processor and reads back what they leave in its stacks, its
// change flags and the RDP. The current state sits at a stack's top, at index size minus one, so
// the helpers rely on a depth of at least one, the floor that pops respect. Change flags are
// lowered just before a command whose marking is in question, so that an earlier command's mark
// cannot pass for it. Viewport tests first write a record into memory at 0x3000, because those
// commands take an address and not the values.
class RSPModeTest : public RSPDrawTest {
protected:
    bool marked(uint32_t attribute) {
        return state_->changedAttributes.isSet(attribute);
    }
    const OtherMode& otherModeTop() {
        return rsp().otherModeStack[rsp().otherModeStackSize - 1];
    }

    // A console viewport record at 0x3000.
    void writeViewport(int16_t sx, int16_t sy, int16_t sz, int16_t tx, int16_t ty, int16_t tz) {
        // Scale and translation take four halfwords each, the fourth written as zero, which puts
        // tx at 0x3008.
        const int16_t values[8] = {sx, sy, sz, 0, tx, ty, tz, 0};
        for (uint32_t i = 0; i < 8; ++i) {
            writeHalf(0x3000 + 2 * i, values[i]);
        }
    }
    const Ulvo::RSPViewport& viewportTop() {
        return rsp().viewportStack[rsp().viewportStackSize - 1];
    }
};

TEST_F(RSPModeTest, GeometryModeStackHoldsSixteenAndOnlyEffectivePopsMark) {
    rsp().setGeometryMode(0x4);
    state_->changedAttributes.clear();
    // The stack starts at depth 1, so 15 of the 20 pushes take effect and the other five leave the
    // depth at 16.
    for (int i = 0; i < 20; ++i) {
        rsp().pushGeometryMode();
    }
    EXPECT_EQ(rsp().geometryModeStackSize, 16);
    EXPECT_FALSE(marked(GeometryMode));
    // Only the top entry loses the bit: 0x00800004 becomes 0x4 in entry 15, while entry 0 still
    // has it after the pops below.
    rsp().clearGeometryMode(0x00800000);
    EXPECT_TRUE(marked(GeometryMode));
    EXPECT_EQ(rsp().geometryModeStack[15], 0x4u);

    // Fifteen pops go from depth 16 to 1. From the second pop on, the uncovered value equals the
    // one removed, so the mark follows the change of depth and not a comparison of values.
    for (int i = 0; i < 15; ++i) {
        state_->changedAttributes.clear();
        rsp().popGeometryMode();
        EXPECT_TRUE(marked(GeometryMode)) << i;
    }
    EXPECT_EQ(rsp().geometryModeStack[0], 0x00800004u);
    for (int i = 0; i < 5; ++i) {
        state_->changedAttributes.clear();
        rsp().popGeometryMode();
        EXPECT_FALSE(marked(GeometryMode));
    }
    EXPECT_EQ(rsp().geometryModeStackSize, 1);
}

TEST_F(RSPModeTest, GeometryModeCommandsSetClearAndModifyTheTop) {
    struct Case {
        // Captureless lambdas convert to this plain function pointer, so commands with different
        // argument lists can share one table.
        void (*command)(Ulvo::RSP&);
        uint32_t expected;
    };
    const Case cases[] = {
        {[](Ulvo::RSP& r) {
             r.setGeometryMode(0x30000);
         },
         0x00830000},
        {[](Ulvo::RSP& r) {
             r.clearGeometryMode(0x00800001);
         },
         0x00000000},
        {[](Ulvo::RSP& r) {
             // The first argument is a mask of bits to keep and the second is ORed in afterwards:
             // 0x00800000 & 0xFF7FFFFF is 0, and then 0x4 gives 0x4.
             r.modifyGeometryMode(0xFF7FFFFF, 0x4);
         },
         0x00000004},
        {[](Ulvo::RSP& r) {
             r.modifyGeometryMode(0xFFFFFFFF, 0x4);
         },
         0x00800004},
    };
    for (const Case& c : cases) {
        // Nothing has been pushed, so entry 0 is the top; the direct write gives the rows one
        // common start whatever the previous command left.
        rsp().geometryModeStack[0] = 0x00800000;
        state_->changedAttributes.clear();
        c.command(rsp());
        EXPECT_EQ(rsp().geometryModeStack[0], c.expected);
        EXPECT_TRUE(marked(GeometryMode));
    }
}

TEST_F(RSPModeTest, OtherModeFieldsClearTheirBitsAndOrTheValueAsGiven) {
    struct Case {
        bool high;
        uint32_t length;
        uint32_t shift;
        uint32_t bits;
        OtherMode expected;
    };
    // From low 0xF0F0F0F0, high 0x00F0F0F0.
    const Case cases[] = {
        {true, 2, 20, 0x00100000, {0xF0F0F0F0, 0x00D0F0F0}},  // G_MDSFT_CYCLETYPE, one cycle
        {true, 1, 8, 0x00000300, {0xF0F0F0F0, 0x00F0F3F0}},   // wider than its field: bit 9 too
        {true, 2, 20, 0x01100000, {0xF0F0F0F0, 0x01D0F0F0}},  // bit 24 is kept here, not by the RDP
        {false, 3, 4, 0x00000020, {0xF0F0F0A0, 0x00F0F0F0}},
        {false, 0, 3, 0, {0xF0F0F0F0, 0x00F0F0F0}},  // an empty field
        {false, 32, 0, 0x12, {0x00000012, 0x00F0F0F0}},
        {false, 64, 0, 0x12, {0x00000012, 0x00F0F0F0}},  // 64 and more: every bit from the shift
        {false, 255, 8, 0x100, {0x000001F0, 0x00F0F0F0}},
        {false, 255, 200, 0x100, {0xF0F0F1F0, 0x00F0F0F0}},  // shifted out entirely: nothing cleared
        {false, 8, 28, 0, {0x00F0F0F0, 0x00F0F0F0}},         // the field runs past bit 31
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.high ? "H " : "L ") << c.length << " << " << c.shift);
        // The arguments run high word then low word, while the braces of OtherMode list low first.
        // Restoring both keeps one case's bits out of the next. In the first case, clearing two
        // bits at shift 20 turns 0x00F0F0F0 into 0x00C0F0F0, and ORing in 0x00100000 gives
        // 0x00D0F0F0.
        rsp().setOtherMode(0x00F0F0F0, 0xF0F0F0F0);
        if (c.high) {
            rsp().setOtherModeH(c.length, c.shift, c.bits);
        } else {
            rsp().setOtherModeL(c.length, c.shift, c.bits);
        }
        EXPECT_EQ(otherModeTop(), c.expected);
        // The RDP's copy keeps only the lower 24 bits of the high word, so 0x01D0F0F0 on the stack
        // arrives there as 0x00D0F0F0.
        EXPECT_EQ(state_->rdp->otherMode, (OtherMode{c.expected.low, c.expected.high & 0x00FFFFFF}));
    }
}

TEST_F(RSPModeTest, OtherModeReachesTheRDPOnChangesAndEffectivePopsOnly) {
    rsp().setOtherMode(0x00100000, 0x30);
    EXPECT_EQ(state_->rdp->otherMode, (OtherMode{0x30, 0x00100000}));
    EXPECT_EQ(otherModeTop(), (OtherMode{0x30, 0x00100000}));

    // Push copies without the RDP; a pop at depth 1 leaves the RDP alone.
    state_->rdp->otherMode = OtherMode{1, 2};
    rsp().pushOtherMode();
    EXPECT_EQ(rsp().otherModeStackSize, 2);
    EXPECT_EQ(state_->rdp->otherMode, (OtherMode{1, 2}));
    // A change sends the whole top entry: both planted words are replaced, although only bit 0 of
    // the low word was set.
    rsp().setOtherModeL(1, 0, 1);
    EXPECT_EQ(state_->rdp->otherMode, (OtherMode{0x31, 0x00100000}));
    rsp().popOtherMode();
    EXPECT_EQ(state_->rdp->otherMode, (OtherMode{0x30, 0x00100000}));
    // The planted pair matches no stack entry, so a pop that forwarded anything would show.
    state_->rdp->otherMode = OtherMode{1, 2};
    rsp().popOtherMode();
    EXPECT_EQ(rsp().otherModeStackSize, 1);
    EXPECT_EQ(state_->rdp->otherMode, (OtherMode{1, 2}));

    for (int i = 0; i < 20; ++i) {
        rsp().pushOtherMode();
    }
    EXPECT_EQ(rsp().otherModeStackSize, 16);
}

TEST_F(RSPModeTest, TextureStateWaitsForTheNextDraw) {
    state_->changedAttributes.clear();
    rsp().setTexture(3, 2, 1, 0x8000, 0xFFFF);
    EXPECT_EQ(rsp().textureTile, 3);
    // The level argument is 2, and the stored count is one more.
    EXPECT_EQ(rsp().textureLevels, 3);
    EXPECT_EQ(rsp().textureOn, 1);
    EXPECT_EQ(rsp().textureScaleS, 0x8000);
    EXPECT_EQ(rsp().textureScaleT, 0xFFFF);
    EXPECT_FALSE(state_->changedAttributes.any());
}

TEST_F(RSPModeTest, ImageCommandsResolveTheSegmentAndLeaveMaskingToTheRDP) {
    rsp().setSegment(2, 0x00100000);
    rsp().setColorImage(0, 2, 320, 0x02000007);
    rsp().setDepthImage(0x02040000);
    rsp().setTextureImage(2, 1, 64, 0x02080003);
    // 0x02000007 names segment 2 and offset 7, so the base 0x00100000 gives 0x00100007; the low
    // three bits survive because nothing is aligned on this path.
    EXPECT_EQ(state_->rdp->colorImage.address, 0x00100007u);
    EXPECT_EQ(state_->rdp->colorImage.width, 320);
    EXPECT_TRUE(state_->rdp->colorImageChanged);
    EXPECT_EQ(state_->rdp->depthImageAddress, 0x00140000u);
    EXPECT_EQ(state_->rdp->textureImage.address, 0x00180003u);
    EXPECT_EQ(state_->rdp->textureImage.fmt, 2);
}

TEST_F(RSPModeTest, ViewportWithoutAlignmentIsTheConsolesOwn) {
    writeViewport(640, -480, 511, 644, 482, 512);
    rsp().setViewport(0x3000);
    // The record holds x and y in quarter pixels and z in 1/1024 steps: 640 / 4 is 160, and -480 /
    // 4 is -120 with its sign kept.
    EXPECT_EQ(viewportTop().scale, (Ulvo::float3{160.0f, -120.0f, 511.0f / 1024.0f}));
    EXPECT_EQ(viewportTop().translate, (Ulvo::float3{161.0f, 120.5f, 0.5f}));
    EXPECT_EQ(rsp().viewportOrigins[0], 0x800);
    EXPECT_TRUE(rsp().viewportChanged);
}

TEST_F(RSPModeTest, ViewportAlignmentPlacesTranslationOnTheColourImage) {
    // The origin is scaled by the width of the current colour image, so an image must be set
    // first: 1024 adds the full 320 pixels and 0 adds none.
    state_->rdp->setColorImage(0, 2, 320, 0x80000);
    writeViewport(640, 480, 511, 640, 480, 512);
    struct Case {
        int16_t origin;
        // Offsets are quarter pixels, like the record, and join it before the division: (640 + 8)
        // / 4 is 162 and (480 - 4) / 4 is 119.
        int16_t offsetX;
        int16_t offsetY;
        float translateX;
        float translateY;
    };
    const Case cases[] = {
        {0x800, 0, 0, 160.0f, 120.0f},
        {0x800, 8, -4, 162.0f, 119.0f},
        {1024, 0, 0, 160.0f + 320.0f, 120.0f},  // at the right edge: the image's width in pixels
        {0, -640, 0, 0.0f, 120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        // The explicit arguments replace the alignment stored by the previous pass instead of
        // adding to it: after the pass with origin 1024, origin 0 with offset -640 still gives 0.
        rsp().setViewportAligned(0x3000, c.origin, c.offsetX, c.offsetY);
        EXPECT_EQ(viewportTop().translate.x, c.translateX);
        EXPECT_EQ(viewportTop().translate.y, c.translateY);
        EXPECT_EQ(rsp().viewportOrigins[0], c.origin);

        // The stored alignment gives setViewport the same result.
        rsp().setViewportAlign(c.origin, c.offsetX, c.offsetY);
        rsp().setViewport(0x3000);
        EXPECT_EQ(viewportTop().translate.x, c.translateX);
        EXPECT_EQ(rsp().viewportOrigins[0], c.origin);
    }
}

TEST_F(RSPModeTest, ViewportStackCopiesOnPushAndMarksOnPop) {
    writeViewport(640, 480, 511, 640, 480, 512);
    rsp().setViewportAligned(0x3000, 0x200, 0, 0);
    rsp().pushViewport();
    ASSERT_EQ(rsp().viewportStackSize, 2);
    EXPECT_EQ(rsp().viewportStack[1].scale, rsp().viewportStack[0].scale);
    EXPECT_EQ(rsp().viewportOrigins[1], 0x200);

    writeViewport(4, 4, 4, 4, 4, 4);
    // Only the top is written: 4 / 4 puts 1 in entry 1, while entry 0 keeps 160 for the pop to
    // uncover.
    rsp().setViewport(0x3000);
    EXPECT_EQ(rsp().viewportStack[1].scale.x, 1.0f);
    EXPECT_EQ(rsp().viewportStack[0].scale.x, 160.0f);
    rsp().viewportChanged = false;
    rsp().popViewport();
    EXPECT_TRUE(rsp().viewportChanged);
    rsp().viewportChanged = false;
    rsp().popViewport();
    EXPECT_EQ(rsp().viewportStackSize, 1);
    EXPECT_FALSE(rsp().viewportChanged);
    for (int i = 0; i < 20; ++i) {
        rsp().pushViewport();
    }
    EXPECT_EQ(rsp().viewportStackSize, 16);
}

TEST_F(RSPModeTest, ClipRatiosTakeOnlyTheirFourIndices) {
    rsp().setClipRatio(2);
    // One ratio fills all four entries, the first two as given and the last two negated.
    EXPECT_EQ(rsp().clipRatios, (std::array<int16_t, 4>{2, 2, -2, -2}));
    EXPECT_TRUE(rsp().viewportChanged);
    struct Case {
        int32_t index;
        // The ratios are not restored between rows, so the expected values build up and the order
        // of rows matters. A single value is stored as given, which is why index 3 ends at 5 and
        // not -5.
        std::array<int16_t, 4> expected;
        bool changed;
    };
    const Case cases[] = {
        {-1, {2, 2, -2, -2}, false},
        {4, {2, 2, -2, -2}, false},
        {0, {5, 2, -2, -2}, true},
        {3, {5, 2, -2, 5}, true},
    };
    for (const Case& c : cases) {
        rsp().viewportChanged = false;
        rsp().setClipRatioValue(c.index, 5);
        EXPECT_EQ(rsp().clipRatios, c.expected) << c.index;
        EXPECT_EQ(rsp().viewportChanged, c.changed) << c.index;
    }
}

TEST_F(RSPModeTest, ObjectRenderModeMarksItsAttribute) {
    state_->changedAttributes.clear();
    rsp().setObjRenderMode(0x8);
    EXPECT_EQ(rsp().objRenderMode, 0x8u);
    EXPECT_TRUE(marked(Ulvo::DrawAttribute::ObjRenderMode));
}

TEST_F(RSPModeTest, NoNearClippingSwitchClosesThePendingDrawOnlyWhenItChanges) {
    Ulvo::FramebufferPair& pair = openPair(0x80000, 2, 320, 0xC0000);
    addTriangles(2);

    rsp().setNoN(false);
    EXPECT_EQ(pair.drawCallCount, 0u);
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 2u);

    // The pending draw has to close before the new value is stored, or the two triangles already
    // added would take a clipping setting that came after them.
    rsp().setNoN(true);
    EXPECT_EQ(pair.drawCallCount, 1u);
    EXPECT_EQ(lastProjection().drawCalls[0].noNearClipping, 0);  // the closed draw kept the old value
    EXPECT_TRUE(rsp().noNearClipping);
}

}  // namespace
}  // namespace rsp_modes_test
}  // namespace state_tests
