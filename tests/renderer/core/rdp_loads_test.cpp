// The display processor's TMEM loads: what the load commands record and account for while a
// display list is decoded (coordinates, drops, developer warnings, framebuffer bookkeeping, the
// end of a pair whose image is sampled), and the bytes the executors copy into TMEM when the
// loads are replayed, compared with hand-built TMEM images byte for byte.
#include <gtest/gtest.h>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "support/child_process.h"
#include "ulvo/rdp.h"
#include "ulvo/state.h"

namespace state_tests {
namespace rdp_loads_test {
namespace {

using Ulvo::RDPLoadKind;
using Tmem = std::array<uint8_t, 4096>;

constexpr uint8_t sentinel = 0xEE;  // TMEM bytes no load wrote
constexpr uint8_t rgba = 0;
constexpr uint8_t ci = 2;
constexpr uint8_t siz4 = 0;
constexpr uint8_t siz8 = 1;
constexpr uint8_t siz16 = 2;
constexpr uint8_t siz32 = 3;

// A different value for each console byte of a long stretch.
uint8_t pattern(uint32_t offset) {
    return static_cast<uint8_t>((offset * 131u) ^ (offset >> 8) ^ 0x5A);
}

class TmemLoadTest : public DrawCallTest {
protected:
    TmemLoadTest() {
        rdp().tmem.fill(sentinel);
        state_->shared.emulatorConfig->framebufferCopyWithGPU = false;
        state_->changedAttributes.clear();
    }

    Ulvo::RDP& rdp() {
        return *state_->rdp;
    }
    uint8_t* bytes() {
        return reinterpret_cast<uint8_t*>(memory_.data());
    }
    // Console memory keeps words in host order: console byte n lies at host byte n xor 3.
    uint8_t console(uint32_t offset) {
        return bytes()[offset ^ 3];
    }
    void fillConsole(uint32_t offset, uint32_t length) {
        for (uint32_t n = offset; n < offset + length; ++n) {
            bytes()[n ^ 3] = pattern(n);
        }
    }
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
        rdp().setTile(tile, fmt, siz, line, tmem, palette, 0, 0, 0, 0, 0, 0);
    }
    std::vector<Ulvo::RDPLoadOperation>& loads() {
        return workload().drawData.loadOperations;
    }
    // Copies a recorded load into TMEM, as the replay does.
    void replay(const Ulvo::RDPLoadOperation& operation) {
        switch (operation.kind) {
            case RDPLoadKind::Tile:
                rdp().executeLoadTile(operation.tile, operation.texture, false);
                break;
            case RDPLoadKind::Block:
                rdp().executeLoadBlock(operation.tile, operation.texture, false);
                break;
            case RDPLoadKind::TLUT:
                rdp().executeLoadTLUT(operation.tile, operation.texture, false);
                break;
        }
    }
    void replayLast() {
        ASSERT_FALSE(loads().empty());
        replay(loads().back());
    }
    static Tmem untouched() {
        Tmem tmem;
        tmem.fill(sentinel);
        return tmem;
    }
    // The first TMEM byte that differs, for a readable failure.
    static std::string firstDifference(const Tmem& actual, const Tmem& expected) {
        for (size_t i = 0; i < actual.size(); ++i) {
            if (actual[i] != expected[i]) {
                return "TMEM byte " + std::to_string(i) + " is " + std::to_string(actual[i]) + ", expected " +
                       std::to_string(expected[i]);
            }
        }
        return "";
    }
};

TEST_F(TmemLoadTest, BlockOf2048SixteenBitTexelsWritesAllOf512WordsFromTheTileWordOnAndWraps) {
    fillConsole(0x10000, 4096);
    rdp().setTextureImage(rgba, siz16, 2048, 0x10000);
    setTile(7, rgba, siz16, 0, 100);
    rdp().loadBlock(7, 0, 0, 2047, 0);
    ASSERT_EQ(loads().size(), 1u);
    replayLast();

    Tmem expected;
    for (uint32_t i = 0; i < 4096; ++i) {
        expected[(100 * 8 + i) & 0xFFF] = console(0x10000 + i);
    }
    EXPECT_EQ(rdp().tmem, expected) << firstDifference(rdp().tmem, expected);
}

TEST_F(TmemLoadTest, BlockCommandsStoreTheirCoordinatesAndRecordOnlyBlocksInsideTMEM) {
    struct Case {
        uint16_t uls;
        uint16_t lrs;
        bool recorded;
    };
    const Case cases[] = {{0, 2047, true}, {0, 2048, false}, {5, 4, false}, {4, 4, true}, {0, 0xFFFF, false}};
    rdp().setTextureImage(rgba, siz16, 64, 0x1000);
    setTile(2, rgba, siz16, 0, 0);
    for (const Case& c : cases) {
        loads().clear();
        state_->changedAttributes.clear();
        rdp().loadBlock(2, c.uls, 3, c.lrs, 0x155);
        const Ulvo::RDP::TileDescriptor& tile = rdp().tiles[2];
        EXPECT_EQ(tile.uls, c.uls);
        EXPECT_EQ(tile.ult, 3u);
        EXPECT_EQ(tile.lrs, c.lrs);
        EXPECT_EQ(tile.lrt, 0x155u) << "the block's dxt";
        EXPECT_EQ(loads().size(), c.recorded ? 1u : 0u) << "lrs " << c.lrs;
        EXPECT_EQ(state_->changedAttributes.isSet(Ulvo::DrawAttribute::Texture), c.recorded) << "lrs " << c.lrs;
        if (c.recorded && loads().size() == 1) {
            const Ulvo::RDPLoadOperation& operation = loads()[0];
            EXPECT_EQ(operation.kind, RDPLoadKind::Block);
            EXPECT_EQ(operation.tileIndex, 2u);
            EXPECT_EQ(operation.uls, c.uls);
            EXPECT_EQ(operation.lrs, c.lrs);
            EXPECT_EQ(operation.lrt, 0x155u);
            EXPECT_EQ(operation.texture.address, 0x1000u);
            EXPECT_EQ(operation.tile.lrs, c.lrs) << "the descriptor after the command stored its coordinates";
        }
    }
}

TEST_F(TmemLoadTest, BlockRowIncrementSwapsTheHalvesOfEveryWordOfOddRows) {
    fillConsole(0x4000, 64 * 8);
    rdp().setTextureImage(rgba, siz16, 256, 0x4000);
    setTile(0, rgba, siz16, 0, 0);
    for (uint32_t rowWords : {1u, 2u, 4u, 8u, 16u}) {
        rdp().tmem.fill(sentinel);
        loads().clear();
        rdp().loadBlock(0, 0, 0, 64 * 4 - 1, static_cast<uint16_t>(2048 / rowWords));
        replayLast();
        Tmem expected = untouched();
        for (uint32_t word = 0; word < 64; ++word) {
            const uint32_t swap = ((word / rowWords) & 1) != 0 ? 4 : 0;
            for (uint32_t k = 0; k < 8; ++k) {
                expected[(word * 8 + k) ^ swap] = console(0x4000 + word * 8 + k);
            }
        }
        EXPECT_EQ(rdp().tmem, expected) << rowWords << " words per row: " << firstDifference(rdp().tmem, expected);
    }
}

TEST_F(TmemLoadTest, RGBA32BlockSplitsEachTexelBetweenTheHalves) {
    fillConsole(0x2000, 64);
    rdp().setTextureImage(rgba, siz32, 64, 0x2000);
    struct Case {
        uint16_t tmem;
        uint32_t firstByte;  // in the lower half
    };
    // The second start word wraps inside the lower half and never spills into the upper one.
    for (const Case c : {Case{0x50, 0x280}, Case{0xFE, 0x7F0}}) {
        rdp().tmem.fill(sentinel);
        loads().clear();
        setTile(0, rgba, siz32, 0, c.tmem);
        rdp().loadBlock(0, 0, 0, 15, 0);  // 16 texels: 8 words
        replayLast();
        Tmem expected = untouched();
        for (uint32_t word = 0; word < 8; ++word) {
            const uint32_t source = 0x2000 + word * 8;  // texels R0 G0 B0 A0 R1 G1 B1 A1
            const uint32_t lower = (c.firstByte + word * 4) & 0x7FF;
            const uint8_t low[4] = {console(source), console(source + 1), console(source + 4), console(source + 5)};
            const uint8_t high[4] = {console(source + 2), console(source + 3), console(source + 6),
                                     console(source + 7)};
            for (uint32_t k = 0; k < 4; ++k) {
                expected[lower + k] = low[k];
                expected[(lower + k) | 0x800] = high[k];
            }
        }
        EXPECT_EQ(rdp().tmem, expected) << "tmem " << c.tmem << ": " << firstDifference(rdp().tmem, expected);
    }
}

TEST_F(TmemLoadTest, PaletteOf16EntriesAtWord256RepeatsEachEntryFourTimesPerWord) {
    fillConsole(0x3000, 32);
    rdp().setTextureImage(rgba, siz16, 16, 0x3000);
    setTile(7, rgba, siz4, 0, 256);
    rdp().loadTLUT(7, 0, 0, 15 << 2, 0);
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].kind, RDPLoadKind::TLUT);
    replayLast();

