// The S2DEX and S2DEX2 command decoders run through the interpreter: the copy background's
// strips, the scaled background's clipping, strips, wraps and bilinear rule, the framebuffer
// fast path, the object texture loads with their status words, the hooks, the conditional
// texture rectangle, G_MOVEWORD, and the records that must draw nothing.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "decoder_fixture.h"
#include "ulvo/render_worker.h"
#include "ulvo/texture_cache.h"

namespace state_tests {
namespace s2dex_decoders_test {
namespace {

using Ulvo::FixedRect;
using Ulvo::GBIFamily;
using Ulvo::RDPLoadKind;

// Puts the opcode in the top byte of a command's first word and leaves the low 24 bits zero, so
// callers can OR parameters in. The value is widened to 32 bits before the shift, so opcodes from
// 0x80 up do not run into an int's sign bit: op(0xE4) is 0xE4000000.
constexpr uint32_t op(uint8_t opcode) {
    return uint32_t{opcode} << 24;
}

// The opcodes of each family's commands the tests use.
struct Family {
    // Used as the trace label, so a failure inside a loop over families says which one it came
    // from.
    const char* name;
    GBIFamily family;
    // The same command has a different opcode in each family, so tests take the opcode from the
    // Family they run. The two constants below fill these fields by position; reordering the
    // members means reordering both initialisers.
    uint8_t background1Cycle, backgroundCopy, objRenderMode, objLoadTexture;
    uint8_t rdpHalf1, rdpHalf2, endList;
    std::vector<uint8_t> unhandledObjectCommands;  // rectangles, sprites, object moves, select
};
const Family s2dex{"S2DEX", GBIFamily::S2DEX, 0x01, 0x02, 0xB1, 0xC1, 0xB4, 0xB3, 0xB8, {0x03, 0x04, 0x05, 0xB0, 0xB2}};
const Family s2dex2{
    "S2DEX2", GBIFamily::S2DEX2, 0x09, 0x0A, 0x0B, 0x05, 0xE1, 0xF1, 0xDF, {0x01, 0x02, 0x04, 0xDA, 0xDC}};

// The regions must not overlap. The largest image, 64 x 240 texels of 2 bytes, takes 0x7800 bytes
// from 0x40000 and so ends at 0x47800, below the 0x48000 that the object texture records point to.
constexpr uint32_t colorImage = 0x80000;
constexpr uint32_t backgroundAddress = 0x6000;
constexpr uint32_t objectAddress = 0x7000;
constexpr uint32_t imageAddress = 0x40000;

// A background record; bytes 28-31 are G_BG_1CYC's scales or G_BG_COPY's tmemW and tmemH.
struct Background {
    // Image positions count 1/32 texels, while image sizes and the frame fields count quarter
    // texels or pixels: imageX 4 * 32 is texel 4, imageW 64 << 2 is 64 texels. The frame position
    // is signed because a frame may start left of or above the screen.
    uint16_t imageX = 0;
    uint16_t imageW = 0;
    int16_t frameX = 0;
    uint16_t frameW = 0;
    uint16_t imageY = 0;
    uint16_t imageH = 0;
    int16_t frameY = 0;
    uint16_t frameH = 0;
    uint16_t imageLoad = 0;
    uint8_t imageFmt = 0;
    uint8_t imageSiz = 2;
    uint16_t imagePal = 0;
    uint16_t imageFlip = 0;
    // As a scale, 1024 is one texel a pixel and 2048 two. As tmemW and tmemH the same two fields
    // count quarter units, so 64 << 2 in scaleH is 64 rows per load.
    uint16_t scaleW = 0;  // or tmemW
    uint16_t scaleH = 0;  // or tmemH
    int32_t imageYorig = 0;
};

// What a test compares of a draw call: the corners in quarter pixels and the texture steps, where
// 1024 is one texel. The defaulted equality lets a whole list of rectangles be checked with one
// EXPECT_EQ.
struct Rectangle {
    FixedRect rect;
    int16_t dsdx = 0;
    int16_t dtdy = 0;
    bool operator==(const Rectangle&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints readable corners and
// steps when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Rectangle& r) {
    return out << "(" << r.rect.ulx << ", " << r.rect.uly << ")-(" << r.rect.lrx << ", " << r.rect.lry << ") steps "
               << r.dsdx << ", " << r.dtdy;
}

// A 64 x 48 texel 16-bit image, as the scaled-background tests draw it at scale 1.0.
Background scaledImage() {
    Background b;
    b.imageW = 64 << 2;
    b.imageH = 48 << 2;
    // Quarter pixels: the frame starts at pixel (16, 8).
    b.frameX = 64;
    b.frameY = 32;
    b.frameW = 64 << 2;
    b.frameH = 48 << 2;
    b.scaleW = 1024;
    b.scaleH = 1024;
    return b;
}

// A 64 x 240 texel 16-bit image with 64 rows per load, as the copy-background tests draw it.
Background copyImage() {
    Background b;
    b.imageW = 64 << 2;
    b.imageH = 240 << 2;
    b.frameX = 40;
    b.frameW = 64 << 2;
    b.frameH = 240 << 2;
    // This is tmemH here, 64 rows per load. The tests expect a colour-indexed image to get half of
    // that, 32 rows.
    b.scaleH = 64 << 2;
    return b;
}

// Drives the decoders through real command lists. A test calls use() once for a family,
// startCase() before each further case, then runs a list and reads rectangles(), loads() and
// groups(). The workload keeps growing across the cases of a test, so these three return just what
// was added since the last startCase().
class S2DEXDecoderTest : public DecoderTest {
protected:
    S2DEXDecoderTest() {
        // The lower right corners the tests expect hold with this enhancement off.
        enhancementConfig_.fixRectLR = false;
    }

