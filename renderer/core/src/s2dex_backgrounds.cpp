// The S2DEX background commands. Both read a 40-byte background record and draw the image as
// texture rectangles, each fed by tile loads of as many rows as TMEM holds; both first try the
// framebuffer fast path, which draws the whole image as one rectangle when a texture pack
// replaces its bytes or when it is a framebuffer the renderer drew.
//
// Screen values are 10.2 fixed point, image positions 10.5 (32 units a texel), scales 5.10.
// The arithmetic runs on 64-bit integers, so that no intermediate value of a 16-bit record field
// overflows; divisions truncate toward zero as the microcode's do.
#include <algorithm>
#include <optional>

#include "console_record.h"
#include "ulvo/gbi_command.h"
#include "ulvo/s2dex.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

using Int = int64_t;

constexpr uint32_t backgroundBytes = 40;
constexpr uint8_t loadTileIndex = 7;
constexpr uint8_t drawTileIndex = 0;
constexpr uint8_t colorIndexedFormat = 2;
constexpr uint8_t size16 = 2;
constexpr uint8_t size32 = 3;
constexpr int16_t copyStepS = 4096;  // the copy background's steps: one texel a pixel in copy mode
constexpr int16_t copyStepT = 1024;

// The background record. Bytes 28-39 differ by command: G_BG_1CYC's scales and image origin, or
// G_BG_COPY's rows per load (tmemH, at 30).
struct Background {
    uint16_t imageX;  // 10.5
    uint16_t imageW;  // 10.2
    int16_t frameX;   // 10.2
    uint16_t frameW;
    uint16_t imageY;  // 10.5
    uint16_t imageH;  // 10.2
    int16_t frameY;
    uint16_t frameH;
    uint32_t imageAddress;  // segmented
    uint16_t imageLoad;
    uint8_t imageFmt;
    uint8_t imageSiz;
    uint16_t imagePal;
    uint16_t imageFlip;  // bit 0: mirrored horizontally
    uint16_t scaleW;     // G_BG_1CYC, 5.10 (G_BG_COPY: tmemW)
    uint16_t scaleH;     // G_BG_1CYC, 5.10 (G_BG_COPY: tmemH)
    int32_t imageYorig;  // G_BG_1CYC, 20.5
};

// The record at the command's segmented w1; none when it leaves console memory, or when it
// describes no image the commands can draw: an empty image or a pixel size beyond 32 bits.
std::optional<Background> readBackground(State* state, const uint8_t* command) {
    const uint8_t* record =
        state->rdramPointer(state->rsp->fromSegmentedMasked(commandWord1(command)), backgroundBytes);
    if (record == nullptr) {
        return std::nullopt;
    }
    const auto half = [record](uint32_t offset) {
        return static_cast<uint16_t>(consoleHalfAt(record, offset));
    };
    const Background background{half(0),
                                half(2),
                                consoleHalfAt(record, 4),
                                half(6),
                                half(8),
                                half(10),
                                consoleHalfAt(record, 12),
                                half(14),
                                hostWordAt(record, 16),
                                half(20),
                                consoleByteAt(record, 22),
                                consoleByteAt(record, 23),
                                half(24),
                                half(26),
                                half(28),
                                half(30),
                                static_cast<int32_t>(hostWordAt(record, 32))};
    if (background.imageW == 0 || background.imageH == 0 || background.imageSiz > size32) {
        return std::nullopt;
    }
    return background;
}

// Coordinates of a tile load or tile size, 10.2 (the 1-cycle background's may wrap around).
struct TileBounds {
    uint16_t uls, ult, lrs, lrt;
};

TileBounds tileBounds(Int uls, Int ult, Int lrs, Int lrt) {
    return {static_cast<uint16_t>(uls), static_cast<uint16_t>(ult), static_cast<uint16_t>(lrs),
            static_cast<uint16_t>(lrt)};
}

// A texture rectangle on tile 0 without flip.
void drawRectangle(State* state, Int ulx, Int uly, Int lrx, Int lry, Int s, Int t, Int dsdx, Int dtdy) {
    state->rdp->texRect(static_cast<int32_t>(ulx), static_cast<int32_t>(uly), static_cast<int32_t>(lrx),
                        static_cast<int32_t>(lry), drawTileIndex, static_cast<int16_t>(s), static_cast<int16_t>(t),
                        static_cast<int16_t>(dsdx), static_cast<int16_t>(dtdy), false);
}