    Tmem expected = untouched();
    for (uint32_t entry = 0; entry < 16; ++entry) {
        for (uint32_t k = 0; k < 8; ++k) {
            expected[(256 + entry) * 8 + k] = console(0x3000 + entry * 2 + (k & 1));
        }
    }
    EXPECT_EQ(rdp().tmem, expected) << firstDifference(rdp().tmem, expected);
}

TEST_F(TmemLoadTest, SecondPaletteRowStartsALineLaterWithItsHalvesSwapped) {
    fillConsole(0x3000, 64);
    rdp().setTextureImage(rgba, siz16, 16, 0x3000);  // rows of 32 bytes
    setTile(0, rgba, siz4, 1, 256);                  // palette rows 32 TMEM bytes apart
    rdp().loadTLUT(0, 0, 0, 0, 1 << 2);              // one entry, two rows
    replayLast();
    Tmem expected = untouched();
    for (uint32_t k = 0; k < 8; ++k) {
        expected[256 * 8 + k] = console(0x3000 + (k & 1));
        expected[(256 * 8 + 32 + k) ^ 4] = console(0x3000 + 32 + (k & 1));
    }
    EXPECT_EQ(rdp().tmem, expected) << firstDifference(rdp().tmem, expected);
}

// A tile load of more rows than TMEM holds copies only the rows that stay: what remains must be
// what copying every row in turn leaves, odd rows swapped.
TEST_F(TmemLoadTest, TallTileLoadsLeaveWhatCopyingEveryRowWouldLeave) {
    struct Case {
        uint16_t lineWords;
        uint32_t rowWords;
        uint32_t rows;
    };
    const Case cases[] = {
        {8, 8, 101},   // 64 rows fit; 37 skipped, so the first copied row is odd
        {16, 8, 70},   // rows fill half their line; 32 fit, 38 skipped
        {8, 8, 64},    // exactly TMEM: nothing skipped
        {4, 8, 3},     // rows longer than their line overlap: nothing skipped
        {8, 8, 1024},  // the tallest tile
    };
    for (const Case& c : cases) {
        const uint32_t widthTexels = c.rowWords * 4 + 8;  // image rows longer than the tile's
        const uint32_t rowBytes = widthTexels * 2;
        fillConsole(0x20000, rowBytes * c.rows);
        rdp().tmem.fill(sentinel);
        loads().clear();
        rdp().setTextureImage(rgba, siz16, static_cast<uint16_t>(widthTexels), 0x20000);
        setTile(1, rgba, siz16, c.lineWords, 3);
        rdp().loadTile(1, 0, 0, static_cast<uint16_t>((c.rowWords * 4 - 1) * 4),
                       static_cast<uint16_t>((c.rows - 1) * 4));
        replayLast();

        Tmem expected = untouched();
        for (uint32_t row = 0; row < c.rows; ++row) {
            const uint32_t start = 3 * 8 + row * c.lineWords * 8;
            const uint32_t swap = (row & 1) != 0 ? 4 : 0;
            for (uint32_t k = 0; k < c.rowWords * 8; ++k) {
                expected[((start + k) & 0xFFF) ^ swap] = console(0x20000 + row * rowBytes + k);
            }
        }
        EXPECT_EQ(rdp().tmem, expected) << "line " << c.lineWords << ", " << c.rows
                                        << " rows: " << firstDifference(rdp().tmem, expected);
    }
}

