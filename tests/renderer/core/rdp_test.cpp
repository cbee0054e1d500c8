// The display-processor model: the draw attribute each setter marks, the stored values, the
// changed-value checks of the images, the 16-deep stacks, extended addressing, the scissor with
// its alignment, reset and the extended reset, and the raw-command lengths.
#include "ulvo/rdp.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "state_fixture.h"

namespace state_tests {
namespace rdp_test {
namespace {

using Ulvo::FixedRect;
using Ulvo::float4;
using Ulvo::RDP;
namespace Attribute = Ulvo::DrawAttribute;

// Drives the display-processor model through its setters, pushes, pops and resets, then reads the
// model's public fields to see what was stored. The tests work on the model owned by the fixture's
// state, and that state also holds the mask of changed draw attributes. takeMarks reads and clears
// the mask, so each check of marks covers the calls made since the previous one. SetUp starts
// every test with an empty mask. Values that depend on earlier calls, such as origins scaled by
// the colour image width, need those calls made first.
class RDPTest : public StateTest {
protected:
    RDP& rdp() {
        return *state_->rdp;
    }
    // The marks since the last call.
    uint32_t takeMarks() {
        // The mask is copied before it is cleared, since the clear wipes the value to be returned.
        const uint32_t marks = state_->changedAttributes.value;
        state_->changedAttributes.clear();
        return marks;
    }
    void SetUp() override {
        // Marks left from building the fixture would otherwise turn up in the first takeMarks of a
        // test.
        state_->changedAttributes.clear();
    }
};

// The whole mask is compared, so a setter that marks an extra attribute fails just like one that
// marks too little. The model is not reset between rows, so each row runs on the state its
// predecessors left.
TEST_F(RDPTest, EachSetterMarksItsDrawAttribute) {
    struct Case {
        const char* name;
        std::function<void(RDP&)> call;
        // The exact mask expected after the call; 0 means the call must mark nothing.
        uint32_t marks;
    };
    // Turns an attribute number into its mask bit, so the table can be compared directly with
    // takeMarks.
    const auto bit = [](uint32_t id) {
        return Ulvo::DrawAttributeMask::bit(id);
    };
    const Case cases[] = {
        {"setTextureImage",
         [](RDP& r) {
             r.setTextureImage(0, 2, 32, 0x1000);
         },
         bit(Attribute::Texture)},
        {"setCombine",
         [](RDP& r) {
             // This setter marks only a changed value, so the words must differ from the combine
             // already stored or the row would see no mark.
             r.setCombine(0xFC121824, 0xFF33FFFF);
         },
         bit(Attribute::Combine)},
        {"setEnvColor",
         [](RDP& r) {
             r.setEnvColor(0x10203040);
         },
         bit(Attribute::EnvColor)},
        {"setPrimColor",
         [](RDP& r) {
             r.setPrimColor(0x80, 4, 0x10203040);
         },
         bit(Attribute::PrimColor)},
        {"setBlendColor",
         [](RDP& r) {
             r.setBlendColor(0x10203040);
         },
         bit(Attribute::BlendColor)},
        {"setFogColor",
         [](RDP& r) {
             r.setFogColor(0x10203040);
         },
         bit(Attribute::FogColor)},
        {"setFillColor",
         [](RDP& r) {
             r.setFillColor(0xF801F801);
         },
         bit(Attribute::FillColor)},
        {"setPrimDepth",
         [](RDP& r) {
             r.setPrimDepth(100, 2);
         },
         bit(Attribute::PrimDepth)},
        {"setConvert",
         [](RDP& r) {
             r.setConvert(1, 2, 3, 4, 5, 6);
         },
         bit(Attribute::Convert)},
        {"setKeyR",
         [](RDP& r) {
             r.setKeyR(1, 2, 3);
         },
         bit(Attribute::ChromaKey)},
        {"setKeyGB",
         [](RDP& r) {
             r.setKeyGB(1, 2, 3, 4, 5);
         },
         bit(Attribute::ChromaKey)},
        {"setOtherMode",
         [](RDP& r) {
             // Marked only on a change as well, so this mode must differ from the one the state
             // starts with.
             r.setOtherMode(0x00100000, 0x00504240);
         },
         bit(Attribute::OtherMode)},
        {"setTile",
         [](RDP& r) {
             r.setTile(1, 0, 2, 8, 0, 0, 0, 0, 5, 5, 0, 0);
         },
         bit(Attribute::Texture)},
        {"setTileSize",
         [](RDP& r) {
             r.setTileSize(1, 0, 0, 124, 124);
         },
         bit(Attribute::Texture)},
        {"setScissor",
         [](RDP& r) {
             r.setScissor(0, 0, 0, 1280, 960);
         },
         bit(Attribute::Scissor)},
        {"setScissorAligned",
         [](RDP& r) {
             r.setScissorAligned(0, 0, 0, 1280, 960, {});
         },
         bit(Attribute::Scissor)},
        {"setForceUpscale2D",
         [](RDP& r) {
             r.setForceUpscale2D(true);
         },
         bit(Attribute::ExtendedFlags)},
        {"setFilterOverride",
         [](RDP& r) {
             r.setFilterOverride(2);
         },
         bit(Attribute::ExtendedFlags)},
        {"setScaleLOD",
         [](RDP& r) {
             r.setScaleLOD(true);
         },
         bit(Attribute::ExtendedFlags)},
        {"setTileReplacementHash",
         [](RDP& r) {
             r.setTileReplacementHash(3, 0x1234);
         },
         bit(Attribute::Texture)},
        {"clearTileReplacementHash",
         [](RDP& r) {
             // Runs after the row that gave tile 3 its hash, so there is an entry to remove.
             r.clearTileReplacementHash(3);
         },
         bit(Attribute::Texture)},
        {"setColorImage",
         [](RDP& r) {
             // The images report a change through flags of their own, colorImageChanged and
             // depthImageChanged, and not through the draw mask.
             r.setColorImage(0, 2, 320, 0x100000);
         },
         0},
        {"setDepthImage",
         [](RDP& r) {
             r.setDepthImage(0x200000);
         },
         0},
        {"setRectAlign",
         [](RDP& r) {
             // An alignment record is just stored here. The scissor's record takes effect, and is
             // marked, with the next setScissor.
             r.setRectAlign({1024, 1024});
         },
         0},
        {"setScissorAlign",
         [](RDP& r) {
             r.setScissorAlign({1024, 1024});
         },
         0},
        {"setRectMode",
         [](RDP& r) {
             r.setRectMode(1);
         },
         0},
        {"pushEnvColor",
         [](RDP& r) {
             // A push copies the top entry, so the value in force stays the same and there is
             // nothing to mark. The matching pop does mark.
             r.pushEnvColor();
         },
         0},
    };
    for (const Case& c : cases) {
        c.call(rdp());
        EXPECT_EQ(takeMarks(), c.marks) << c.name;
    }
}

TEST_F(RDPTest, ColoursAreStoredAsFractionsOf255OnTheStackTops) {
    // Red sits in the highest byte and alpha in the lowest: FF gives 1, 80 gives 128/255, 00 gives
    // 0 and 01 gives 1/255.
    rdp().setEnvColor(0xFF800001);
    EXPECT_EQ(rdp().envColor[0], (float4{1.0f, 128.0f / 255.0f, 0.0f, 1.0f / 255.0f}));
    // The push moves the top to entry 1, so the set below must write there and leave entry 0 at
    // its zero value.
    rdp().pushPrimColor();
    rdp().setPrimColor(0x80, 16, 0x00FF0000);
    EXPECT_EQ(rdp().primColor[1], (float4{0.0f, 1.0f, 0.0f, 0.0f}));
    // The two LOD values have different scales: 0x80 is 128/256 and 16 is 16/32, both 0.5.
    EXPECT_EQ(rdp().primLOD[1], (float4{0.5f, 0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(rdp().primColor[0], float4{});
    rdp().setPrimDepth(0xFFFF, 65535);  // z keeps 15 bits
    // 0xFFFF keeps its low 15 bits, 32767. The expected value is written as a product with the
    // reciprocal because the comparison is exact and a differently rounded form could miss by one
    // bit.
    EXPECT_EQ(rdp().primDepth[0], (float4{32767.0f * (1.0f / 32767.0f), 1.0f, 0.0f, 0.0f}));
    rdp().setFillColor(0xF801F801);
    // The fill colour stays a raw 32-bit word and is not split into fractions.
    EXPECT_EQ(rdp().fillColor[0], 0xF801F801u);
}

// Every value of every channel, beside the plain division: the setters convert four channels at
// once and look the LOD values up, which must give the same floats bit for bit.
TEST_F(RDPTest, EveryColourAndLODValueIsItsPlainFraction) {
    // The reference is one division per channel, kept apart from whatever the setters do, and the
    // float4 comparisons below allow no tolerance.
    const auto fraction = [](uint32_t value, float divisor) {
        return static_cast<float>(value) / divisor;
    };
    for (uint32_t value = 0; value < 256; ++value) {
        // Each formula is a permutation of 0 to 255, so over the loop every channel meets every
        // byte value. For value 1 the channels are 1, 254, 7 and 0x5B.
        SCOPED_TRACE(value);
        // Each channel gets a different value, so a channel out of place shows.
        const uint32_t r = value, g = 255 - value, b = (value * 7) & 0xFF, a = value ^ 0x5A;
        const uint32_t rgba = (r << 24) | (g << 16) | (b << 8) | a;
        const float4 expected{fraction(r, 255.0f), fraction(g, 255.0f), fraction(b, 255.0f), fraction(a, 255.0f)};
        rdp().setEnvColor(rgba);
        rdp().setFogColor(rgba);
        rdp().setBlendColor(rgba);
        // The two LOD arguments run in opposite directions, so exchanging them would show: value 0
        // must give 0 and 255/32.
        rdp().setPrimColor(static_cast<uint8_t>(value), static_cast<uint8_t>(255 - value), rgba);
        EXPECT_EQ(rdp().envColor[0], expected);
        EXPECT_EQ(rdp().fogColor[0], expected);
        EXPECT_EQ(rdp().blendColor[0], expected);
        EXPECT_EQ(rdp().primColor[0], expected);
        // Multiplying by 1/256 or 1/32 is exact for these small integers, so the products equal
        // the plain divisions.
        EXPECT_EQ(rdp().primLOD[0], (float4{static_cast<float>(value) * (1.0f / 256.0f),
                                            static_cast<float>(255 - value) * (1.0f / 32.0f), 0.0f, 0.0f}));
    }
}

TEST_F(RDPTest, ConversionAndChromaKeyKeepTheirValuesButNoWidths) {
    // The six coefficients are signed and kept as integers in argument order, with no scaling.
    rdp().setConvert(-175, -43, -89, 222, 114, 42);
    EXPECT_EQ(rdp().convert, (std::array<int32_t, 6>{-175, -43, -89, 222, 114, 42}));
    rdp().setKeyR(255, 51, 0xFFF);
    // Green's centre, scale and width come first, then blue's centre and scale. setKeyR fills x
    // and this call fills y and z, so both are needed before the vectors are checked; the 0xFFF
    // widths appear in neither.
    rdp().setKeyGB(102, 153, 0xFFF, 204, 255);
    EXPECT_EQ(rdp().keyCenter, (float4{1.0f, 102.0f / 255.0f, 204.0f / 255.0f, 0.0f}));
    EXPECT_EQ(rdp().keyScale, (float4{51.0f / 255.0f, 153.0f / 255.0f, 1.0f, 0.0f}));
}

TEST_F(RDPTest, TilesTakeTheirFieldsByNumber) {
    // After the tile number come format, size, line, memory position and palette, then three pairs
    // with t before s: clamp 2 and 1, mask 5 and 4, shift 3 and 11. The members of each pair
    // differ, so a swapped pair fails.
    rdp().setTile(6, 2, 1, 4, 256, 3, 2, 1, 5, 4, 3, 11);
    // Here s comes before t, the reverse of the pairs in setTile.
    rdp().setTileSize(6, 4, 8, 124, 252);
    const RDP::TileDescriptor& tile = rdp().tiles[6];
    EXPECT_EQ(tile.fmt, 2);
    EXPECT_EQ(tile.siz, 1);
    EXPECT_EQ(tile.line, 4);
    EXPECT_EQ(tile.tmem, 256);
    EXPECT_EQ(tile.palette, 3);
    EXPECT_EQ(tile.cmt, 2);
    EXPECT_EQ(tile.cms, 1);
    EXPECT_EQ(tile.maskt, 5);
    EXPECT_EQ(tile.masks, 4);
    EXPECT_EQ(tile.shiftt, 3);
    EXPECT_EQ(tile.shifts, 11);
    EXPECT_EQ(tile.uls, 4);
    EXPECT_EQ(tile.ult, 8);
    EXPECT_EQ(tile.lrs, 124);
    EXPECT_EQ(tile.lrt, 252);
    // The neighbouring tile must stay untouched, which catches an index that is off by one.
    EXPECT_EQ(rdp().tiles[5].line, 0);
}

TEST_F(RDPTest, ImagesChangeOnlyWhenAValueDiffers) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    EXPECT_TRUE(rdp().colorImageChanged);
    // Lowered by hand, so the next check shows whether the repeated call raises it again.
    rdp().colorImageChanged = false;
    rdp().setColorImage(0, 2, 320, 0x100000);
    EXPECT_FALSE(rdp().colorImageChanged);
    // A single differing field, here the width, is enough to count as a change.
    rdp().setColorImage(0, 2, 640, 0x100000);
    EXPECT_TRUE(rdp().colorImageChanged);
    EXPECT_EQ(rdp().colorImage.width, 640);

    rdp().setDepthImage(0x200000);
    EXPECT_TRUE(rdp().depthImageChanged);
    rdp().depthImageChanged = false;
    rdp().setDepthImage(0x200000);
    EXPECT_FALSE(rdp().depthImageChanged);
    // Covers all five image calls above: none of them leaves a draw mark, whether or not the image
    // changed.
    EXPECT_EQ(takeMarks(), 0u);
}

TEST_F(RDPTest, CombineAndOtherModeMarkOnlyChanges) {
    rdp().setCombine(0xFC121824, 0xFF33FFFF);
    EXPECT_EQ(takeMarks(), Ulvo::DrawAttributeMask::bit(Attribute::Combine));
    rdp().setCombine(0xFC121824, 0xFF33FFFF);
    EXPECT_EQ(takeMarks(), 0u);

    rdp().setOtherMode(0xFF080CFF, 0x00504240);  // the high word keeps bits 0-23
    // The setter takes the high word first, while OtherMode lists the low word first. 0xFF080CFF
    // loses its top byte and becomes 0x00080CFF.
    EXPECT_EQ(rdp().otherMode, (Ulvo::OtherMode{0x00504240, 0x00080CFF}));
    EXPECT_EQ(takeMarks(), Ulvo::DrawAttributeMask::bit(Attribute::OtherMode));
    // Equal to the stored mode once the top byte is gone, so the change check has to compare
    // masked words; comparing the raw argument would mark here.
    rdp().setOtherMode(0x00080CFF, 0x00504240);
    EXPECT_EQ(takeMarks(), 0u);
}

TEST_F(RDPTest, ExtendedAddressingDecidesWhatATextureImageAddressKeeps) {
    struct Case {
        bool extended;
        uint32_t address;
        uint32_t stored;
    };
    // Most rows give one result in both modes; 0x81123456 tells them apart. With the flag, taking
    // off 0x80000000 leaves 0x1123456, while without it the low 24 bits leave 0x123456. The last
    // row shows that a KSEG0 offset can keep all 31 bits.
    const Case cases[] = {
        {true, 0x80123456, 0x123456},   // KSEG0 address below 16 MiB: its offset
        {false, 0x80123456, 0x123456},  // low 24 bits
        {true, 0x01123456, 0x123456},   // segment 1 plus the offset
        {false, 0x01123456, 0x123456},
        {true, 0x81123456, 0x1123456},  // 16 MiB or more: the whole offset only with the flag
        {false, 0x81123456, 0x123456},
        {true, 0xFFFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        // Must come before the setters, because the address is reduced when it is stored and not
        // when it is read.
        state_->setExtendedRDRAM(c.extended);
        rdp().setTextureImage(0, 2, 64, c.address);
        EXPECT_EQ(rdp().textureImage.address, c.stored) << std::hex << c.address << " extended " << c.extended;
        // The texture, colour and depth setters must all agree with maskAddress, otherwise one
        // address could name different memory depending on the image it was set for.
        EXPECT_EQ(rdp().maskAddress(static_cast<int32_t>(c.address)), c.stored);
        rdp().setColorImage(0, 2, 64, c.address);
        EXPECT_EQ(rdp().colorImage.address, c.stored);
        rdp().setDepthImage(c.address);
        EXPECT_EQ(rdp().depthImageAddress, c.stored);
    }
}

TEST_F(RDPTest, StacksHoldSixteenEntriesAndIgnorePushesAndPopsBeyond) {
    rdp().setBlendColor(0x11111111);
    // The depth starts at 1, so push 15 brings it to 16 with entry 15 on top. Pushes 16 and 17
    // find the stack full.
    for (int push = 1; push <= 17; ++push) {
        rdp().pushBlendColor();
        if (push == 15) {
            rdp().setBlendColor(0x22222222);  // entry 15, the sixteenth
        }
    }
    // The sixteenth and seventeenth pushes changed nothing: the top still holds the last set.
    EXPECT_EQ(rdp().stackDepths.blendColor, 16);
    // A depth of 16 means that entry 15 is the top, so top reads the entry one below the depth.
    EXPECT_FLOAT_EQ(RDP::top(rdp().blendColor, rdp().stackDepths.blendColor).x, 0x22 / 255.0f);
    // Entry 14 was filled by pushes alone, so it still has the first colour: a push copies the old
    // top upward.
    EXPECT_FLOAT_EQ(rdp().blendColor[14].x, 0x11 / 255.0f);
    EXPECT_EQ(takeMarks(), Ulvo::DrawAttributeMask::bit(Attribute::BlendColor));  // by the sets, not the pushes

    // Fifteen pops take the depth from 16 back to 1, where the first entry is on top again.
    for (int pop = 0; pop < 15; ++pop) {
        rdp().popBlendColor();
    }
    EXPECT_EQ(rdp().stackDepths.blendColor, 1);
    EXPECT_FLOAT_EQ(rdp().blendColor[0].x, 0x11 / 255.0f);
    // Discards the marks of the fifteen pops, so the last check sees just the pop that is refused.
    takeMarks();
    rdp().popBlendColor();
    // One entry has to remain because the current value lives in it. A pop at depth 1 leaves the
    // value alone and so marks nothing.
    EXPECT_EQ(rdp().stackDepths.blendColor, 1);
    EXPECT_EQ(takeMarks(), 0u);
}

TEST_F(RDPTest, PushSetPopRestoresTheBlendColourAndMarksIt) {
    rdp().setBlendColor(0x0000FFFF);
    rdp().pushBlendColor();
    rdp().setBlendColor(0xFF000000);
    // Drops the marks of the two sets, leaving the pop as the sole source of the mark checked
    // below.
    takeMarks();
    rdp().popBlendColor();
    EXPECT_EQ(RDP::top(rdp().blendColor, rdp().stackDepths.blendColor), (float4{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(takeMarks(), Ulvo::DrawAttributeMask::bit(Attribute::BlendColor));
    EXPECT_EQ(Ulvo::drawAttributeName(Attribute::BlendColor), "BlendColor");
}

TEST_F(RDPTest, EveryStackPushesAndPopsOnItsOwnDepth) {
    struct Case {
        const char* name;
        // Pointers to members let one loop drive every stack in the table, with the depth field
        // chosen the same way.
        void (RDP::*push)();
        void (RDP::*pop)();
        int32_t RDP::StackDepths::*depth;
        uint32_t attribute;
    };
    const Case cases[] = {
        {"combine", &RDP::pushCombine, &RDP::popCombine, &RDP::StackDepths::combine, Attribute::Combine},
        {"envColor", &RDP::pushEnvColor, &RDP::popEnvColor, &RDP::StackDepths::envColor, Attribute::EnvColor},
        {"primColor", &RDP::pushPrimColor, &RDP::popPrimColor, &RDP::StackDepths::primColor, Attribute::PrimColor},
        {"blendColor", &RDP::pushBlendColor, &RDP::popBlendColor, &RDP::StackDepths::blendColor, Attribute::BlendColor},
        {"fogColor", &RDP::pushFogColor, &RDP::popFogColor, &RDP::StackDepths::fogColor, Attribute::FogColor},
        {"fillColor", &RDP::pushFillColor, &RDP::popFillColor, &RDP::StackDepths::fillColor, Attribute::FillColor},
        {"scissor", &RDP::pushScissor, &RDP::popScissor, &RDP::StackDepths::scissor, Attribute::Scissor},
    };
    for (const Case& c : cases) {
        (rdp().*c.push)();
        (rdp().*c.push)();
        // A copy taken after both pushes, so the single depth and the sum are read from the same
        // moment.
        const RDP::StackDepths depths = rdp().stackDepths;
        EXPECT_EQ(depths.*c.depth, 3) << c.name;
        // Eight stacks at depth 1 add up to 8, and the two pushes add 2. The sum includes
        // primDepth, which has no row of its own, so a push that moved it by mistake is caught
        // too.
        EXPECT_EQ(depths.combine + depths.envColor + depths.primColor + depths.primDepth + depths.blendColor +
                      depths.fogColor + depths.fillColor + depths.scissor,
                  8 + 2)
            << c.name << " moved another stack";
        EXPECT_EQ(takeMarks(), 0u) << c.name;
        (rdp().*c.pop)();
        (rdp().*c.pop)();
        // Being back at depth 1 also matters for the next row, whose sum again counts on every
        // stack starting there.
        EXPECT_EQ(rdp().stackDepths.*c.depth, 1) << c.name;
        EXPECT_EQ(takeMarks(), Ulvo::DrawAttributeMask::bit(c.attribute)) << c.name;
    }
}

TEST_F(RDPTest, GroupedStacksMoveTogether) {
    rdp().setPrimColor(0x40, 8, 0x01020304);
    // Colour and LOD share one depth, so a single push must copy both arrays; otherwise the new
    // top would pair the colour with a stale LOD.
    rdp().pushPrimColor();
    EXPECT_EQ(rdp().primLOD[1], rdp().primLOD[0]);
    EXPECT_EQ(rdp().primColor[1], rdp().primColor[0]);

    RDP::ExtendedAlignment alignment;
    alignment.leftOrigin = 1024;
    alignment.rightOrigin = 512;
    rdp().setScissorAligned(2, 0, 0, 16, 16, alignment);
    // One push copies the rectangle, the mode and both origins, since all four are indexed by the
    // same scissor depth.
    rdp().pushScissor();
    EXPECT_EQ(rdp().scissorRect[1], rdp().scissorRect[0]);
    EXPECT_EQ(rdp().scissorMode[1], 2);
    EXPECT_EQ(rdp().scissorLeftOrigins[1], 1024);
    EXPECT_EQ(rdp().scissorRightOrigins[1], 512);
    // Overwrites entry 1 with mode 0 and the stored default alignment, so the pop has something
    // different to undo.
    rdp().setScissor(0, 4, 4, 8, 8);
    rdp().popScissor();
    EXPECT_EQ(RDP::top(rdp().scissorMode, rdp().stackDepths.scissor), 2);
    EXPECT_EQ(RDP::top(rdp().scissorLeftOrigins, rdp().stackDepths.scissor), 1024);
}

TEST_F(RDPTest, ScissorIsPlacedByItsAlignment) {
    rdp().setScissor(1, 0, 0, 1280, 960);
    EXPECT_EQ(rdp().scissorRect[0], FixedRect(0, 0, 1280, 960));
    EXPECT_EQ(rdp().scissorMode[0], 1);
    // With the default alignment the rectangle passes through unchanged, and 2048 is recorded as
    // the origin that means no shift.
    EXPECT_EQ(rdp().scissorLeftOrigins[0], 2048);

    // The origins scale with the colour image width, so the image must be set before the scissor
    // is placed.
    rdp().setColorImage(0, 2, 320, 0x100000);
    RDP::ExtendedAlignment alignment;
    alignment.leftOrigin = 1024;  // relative to the right edge: + 320 x 4
    alignment.rightOrigin = 512;  // relative to the centre: + 640
    alignment.ulxOffset = -8;
    alignment.lryOffset = 4;
    rdp().setScissorAlign(alignment);
    rdp().setScissor(0, 0, 0, 1280, 960);
    // Left is 0 + 1280 - 8 = 1272, right is 1280 + 640 = 1920 and bottom is 960 + 4 = 964. Each
    // edge gets its own origin and offset.
    EXPECT_EQ(rdp().scissorRect[0], FixedRect(1280 - 8, 0, 1280 + 640, 964));
    EXPECT_EQ(rdp().scissorLeftOrigins[0], 1024);
    EXPECT_EQ(rdp().scissorRightOrigins[0], 512);

    // The extended scissor takes its own record; the stored alignment is left alone.
    RDP::ExtendedAlignment bounded;
    bounded.minX = 100;
    bounded.maxX = 50;  // crossing bounds: the maximum wins
    bounded.minY = 8;
    bounded.maxY = 400;
    // The lower bound is applied before the upper one: left 0 rises to 100 and then drops to 50,
    // and right 1280 also drops to 50. Vertically, 0 becomes 8 and 960 becomes 400.
    rdp().setScissorAligned(0, 0, 0, 1280, 960, bounded);
    EXPECT_EQ(rdp().scissorRect[0], FixedRect(50, 8, 50, 400));
    EXPECT_EQ(rdp().scissorAlignment, alignment);
}

TEST_F(RDPTest, AlignmentOffsetsWrapInsteadOfOverflowing) {
    RDP::ExtendedAlignment alignment;
    alignment.lrxOffset = INT_MAX;
    rdp().setScissorAligned(0, 0, 0, 8, 8, alignment);
    // 8 + INT_MAX passes the top of the 32-bit range and comes round to INT_MIN + 7. Signed
    // overflow is undefined in C++, so the sum has to be made in a way that wraps.
    EXPECT_EQ(rdp().scissorRect[0].lrx, INT_MIN + 7);
}

TEST_F(RDPTest, OriginsPlaceValuesAcrossTheColourImage) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    // 2048 and 0xFFFF both leave the value alone. Origin 0 does too, but because its share of the
    // width is zero.
    EXPECT_EQ(rdp().applyOrigin(40, 2048), 40);
    EXPECT_EQ(rdp().applyOrigin(40, 0xFFFF), 40);
    EXPECT_EQ(rdp().applyOrigin(40, 0), 40);
    // The shift is width x 4 x origin / 1024, in quarter pixels: 1024 moves by the full 1280 and
    // 512 by half of it.
    EXPECT_EQ(rdp().applyOrigin(40, 1024), 40 + 1280);
    EXPECT_EQ(rdp().applyOrigin(-40, 512), -40 + 640);
    EXPECT_EQ(rdp().applyOrigin(0, 1), 1);  // 320 x 4 / 1024 truncated
}

TEST_F(RDPTest, ExtendedFlagsKeepTheirOwnBits) {
    rdp().setFilterOverride(3);
    rdp().setForceUpscale2D(true);
    rdp().setScaleLOD(true);
    // The filter override fills bits 1 and 2, so 3 gives 0x6, and the two switches supply bits 0
    // and 3.
    EXPECT_EQ(rdp().extendedFlags, 0xFu);
    rdp().setFilterOverride(1);
    // Going from 3 to 1 must clear bit 2 as well as keep bit 1: 0xF becomes 0xB. Merely OR-ing in
    // the new value would leave 0xF.
    EXPECT_EQ(rdp().extendedFlags, 0xBu);
    rdp().setForceUpscale2D(false);
    rdp().setScaleLOD(false);
    EXPECT_EQ(rdp().extendedFlags, 0x2u);
}

TEST_F(RDPTest, ResetKeepsTMEMTilesAndImagesButReturnsTheScissorAndStacks) {
    // Everything up to the reset is given a value other than its default, so that what is kept and
    // what is cleared can be told apart afterwards.
    rdp().tmem[100] = 0xAB;
    rdp().setTile(2, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().setTileReplacementHash(2, 0x55);
    rdp().setColorImage(0, 2, 320, 0x100000);
    rdp().setTextureImage(0, 2, 32, 0x3000);
    rdp().loadOperations[7].uls = 9;
    rdp().setScissor(0, 4, 4, 100, 100);
    rdp().pushFogColor();
    rdp().setFogColor(0xFFFFFFFF);
    rdp().setOtherMode(0x1, 0x2);
    rdp().setConvert(1, 2, 3, 4, 5, 6);
    rdp().partialBytes = 8;
    rdp().remainingBytes = 8;
    rdp().setRectMode(3);

    rdp().reset();

    EXPECT_EQ(rdp().tmem[100], 0xAB);
    EXPECT_EQ(rdp().tiles[2].line, 8);
    EXPECT_EQ(rdp().tileReplacementHashes[2], 0x55u);
    EXPECT_EQ(rdp().colorImage.address, 0x100000u);
    EXPECT_TRUE(rdp().colorImageChanged);
    EXPECT_EQ(rdp().textureImage.address, 0x3000u);
    EXPECT_EQ(rdp().loadOperations[7].uls, 9);
    // The scissor returns to a square of 8192 quarter pixels, which is 2048 pixels a side, and not
    // to an empty rectangle.
    EXPECT_EQ(rdp().scissorRect[0], FixedRect(0, 0, 8192, 8192));
    // The push before the reset had raised this to 2, so the 1 comes from the reset.
    EXPECT_EQ(rdp().stackDepths.fogColor, 1);
    EXPECT_EQ(rdp().fogColor[0], float4{});
    EXPECT_EQ(rdp().otherMode, Ulvo::OtherMode{});
    EXPECT_EQ(rdp().convert, (std::array<int32_t, 6>{}));
    EXPECT_EQ(rdp().partialBytes, 0u);
    EXPECT_EQ(rdp().remainingBytes, 0u);
    EXPECT_EQ(rdp().rectMode, 0);
}

TEST_F(RDPTest, ClearExtendedKeepsTheStoredScissorAndDepths) {
    RDP::ExtendedAlignment alignment;
    // Origin 0 adds no shift but differs from the default 2048, so a restored origin can be
    // recognised.
    alignment.leftOrigin = 0;
    alignment.ulxOffset = 12;
    rdp().setScissorAlign(alignment);
    rdp().setRectAlign(alignment);
    rdp().setScissor(0, 0, 0, 400, 400);
    // Copies origin 0 into entry 1, which gives the checks below two entries to compare.
    rdp().pushScissor();
    rdp().setScaleLOD(true);
    rdp().setRectMode(1);

    rdp().clearExtended();

    // The left edge stays at 0 + 12, as placed when the scissor was set; clearing the alignment
    // does not place it again.
    EXPECT_EQ(rdp().scissorRect[0], FixedRect(12, 0, 400, 400));
    EXPECT_EQ(rdp().stackDepths.scissor, 2);
    // The first entry's left origin goes back to 2048, while the pushed entry keeps its 0.
    EXPECT_EQ(rdp().scissorLeftOrigins[0], 2048);
    EXPECT_EQ(rdp().scissorLeftOrigins[1], 0);
    EXPECT_EQ(rdp().scissorAlignment, RDP::ExtendedAlignment{});
    EXPECT_EQ(rdp().rectAlignment, RDP::ExtendedAlignment{});
    EXPECT_EQ(rdp().extendedFlags, 0u);
    EXPECT_EQ(rdp().rectMode, 0);
}

TEST_F(RDPTest, ConstructionLeavesTheStacksNullAndTheAlignmentsDefault) {
    // A separate model on the same state, inspected straight after construction with no setter or
    // reset called by the test.
    const RDP fresh(state_.get());
    for (int entry = 0; entry < RDP::stackSize; ++entry) {
        EXPECT_TRUE(fresh.scissorRect[entry].isNull()) << entry;
    }
    const RDP::ExtendedAlignment alignment = fresh.scissorAlignment;
    EXPECT_EQ(alignment.leftOrigin, 2048);
    EXPECT_EQ(alignment.rightOrigin, 2048);
    // The bounds start at the ends of the int range, so clamping against them changes no
    // coordinate until a caller narrows them.
    EXPECT_EQ(alignment.minX, INT_MIN);
    EXPECT_EQ(alignment.maxY, INT_MAX);
    EXPECT_EQ(fresh.rectAlignment, alignment);
}

TEST_F(RDPTest, RawCommandLengthsFollowTheTriangleCoefficients) {
    struct Case {
        uint32_t opcode;
        uint8_t words;
    };
    // Triangles start at 4 words; bit 0 adds 2 for depth, bit 1 adds 8 for texture and bit 2 adds
    // 8 for shade, so 0x0F is 4 + 2 + 8 + 8 = 22. The table is indexed by the whole byte: 0x48 and
    // 0xE4 share their low six bits with 0x08 and 0x24 but count as one word.
    const Case cases[] = {{0x08, 4},  {0x09, 6}, {0x0A, 12}, {0x0B, 14}, {0x0C, 12}, {0x0D, 14}, {0x0E, 20},
                          {0x0F, 22}, {0x24, 2}, {0x25, 2},  {0x00, 1},  {0x07, 1},  {0x10, 1},  {0x26, 1},
                          {0x36, 1},  {0x3F, 1}, {0x48, 1},  {0xE4, 1},  {0xFF, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(rdp().commandLengths[c.opcode], c.words) << std::hex << c.opcode;
    }
}

}  // namespace
}  // namespace rdp_test
}  // namespace state_tests