bool fastPathEnabled(const State* state) {
    const EnhancementConfiguration* config = state->shared.enhancementConfig;
    return config != nullptr && config->framebufferFastPath;
}

// The fast path's question about the load of tile 7 with these bounds: does a texture pack
// replace the bytes it reads (hashed with the image's size, format, load and palette), or does
// it read a framebuffer the renderer drew? When neither, the fast-path group loses its source.
bool fastPathServes(State* state, const TileBounds& bounds, const Background& background, uint64_t& hash) {
    RDP& rdp = *state->rdp;
    hash = 0;
    if (rdp.hashTileRegion(loadTileIndex, bounds.uls, bounds.ult, bounds.lrs, bounds.lrt, background.imageSiz,
                           background.imageFmt, background.imageLoad, background.imagePal, hash) ||
        rdp.checkFramebufferTile(loadTileIndex, bounds.uls, bounds.ult, bounds.lrs, bounds.lrt)) {
        return true;
    }
    state->setFastPathSource(0);
    return false;
}

// The strips of the 1-cycle background: where the next rows come from and how many remain
// before the image's bottom row, after which the rows wrap to the image's top.
class StripLoader {
public:
    StripLoader(State* state, uint32_t base, Int xBytes, Int lineBytes, Int lineWords, Int imageRows, Int firstRow,
                Int bilinear, bool crossesRight, bool rgba32)
        : rdp_(*state->rdp),
          base_(base),
          xBytes_(xBytes),
          lineBytes_(lineBytes),
          lineWords_(lineWords),
          imageRows_(imageRows),
          bilinear_(bilinear),
          crossesRight_(crossesRight ? 1 : 0),
          rgba32_(rgba32),
          loadAddress_(address(base + xBytes + firstRow * lineBytes)),
          rowsToWrap_(imageRows - firstRow) {}

    uint32_t loadAddress() const {
        return loadAddress_;
    }
    uint8_t loadSize() const {
        return rgba32_ ? size32 : size16;
    }

    // Loads r rows (and the bilinear filter's extra one) into TMEM from offset 0. Rows past the
    // image's bottom come from its top; when the span crosses the image's right edge, its last
    // row is loaded in two parts split at the line's end, the second from the image's start.
    void loadStrip(Int r) {
        const Int n = r + bilinear_;
        const Int w = rowsToWrap_;
        if (w - crossesRight_ >= n) {
            loadRows(loadAddress_, lineWords_, n);
            loadAddress_ = address(loadAddress_ + r * lineBytes_);
            rowsToWrap_ -= r;
            return;
        }
        loadPieces(n, w);
        rowsToWrap_ -= r;
        if (rowsToWrap_ <= 0) {
            rowsToWrap_ = imageRows_ + w - r;
            loadAddress_ = address(base_ + xBytes_ + (r - w) * lineBytes_);
        } else {
            loadAddress_ = address(loadAddress_ + r * lineBytes_);
        }
    }

    // Passes over r rows without loading them.
    void skip(Int r) {
        rowsToWrap_ -= r;
        if (rowsToWrap_ <= 0) {
            loadAddress_ = address(base_ + xBytes_ - rowsToWrap_ * lineBytes_);
            rowsToWrap_ += imageRows_;
        } else {
            loadAddress_ = address(loadAddress_ + r * lineBytes_);
        }
    }

private:
    static uint32_t address(Int value) {
        return static_cast<uint32_t>(value);
    }

    // One line before `at` within the same 16 MiB: the top 8 bits (segment or memory region)
    // stay.
    uint32_t lineBefore(uint32_t at) const {
        return (at & 0xFF000000u) | (address(at - lineBytes_) & 0x00FFFFFFu);
    }

    // The TMEM stride stays a whole line; the piece starts at its own TMEM word.
    void placeTile(Int tmemOffset) {
        rdp_.setTile(loadTileIndex, 0, loadSize(), static_cast<uint16_t>(lineWords_), static_cast<uint16_t>(tmemOffset),
                     0, 0, 0, 0, 0, 0, 0);
    }