TEST_F(TmemLoadTest, RGBA32TileRowsSplitAndSwapLikeBlocks) {
    fillConsole(0x6000, 64);
    rdp().setTextureImage(rgba, siz32, 8, 0x6000);  // rows of 32 bytes
    setTile(0, rgba, siz32, 2, 0x10);               // lower half from byte 0x80, 16 bytes a row
    rdp().loadTile(0, 0, 0, 1 << 2, 1 << 2);        // 2 texels (one word) by 2 rows
    replayLast();
    Tmem expected = untouched();
    const uint32_t rows[2][2] = {{0x6000, 0x80}, {0x6020, 0x90 ^ 4}};  // source, first byte
    for (const auto& row : rows) {
        const uint32_t s = row[0];
        const uint32_t b = row[1];
        expected[b] = console(s);                    // R0
        expected[b + 1] = console(s + 1);            // G0
        expected[b + 2] = console(s + 4);            // R1
        expected[b + 3] = console(s + 5);            // G1
        expected[b | 0x800] = console(s + 2);        // B0
        expected[(b + 1) | 0x800] = console(s + 3);  // A0
        expected[(b + 2) | 0x800] = console(s + 6);  // B1
        expected[(b + 3) | 0x800] = console(s + 7);  // A1
    }
    EXPECT_EQ(rdp().tmem, expected) << firstDifference(rdp().tmem, expected);
}

// Rows are copied a whole word at a time when their source starts on a console word and they
// end before TMEM does; every other row byte by byte. Both give what the byte rule gives: rows
// from each byte alignment of the source, of 8-, 16- and 32-bit texels, the odd ones swapped,
// the second crossing the end of TMEM (or of its half, for 32-bit texels) and the others not.
TEST_F(TmemLoadTest, TileRowsOfAnySourceAlignmentFollowTheByteRule) {
    struct Case {
        uint8_t siz;
        uint32_t imageOffset;  // added to a word-aligned image address
        uint16_t uls;          // first texel of each row
    };
    const Case cases[] = {
        {siz16, 0, 0}, {siz16, 2, 0}, {siz16, 0, 1}, {siz8, 0, 0},  {siz8, 1, 0},  {siz8, 0, 3},
        {siz8, 3, 2},  {siz32, 0, 0}, {siz32, 2, 0}, {siz32, 1, 0}, {siz32, 0, 1},
    };
    constexpr uint32_t imageWidth = 64;  // texels
    constexpr uint32_t rows = 4;         // the fourth, odd, lies whole inside TMEM
    constexpr uint32_t rowWords = 4;
    constexpr uint32_t lineWords = 4;
    for (const Case& c : cases) {
        const bool split = c.siz == siz32;
        const uint32_t mask = split ? 0x7FF : 0xFFF;
        const uint16_t tmemWord = split ? 251 : 506;  // the second row wraps
        const uint32_t image = 0x30000 + c.imageOffset;
        const uint32_t rowBytes = (imageWidth << c.siz) >> 1;
        fillConsole(0x30000, rowBytes * (rows + 1));
        rdp().tmem.fill(sentinel);
        loads().clear();
        rdp().setTextureImage(rgba, c.siz, imageWidth, image);
        setTile(2, rgba, c.siz, lineWords, tmemWord);
        const uint32_t texelsPerWord = 16u >> c.siz;
        const uint32_t lrs = c.uls + rowWords * texelsPerWord - 1;
        rdp().loadTile(2, static_cast<uint16_t>(c.uls << 2), 0, static_cast<uint16_t>(lrs << 2), (rows - 1) << 2);
        replayLast();

        Tmem expected = untouched();
        for (uint32_t row = 0; row < rows; ++row) {
            const uint32_t source = image + row * rowBytes + ((c.uls << c.siz) >> 1);
            const uint32_t start = (tmemWord * 8 + row * lineWords * 8) & mask;
            const uint32_t swap = (row & 1) != 0 ? 4 : 0;
            for (uint32_t word = 0; word < rowWords; ++word) {
                const uint32_t a = source + word * 8;
                if (!split) {
                    for (uint32_t k = 0; k < 8; ++k) {
                        expected[(((start + word * 8) & mask) + k) ^ swap] = console(a + k);
                    }
                    continue;
                }
                const uint32_t b = (start + word * 4) & mask;
                const uint32_t lower[4] = {0, 1, 4, 5};
                const uint32_t upper[4] = {2, 3, 6, 7};
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t address = ((b + k) ^ swap) & mask;
                    expected[address] = console(a + lower[k]);
                    expected[address | 0x800] = console(a + upper[k]);
                }
            }
        }
        EXPECT_EQ(rdp().tmem, expected) << "siz " << int{c.siz} << ", image +" << c.imageOffset << ", uls " << c.uls
                                        << ": " << firstDifference(rdp().tmem, expected);
    }
}