    // The family's decoder on a 320 x 240 colour image with the whole image as scissor.
    void use(const Family& family) {
        // Must be set before a list is built, since endList() and rdpHalf1() read their opcodes
        // through this pointer. It refers to the caller's Family and does not copy it.
        family_ = &family;
        useFamily(family.family);
        state_->rdp->setColorImage(0, 2, 320, colorImage);
        state_->rdp->setScissor(0, 0, 0, 320 << 2, 240 << 2);
        // Comes last so that whatever the setup above adds to the workload falls before the
        // baseline.
        startCase();
    }
    // What a case draws and loads is what follows in the workload.
    void startCase() {
        // Counting the rectangles also flushes the state, so draws still pending from an earlier
        // case are counted here and do not turn up in the next one.
        rectanglesBefore_ = allRectangles().size();
        loadsBefore_ = workload().drawData.loadOperations.size();
        groupsBefore_ = workload().s2dCommands.size();
    }

    Command endList() const {
        return {op(family_->endList), 0};
    }
    Command rdpHalf1(uint32_t value) const {
        // Besides carrying half-words for a texture rectangle, this command serves as a marker: it
        // stores its value in state_->rdpHalf1, so a test that finds the value there knows the
        // interpreter got past the commands before it.
        return {op(family_->rdpHalf1), value};
    }

    // Lays the record out as the decoder reads it from memory, 36 bytes in all. The image pointer
    // at offset 16 is not a field of Background, as each test record uses imageAddress. Signed
    // fields are stored by their bit pattern.
    void writeBackground(uint32_t address, const Background& b) {
        writeHalf(address + 0, b.imageX);
        writeHalf(address + 2, b.imageW);
        writeHalf(address + 4, b.frameX);
        writeHalf(address + 6, b.frameW);
        writeHalf(address + 8, b.imageY);
        writeHalf(address + 10, b.imageH);
        writeHalf(address + 12, b.frameY);
        writeHalf(address + 14, b.frameH);
        writeWord(address + 16, imageAddress);
        writeHalf(address + 20, b.imageLoad);
        writeByte(address + 22, b.imageFmt);
        writeByte(address + 23, b.imageSiz);
        writeHalf(address + 24, b.imagePal);
        writeHalf(address + 26, b.imageFlip);
        writeHalf(address + 28, b.scaleW);
        writeHalf(address + 30, b.scaleH);
        writeWord(address + 32, static_cast<uint32_t>(b.imageYorig));
    }

    // Runs one background command of the family on the record.
    void drawBackground(uint8_t opcode, const Background& b, const std::vector<Command>& before = {}) {
        writeBackground(backgroundAddress, b);
        std::vector<Command> list = before;
        list.push_back({op(opcode), backgroundAddress});
        list.push_back(rdpHalf1(0xC0FFEE));
        list.push_back(endList());
        run(list);
    }

    // The rectangles, loads and fast-path groups of the case, in order.
    std::vector<Rectangle> rectangles() {
        const std::vector<Rectangle> drawn = allRectangles();
        // Skips the draws counted by startCase(). This relies on the workload only being appended
        // to during a test; if it were emptied between cases, the offset would point past the end.
        return {drawn.begin() + static_cast<ptrdiff_t>(rectanglesBefore_), drawn.end()};
    }
    // Returns copies, so a list a test holds stays valid when a later run makes the workload's own
    // container grow.
    std::vector<Ulvo::RDPLoadOperation> loads() {
        const auto& all = workload().drawData.loadOperations;
        return {all.begin() + static_cast<ptrdiff_t>(loadsBefore_), all.end()};
    }
    std::vector<Ulvo::FastPathGroup> groups() {
        const auto& all = workload().s2dCommands;
        return {all.begin() + static_cast<ptrdiff_t>(groupsBefore_), all.end()};
    }
    Ulvo::RDP& rdp() {
        return *state_->rdp;
    }

    const Family* family_ = nullptr;

private:
    std::vector<Rectangle> allRectangles() {
        // Draw calls may still be pending in the state; without the flush the last ones would be
        // missing from the walk below.
        state_->flush();
        std::vector<Rectangle> drawn;
        // Draw calls are nested by framebuffer pair and projection. Walking each level up to its
        // count member gives them in the order they were recorded, which the strip tests depend
        // on.
        for (uint32_t p = 0; p < workload().framebufferPairCount; ++p) {
            const Ulvo::FramebufferPair& pair = workload().framebufferPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; ++j) {
                const Ulvo::Projection& projection = pair.projections[j];
                for (uint32_t c = 0; c < projection.drawCallCount; ++c) {
                    const Ulvo::DrawCall& call = projection.drawCalls[c];
                    drawn.push_back({call.rect, call.rectDsdx, call.rectDtdy});
                }
            }
        }
        return drawn;
    }

