// VI snapshots: framebuffer address, size, visibility and gamma from the registers, and the
// history's frame-rate detection.
#include "ulvo/vi.h"

#include <gtest/gtest.h>

#include <vector>

namespace vi_test {

namespace {

using Ulvo::VI;
using Ulvo::VIHistory;

// The type occupies the low two bits of the status, so the flags below can be or-ed onto it
// without changing it.
constexpr uint32_t type16Bit = 2;
constexpr uint32_t type32Bit = 3;
constexpr uint32_t gammaBit = 1u << 3;
constexpr uint32_t serrateBit = 1u << 6;

// A 320x240 16-bit picture as the game sets it up.
VI picture320() {
    VI vi;
    vi.statusReg = type16Bit;
    vi.originReg = 0x100000;
    vi.widthReg = 320;
    // Start in the upper half, end in the lower: 0x2EC - 0x6C = 640 across, and the x scale of
    // 0x200 / 0x400 = 1/2 makes that 320 shown pixels.
    vi.hStartReg = (0x6C << 16) | 0x2EC;
    // 0x1FF - 0x25 = 474 half-lines, which is 237 lines.
    vi.vStartReg = (0x25 << 16) | 0x1FF;
    vi.xScaleReg = 0x200;
    vi.yScaleReg = 0x400;
    return vi;
}

TEST(VI, FramebufferAddressStepsBackOneLineOrTwoOnTheOddInterlacedField) {
    struct Case {
        const char* name;
        uint32_t status;
        uint32_t currentLine;
        uint32_t origin;
        uint32_t expected;
    };
    // A line is 320 pixels of 2 or 4 bytes, so 640 or 1280 bytes. Two lines are taken off only
    // when serrate is set and the current line is odd. An origin smaller than the step is returned
    // unchanged: 1279 is below 1280, while 640 less 640 gives 0. Types 0 and 1 have no pixel size
    // and leave the origin alone.
    const std::vector<Case> cases = {
        {"16-bit", type16Bit, 0, 0x100000, 0x100000 - 640},
        {"16-bit, odd line without serrate", type16Bit, 1, 0x100000, 0x100000 - 640},
        {"16-bit, serrate on the even field", type16Bit | serrateBit, 2, 0x100000, 0x100000 - 640},
        {"16-bit, serrate on the odd field", type16Bit | serrateBit, 3, 0x100000, 0x100000 - 1280},
        {"32-bit", type32Bit, 0, 0x100000, 0x100000 - 1280},
        {"32-bit, serrate on the odd field", type32Bit | serrateBit, 1, 0x100000, 0x100000 - 2560},
        {"origin exactly one line", type16Bit, 0, 640, 0},
        {"origin below two lines", type16Bit | serrateBit, 1, 1279, 1279},
        {"blank", 0, 0, 0x100000, 0x100000},
        {"reserved type", 1, 0, 0x100000, 0x100000},
    };
    for (const Case& c : cases) {
        VI vi = picture320();
        vi.statusReg = c.status;
        vi.currentLineReg = c.currentLine;
        vi.originReg = c.origin;
        EXPECT_EQ(vi.fbAddress(), c.expected) << c.name;
    }
}

TEST(VI, PixelSizeVisibilityAndGammaFollowTheStatus) {
    VI vi = picture320();
    // Indexed by type. Type 1 counts as visible although its pixel size is 0, so visibility can't
    // be derived from the size.
    const uint8_t sizes[] = {0, 0, 2, 3};
    const bool visibleByType[] = {false, true, true, true};
    for (uint32_t type = 0; type < 4; type++) {
        vi.statusReg = type;
        EXPECT_EQ(vi.fbSiz(), sizes[type]) << "type " << type;
        EXPECT_EQ(vi.visible(), visibleByType[type]) << "type " << type;
    }
    vi.statusReg = type16Bit;
    // The end field keeps its value here; a zero start alone is enough to hide the picture, even
    // with a valid type.
    vi.hStartReg = 0x2EC;  // start field 0
    EXPECT_FALSE(vi.visible());

    vi.statusReg = type16Bit;
    EXPECT_EQ(vi.gamma(), 1.0f);
    vi.statusReg = type16Bit | gammaBit;
    // About 1 / 2.2. The comparison is exact, so computing the constant another way may break it
    // by a rounding step.
    EXPECT_EQ(vi.gamma(), 0.45454544f);
    // hStartReg still has a zero start at this point, so the full rectangle is expected even for a
    // picture that is not visible.
    EXPECT_EQ(vi.cropRect(), (Ulvo::float4{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(vi.cropRectSecondary(), (Ulvo::float4{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(VI, FramebufferSizeFromTheShownAreaAndScale) {
    struct Case {
        const char* name;
        uint32_t status;
        uint32_t width;
        uint32_t vStart;
        uint32_t xScale;
        uint32_t yScale;
        Ulvo::uint2 expected;
    };
    const uint32_t interlaced = type16Bit | serrateBit;
    // The heights follow (lines / 4 + 1) * 4 in whole numbers: 237 gives 240, 240 gives 244 and
    // 474 gives 476. That rule would turn 0 lines into 4, so an empty span needs its own exit, and
    // any zero among width, y scale and span yields {0, 0} rather than one zero component.
    const std::vector<Case> cases = {
        // 474 half-lines at scale 1: 237 lines, moved up to the next multiple of 4.
        {"320x240", type16Bit, 320, (0x25 << 16) | 0x1FF, 0x200, 0x400, {320, 240}},
        // 480 half-lines: 240 lines, already a multiple of 4, become 244.
        {"multiple of 4 moves on", type16Bit, 320, (0x20 << 16) | 0x200, 0x200, 0x400, {320, 244}},
        // Shown 640 pixels of 640: the lines hold one field each.
        {"interlaced 640 at scale 1", interlaced, 640, (0x25 << 16) | 0x1FF, 0x400, 0x400, {640, 240}},
        // Shown 320 pixels of 640: half a line per picture line, and twice the lines.
        {"interlaced 640 at scale 1/2", interlaced, 640, (0x25 << 16) | 0x1FF, 0x200, 0x400, {320, 476}},
        // Without serrate the x scale is not consulted.
        {"progressive 640 at scale 1/2", type16Bit, 640, (0x25 << 16) | 0x1FF, 0x200, 0x400, {640, 240}},
        // A zero x scale makes the shown width 0, so the width is halved.
        {"interlaced with zero x scale", interlaced, 640, (0x25 << 16) | 0x1FF, 0, 0x400, {320, 476}},
        {"zero y scale", type16Bit, 320, (0x25 << 16) | 0x1FF, 0x200, 0, {0, 0}},
        {"zero width", type16Bit, 0, (0x25 << 16) | 0x1FF, 0x200, 0x400, {0, 0}},
        {"no vertical span", type16Bit, 320, (0x25 << 16) | 0x25, 0x200, 0x400, {0, 0}},
    };
    for (const Case& c : cases) {
        // The horizontal start and end stay those of the 320 picture in every case, 640 units
        // wide, so the shown width varies with the x scale alone: 640 at 0x400, 320 at 0x200.
        VI vi = picture320();
        vi.statusReg = c.status;
        vi.widthReg = c.width;
        vi.vStartReg = c.vStart;
        vi.xScaleReg = c.xScale;
        vi.yScaleReg = c.yScale;
        EXPECT_EQ(vi.fbSize(), c.expected) << c.name;
    }
}

TEST(VI, SameGeometryIgnoresOriginStatusAndCurrentLineButNotTheShownArea) {
    const VI base = picture320();
    VI moved = base;
    // 0x25800 is 320 * 240 * 2 bytes, the size of one 16-bit picture, as when the display moves on
    // to a neighbouring buffer.
    moved.originReg += 0x25800;
    moved.statusReg |= gammaBit | serrateBit;
    moved.currentLineReg = 0x201;
    moved.intrReg = 2;
    moved.burstReg = 0x03E52239;
    // The two comparisons part here: differs looks at the raw registers, sameGeometry only at the
    // fields that shape the picture.
    EXPECT_TRUE(base.sameGeometry(moved));
    EXPECT_TRUE(base.differs(moved));
    EXPECT_FALSE(base.differs(base));

    // Bits outside the start, end, scale and offset fields do not count either.
    VI outsideFields = base;
    // Sets the top six bits of each half and leaves the 10-bit start and end fields as they were.
    // The scale mask below likewise spares 12 bits per half.
    outsideFields.hStartReg |= 0xFC00FC00;
    outsideFields.xScaleReg |= 0xF000F000;
    EXPECT_TRUE(base.sameGeometry(outsideFields));

    // Applies one change to a fresh copy of base, so changes never add up, and demands that both
    // comparisons notice it.
    const auto changed = [&](auto change) {
        VI other = base;
        change(other);
        return !base.sameGeometry(other) && base.differs(other);
    };
    EXPECT_TRUE(changed([](VI& vi) {
        vi.widthReg = 640;
    }));
    EXPECT_TRUE(changed([](VI& vi) {
        // Adding 1 << 16 moves the field in the upper half, the start, or the offset in the scale
        // registers; adding 1 moves the lower one, the end or the scale.
        vi.hStartReg += 1 << 16;
    }));
    EXPECT_TRUE(changed([](VI& vi) {
        vi.hStartReg += 1;
    }));
    EXPECT_TRUE(changed([](VI& vi) {
        vi.vStartReg += 1 << 16;
    }));
    EXPECT_TRUE(changed([](VI& vi) {
        vi.vStartReg += 1;
    }));
    EXPECT_TRUE(changed([](VI& vi) {
        vi.xScaleReg += 1;
    }));
    EXPECT_TRUE(changed([](VI& vi) {
        vi.xScaleReg += 1 << 16;
    }));
    EXPECT_TRUE(changed([](VI& vi) {
        vi.yScaleReg += 1;
    }));
    EXPECT_TRUE(changed([](VI& vi) {
        vi.yScaleReg += 1 << 16;
    }));
}

TEST(VI, DiffersSeesEveryRegister) {
    // Pointers to members let one loop visit the registers. A register added to VI must be added
    // here as well, or this test won't cover it.
    uint32_t VI::*const registers[] = {&VI::statusReg,      &VI::originReg, &VI::widthReg,  &VI::intrReg,
                                       &VI::currentLineReg, &VI::burstReg,  &VI::vSyncReg,  &VI::hSyncReg,
                                       &VI::leapReg,        &VI::hStartReg, &VI::vStartReg, &VI::vBurstReg,
                                       &VI::xScaleReg,      &VI::yScaleReg};
    const VI base = picture320();
    for (size_t i = 0; i < std::size(registers); i++) {
        VI other = base;
        // Flipping a bit changes the register whatever it held, where setting it might not:
        // hStartReg already has bit 7 set and goes from 0x2EC to 0x26C in its lower half.
        other.*registers[i] ^= 0x80;
        EXPECT_TRUE(base.differs(other)) << "register " << i;
    }
}

TEST(VIHistory, CurrentIsTheZeroedFirstEntryUntilThePushWhichWritesEntryOne) {
    VIHistory history;
    EXPECT_FALSE(history.current().differs(VI{}));
    EXPECT_EQ(history.entryIndex, 0u);

    VI first = picture320();
    history.pushVI(first, 320);
    // The push advances the index first and then writes, so entry 0 stays zeroed until the ring
    // comes round to it.
    EXPECT_EQ(history.entryIndex, 1u);
    EXPECT_FALSE(history.current().differs(first));
    EXPECT_EQ(history.entries[1].width, 320u);
    EXPECT_FALSE(history.entries[0].vi.differs(VI{}));

    // Three more pushes wrap around to entry 1 again, overwriting the oldest.
    for (uint32_t i = 1; i <= 3; i++) {
        // With three entries the pushes land in 2, 0 and 1, carrying widths 321, 322 and 323. The
        // second replaces the zeroed entry and the third replaces first.
        VI next = first;
        next.originReg += i * 0x25800;
        history.pushVI(next, 320 + i);
    }
    EXPECT_EQ(history.entryIndex, 1u);
    EXPECT_EQ(history.current().originReg, first.originReg + 3 * 0x25800);
    EXPECT_EQ(history.entries[1].width, 323u);
    EXPECT_EQ(history.entries[2].width, 321u);
}

TEST(VIHistory, DetectedRateNeedsThreeEqualNonZeroIntervals) {
    struct Case {
        std::vector<uint32_t> intervals;
        uint32_t rate;
    };
    // The rate is 60 / interval in whole numbers: 7 gives 8, and 61 gives 0. Only the last three
    // intervals count, so {5, 2, 2, 2} is judged as three twos. Equal zeros must yield 0 before
    // any division.
    const std::vector<Case> cases = {
        {{}, 0},           {{1, 1, 1}, 60},    {{2, 2, 2}, 30}, {{3, 3, 3}, 20},
        {{4, 4, 4}, 15},   {{7, 7, 7}, 8},     {{2, 3, 2}, 0},  {{2, 2}, 0},  // one interval still 0
        {{0, 0, 0}, 0},    {{5, 2, 2, 2}, 30},                                // the oldest drops out
        {{61, 61, 61}, 0},
    };
    for (const Case& c : cases) {
        // A new history per case, because the intervals are kept from push to push and would leak
        // into the next one.
        VIHistory history;
        for (uint32_t ticks : c.intervals) {
            history.pushInterval(ticks);
        }
        EXPECT_EQ(history.detectedRate(), c.rate) << "after " << c.intervals.size() << " intervals";
    }
}

}  // namespace

}  // namespace vi_test