// The tile-load copy written out byte by byte as the load rule states it: rows that later rows
// of the same load overwrite are skipped, then each row's words go to TMEM, every address xor the
// odd-row swap, wrapping at the end of TMEM (of its lower half for 32-bit RGBA, whose texels are
// split between the halves).
struct TileShape {
    uint8_t fmt;
    uint8_t siz;
    uint16_t imageWidth;          // texels
    uint32_t imageOffset;         // added to a word-aligned address
    uint16_t uls, ult, lrs, lrt;  // whole texels
    uint16_t line;
    uint16_t tmem;
};

Tmem referenceTileLoad(const TileShape& shape, uint32_t image, const std::function<uint8_t(uint32_t)>& console) {
    Tmem tmem;
    tmem.fill(sentinel);
    const bool split = shape.fmt == rgba && shape.siz == siz32;
    const uint32_t mask = split ? 0x7FF : 0xFFF;
    const uint32_t rowBytes = (uint32_t{shape.imageWidth} << shape.siz) >> 1;
    const uint32_t words = ((uint32_t{shape.lrs} - shape.uls) >> (4 - shape.siz)) + 1;
    uint32_t rows = uint32_t{shape.lrt} - shape.ult + 1;
    const uint32_t line = uint32_t{shape.line} * 8;
    uint32_t a = image + shape.ult * rowBytes + ((uint32_t{shape.uls} << shape.siz) >> 1);
    uint32_t u = (uint32_t{shape.tmem} * 8) & mask;
    uint32_t swap = 0;
    if (line != 0 && words * (split ? 4 : 8) <= line) {
        const uint32_t fit = (line + mask) / line;
        if (rows > fit) {
            const uint32_t skipped = rows - fit;
            swap = (skipped & 1) * 4;
            a += skipped * rowBytes;
            u = (u + skipped * line) & mask;
            rows = fit;
        }
    }
    static constexpr uint32_t lower[4] = {0, 1, 4, 5};
    static constexpr uint32_t upper[4] = {2, 3, 6, 7};
    for (uint32_t row = 0; row < rows; ++row) {
        uint32_t w = u;
        for (uint32_t word = 0; word < words; ++word) {
            const uint32_t source = a + word * 8;
            if (split) {
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t address = ((w + k) ^ swap) & mask;
                    tmem[address] = console(source + lower[k]);
                    tmem[address | 0x800] = console(source + upper[k]);
                }
                w = (w + 4) & mask;
            } else {
                for (uint32_t k = 0; k < 8; ++k) {
                    tmem[((w + k) ^ swap) & mask] = console(source + k);
                }
                w = (w + 8) & mask;
            }
        }
        swap ^= 4;
        a += rowBytes;
        u = (u + line) & mask;
    }
    return tmem;
}

// Tile loads of every pixel size against the rule above: whole and odd image widths, sources at
// each byte alignment, lines wider than, equal to, narrower than and no wider than nothing of a
// row, rows crossing the end of TMEM (or of its half), and tall loads whose early rows are skipped.
TEST_F(TmemLoadTest, TileLoadsOfEveryShapeMatchTheByteRule) {
    const TileShape shapes[] = {
        {rgba, siz16, 64, 0, 0, 0, 31, 31, 8, 0},  // the benchmark's 32 x 32 RGBA16
        {rgba, siz16, 64, 0, 0, 0, 31, 31, 9, 0},  // one word of padding a row
        {rgba, siz16, 33, 0, 1, 2, 17, 12, 5, 3},  // odd width: every other row's source is half a word off
        {rgba, siz16, 64, 2, 0, 0, 15, 7, 4, 0},   // source off by two bytes
        {ci, siz8, 37, 1, 3, 1, 40, 9, 6, 100},    // 8-bit texels, odd width, source off by one
        {ci, siz8, 64, 3, 0, 0, 63, 3, 8, 0},          {ci, siz4, 100, 0, 0, 0, 99, 20, 7, 17},  // 4-bit texels
        {ci, siz4, 81, 0, 2, 0, 50, 6, 2, 0},           // rows longer than their line overlap
        {rgba, siz16, 64, 0, 0, 0, 31, 11, 8, 480},     // rows run past the end of TMEM and wrap
        {rgba, siz16, 64, 0, 0, 0, 63, 3, 16, 509},     // a row of 16 words from word 509
        {rgba, siz16, 512, 0, 0, 0, 511, 1, 128, 300},  // rows of 128 words, the second wrapping
        {rgba, siz16, 64, 0, 0, 0, 15, 5, 0, 40},       // line 0: every row over the same words
        {rgba, siz16, 40, 0, 0, 0, 31, 200, 8, 2},      // tall: 64 rows fit, 137 skipped
        {rgba, siz16, 40, 0, 0, 0, 7, 300, 3, 9},       // tall with a line of 24 bytes
        {rgba, siz32, 16, 0, 0, 0, 7, 7, 4, 0},         // 32-bit RGBA split between the halves
        {rgba, siz32, 21, 0, 1, 1, 12, 9, 3, 250},      // split, odd width, wrapping in the lower half
        {rgba, siz32, 16, 2, 0, 0, 3, 3, 2, 0},         // split from a source off by two bytes
        {ci, siz32, 16, 0, 0, 0, 7, 7, 4, 508},         // 32-bit but not RGBA: not split
        {rgba, siz32, 8, 0, 0, 0, 3, 600, 2, 0},        // split and tall: rows skipped in the half
    };
    constexpr uint32_t imageBase = 0x40000;
    for (const TileShape& shape : shapes) {
        const uint32_t image = imageBase + shape.imageOffset;
        const uint32_t rowBytes = (uint32_t{shape.imageWidth} << shape.siz) >> 1;
        fillConsole(imageBase, rowBytes * (uint32_t{shape.lrt} + 2) + 16);
        rdp().tmem.fill(sentinel);
        loads().clear();
        rdp().setTextureImage(shape.fmt, shape.siz, shape.imageWidth, image);
        setTile(4, shape.fmt, shape.siz, shape.line, shape.tmem);
        rdp().loadTile(4, static_cast<uint16_t>(shape.uls << 2), static_cast<uint16_t>(shape.ult << 2),
                       static_cast<uint16_t>(shape.lrs << 2), static_cast<uint16_t>(shape.lrt << 2));
        replayLast();
        const Tmem expected = referenceTileLoad(shape, image, [this](uint32_t offset) {
            return console(offset);
        });
        EXPECT_EQ(rdp().tmem, expected) << "siz " << int{shape.siz} << ", width " << shape.imageWidth << " +"
                                        << shape.imageOffset << ", line " << shape.line << ", tmem " << shape.tmem
                                        << ", rows " << (shape.lrt - shape.ult + 1) << ": "
                                        << firstDifference(rdp().tmem, expected);
    }
}