    size_t rectanglesBefore_ = 0;
    size_t loadsBefore_ = 0;
    size_t groupsBefore_ = 0;
};

// ---- G_BG_COPY.

TEST_F(S2DEXDecoderTest, CopyBackgroundDrawsWholeStripsAndLeavesTheRemainderUndrawn) {
    struct Case {
        const Family& family;
        uint8_t fmt, siz;
        int32_t rows;       // per strip, 10.2
        uint32_t strips;    // 240 rows: three of 64 (48 left over), or seven of 32 (16 left over)
        uint16_t tileLine;  // imageW >> (siz + 2)
    };
    const Case cases[] = {
        {s2dex2, 0, 2, 64 << 2, 3, 16}, {s2dex, 0, 2, 64 << 2, 3, 16}, {s2dex2, 2, 1, 32 << 2, 7, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family.name << " format " << int{c.fmt});
        use(c.family);
        Background b = copyImage();
        b.imageFmt = c.fmt;
        b.imageSiz = c.siz;
        drawBackground(c.family.backgroundCopy, b);

        std::vector<Rectangle> expected;
        for (int32_t i = 0; i < static_cast<int32_t>(c.strips); ++i) {
            const int32_t y0 = i * c.rows;
            // The lower right corner names the last pixel, not the one after it, hence the minus 4
            // quarter pixels: with 64 rows the first strip is (40, 0)-(292, 252). The step 4096 is
            // four texels, as copy mode advances four pixels at a time; down the image it is one
            // texel a row.
            expected.push_back({FixedRect(40, y0, 40 + 256 - 4, y0 + c.rows - 4), 4096, 1024});
        }
        EXPECT_EQ(rectangles(), expected);
        const std::vector<Ulvo::RDPLoadOperation> strips = loads();
        // Asserted rather than expected, because the loop below indexes the list up to this count.
        ASSERT_EQ(strips.size(), c.strips);
        for (int32_t i = 0; i < static_cast<int32_t>(c.strips); ++i) {
            const Ulvo::RDPLoadOperation& load = strips[static_cast<size_t>(i)];
            EXPECT_EQ(load.kind, RDPLoadKind::Tile);
            EXPECT_EQ(load.tileIndex, 7);
            EXPECT_EQ(load.uls, 0);
            // The strips move through the image by tile coordinates while the texture address
            // stays at the image's start. With 64 rows, strip 1 loads rows 256 to 508 in quarter
            // texels, that is rows 64 to 127.
            EXPECT_EQ(load.ult, i * c.rows);
            EXPECT_EQ(load.lrs, 256 - 4);
            EXPECT_EQ(load.lrt, i * c.rows + c.rows - 4);
            EXPECT_EQ(load.texture.address, imageAddress);
            EXPECT_EQ(load.texture.width, 64);
            EXPECT_EQ(load.tile.line, c.tileLine);
        }
        EXPECT_EQ(rdp().tiles[0].lrt, c.rows - 4) << "tile 0 spans one strip";
        EXPECT_EQ(rdp().tiles[0].fmt, c.fmt);
        EXPECT_EQ(state_->rdpHalf1, 0xC0FFEEu) << "the list goes on after the background";
        EXPECT_TRUE(groups().empty()) << "no fast path served it";
    }
}

// ---- G_BG_1CYC.

TEST_F(S2DEXDecoderTest, ScaledBackgroundOutsideTheScissorDrawsNothing) {
    struct Case {
        const char* name;
        int16_t frameX, frameY;
    };
    // The scissor ends at 1280 x 960 quarter pixels. The frames start at x 1320, start at y 1000,
    // and reach from x -400 to -144, so each misses it on one side.
    const Case cases[] = {{"right of it", 330 << 2, 32}, {"below it", 64, 250 << 2}, {"left of it", -100 << 2, 32}};
    use(s2dex2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        Background b = scaledImage();
        b.frameX = c.frameX;
        b.frameY = c.frameY;
        // A copy taken before the draw. Comparing the whole tile array byte for byte afterwards
        // catches a change to any field of any tile, not just the ones a background normally sets.
        const auto tilesBefore = rdp().tiles;
        drawBackground(s2dex2.background1Cycle, b);
        EXPECT_TRUE(rectangles().empty());
        EXPECT_TRUE(loads().empty());
        EXPECT_EQ(std::memcmp(&tilesBefore, &rdp().tiles, sizeof(tilesBefore)), 0) << "no tile was set";
        EXPECT_EQ(state_->rdpHalf1, 0xC0FFEEu);
    }
}

TEST_F(S2DEXDecoderTest, ScaledBackgroundAtScaleOneCoversItsHeightWithAdjoiningStrips) {
    for (const Family* family : {&s2dex2, &s2dex}) {
        SCOPED_TRACE(family->name);
        use(*family);
        drawBackground(family->background1Cycle, scaledImage());
        // The frame ends at the image's last texel: 63 x 47 pixels from (16, 8). TMEM holds 30
        // rows of 17 words, so the strips are 30 and 17 rows high.
        const std::vector<Rectangle> drawn = rectangles();
        // TMEM has 512 words of 8 bytes, and 512 / 17 gives the 30 whole rows. In quarter pixels
        // 252 is 63 pixels, 120 is 30 rows and 188 is 47 rows. Unlike in copy mode, the lower
        // right edge is exclusive, so one strip's lry is the next one's uly.
        const std::vector<Rectangle> expected = {{FixedRect(64, 32, 64 + 252, 32 + 120), 1024, 1024},
                                                 {FixedRect(64, 32 + 120, 64 + 252, 32 + 188), 1024, 1024}};
        EXPECT_EQ(drawn, expected);
        for (size_t i = 1; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].rect.uly, drawn[i - 1].rect.lry) << "strips neither overlap nor leave a row out";
        }
        ASSERT_EQ(loads().size(), 2u);
        EXPECT_EQ(loads()[0].texture.address, imageAddress);
        // A word holds four 16-bit texels, so word 16 starts at texel 64, or 256 in quarter
        // texels. The coordinate is inclusive, which makes words 0 to 16 the 17 words of a row:
        // the 64 texels and one word beyond them.
        EXPECT_EQ(loads()[0].lrs, 16 << 4) << "17 words a row";
        // Also inclusive: 119 quarter texels lies in row 29, so rows 0 to 29 are loaded.
        EXPECT_EQ(loads()[0].lrt, 30 * 4 - 1);
        // A row of 64 texels of 2 bytes is 128 bytes, so the second load starts at image row 30.
        EXPECT_EQ(loads()[1].texture.address, imageAddress + 30 * 128) << "the rows after the first load's";
        EXPECT_EQ(loads()[1].lrt, 18 * 4 - 1) << "17 rows owed, one more for the step's fraction";
        EXPECT_EQ(rdp().tiles[0].cms, 1);
        EXPECT_EQ(rdp().tiles[0].masks, 15);
        EXPECT_EQ(rdp().tiles[0].line, 17);
    }
}

// When the rows run past the image's bottom, one strip is filled by two loads, the piece from the
// image top and the piece from the bottom, but still drawn as one rectangle.
TEST_F(S2DEXDecoderTest, ScaledBackgroundWrapsPastTheImageBottomToItsTop) {
    use(s2dex2);
    Background b = scaledImage();
    b.imageY = 40 * 32;  // starts at image row 40 of 48
    drawBackground(s2dex2.background1Cycle, b);
    // The first load takes 20 rows: 8 before the bottom, 12 from the top placed behind them in
    // TMEM (row 8, an even row, at 8 lines of 17 words); the second goes on at row 12.
    struct Load {
        uint32_t address;
        uint16_t tmem;
        uint16_t lrt;
    };
    // In load order: the 12 top rows go behind the 8 bottom ones, then the bottom rows go to TMEM
    // 0. The second strip owes 47 - 20 = 27 rows and loads one more, 28, from image row 12. The
    // list pins the order as well as the contents.
    const Load expected[] = {{imageAddress, 8 * 17, 12 * 4 - 1},
                             {imageAddress + 40 * 128, 0, 8 * 4 - 1},
                             {imageAddress + 12 * 128, 0, 28 * 4 - 1}};
    ASSERT_EQ(loads().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loads()[i].texture.address, expected[i].address);
        EXPECT_EQ(loads()[i].tile.tmem, expected[i].tmem);
        EXPECT_EQ(loads()[i].lrt, expected[i].lrt);
    }
    const std::vector<Rectangle> drawn = rectangles();
    ASSERT_EQ(drawn.size(), 2u);
    // Twenty rows of the strip come from two loads but are one rectangle; 316 is 64 + 252, the
    // same width as without a wrap.
    EXPECT_EQ(drawn[0].rect, FixedRect(64, 32, 316, 32 + 20 * 4));
    EXPECT_EQ(drawn[1].rect, FixedRect(64, 32 + 20 * 4, 316, 32 + 188));
}

