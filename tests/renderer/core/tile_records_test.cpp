// What a draw call records of an RDP tile descriptor: the shaders' tile record, the sample size,
// the raw-TMEM test, the TMEM words covered and the native sampler code.
#include <gtest/gtest.h>

#include <cmath>

#include "ulvo/tile_records.h"

namespace tile_records_test {

namespace {

using Ulvo::RDPTileDescriptor;

// The values combine as bits: mirror is bit 0, clamp is bit 1 and mirrorClamp is both, so a test
// for clamping has to look at the bit and not compare with clamp alone.
constexpr uint8_t wrap = 0, mirror = 1, clamp = 2, mirrorClamp = 3;

// A 16-bit RGBA tile of 32 x 32 texels at TMEM word 0, line 8 words, coordinates 10.2.
RDPTileDescriptor tile16(uint8_t cms, uint8_t masks, uint8_t cmt, uint8_t maskt) {
    // Fields not assigned here keep the descriptor's own defaults. The 32-texel ranges expected
    // below count on uls and ult starting at zero.
    RDPTileDescriptor tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = 8;
    tile.cms = cms;
    tile.masks = masks;
    tile.cmt = cmt;
    tile.maskt = maskt;
    // The lower-right corner names the last texel, not one past it: 31 << 2 is 124, and (124 + 4)
    // >> 2 gives 32 texels.
    tile.lrs = 31 << 2;
    tile.lrt = 31 << 2;
    return tile;
}

// Shifts 0 to 10 divide by 2^shift, while 11 to 15 multiply by 2^(16 - shift), so 11 gives 2^5 =
// 32. Powers of two are exact in a float, so plain equality is enough.
TEST(TileRecordsTest, ShiftFactors) {
    const struct {
        uint8_t shift;
        float factor;
    } cases[] = {{0, 1.0f}, {1, 0.5f}, {10, 1.0f / 1024.0f}, {11, 32.0f}, {15, 2.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(Ulvo::tileShiftFactor(c.shift), c.factor) << int(c.shift);
    }
}

// A line counts 8-byte words, so 8 words are 64 bytes: 128 texels at 4 bits, 32 at 16 bits. Size 3
// gives 16 texels for format 3 but 32 for format 0, whose texels take only two bytes of a line.
TEST(TileRecordsTest, LineTexelsByPixelSize) {
    RDPTileDescriptor tile;
    tile.line = 8;
    const struct {
        uint8_t fmt, siz;
        uint16_t texels;
    } cases[] = {{2, 0, 128}, {2, 1, 64}, {0, 2, 32}, {3, 3, 16}, {0, 3, 32}};  // 32-bit RGBA: one step more
    for (const auto& c : cases) {
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        EXPECT_EQ(Ulvo::tileLineTexels(tile), c.texels) << int(c.fmt) << "/" << int(c.siz);
    }
}

// A mask of n bits gives 2^n texels. With the clamp bit set the smaller of mask and clamp range
// wins: masks 4 gives min(32, 16) = 16, maskt 6 gives min(32, 64) = 32. Without a mask the clamp
// range decides, whatever the mode.
TEST(TileRecordsTest, SampleSizeTakesClampRangeAndMaskSize) {
    struct Case {
        const char* name;
        RDPTileDescriptor tile;
        uint16_t width, height;
    };
    RDPTileDescriptor inverted = tile16(wrap, 0, wrap, 0);
    // The range comes out as ((8 + 4) >> 2) - (40 >> 2) = -7 texels, and the expected width is
    // held at 1 instead of wrapping round in an unsigned field.
    inverted.uls = 40;
    inverted.lrs = 8;  // lrs below uls
    RDPTileDescriptor narrowClamp = tile16(clamp, 5, clamp, 3);
    narrowClamp.lrs = 9 << 2;  // 10 texels clamped inside a 32-texel mask
    const Case cases[] = {
        {"no mask: clamp range", tile16(wrap, 0, wrap, 0), 32, 32},
        {"mask without clamp: mask size", tile16(wrap, 4, mirror, 3), 16, 8},
        {"clamp and mask: the smaller", tile16(clamp, 4, mirrorClamp, 6), 16, 32},
        {"clamp inside the mask", narrowClamp, 10, 8},
        {"mask 0 and lrs below uls", inverted, 1, 32},
    };
    for (const Case& c : cases) {
        const Ulvo::TileSampleSize size = Ulvo::tileSampleSize(c.tile);
        EXPECT_EQ(size, (Ulvo::TileSampleSize{c.width, c.height})) << c.name;
    }
}

TEST(TileRecordsTest, RawTMEMWhenTheSampledBytesExceedWhatTMEMHolds) {
    // 16-bit: row bytes = width x 2; bytes = row + line x 8 x (height - 1).
    RDPTileDescriptor tile = tile16(wrap, 0, wrap, 0);
    // 16 words are 128 bytes, exactly one row of 64 texels. A full TMEM of 4096 bytes still fits;
    // one texel more makes 130 + 3968 = 4098 and does not.
    tile.line = 16;
    EXPECT_FALSE(Ulvo::tileSamplesRawTMEM(tile, {64, 32}, false));  // 128 + 128 x 31 = 4096
    EXPECT_TRUE(Ulvo::tileSamplesRawTMEM(tile, {65, 32}, false));
    EXPECT_FALSE(Ulvo::tileSamplesRawTMEM(tile, {64, 16}, true));  // paletted: 128 + 128 x 15 = 2048
    // The 17th row makes 128 + 128 x 16 = 2176 bytes, past the 2048 left to a paletted tile.
    EXPECT_TRUE(Ulvo::tileSamplesRawTMEM(tile, {64, 17}, true));
    tile.siz = 3;  // 32-bit RGBA counts as 2 bytes per texel here, against 2048
    EXPECT_FALSE(Ulvo::tileSamplesRawTMEM(tile, {64, 16}, false));
    EXPECT_TRUE(Ulvo::tileSamplesRawTMEM(tile, {64, 17}, false));
}

// Ranges are half-open, in 8-byte words. The first case covers 64 x 3 + 64 = 256 bytes, or 32
// words, giving 100 to 132. Starting at 449 instead of 448 moves the end from 512 to 513, and the
// whole of TMEM is reported.
TEST(TileRecordsTest, TmemRangeInWordsAndTheWholeTmemPastTheLimit) {
    struct Case {
        const char* name;
        uint8_t fmt, siz;
        uint16_t tmem, line;
        Ulvo::TileSampleSize size;
        bool paletted;
        Ulvo::TmemWordRange range;
    };
    const Case cases[] = {
        {"16-bit", 0, 2, 100, 8, {32, 4}, false, {100, 100 + (8 * 8 * 3 + 64) / 8}},
        {"8-bit paletted keeps 8 bits of the start", 2, 1, 0x180, 4, {32, 2}, true, {0x80, 0x80 + 8}},
        {"32-bit RGBA keeps 8 bits of the start", 0, 3, 0x110, 8, {16, 2}, false, {0x10, 0x10 + 12}},
        {"ends exactly at 512", 0, 2, 448, 8, {32, 8}, false, {448, 512}},
        {"past 512: all of TMEM", 0, 2, 449, 8, {32, 8}, false, {0, 512}},
        {"32-bit RGBA past 256: its 256 words", 0, 3, 200, 8, {32, 8}, false, {0, 256}},
    };
    for (const Case& c : cases) {
        RDPTileDescriptor tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.tmem = c.tmem;
        tile.line = c.line;
        EXPECT_EQ(Ulvo::tileTmemRange(tile, c.size, c.paletted), c.range) << c.name;
    }
}

// The codes follow 1 + 3 x s + t with wrap 0, mirror 1 and clamp 2 on each axis: mirror with clamp
// is 1 + 3 + 2 = 6. Code 0 means that no native sampler matches.
TEST(TileRecordsTest, SampleModeCodes) {
    struct Case {
        const char* name;
        RDPTileDescriptor tile;
        int32_t code;
    };
    // A native sampler would clamp at the 32-texel edge, one texel later than this tile does,
    // hence code 0.
    RDPTileDescriptor clampShort = tile16(clamp, 5, wrap, 5);
    clampShort.lrs = 30 << 2;  // clamp range 31 texels with a 32-texel mask
    RDPTileDescriptor clampFull = tile16(clamp, 5, mirror, 5);
    clampFull.uls = 4 << 2;
    clampFull.lrs = 35 << 2;  // (140 + 4) >> 2 - 4 = 32
    const Case cases[] = {
        {"wrap, wrap", tile16(wrap, 5, wrap, 5), 1},
        {"wrap, mirror", tile16(wrap, 5, mirror, 5), 2},
        {"mirror, wrap", tile16(mirror, 5, wrap, 5), 4},
        {"no masks clamp both", tile16(wrap, 0, mirror, 0), 9},
        {"mirror-clamp counts as clamp", tile16(mirror, 5, mirrorClamp, 0), 6},
        {"clamp over the mask size", clampFull, 8},
        {"clamp over less than the mask", clampShort, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ulvo::tileSampleMode(c.tile), c.code) << c.name;
    }
}

TEST(TileRecordsTest, ShaderRecordOfATile) {
    // The record holds bytes and texels where the descriptor holds words and exponents: stride 8 x
    // 8 = 64, address 256 x 8 = 2048, mask 2^5 = 32. Corner coordinates keep their quarter-texel
    // units and only become floats.
    RDPTileDescriptor tile = tile16(mirror, 5, wrap, 0);
    tile.fmt = 2;
    tile.siz = 1;
    tile.tmem = 256;
    tile.palette = 3;
    tile.shifts = 1;
    tile.shiftt = 12;
    tile.uls = 8;
    tile.ult = 12;

    const Ulvo::RDPTile on = Ulvo::makeRDPTile(tile, true);
    EXPECT_EQ(on.fmt, 2);
    EXPECT_EQ(on.siz, 1);
    EXPECT_EQ(on.stride, 64);
    EXPECT_EQ(on.address, 2048);
    EXPECT_EQ(on.palette, 3);
    EXPECT_EQ(on.masks, 32);
    EXPECT_EQ(on.maskt, 0);
    EXPECT_EQ(on.shifts, 0.5f);
    EXPECT_EQ(on.shiftt, 16.0f);
    EXPECT_EQ(on.uls, 8.0f);
    EXPECT_EQ(on.ult, 12.0f);
    EXPECT_EQ(on.lrs, 124.0f);
    EXPECT_EQ(on.lrt, 124.0f);
    EXPECT_EQ(on.cms, mirror);  // has a mask: kept
    EXPECT_EQ(on.cmt, clamp);   // no mask: clamp forced
    EXPECT_EQ(on.nativeSampler, 0);

    // Texturing off: both axes clamp, the lower-right corner repeats the upper-left one.
    const Ulvo::RDPTile off = Ulvo::makeRDPTile(tile, false);
    // The clamp bit is added to the mode, so the mirror bit stays set.
    EXPECT_EQ(off.cms, mirror | clamp);
    EXPECT_EQ(off.cmt, clamp);
    EXPECT_EQ(off.lrs, 8.0f);
    EXPECT_EQ(off.lrt, 12.0f);
}

}  // namespace

}  // namespace tile_records_test