// A palette or tile whose lower-right corner lies before its upper-left one has no rows or
// entries: taken unsigned, its count would run the copy for billions of entries far past its
// source. It copies nothing, and its operation is still recorded.
TEST_F(TmemLoadTest, InvertedPalettesAndTilesCopyNothingButAreRecorded) {
    struct Case {
        RDPLoadKind kind;
        uint16_t uls, ult, lrs, lrt;
    };
    const Case cases[] = {
        {RDPLoadKind::TLUT, 8 << 2, 0, 0, 0},        // entries before the first
        {RDPLoadKind::TLUT, 0, 4 << 2, 15 << 2, 0},  // rows before the first
        {RDPLoadKind::TLUT, 0xFFFC, 0xFFFC, 0, 0},   // both, from the largest coordinates
        {RDPLoadKind::Tile, 0, 4 << 2, 15 << 2, 0},  // rows before the first
    };
    fillConsole(0x3000, 0x1000);
    rdp().setTextureImage(rgba, siz16, 64, 0x3000);
    setTile(0, rgba, siz4, 0, 256);
    setTile(1, rgba, siz16, 8, 0);
    for (const Case& c : cases) {
        loads().clear();
        state_->changedAttributes.clear();
        if (c.kind == RDPLoadKind::TLUT) {
            rdp().loadTLUT(0, c.uls, c.ult, c.lrs, c.lrt);
        } else {
            rdp().loadTile(1, c.uls, c.ult, c.lrs, c.lrt);
        }
        ASSERT_EQ(loads().size(), 1u);
        EXPECT_TRUE(state_->changedAttributes.isSet(Ulvo::DrawAttribute::Texture));
        replayLast();
        EXPECT_EQ(rdp().tmem, untouched())
            << "uls " << c.uls << " ult " << c.ult << " lrs " << c.lrs << " lrt " << c.lrt;
    }
}

// Every console-memory read stays inside the window: a load whose source leaves it copies nothing.
TEST_F(TmemLoadTest, LoadsReadingBeyondConsoleMemoryCopyNothing) {
    fillConsole(memorySize - 0x100, 0x100);
    struct Case {
        RDPLoadKind kind;
        uint32_t address;
        uint16_t uls, ult, lrs, lrt;
    };
    const Case cases[] = {
        {RDPLoadKind::Block, memorySize - 0x100, 0, 0, 2047, 0},         // 4 KiB from 256 bytes before the end
        {RDPLoadKind::Tile, memorySize - 0x100, 0, 0, 63 << 2, 3 << 2},  // the last row leaves
        {RDPLoadKind::TLUT, memorySize - 0x10, 0, 0, 15 << 2, 0},        // 32 bytes from 16 before the end
        {RDPLoadKind::Tile, 0xFFFF00, 0, 0, 3 << 2, 0},                  // far beyond 1 MiB
    };
    setTile(0, rgba, siz16, 16, 0);
    setTile(1, rgba, siz4, 0, 256);
    for (const Case& c : cases) {
        loads().clear();
        rdp().setTextureImage(rgba, siz16, 128, c.address);
        switch (c.kind) {
            case RDPLoadKind::Block:
                rdp().loadBlock(0, c.uls, c.ult, c.lrs, c.lrt);
                break;
            case RDPLoadKind::Tile:
                rdp().loadTile(0, c.uls, c.ult, c.lrs, c.lrt);
                break;
            case RDPLoadKind::TLUT:
                rdp().loadTLUT(1, c.uls, c.ult, c.lrs, c.lrt);
                break;
        }
        replayLast();
        EXPECT_EQ(rdp().tmem, untouched()) << "load from 0x" << std::hex << c.address;
    }
}