// A span that starts at texel 4 and is 17 words long ends beyond the 64-texel row. For the image's
// last row the bytes that follow in memory are no longer image data, so that row has to be loaded
// in two pieces.
TEST_F(S2DEXDecoderTest, ScaledBackgroundSplitsTheImageLastRowWhereTheSpanCrossesTheRightEdge) {
    use(s2dex2);
    Background b = scaledImage();
    b.imageX = 4 * 32;   // from texel 4: the span reads past the right edge
    b.imageY = 41 * 32;  // from image row 41: 7 rows before the bottom, an odd count
    drawBackground(s2dex2.background1Cycle, b);
    // The first load takes 19 rows, each from byte 8 of its line. Pieces start on even TMEM rows:
    // the rows from the image top go to row 6 from one line before the top; the last image row
    // (TMEM row 6) is read to its line's end (15 words) and then from the image's start (2 words);
    // the 6 rows before it go to row 0 last.
    struct Load {
        uint32_t address;
        uint16_t tmem;
        uint16_t lrs, lrt;
    };
    // Order matters, as the first load covers 13 rows from TMEM row 6 and its first row, read from
    // before the image, is a filler that the next two loads overwrite with the real last row. They
    // are 15 + 2 = 17 words: 128 - 8 = 120 bytes to the line's end, then 16 from the image start.
    // The second strip begins at image row 12, since 19 - 7 = 12 top rows are used.
    const Load expected[] = {{imageAddress + 8 - 128, 6 * 17, 16 << 4, 13 * 4 - 1},
                             {imageAddress + 47 * 128 + 8, 6 * 17, 14 << 4, 3},
                             {imageAddress, 6 * 17 + 15, 1 << 4, 3},
                             {imageAddress + 41 * 128 + 8, 0, 16 << 4, 6 * 4 - 1},
                             {imageAddress + 12 * 128 + 8, 0, 16 << 4, 29 * 4 - 1}};
    const std::vector<Ulvo::RDPLoadOperation> made = loads();
    ASSERT_EQ(made.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].texture.address, expected[i].address);
        EXPECT_EQ(made[i].tile.tmem, expected[i].tmem);
        // Pieces narrower than a line must still use the full stride, or their words would not
        // line up with the rows loaded around them.
        EXPECT_EQ(made[i].tile.line, 17) << "every piece keeps the TMEM stride of a whole line";
        EXPECT_EQ(made[i].lrs, expected[i].lrs);
        EXPECT_EQ(made[i].lrt, expected[i].lrt);
    }
    const std::vector<Rectangle> drawn = rectangles();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].rect, FixedRect(64, 32, 316, 32 + 19 * 4));
    EXPECT_EQ(drawn[1].rect, FixedRect(64, 32 + 19 * 4, 316, 32 + 188));
}

// The image is narrower than the frame, with 400 - 252 = 148 quarter pixels to spare. Unflipped,
// it keeps the frame's left edge, 100 to 352. Mirrored, the spare room moves to the left, giving
// 248 to 500. A scissor at 140 cuts the left edge and leaves the right one alone.
TEST_F(S2DEXDecoderTest, ScaledBackgroundFrameIsPlacedByExcessFlipAndScissor) {
    struct Case {
        const char* name;
        uint16_t flip;
        int32_t scissorLeft;
        int32_t ulx, lrx;
    };
    // The 64-texel image fills 252 of the frame's 400 quarter pixels from x 100.
    const Case cases[] = {
        {"left-aligned", 0, 0, 100, 352},
        {"mirrored: right-aligned", 1, 0, 248, 500},
        {"cut by the scissor", 0, 140, 140, 352},
    };
    use(s2dex2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        // Set in each case, so the narrowed scissor of one case does not carry into another.
        rdp().setScissor(0, c.scissorLeft, 0, 320 << 2, 240 << 2);
        Background b = scaledImage();
        b.frameX = 100;
        b.frameW = 400;
        b.imageFlip = c.flip;
        drawBackground(s2dex2.background1Cycle, b);
        const std::vector<Rectangle> drawn = rectangles();
        ASSERT_FALSE(drawn.empty());
        // The horizontal extent is checked on the first strip alone; how strips follow each other
        // downwards is covered by the scale-one test.
        EXPECT_EQ(drawn[0].rect.ulx, c.ulx);
        EXPECT_EQ(drawn[0].rect.lrx, c.lrx);
    }
}