    void loadRows(uint32_t from, Int words, Int rows) {
        if (words < 1 || rows < 1) {
            return;
        }
        rdp_.setTextureImage(0, loadSize(), static_cast<uint16_t>(lineBytes_ / 2), from);
        const TileBounds bounds = tileBounds(0, 0, (words - 1) << 4, rgba32_ ? 0 : rows * 4 - 1);
        rdp_.loadTile(loadTileIndex, bounds.uls, bounds.ult, bounds.lrs, bounds.lrt);
    }

    void loadPiece(uint32_t from, Int tmemOffset, Int words, Int rows) {
        if (words < 1 || rows < 1) {
            return;
        }
        placeTile(tmemOffset);
        loadRows(from, words, rows);
    }

    // TMEM swaps the halves of each word on odd rows of a load, so every piece starts on an even
    // row: a piece that belongs on an odd row starts one row earlier, one line earlier in memory,
    // and that extra row is overwritten by the pieces loaded after it.
    void loadPieces(Int n, Int w) {
        if (n > w) {
            const Int startRow = w - (w & 1);
            const uint32_t imageTop = address(base_ + xBytes_);
            loadPiece((w & 1) != 0 ? lineBefore(imageTop) : imageTop, lineWords_ * startRow, lineWords_, n - startRow);
        }
        if (crossesRight_ != 0 && w >= 1) {
            const Int lastRow = w - 1;
            const Int startRow = lastRow - (lastRow & 1);
            const Int rows = w - startRow;
            const Int firstWords = (lineBytes_ - xBytes_) / 8;
            loadPiece(address(loadAddress_ + startRow * lineBytes_), lineWords_ * startRow, firstWords, rows);
            loadPiece(rows == 2 ? lineBefore(base_) : base_, lineWords_ * startRow + firstWords,
                      lineWords_ - firstWords, rows);
        }
        const Int straightRows = w - crossesRight_;
        if (straightRows >= 1) {
            loadPiece(loadAddress_, 0, lineWords_, straightRows);
        } else {
            placeTile(0);
        }
    }

    RDP& rdp_;
    uint32_t base_;
    Int xBytes_;
    Int lineBytes_;
    Int lineWords_;
    Int imageRows_;
    Int bilinear_;
    Int crossesRight_;
    bool rgba32_;
    uint32_t loadAddress_;
    Int rowsToWrap_;
};

}  // namespace