class TmemLoadWarningTest : public TmemLoadTest {
protected:
    TmemLoadWarningTest() {
        fillConsole(0x3000, 0x800);
        // One load before, so that the warnings of the next are numbered 1.
        rdp().setTextureImage(rgba, siz16, 64, 0x3000);
        setTile(0, rgba, siz16, 0, 0);
        rdp().loadBlock(0, 0, 0, 15, 0);
    }

    std::vector<Ulvo::WorkloadWarning>& warnings() {
        return workload().warnings;
    }
};

TEST_F(TmemLoadWarningTest, PaletteLoadsWarnOncePerUnexpectedPixelSizeInDeveloperMode) {
    struct Case {
        bool developerMode;
        uint8_t imageSiz;
        uint8_t tileSiz;
        size_t warnings;
    };
    const Case cases[] = {
        {true, siz8, siz4, 1},  {true, siz8, siz8, 2},  {true, siz16, siz8, 1},
        {true, siz16, siz4, 0}, {false, siz8, siz8, 0},
    };
    for (const Case& c : cases) {
        warnings().clear();
        loads().resize(1);
        userConfig_.developerMode = c.developerMode;
        rdp().setTextureImage(rgba, c.imageSiz, 64, 0x3000);
        setTile(5, rgba, c.tileSiz, 0, 256);
        rdp().loadTLUT(5, 0, 0, 15 << 2, 0);
        ASSERT_EQ(warnings().size(), c.warnings) << "image siz " << int{c.imageSiz} << ", tile siz " << int{c.tileSiz};
        for (const Ulvo::WorkloadWarning& warning : warnings()) {
            EXPECT_EQ(warning.kind, 0);
            EXPECT_EQ(warning.indices[0], 1) << "the number of the operation the load records";
        }
        EXPECT_EQ(loads().size(), 2u) << "the load proceeds";
    }
}

TEST_F(TmemLoadWarningTest, WarningTextsNameTheOperationTheSizesAndTheTile) {
    userConfig_.developerMode = true;
    rdp().setTextureImage(rgba, siz8, 64, 0x3000);
    setTile(5, rgba, siz8, 0, 256);
    rdp().loadTLUT(5, 0, 0, 15 << 2, 0);
    setTile(3, rgba, siz16, 4, 0);
    rdp().loadTile(3, 0, 0, 15 << 2, 1 << 2);
    rdp().loadBlock(3, 0, 0, 31, 0);
    rdp().loadBlock(3, 0, 0, 4096, 0);  // dropped before any warning

    std::vector<std::string> texts;
    for (const Ulvo::WorkloadWarning& warning : warnings()) {
        texts.push_back(warning.message);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Load Operation #1: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs "
                         "that don't use 16-bit formats might not work correctly.",
                         "Load Operation #1: RDP::loadTLUT called with incorrect tile descriptor #5 with siz 1. "
                         "Loading TLUTs that don't use 4-bit formats as their tile size might not work correctly.",
                         "Load Operation #2: RDP::loadTile called with texture image siz 1 and tile descriptor #3 "
                         "with siz 2. Pixel size mismatch might not work correctly.",
                         "Load Operation #3: RDP::loadBlock called with texture image siz 1 and tile descriptor #3 "
                         "with siz 2. Pixel size mismatch might not work correctly.",
                     }));
    EXPECT_EQ(warnings()[2].indices[0], 2);
}

// A colour image of 320 16-bit pixels (640-byte rows) at 0x100000 with rows 0-9 drawn; its depth
// image at 0x200000 with rows 2-5 drawn.
class ImageOverlapTest : public TmemLoadTest {
protected:
    ImageOverlapTest() {
        Ulvo::FramebufferPair& pair = openPair(0x100000, siz16, 320, 0x200000);
        pair.colorDrawArea = Ulvo::FixedRect(0, 0, 319 * 4, 10 * 4);
        pair.depthDrawArea = Ulvo::FixedRect(0, 2 * 4, 319 * 4, 6 * 4);
        pair.depthWrite = true;
        setTile(0, rgba, siz16, 40, 0);
        state_->rdp->colorImageChanged = false;
        state_->rdp->depthImageChanged = false;
    }
    Ulvo::FramebufferPair& firstPair() {
        return workload().framebufferPairs[0];
    }
};

TEST_F(ImageOverlapTest, LoadsOfDrawnRowsEndThePairNamingTheImageTheyRead) {
    struct Case {
        uint32_t address;  // of a one-row load of 160 texels
        Ulvo::FramebufferPairEndReason reason;
        uint32_t closed;
    };
    constexpr auto none = Ulvo::FramebufferPairEndReason::None;
    const Case cases[] = {
        {0x100000 + 9 * 640, Ulvo::FramebufferPairEndReason::ColorSampled, 1},  // the last drawn colour row
        {0x100000 + 10 * 640, none, 0},                                         // the first row not drawn
        {0x100000 - 160, Ulvo::FramebufferPairEndReason::ColorSampled, 1},      // ends inside row 0
        {0x200000 + 5 * 640, Ulvo::FramebufferPairEndReason::DepthSampled, 1},  // the last drawn depth row
        {0x200000 + 6 * 640, none, 0},
        {0x200000 + 1 * 640, none, 0},
    };
    for (const Case& c : cases) {
        workload().closedPairCount = 0;
        firstPair().endReason = none;
        rdp().setTextureImage(rgba, siz16, 320, c.address);
        rdp().loadTile(0, 0, 0, 159 << 2, 0);
        EXPECT_EQ(firstPair().endReason, c.reason) << "load from 0x" << std::hex << c.address;
        EXPECT_EQ(workload().closedPairCount, c.closed) << "load from 0x" << std::hex << c.address;
    }
    // Without depth writes, loads of the depth image leave the pair open.
    firstPair().depthWrite = false;
    workload().closedPairCount = 0;
    rdp().setTextureImage(rgba, siz16, 320, 0x200000 + 3 * 640);
    rdp().loadTile(0, 0, 0, 159 << 2, 0);
    EXPECT_EQ(workload().closedPairCount, 0u);
}