// Bilinear filtering needs one row past the strip's last, so a load of 30 rows serves 29. With
// object render mode 8 the row is reserved, except when the fix is on and the other mode's filter
// bits are 0. With mode 0 the filter bits make no difference.
TEST_F(S2DEXDecoderTest, BilinearObjectsReadOneMoreRowUnlessTheFilterMismatchIsFixed) {
    struct Case {
        uint32_t objRenderMode;
        uint32_t filter;  // other mode high & 0x3000
        bool fixMismatch;
        int32_t firstStripRows;  // 30 without the extra row, 29 with it
    };
    const Case cases[] = {{8, 0x2000, true, 29}, {8, 0, true, 30}, {8, 0, false, 29}, {0, 0x2000, true, 30}};
    use(s2dex2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.objRenderMode << " " << c.filter << " " << c.fixMismatch);
        startCase();
        // Changed before the list runs, because the decoder looks at the setting while it handles
        // the background command.
        enhancementConfig_.fixBilerpMismatch = c.fixMismatch;
        rdp().setOtherMode(c.filter, 0);
        drawBackground(s2dex2.background1Cycle, scaledImage(), {{op(s2dex2.objRenderMode), c.objRenderMode}});
        // Confirms that the command placed ahead of the background reached the state, so the strip
        // height below is really tested under this mode.
        EXPECT_EQ(state_->rsp->objRenderMode, c.objRenderMode);
        const std::vector<Rectangle> drawn = rectangles();
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn[0].rect.lry - drawn[0].rect.uly, c.firstStripRows * 4);
    }
}

// ---- Records that describe nothing drawable.

TEST_F(S2DEXDecoderTest, BackgroundsThatCannotBeDrawnDrawNothingAndTheListGoesOn) {
    struct Case {
        const char* name;
        bool copy;
        Background record;
    };
    // Applies one change to a copy of a drawable record and returns it, so each case differs from
    // a working background just in the fields its lambda sets.
    const auto with = [](Background b, auto change) {
        change(b);
        return b;
    };
    const Case cases[] = {
        {"copy, tmemH 0", true,
         with(copyImage(),
              [](Background& b) {
                  b.scaleH = 0;
              })},
        {"copy, colour-indexed with tmemH 1", true,
         with(copyImage(),
              [](Background& b) {
                  b.imageFmt = 2;
                  // Colour-indexed images get half of tmemH, and half of 1 rounds down to 0 rows a
                  // strip.
                  b.scaleH = 1;
              })},
        {"copy, imageW 0", true,
         with(copyImage(),
              [](Background& b) {
                  b.imageW = 0;
              })},
        {"copy, imageH 0", true,
         with(copyImage(),
              [](Background& b) {
                  b.imageH = 0;
              })},
        {"copy, pixel size 4", true,
         with(copyImage(),
              [](Background& b) {
                  // The two-bit sizes end at 3, so 4 describes no pixel size.
                  b.imageSiz = 4;
              })},
        {"scaled, imageW 0", false,
         with(scaledImage(),
              [](Background& b) {
                  b.imageW = 0;
              })},
        {"scaled, imageH 0", false,
         with(scaledImage(),
              [](Background& b) {
                  b.imageH = 0;
              })},
        {"scaled, not one row per load", false,
         with(scaledImage(),
              [](Background& b) {
                  // The record asks for 1024 pixels at four texels a pixel, 4096 texels across. At
                  // 16 bits that is 1024 words a row, twice what TMEM holds, so the rows per load
                  // come out as 0.
                  b.imageW = 0xFFFC;
                  b.frameX = 0;
                  b.frameW = 1024 << 2;
                  b.scaleW = 4096;
              })},
    };
    use(s2dex2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        const auto tilesBefore = rdp().tiles;
        const Ulvo::RDPTextureImage imageBefore = rdp().textureImage;
        // Cleared because the previous case left the marker value here; otherwise the check at the
        // end of the loop would pass without the list going on.
        state_->rdpHalf1 = 0;
        drawBackground(c.copy ? s2dex2.backgroundCopy : s2dex2.background1Cycle, c.record);
        EXPECT_TRUE(rectangles().empty());
        EXPECT_TRUE(loads().empty());
        EXPECT_EQ(std::memcmp(&tilesBefore, &rdp().tiles, sizeof(tilesBefore)), 0) << "no tile was set";
        // The command must be dropped before it touches the texture image, not after setting up a
        // load that is then not made.
        EXPECT_EQ(rdp().textureImage.address, imageBefore.address);
        EXPECT_EQ(state_->rdpHalf1, 0xC0FFEEu) << "the list goes on";
    }
}

TEST_F(S2DEXDecoderTest, DamagedScaledBackgroundsEndAndStayWithinTheScissor) {
    // Records of random fields (a fixed seed, so every run sees the same ones) with frames of up
    // to 255 rows; the scissor is the colour image. Each command must end, and what it draws
    // must lie within the scissor: across exactly, down to the scissor's pixel rows.
    std::mt19937 random(0x5EED);
    // The limit is inclusive. Each call advances the shared generator, so adding, removing or
    // reordering calls below changes all the records that follow.
    const auto field = [&random](uint32_t limit) {
        return std::uniform_int_distribution<uint32_t>(0, limit)(random);
    };
    use(s2dex2);
    int drawing = 0;
    for (int record = 0; record < 300; ++record) {
        startCase();
        Background b;
        b.imageX = static_cast<uint16_t>(field(0xFFFF));
        b.imageW = static_cast<uint16_t>(field(0xFFFF));
        // Shifted to run from -0x800 to 0x7FF quarter pixels, about -512 to 511 pixels, so frames
        // land on both sides of the 320-pixel scissor as well as across its edges.
        b.frameX = static_cast<int16_t>(static_cast<int32_t>(field(0xFFF)) - 0x800);
        b.frameW = static_cast<uint16_t>(field(0x1FFF));
        b.imageY = static_cast<uint16_t>(field(0xFFFF));
        b.imageH = static_cast<uint16_t>(field(0xFFFF));
        b.frameY = static_cast<int16_t>(static_cast<int32_t>(field(0x7FF)) - 0x400);
        b.frameH = static_cast<uint16_t>(field(0x3FF));
        b.imageFmt = static_cast<uint8_t>(field(4));
        b.imageSiz = static_cast<uint8_t>(field(3));
        b.imageFlip = static_cast<uint16_t>(field(1));
        b.scaleW = static_cast<uint16_t>(field(0xFFFF));
        b.scaleH = static_cast<uint16_t>(field(0xFFFF));
        b.imageYorig = static_cast<int32_t>(field(0xFFFFFFFF));
        // Gives object render mode 0 or 8, so both the plain and the bilinear row counts meet
        // random records.
        drawBackground(s2dex2.background1Cycle, b, {{op(s2dex2.objRenderMode), field(1) << 3}});
        // Stops at the first record whose list did not go on. The value is cleared right after, so
        // the next record has to set it anew.
        ASSERT_EQ(state_->rdpHalf1, 0xC0FFEEu) << "record " << record;
        state_->rdpHalf1 = 0;
        const std::vector<Rectangle> drawn = rectangles();
        // Counts records that drew something. The bounds checks below pass trivially for an empty
        // list, so the total is compared with a minimum at the end.
        drawing += drawn.empty() ? 0 : 1;
        for (const Rectangle& r : drawn) {
            EXPECT_GE(r.rect.ulx, 0) << "record " << record;
            EXPECT_LE(r.rect.lrx, 320 << 2) << "record " << record;
            EXPECT_GE(r.rect.uly, 0) << "record " << record;
            EXPECT_LE(r.rect.lry, 240 << 2) << "record " << record;
        }
    }
    EXPECT_GT(drawing, 30) << "the records must reach the strips, not only the early returns";
}