namespace S2DEX {

void drawBackgroundCopy(State* state, const uint8_t** command) {
    const std::optional<Background> record = readBackground(state, *command);
    if (!record) {
        return;
    }
    const Background& image = *record;
    // Rows per load, 10.2 like imageH; a colour-indexed image keeps its palette in the other half
    // of TMEM.
    const Int rows = image.imageFmt == colorIndexedFormat ? image.scaleH / 2 : image.scaleH;
    if (rows == 0) {
        return;
    }
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    rsp.setTextureImage(image.imageFmt, image.imageSiz, static_cast<uint16_t>(image.imageW >> 2), image.imageAddress);
    const uint32_t shift = image.imageSiz == size32 ? 4u : image.imageSiz + 2u;
    const auto line = static_cast<uint16_t>(image.imageW >> shift);
    for (uint8_t tile : {loadTileIndex, drawTileIndex}) {
        rdp.setTile(tile, image.imageFmt, image.imageSiz, line, 0, static_cast<uint8_t>(image.imagePal), 0, 0, 0, 0, 0,
                    0);
    }
    const Int width = Int{image.imageW} - 4;  // the last texel, 10.2
    const Int height = Int{image.imageH} - 4;
    const Int right = Int{image.frameX} + image.frameW - 4;
    const TileBounds whole = tileBounds(0, 0, width, height);
    uint64_t hash = 0;
    if (fastPathEnabled(state) && fastPathServes(state, whole, image, hash)) {
        state->setFastPathSource(hash);
        rdp.setTileReplacementHash(drawTileIndex, hash);
        rdp.setTileSize(drawTileIndex, whole.uls, whole.ult, whole.lrs, whole.lrt);
        rdp.loadTile(loadTileIndex, whole.uls, whole.ult, whole.lrs, whole.lrt);
        drawRectangle(state, image.frameX, image.frameY, right, Int{image.frameY} + image.frameH - 4, 0, 0, copyStepS,
                      copyStepT);
        rdp.clearTileReplacementHash(drawTileIndex);
        state->endFastPathGroup();
        return;
    }

    // A remainder shorter than one strip is not drawn.
    const Int count = image.imageH / rows;
    const TileBounds strip = tileBounds(0, 0, width, rows - 4);
    rdp.setTileSize(drawTileIndex, strip.uls, strip.ult, strip.lrs, strip.lrt);
    for (Int i = 0; i < count; ++i) {
        const Int y0 = i * rows;
        const TileBounds load = tileBounds(0, y0, width, y0 + rows - 4);
        rdp.loadTile(loadTileIndex, load.uls, load.ult, load.lrs, load.lrt);
        drawRectangle(state, image.frameX, image.frameY + y0, right, image.frameY + y0 + rows - 4, 0, 0, copyStepS,
                      copyStepT);
    }
    state->endFastPathGroup();
}

void drawBackground1Cycle(State* state, const uint8_t** command) {
    const std::optional<Background> record = readBackground(state, *command);
    if (!record) {
        return;
    }
    const Background& image = *record;
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    const Int scaleW = std::max<Int>(image.scaleW, 1);
    const Int scaleH = std::max<Int>(image.scaleH, 1);
    const bool flip = (image.imageFlip & 1) != 0;

    // The part of the frame the scaled image fills.
    const Int excessW = std::max<Int>(0, image.frameW - ((((Int{image.imageW} << 10) / scaleW) - 1) & ~Int{3}));
    const Int excessH = std::max<Int>(0, image.frameH - ((((Int{image.imageH} << 10) / scaleH) - 1) & ~Int{3}));
    const Int usableW = image.frameW - excessW;
    const Int usableH = image.frameH - excessH;
    const Int frameLeft = flip ? image.frameX + excessW : image.frameX;

    // Clipped to the scissor.
    const FixedRect& scissor = RDP::top(rdp.scissorRect, rdp.stackDepths.scissor);
    const Int cutLeft = std::max<Int>(0, scissor.ulx - frameLeft);
    const Int cutTop = std::max<Int>(0, scissor.uly - image.frameY);
    const Int cutRight = std::max<Int>(0, frameLeft + usableW - scissor.lrx);
    const Int cutBottom = std::max<Int>(0, image.frameY + usableH - scissor.lry);
    const Int drawnW = usableW - cutLeft - cutRight;
    const Int drawnH = usableH - cutTop - cutBottom;
    if (drawnW < 1 || drawnH < 1) {
        return;
    }
    const Int x0 = frameLeft + cutLeft;
    Int row = (image.frameY + cutTop) >> 2;  // pixel row of the next strip

    // Bilinear objects read one more row and column, unless the filter is not bilinear and the
    // mismatch is to be fixed.
    Int bilinear = (rsp.objRenderMode & 8) != 0 ? 1 : 0;
    const EnhancementConfiguration* config = state->shared.enhancementConfig;
    if (bilinear != 0 && (rdp.otherMode.high & 0x3000) != 0x2000 && config != nullptr && config->fixBilerpMismatch) {
        bilinear = 0;
    }

    // Where in the image drawing starts; past the right edge the image goes on one row lower.
    const Int imageWidth = Int{image.imageW} * 8;  // 10.5
    const Int imageHeight = Int{image.imageH} * 8;
    Int x = image.imageX + (((flip ? cutRight : cutLeft) * scaleW) >> 7);
    Int y = image.imageY + ((cutTop * scaleH) >> 7);
    Int orig = image.imageYorig;
    if (x >= imageWidth) {
        const Int wraps = x / imageWidth;
        x -= wraps * imageWidth;
        y += 32 * wraps;
        orig += 32 * wraps;
    }
    if (y >= imageHeight) {
        const Int wraps = y / imageHeight;
        y -= wraps * imageHeight;
        orig -= wraps * imageHeight;
    }
    const Int span = (drawnW * scaleW) >> 7;
    const bool crossesRight = x + span + 32 * bilinear >= imageWidth;

    // How many rows of the load's width TMEM holds.
    const bool rgba32 = image.imageSiz == size32;
    const Int unitsPerWord = Int{512} >> image.imageSiz;
    const Int loadWidth = rgba32 ? 10240 : std::min(imageWidth, ((Int{image.frameW} * scaleW) >> 7) + 32 * bilinear);
    const Int capacity = rgba32 ? 480 : (image.imageFmt == colorIndexedFormat ? 256 : 512);
    const Int lineWords = (loadWidth + unitsPerWord - 1) / unitsPerWord + 1;
    const Int rowsPerLoad = capacity / lineWords - bilinear;
    if (rowsPerLoad < 1) {
        return;  // not one row fits: nothing can be drawn
    }
    const Int step = (rowsPerLoad << 20) / scaleH;

    // The first load: which row it starts at, how far into it t starts and how many screen rows
    // the accumulator owes.
    Int a = (y - orig) * 32;
    if (a < 0) {
        a += 1 - scaleH;
    }
    Int q = (a / scaleH) * 1024;
    const Int loads = (q < 0 ? q - (step - 1) : q) / step;
    q -= (loads * step) & ~Int{0x3FF};
    Int accumulator = ((loads * step) & 0x3FF) - q + step;
    const Int tv = (q >> 10) * scaleH;
    const Int skipRows = tv >> 10;
    Int tFrac = (tv >> 5) & 0x1F;
    const Int imageRows = image.imageH / 4;
    Int firstRow = orig / 32 + rowsPerLoad * loads + skipRows;
    if (firstRow < 0) {
        firstRow += imageRows;
    } else if (firstRow >= imageRows) {
        firstRow -= imageRows;
    }

    const Int lineBytes = (imageWidth / unitsPerWord) * 8;
    const Int xBytes = (x / unitsPerWord) * 8;
    StripLoader loader(state, rsp.fromSegmented(image.imageAddress), xBytes, lineBytes, lineWords, imageRows, firstRow,
                       bilinear, crossesRight, rgba32);
    Int s = x & (unitsPerWord - 1);
    if (flip) {
        s = -(s + span);
    }

    rdp.setTile(loadTileIndex, 0, loader.loadSize(), static_cast<uint16_t>(lineWords), 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(drawTileIndex, image.imageFmt, image.imageSiz, static_cast<uint16_t>(lineWords), 0,
                static_cast<uint8_t>(image.imagePal), 1, 1, 15, 15, 0, 0);

    if (fastPathEnabled(state)) {
        rdp.setTextureImage(0, loader.loadSize(), static_cast<uint16_t>(lineBytes / 2), loader.loadAddress());
        const TileBounds bounds = tileBounds(s, tFrac, s + image.imageW, tFrac + image.imageH);
        rdp.setTileSize(drawTileIndex, bounds.uls, bounds.ult, bounds.lrs, bounds.lrt);
        uint64_t hash = 0;
        if (fastPathServes(state, bounds, image, hash)) {
            state->setFastPathSource(hash);
            rdp.setTileReplacementHash(drawTileIndex, hash);
            rdp.loadTile(loadTileIndex, bounds.uls, bounds.ult, bounds.lrs, bounds.lrt);
            const Int top = (image.frameY + cutTop) & ~Int{3};
            drawRectangle(state, x0, top, x0 + drawnW, top + drawnH, s, tFrac, scaleW, scaleH);
            rdp.clearTileReplacementHash(drawTileIndex);
            state->endFastPathGroup();
            return;
        }
    }

    // Strips: each load holds rowsPerLoad image rows; the accumulator (10 fraction bits) counts
    // the screen rows they cover at this scale.
    rdp.setTileSize(drawTileIndex, 0, 0, 0, 0);
    Int remaining = drawnH >> 2;
    Int rows = rowsPerLoad - skipRows;
    while (remaining > 0) {
        Int whole = accumulator >> 10;
        if (whole >= 1) {
            accumulator &= 0x3FF;
            if (remaining - whole < 0) {
                rows = std::min(rows + (((remaining - whole) * scaleH) >> 10) + 1, rowsPerLoad);
                whole = remaining;
            }
            loader.loadStrip(rows);
            drawRectangle(state, x0, row << 2, x0 + drawnW, (row + whole) << 2, s, tFrac, scaleW, scaleH);
            row += whole;
            remaining -= whole;
        } else {
            loader.skip(rows);
        }
        tFrac = 0;
        rows = rowsPerLoad;
        accumulator += step;
    }
    state->endFastPathGroup();
}

}  // namespace S2DEX
}  // namespace Ulvo