TEST_F(ImageOverlapTest, TheSampledPairIsClosedBeforeTheLoadIsRecorded) {
    state_->drawSnapshot.triangleCount = 2;  // a draw call still open
    rdp().setTextureImage(rgba, siz16, 320, 0x100000);
    rdp().loadTile(0, 0, 0, 159 << 2, 0);
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(firstPair().drawCallCount, 1u) << "the open draw call went to the closed pair";
    EXPECT_EQ(firstPair().endReason, Ulvo::FramebufferPairEndReason::ColorSampled);
    EXPECT_TRUE(rdp().colorImageChanged);

    // The next draw opens a new pair, and the load is replayed with that pair's first call.
    rdp().checkFramebufferPair();
    workload().framebufferPairs[1].addProjection(0, Ulvo::ProjectionType::Perspective);
    addTriangles(1);
    state_->flush();
    ASSERT_EQ(workload().framebufferPairCount, 2u);
    const Ulvo::DrawCall& call = workload().framebufferPairs[1].projections[0].drawCalls[0];
    EXPECT_EQ(call.loadIndex, 0u);
    EXPECT_EQ(call.loadCount, 1u);
}

// A framebuffer of 320 16-bit pixels at 0x100000, 240 rows, drawn by the last pair.
class FramebufferLoadTest : public TmemLoadTest {
protected:
    FramebufferLoadTest() {
        state_->shared.emulatorConfig->framebufferCopyWithGPU = true;
        Ulvo::Framebuffer& framebuffer = framebuffers().get(colorAddress, siz16, 320, 240);
        framebuffer.modifiedTimestamp = framebuffers().nextModificationTimestamp();
        rdp().setTextureImage(rgba, siz16, 320, colorAddress + 8 * 640 + 32 * 2);  // row 8, column 32
        setTile(0, rgba, siz16, 8, 0);                                             // 32 texels a line
        log_.clear();
    }
    void loadSixteenRows() {
        rdp().loadTile(0, 0, 0, 31 << 2, 15 << 2);
    }
    const std::vector<Ulvo::TmemRegion>& regions() {
        return framebuffers().tmemRegions();
    }

    static constexpr uint32_t colorAddress = 0x100000;
};

TEST_F(FramebufferLoadTest, ATileReadingAFramebufferRectangleAsksForOneCopyOfThatRegion) {
    loadSixteenRows();
    ASSERT_EQ(state_->pendingOperations.size(), 1u);
    const Ulvo::FramebufferOperation& operation = state_->pendingOperations[0];
    EXPECT_EQ(operation.kind, Ulvo::FramebufferOperationKind::CreateTileCopy);
    const Ulvo::FramebufferLoadRegion& region = operation.createTileCopy.loadRegion;
    EXPECT_EQ(region.address, colorAddress);
    EXPECT_EQ(region.left, 32u);
    EXPECT_EQ(region.top, 8u);
    EXPECT_EQ(region.right, 64u);
    EXPECT_EQ(region.bottom, 24u);
    EXPECT_EQ(region.line, 32u);
    const uint64_t tileId = operation.createTileCopy.tileId;
    EXPECT_NE(tileId, 0u);
    // The TMEM words of the load (16 rows of 8 words) now name the region and its copy.
    ASSERT_FALSE(regions().empty());
    EXPECT_EQ(regions()[0].start, 0u);
    EXPECT_EQ(regions()[0].end, 128u);
    EXPECT_EQ(regions()[0].tileId, tileId);
    EXPECT_EQ(regions()[0].loadRegion, region);
    EXPECT_TRUE(regions()[0].inUse);

    // The same region again in this workload and modification: no second copy.
    loadSixteenRows();
    EXPECT_EQ(state_->pendingOperations.size(), 1u);
    EXPECT_EQ(regions()[0].tileId, tileId);
    // Once the framebuffer is drawn again, the region is copied anew.
    framebuffers().find(colorAddress)->modifiedTimestamp = framebuffers().nextModificationTimestamp();
    loadSixteenRows();
    EXPECT_EQ(state_->pendingOperations.size(), 2u);
    EXPECT_EQ(log_, (CallLog{"framebufferManager.makeTileCopyOperation(tile " + std::to_string(tileId) + ")",
                             "framebufferManager.makeTileCopyOperation(tile " +
                                 std::to_string(state_->pendingOperations[1].createTileCopy.tileId) + ")"}));
}

TEST_F(FramebufferLoadTest, WithoutCopyWithGPUOrAFramebufferTheLoadOnlyForgetsItsTMEMWords) {
    framebuffers().recordTmemLoad(colorAddress, 0, 64, 511, false, true, nullptr);  // an earlier load at word 0
    state_->shared.emulatorConfig->framebufferCopyWithGPU = false;
    loadSixteenRows();
    EXPECT_TRUE(state_->pendingOperations.empty());
    EXPECT_TRUE(regions().empty()) << "words 0-127 were loaded over";

    state_->shared.emulatorConfig->framebufferCopyWithGPU = true;
    rdp().setTextureImage(rgba, siz16, 320, 0x50000);  // no framebuffer there
    loadSixteenRows();
    EXPECT_TRUE(state_->pendingOperations.empty());
    EXPECT_TRUE(regions().empty());
}