// ---- The framebuffer fast path.

// A texture cache on the fixture's recording device whose loaded pack replaces one hash.
class S2DEXFastPathTest : public S2DEXDecoderTest {
protected:
    S2DEXFastPathTest() {
        // One map stands for one loaded pack. It has to exist before replace() indexes element 0.
        cache_.textureMap.replacementMap.resolverMaps.resize(1);
        // The state gets a plain pointer to the fixture's member and does not own it.
        state_->shared.textureCache = &cache_;
    }
    ~S2DEXFastPathTest() override {
        // The members of this class are destroyed before the base fixture, so the pointer is taken
        // back first; otherwise the state would hold a dangling one during the rest of the
        // teardown.
        state_->shared.textureCache = nullptr;
    }
    void replace(uint64_t hash) {
        // A default entry is enough: for these tests it matters that the hash is found, not what
        // the replacement contains.
        cache_.textureMap.replacementMap.resolverMaps[0][hash] = Ulvo::ResolvedReplacement{};
    }

    // The workers are declared before the cache that takes their addresses. Members are destroyed
    // in reverse order, so the cache goes first and its workers outlive it.
    Ulvo::RenderWorker directWorker_{device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker copyWorker_{device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    Ulvo::TextureCache cache_{&directWorker_, &copyWorker_, 0, &library_};
};

TEST_F(S2DEXFastPathTest, CopyBackgroundWithAReplacedImageIsOneRectangleInOneGroup) {
    Background b = copyImage();
    b.imageLoad = 0x1234;
    b.imagePal = 5;
    // Fills the image's 7680 words with differing values, as the multiplier is odd and no two
    // products below 2^32 steps coincide. A hash over the wrong range or with missing rows would
    // then not match.
    for (uint32_t i = 0; i < 64 * 240 * 2 / 4; ++i) {
        writeWord(imageAddress + 4 * i, 0x9E3779B9u * (i + 1));
    }
    // The whole image's bytes, then its size, format, load and palette.
    std::vector<uint8_t> hashed(bytes() + imageAddress, bytes() + imageAddress + 64 * 240 * 2);
    // The order is part of the hash: size 2, format 0, then load 0x1234 and palette 5, each low
    // byte first. The two bytes of each 16-bit field differ, so swapping them would give another
    // hash.
    hashed.insert(hashed.end(), {2, 0, 0x34, 0x12, 5, 0});
    const uint64_t hash = XXH3_64bits(hashed.data(), hashed.size());
    replace(hash);

    struct Case {
        bool fastPath;
        size_t rectangles;
        size_t groups;
    };
    // The replacement is present in both runs. With the setting off, the same background falls
    // back to the three strips of the copy path.
    for (const Case& c : {Case{true, 1, 1}, Case{false, 3, 0}}) {
        SCOPED_TRACE(c.fastPath);
        enhancementConfig_.framebufferFastPath = c.fastPath;
        use(s2dex2);
        drawBackground(s2dex2.backgroundCopy, b);
        const std::vector<Rectangle> drawn = rectangles();
        ASSERT_EQ(drawn.size(), c.rectangles);
        ASSERT_EQ(groups().size(), c.groups);
        if (c.fastPath) {
            // The fast path draws all 240 rows at once, to 240 * 4 - 4 = 956, including the 48
            // that the strips leave out.
            EXPECT_EQ(drawn[0], (Rectangle{FixedRect(40, 0, 292, 956), 4096, 1024}));
            EXPECT_EQ(groups()[0].sourceHash, hash);
            EXPECT_EQ(groups()[0].callCount, 1);
            ASSERT_EQ(loads().size(), 1u);
            EXPECT_EQ(loads()[0].lrt, 956) << "the whole image in one load";
            EXPECT_EQ(rdp().tileReplacementHashes[0], 0u) << "the override ends with the rectangle";
        }
    }
}

TEST_F(S2DEXFastPathTest, ScaledBackgroundServedByTheFastPathIsOneScaledRectangle) {
    Background b = scaledImage();
    b.scaleW = 2048;  // two texels a pixel across
    // One row more than the image's 48, since the region's lower edge of 192 quarter texels is
    // inclusive and takes in row 48. The extra row is hashed too and needs known contents.
    for (uint32_t i = 0; i < 64 * 49 * 2 / 4; ++i) {
        writeWord(imageAddress + 4 * i, 0x85EBCA6Bu * (i + 1));
    }
    use(s2dex2);
    // The load the fast path asks about: tile 7 with lines of 17 words over the image's 64-texel
    // rows, from (0, 0) to (imageW, imageH).
    rdp().setTile(7, 0, 2, 17, 0, 0, 0, 0, 0, 0, 0, 0);
    // Together with the tile above, this sets the state the hash is computed from. It comes after
    // use(), which sets up the RDP for the family, and must match what the decoder sets for its
    // own load, or the hash would not be found.
    rdp().setTextureImage(0, 2, 64, imageAddress);
    uint64_t hash = 0;
    rdp().hashTileRegion(7, 0, 0, 256, 192, 2, 0, 0, 0, hash);
    // Has to be registered before the background runs, because the lookup happens while the
    // command is handled.
    replace(hash);
    drawBackground(s2dex2.background1Cycle, b);
    const std::vector<Rectangle> drawn = rectangles();
    ASSERT_EQ(drawn.size(), 1u);
    // The image's 64 texels fill 31 pixels at this scale; the rows are drawn at one a pixel.
    EXPECT_EQ(drawn[0], (Rectangle{FixedRect(64, 32, 64 + 124, 32 + 188), 2048, 1024}));
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0].sourceHash, hash);
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].lrs, 256);
    EXPECT_EQ(loads()[0].lrt, 192);
}

// ---- Object textures.

class S2DEXObjectTextureTest : public S2DEXDecoderTest {
protected:
    // type 0x00FF88xx: the line byte -1 keeps (tsize + 1) << 7 whole, byte 0x88 gives format 4 and
    // size 1; tsize 3, tline 0x2005 make the load's lrs (3 << 2) | 2 and its lrt 5.
    void writeObjectTexture(uint32_t loadType, uint16_t sid, uint32_t flag = 0x0F, uint32_t mask = 0xFF) {
        writeWord(objectAddress, 0x00FF8800u | loadType);
        writeWord(objectAddress + 4, 0x48000);
        writeHalf(objectAddress + 8, 0x100);
        writeHalf(objectAddress + 10, 3);
        writeHalf(objectAddress + 12, 0x2005);
        writeHalf(objectAddress + 14, sid);
        writeWord(objectAddress + 16, flag);
        writeWord(objectAddress + 20, mask);
    }
    Command loadTexture() const {
        // The low bits carry the record's length less one, 23 for 24 bytes.
        return {op(family_->objLoadTexture) | 23, objectAddress};
    }
    Ulvo::S2DEXObjectState& objects() {
        return state_->rsp->objectState;
    }
};

TEST_F(S2DEXObjectTextureTest, TheLoadTypeChoosesBlockTileOrPaletteAndTheTileWordIsUnpacked) {
    struct Case {
        uint32_t loadType;
        bool loads;
        RDPLoadKind kind;
        uint16_t lrt;
    };
    // The type's low byte picks the load. 0x35 picks none, yet the tile, texture image and status
    // are still set, which the checks before the branch show for all four cases.
    const Case cases[] = {{0x33, true, RDPLoadKind::Block, 5},
                          {0x34, true, RDPLoadKind::Tile, 5},
                          {0x30, true, RDPLoadKind::TLUT, 0},
                          {0x35, false, RDPLoadKind::Tile, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loadType);
        // Run for each case because they share sid, flag and mask: a status word left from the
        // case before would make the next load be skipped.
        use(s2dex2);
        writeObjectTexture(c.loadType, 4);
        run({loadTexture(), endList()});
        // sid 4 is byte 4, so word 1 takes the flag.
        EXPECT_EQ(objects().status, (std::array<uint32_t, 4>{0, 0x0F, 0, 0})) << "taken for every type";
        EXPECT_EQ(objects().textureState, Ulvo::S2DEXObjectState::textureStateLoaded);
        const Ulvo::RDPTileDescriptor& tile = rdp().tiles[7];
        // Byte 0x88 is 100 01 000 in binary: format 4, size 1.
        EXPECT_EQ(tile.fmt, 4);
        EXPECT_EQ(tile.siz, 1);
        // (3 + 1) << 7 is 512, and the line field starts at bit 9, which gives 1.
        EXPECT_EQ(tile.line, 1);
        EXPECT_EQ(tile.tmem, 0x100);
        EXPECT_EQ(rdp().textureImage.address, 0x48000u);
        EXPECT_EQ(rdp().textureImage.siz, 2);
        EXPECT_EQ(rdp().textureImage.width, 4);
        ASSERT_EQ(loads().size(), c.loads ? 1u : 0u);
        if (c.loads) {
            EXPECT_EQ(loads()[0].kind, c.kind);
            EXPECT_EQ(loads()[0].tileIndex, 7);
            EXPECT_EQ(loads()[0].lrs, (3 << 2) | 2);
            EXPECT_EQ(loads()[0].lrt, c.lrt);
        }
    }
}

// The decoder compares the status word under the mask with the flag and skips the load when they
// agree. The counts after the reset are totals for the case, so 2 means the texture was loaded
// again and 1 that it was still taken as loaded.
TEST_F(S2DEXObjectTextureTest, ALoadedTextureLoadsOnceUntilTheS2DEX2ResetClearsTheStatus) {
    struct Case {
        const Family& family;
        size_t loadsAfterReset;  // S2DEX's reset keeps the status words
    };
    for (const Case& c : {Case{s2dex2, 2}, Case{s2dex, 1}}) {
        SCOPED_TRACE(c.family.name);
        use(c.family);
        objects().status = {};  // S2DEX's own reset keeps the previous case's words
        writeObjectTexture(0x34, 8);
        run({loadTexture(), loadTexture(), endList()});
        EXPECT_EQ(loads().size(), 1u) << "the same sid, flag and mask load once";
        EXPECT_EQ(std::memcmp(objects().buffer.data(), bytes() + objectAddress, 24), 0) << "24 bytes copied";
        // The first byte behind the record is untouched, so the copy stopped at 24 bytes.
        EXPECT_EQ(objects().buffer[24], 0);
        interpreter_->loadUCodeGBI(textAddress, dataAddress, true);  // the next task's reset hook
        run({loadTexture(), endList()});
        EXPECT_EQ(loads().size(), c.loadsAfterReset);
    }
}