TEST_F(FramebufferLoadTest, PalettesAndBlocksFromAFramebufferAreTiedToItWithoutARegionCopy) {
    setTile(1, rgba, siz4, 0, 256);
    rdp().loadTLUT(1, 0, 0, 15 << 2, 0);
    ASSERT_EQ(regions().size(), 1u);
    EXPECT_EQ(regions()[0].start, 256u);
    EXPECT_EQ(regions()[0].end, 260u) << "16 entries count as 4 words touched";
    EXPECT_FALSE(regions()[0].loadRegion.isValid());
    EXPECT_EQ(regions()[0].loadRegion.address, colorAddress);
    EXPECT_TRUE(state_->pendingOperations.empty());

    // A block of one whole row from column 0 reads a rectangle.
    rdp().setTextureImage(rgba, siz16, 320, colorAddress + 4 * 640);
    setTile(2, rgba, siz16, 0, 0);
    rdp().loadBlock(2, 0, 0, 319, 0);
    ASSERT_EQ(state_->pendingOperations.size(), 1u);
    const Ulvo::FramebufferLoadRegion& region = state_->pendingOperations[0].createTileCopy.loadRegion;
    EXPECT_EQ(region.top, 4u);
    EXPECT_EQ(region.bottom, 5u);
    EXPECT_EQ(region.right - region.left, 320u);
}

TEST_F(FramebufferLoadTest, BackgroundFastPathFindsFramebufferTilesAndHashesTheirBytes) {
    EXPECT_TRUE(rdp().checkFramebufferTile(0, 0, 0, 31 << 2, 15 << 2));
    EXPECT_FALSE(rdp().checkFramebufferTile(0, 4, 0, 0, 15 << 2)) << "lrs before uls";
    EXPECT_FALSE(rdp().checkFramebufferTile(0, 0, 15 << 2, 31 << 2, 0)) << "lrt before ult: no rows";
    state_->shared.emulatorConfig->framebufferCopyWithGPU = false;
    EXPECT_FALSE(rdp().checkFramebufferTile(0, 0, 0, 31 << 2, 15 << 2));
    state_->shared.emulatorConfig->framebufferCopyWithGPU = true;
    rdp().setTextureImage(rgba, siz16, 320, 0x50000);
    EXPECT_FALSE(rdp().checkFramebufferTile(0, 0, 0, 31 << 2, 15 << 2)) << "no framebuffer there";
    EXPECT_TRUE(state_->pendingOperations.empty()) << "the test asks for no copy";

    // 4 rows of 8 words from 0x50000 + 2 rows + 4 texels, then the extra values.
    fillConsole(0x50000, 0x2000);
    uint64_t hash = 0;
    EXPECT_FALSE(rdp().hashTileRegion(0, 4 << 2, 2 << 2, 35 << 2, 5 << 2, 2, 0, 0x1234, 7, hash))
        << "no texture cache, so no pack replaces it";
    const uint32_t start = 0x50000 + 2 * 640 + 8;
    const uint32_t length = 3 * 640 + 8 * 8;
    XXH3_state_t digest;
    XXH3_64bits_reset(&digest);
    XXH3_64bits_update(&digest, bytes() + start, length);
    const uint8_t extras[6] = {2, 0, 0x34, 0x12, 7, 0};
    XXH3_64bits_update(&digest, extras, sizeof(extras));
    EXPECT_EQ(hash, XXH3_64bits_digest(&digest));

    uint64_t other = 0;
    rdp().hashTileRegion(0, 4 << 2, 2 << 2, 35 << 2, 5 << 2, 2, 1, 0x1234, 7, other);
    EXPECT_NE(other, hash) << "other settings over the same bytes";
    uint64_t kept = 99;
    EXPECT_FALSE(rdp().hashTileRegion(0, 36 << 2, 0, 35 << 2, 0, 0, 0, 0, 0, kept));
    EXPECT_FALSE(rdp().hashTileRegion(0, 0, 5 << 2, 35 << 2, 2 << 2, 0, 0, 0, 0, kept)) << "rows before the first";
    EXPECT_EQ(kept, 99u);
}

// The product's State asks its real framebuffer manager for the copy of a drawn framebuffer's
// region that a load reads.
TEST_F(FramebufferLoadTest, ProductStateQueuesATileCopyOfTheRegionALoadReads) {
    Ulvo::State state(Ulvo::RDRAMWindow(bytes(), memorySize), &miIntr_, countInterruptCheck);
    state.shared = sharedObjects();
    Ulvo::Framebuffer& framebuffer = state.framebufferManager->get(colorAddress, siz16, 320, 240);
    framebuffer.modifiedTimestamp = state.framebufferManager->nextModificationTimestamp();
    state.rdp->setTextureImage(rgba, siz16, 320, colorAddress);
    state.rdp->setTile(0, rgba, siz16, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    state.rdp->loadTile(0, 0, 0, 31 << 2, 15 << 2);
    ASSERT_EQ(state.pendingOperations.size(), 1u);
    const Ulvo::FramebufferOperation& operation = state.pendingOperations[0];
    EXPECT_EQ(operation.kind, Ulvo::FramebufferOperationKind::CreateTileCopy);
    EXPECT_EQ(operation.createTileCopy.address, colorAddress);
}

}  // namespace
}  // namespace rdp_loads_test
}  // namespace state_tests