TEST_F(S2DEXObjectTextureTest, ASidBeyondTheFourStatusWordsChangesNothing) {
    struct Case {
        uint16_t sid;
        std::array<uint32_t, 4> status;
    };
    // Only the sid's low byte counts: 0x10C is sid 12.
    const Case cases[] = {{16, {}}, {0x3F, {}}, {0x10C, {0, 0, 0, 0x0F}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        use(s2dex2);
        writeObjectTexture(0x34, c.sid);
        run({loadTexture(), endList()});
        EXPECT_EQ(objects().status, c.status);
        // A case expects a load exactly when it expects a status word to change, so the load count
        // follows from the status column.
        const bool taken = c.status != std::array<uint32_t, 4>{};
        EXPECT_EQ(loads().size(), taken ? 1u : 0u);
    }
}

TEST_F(S2DEXObjectTextureTest, ResetHooksClearWhatTheirFamilyClears) {
    struct Case {
        const Family& family;
        bool reset;  // the reset hook of a new task, else the resume hook of a microcode switch
        uint32_t objRenderMode;
        bool objectsCleared;
    };
    const Case cases[] = {
        {s2dex2, true, 0, true}, {s2dex2, false, 0, true}, {s2dex, true, 0, false}, {s2dex, false, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family.name << (c.reset ? " reset" : " resume"));
        use(c.family);
        // Everything a hook may clear is first given a value that differs from its cleared one, so
        // both clearing and keeping can be seen.
        state_->rsp->objRenderMode = 8;
        objects().buffer[3] = 9;
        objects().status = {1, 2, 3, 4};
        objects().textureState = Ulvo::S2DEXObjectState::textureStateLoaded;
        interpreter_->loadUCodeGBI(textAddress, dataAddress, c.reset);
        EXPECT_EQ(state_->rsp->objRenderMode, c.objRenderMode);
        const std::array<uint32_t, 4> status =
            c.objectsCleared ? std::array<uint32_t, 4>{} : std::array<uint32_t, 4>{1, 2, 3, 4};
        EXPECT_EQ(objects().status, status);
        EXPECT_EQ(objects().buffer[3], c.objectsCleared ? 0 : 9);
        EXPECT_EQ(objects().textureState, c.objectsCleared ? Ulvo::S2DEXObjectState::textureStateReset
                                                           : Ulvo::S2DEXObjectState::textureStateLoaded);
    }
}

// ---- The other commands.

TEST_F(S2DEXDecoderTest, TextureRectangleIsDrawnOnlyBeforeTheHalfWordCommands) {
    struct Case {
        const Family& family;
        bool halfWordsFollow;
    };
    const Case cases[] = {{s2dex, true}, {s2dex, false}, {s2dex2, true}, {s2dex2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family.name << " " << c.halfWordsFollow);
        use(c.family);
        // Corners are in quarter pixels: the first word holds the lower right (80, 40), the second
        // tile 2 and the upper left (0, 0).
        const Command rectangle{op(0xE4) | 80 << 12 | 40, 2u << 24 | 0 << 12 | 0};
        // Placed right behind the rectangle or its half-words, so the fill colour shows that the
        // walk resumed at the correct command in both cases.
        const Command fillColor{op(0xF7), 0x1234};
        state_->rdpHalf1 = 0;
        if (c.halfWordsFollow) {
            run({rectangle,
                 {op(c.family.rdpHalf1), 64u << 16 | 96},
                 {op(c.family.rdpHalf2), 1024u << 16 | 1024},
                 fillColor,
                 endList()});
            const std::vector<Rectangle> drawn = rectangles();
            ASSERT_EQ(drawn.size(), 1u);
            EXPECT_EQ(drawn[0], (Rectangle{FixedRect(0, 0, 80, 40), 1024, 1024}));
            EXPECT_EQ(state_->rdpHalf1, 0u) << "the half-words belong to the rectangle";
        } else {
            // The half-word command comes too late here, after the fill colour. It therefore runs
            // as an ordinary command and stores 7.
            run({rectangle, fillColor, {op(c.family.rdpHalf1), 7}, endList()});
            EXPECT_TRUE(rectangles().empty());
            EXPECT_EQ(state_->rdpHalf1, 7u) << "the walk went on with the next command";
        }
        EXPECT_EQ(rdp().fillColor[0], 0x1234u);
    }
}

TEST_F(S2DEXDecoderTest, MoveWordIgnoresIndexEightAndPassesTheOthersOn) {
    struct Case {
        const Family& family;
        Command segment;  // segment 5
        Command fog;      // index 8
    };
    // The families pack the same fields differently. S2DEX has the index in the low byte and the
    // offset above it, so 5 << 10 is offset 20 at bit 8. S2DEX2 has the index at bit 16 and the
    // offset in the low bits, 5 << 2 = 20. Offset 20 is the fifth four-byte segment entry after
    // entry 0.
    const Case cases[] = {{s2dex, {op(0xBC) | 5 << 10 | 6, 0x123450}, {op(0xBC) | 8, 0x01000200}},
                          {s2dex2, {op(0xDB) | 6 << 16 | 5 << 2, 0x123450}, {op(0xDB) | 8 << 16, 0x01000200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family.name);
        use(c.family);
        // A value that the index 8 command's data would not produce, so an unchanged multiplier
        // means the command was ignored.
        state_->rsp->fogMultiplier = 3.0f;
        run({c.segment, c.fog, endList()});
        EXPECT_EQ(state_->rsp->segments[5], 0x123450u);
        EXPECT_EQ(state_->rsp->fogMultiplier, 3.0f);
    }
}

TEST_F(S2DEXDecoderTest, ObjectDrawingCommandsAreSkipped) {
    for (const Family* family : {&s2dex, &s2dex2}) {
        SCOPED_TRACE(family->name);
        use(*family);
        std::vector<Command> list;
        // The commands run in one list, each with a valid address, followed by the marker. One
        // that drew, loaded or ended the walk early would show up in the checks below.
        for (uint8_t opcode : family->unhandledObjectCommands) {
            list.push_back({op(opcode), objectAddress});
        }
        list.push_back(rdpHalf1(0xBEEF));
        list.push_back(endList());
        state_->rdpHalf1 = 0;
        run(list);
        EXPECT_TRUE(rectangles().empty());
        EXPECT_TRUE(loads().empty());
        EXPECT_EQ(state_->rdpHalf1, 0xBEEFu);
    }
}

}  // namespace
}  // namespace s2dex_decoders_test
}  // namespace state_tests
