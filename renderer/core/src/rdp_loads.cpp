// The display processor's TMEM loads. The load commands only account for a load while the
// display list is decoded; the same executors copy the bytes when the State replays the recorded
// operations, so that every draw call sees the TMEM of its own moment.
//
// TMEM is 4,096 bytes in the console's byte order, 512 words of 8 bytes. 32-bit RGBA texels are
// split: R and G go to the lower half, B and A to the same offset in the upper half. Odd rows of
// a load have the two 4-byte halves of each word swapped (address xor 4). Palette entries fill a
// whole word each, written four times.
#define XXH_STATIC_LINKING_ONLY  // the streaming state on the stack
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "ulvo/framebuffer_manager.h"
#include "ulvo/rdp.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"
#include "ulvo/tile_records.h"
#include "ulvo/word_swap.h"
#include "ulvo/workload_warning.h"

namespace Ulvo {
namespace {

constexpr uint32_t tmemMask = 0xFFF;      // the whole TMEM, in bytes
constexpr uint32_t tmemHalfMask = 0x7FF;  // one half, for split 32-bit RGBA loads
constexpr uint32_t upperHalf = 0x800;
constexpr uint32_t wordMask = 511;      // TMEM words
constexpr uint32_t halfWordMask = 255;  // TMEM words of one half
constexpr uint32_t tmemWordCount = 512;
constexpr uint32_t dxtOne = 2048;  // 1.0 in the 1.11 row increment of a block
constexpr uint16_t blockTexelLimit = 2048;
constexpr uint32_t oddRowSwap = 4;
constexpr uint32_t wordBytes = 8;

using Tmem = std::array<uint8_t, RDP::tmemSize>;

// What one load reads of console memory: `rows` rows `rowBytes` apart from `start`, `count`
// TMEM words (palette entries for a TLUT) per row. `end` is the end the accounting uses.
struct LoadSource {
    uint64_t start = 0;
    uint64_t end = 0;
    int64_t count = 0;
    int64_t rows = 0;
    uint64_t rowBytes = 0;

    bool empty() const {
        return count < 1 || rows < 1;
    }
};

// Bytes of one row of the image: half a byte per texel for 4-bit images.
uint64_t imageRowBytes(const RDP::TextureImage& image) {
    return (uint64_t{image.width} << image.siz) >> 1;
}

// Texels of the tile's pixel size that fill one TMEM word: 16 >> siz.
int64_t wordsFor(int64_t texelSpan, uint8_t siz) {
    return (texelSpan >> (4 - siz)) + 1;
}

LoadSource blockSource(const RDP::TileDescriptor& tile, const RDP::TextureImage& image) {
    LoadSource source;
    source.rowBytes = imageRowBytes(image);
    source.start =
        uint64_t{image.address} + uint64_t{tile.ult} * source.rowBytes + ((uint64_t{tile.uls} << image.siz) >> 1);
    source.count = wordsFor(int64_t{tile.lrs} - tile.uls, tile.siz);
    source.rows = 1;
    source.end = source.start + static_cast<uint64_t>(std::max<int64_t>(source.count, 0)) * wordBytes;
    return source;
}

// A tile or palette load: 10.2 coordinates, whole texels taken with unsigned division.
LoadSource tileSource(const RDP::TileDescriptor& tile, const RDP::TextureImage& image, bool palette) {
    const uint32_t uls = tile.uls / 4u;
    const uint32_t ult = tile.ult / 4u;
    const uint32_t lrs = tile.lrs / 4u;
    const uint32_t lrt = tile.lrt / 4u;
    LoadSource source;
    source.rowBytes = imageRowBytes(image);
    source.start = uint64_t{image.address} + uint64_t{ult} * source.rowBytes + ((uint64_t{uls} << image.siz) >> 1);
    source.count = palette ? int64_t{lrs} - uls + 1 : wordsFor(int64_t{lrs} - uls, tile.siz);
    source.rows = int64_t{lrt} - ult + 1;
    if (!source.empty()) {
        source.end = source.start + static_cast<uint64_t>(source.rows - 1) * source.rowBytes +
                     static_cast<uint64_t>(source.count) * wordBytes;
    } else {
        source.end = source.start;
    }
    return source;
}

// Console-memory offsets beyond 32 bits stand for the last one: such a range overlaps nothing
// the renderer tracks and is refused as a read.
uint32_t saturate(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// How many rows from this one on start on a whole console word and lie in TMEM without
// wrapping, each `count` words from its own start: the rows that one swapping copy can take.
// Rows rowBytes apart that are not whole console words alternate between aligned and not.
uint64_t straightRows(uint64_t a, uint64_t rowBytes, uint32_t b, uint32_t line, uint64_t rows, uint64_t count) {
    const uint64_t rowEnd = b + count * wordBytes;
    if ((a & 3) != 0 || (b & 7) != 0 || rowEnd > RDP::tmemSize) {
        return 0;
    }
    if ((rowBytes & 3) != 0) {
        return 1;
    }
    if (line == 0) {
        return rows;
    }
    return std::min<uint64_t>(rows, (RDP::tmemSize - rowEnd) / line + 1);
}

// Copies into TMEM from console memory, whose byte at console offset a lies at host a xor 3.
class TmemCopy {
public:
    TmemCopy(Tmem& tmem, const uint8_t* rdram) : tmem_(tmem), rdram_(rdram) {}

    uint8_t consoleByte(uint64_t a) const {
        return rdram_[a ^ 3];
    }
    // The 4 bytes at console offset a, a multiple of 4, as a host word whose bytes in memory
    // order are the console's: the host word stored there, byte-swapped.
    uint32_t consoleWord(uint64_t a) const {
        uint32_t word;
        std::memcpy(&word, rdram_ + a, 4);
        return __builtin_bswap32(word);
    }
    void storeWord(uint32_t b, uint32_t word) {
        std::memcpy(tmem_.data() + b, &word, 4);
    }

    // The 8 bytes at console offset a into TMEM bytes b..b+7, each xor swap. When a is a whole
    // console word and b a whole TMEM word (as every row of a word-aligned image gives), the
    // bytes go four at a time: b + k xor swap then stays inside the word b starts.
    void word(uint64_t a, uint32_t b, uint32_t swap) {
        if ((a & 3) == 0 && (b & 7) == 0) {
            storeWord((b ^ swap) & tmemMask, consoleWord(a));
            storeWord(((b + 4) ^ swap) & tmemMask, consoleWord(a + 4));
            return;
        }
        for (uint32_t k = 0; k < wordBytes; ++k) {
            tmem_[((b + k) ^ swap) & tmemMask] = consoleByte(a + k);
        }
    }
    // `count` words of a row from console offset a into TMEM from b on, each xor swap, wrapping
    // at the end of TMEM. A row of whole console words goes in one swapping copy up to the end of
    // TMEM and in another from its start.
    void row(uint64_t a, uint32_t b, uint32_t swap, uint64_t count) {
        if ((a & 3) == 0 && (b & 7) == 0) {
            while (count > 0) {
                const uint64_t words = std::min<uint64_t>(count, (RDP::tmemSize - b) / wordBytes);
                copySwappedWords(tmem_.data() + b, rdram_ + a, 2 * words, swap != 0);
                a += words * wordBytes;
                b = (b + words * wordBytes) & tmemMask;
                count -= words;
            }
            return;
        }
        for (uint64_t k = 0; k < count; ++k) {
            word(a + k * wordBytes, b, swap);
            b = (b + wordBytes) & tmemMask;
        }
    }
    // The rows of a tile: `rowCount` rows of `count` words, from console offset a on and rowBytes
    // apart, into TMEM from b on and `line` bytes apart (b and line whole TMEM words), the
    // first xor swap and every later one xor the other swap. Runs of rows that start on console
    // words and lie in TMEM without wrapping go in one swapping copy; the others row by row.
    void rows(uint64_t a, uint64_t rowBytes, uint32_t b, uint32_t line, uint32_t swap, uint64_t rowCount,
              uint64_t count) {
        while (rowCount > 0) {
            uint64_t run = straightRows(a, rowBytes, b, line, rowCount, count);
            if (run == 0) {
                row(a, b, swap, count);
                run = 1;
            } else {
                copySwappedRows(
                    SwappedRows{tmem_.data() + b, line, rdram_ + a, rowBytes, run, 2 * count, swap != 0, true});
            }
            a += run * rowBytes;
            b = static_cast<uint32_t>((b + run * line) & tmemMask);
            swap ^= (run & 1) * oddRowSwap;
            rowCount -= run;
        }
    }
    // Two 32-bit RGBA texels at a: R0 G0 R1 G1 into b..b+3 and B0 A0 B1 A1 into the same bytes
    // of the upper half. With a whole console word and b a multiple of 4, b + k xor swap is
    // (b xor swap) + k, so each half takes one host word.
    void splitWord(uint64_t a, uint32_t b, uint32_t swap) {
        if ((a & 3) == 0 && (b & 3) == 0) {
            const uint32_t first = consoleWord(a);
            const uint32_t second = consoleWord(a + 4);
            const uint32_t address = (b ^ swap) & tmemHalfMask;
            storeWord(address, (first & 0xFFFF) | (second << 16));
            storeWord(address | upperHalf, (first >> 16) | (second & 0xFFFF0000));
            return;
        }
        static constexpr std::array<uint32_t, 4> lower{0, 1, 4, 5};
        static constexpr std::array<uint32_t, 4> upper{2, 3, 6, 7};
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t address = ((b + k) ^ swap) & tmemHalfMask;
            tmem_[address] = consoleByte(a + lower[k]);
            tmem_[address | upperHalf] = consoleByte(a + upper[k]);
        }
    }
    // The palette entry at a written four times over b..b+7, or, split, twice over b..b+3 and
    // again in the upper half.
    void paletteEntry(uint64_t a, uint32_t b, uint32_t swap, bool split) {
        const std::array<uint8_t, 2> entry{consoleByte(a), consoleByte(a + 1)};
        if (!split) {
            for (uint32_t k = 0; k < wordBytes; ++k) {
                tmem_[((b + k) ^ swap) & tmemMask] = entry[k & 1];
            }
            return;
        }
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t address = ((b + k) ^ swap) & tmemHalfMask;
            tmem_[address] = entry[k & 1];
            tmem_[address | upperHalf] = entry[k & 1];
        }
    }

private:
    Tmem& tmem_;
    const uint8_t* rdram_;
};

// Where a tile or palette load starts writing after the rows TMEM would overwrite anyway are
// skipped: only the last rows that fit are copied, with the swap the skipped rows leave.
struct RowStart {
    uint64_t source = 0;
    uint32_t tmem = 0;
    uint32_t swap = 0;
    int64_t rows = 0;
};

// `rowTmemBytes` is what one row takes of TMEM (L), `rowWritten` what its words write there.
RowStart skipOverwrittenRows(const LoadSource& source, uint32_t tmemStart, uint32_t rowTmemBytes, uint64_t rowWritten,
                             uint32_t mask) {
    RowStart start{source.start, tmemStart, 0, source.rows};
    if (rowTmemBytes == 0 || rowWritten > rowTmemBytes) {
        return start;
    }
    const int64_t fit = (rowTmemBytes + mask) / rowTmemBytes;
    if (start.rows <= fit) {
        return start;
    }
    const auto skipped = static_cast<uint64_t>(start.rows - fit);
    start.swap = (skipped & 1) * oddRowSwap;
    start.source += skipped * source.rowBytes;
    start.tmem = static_cast<uint32_t>((tmemStart + skipped * rowTmemBytes) & mask);
    start.rows = fit;
    return start;
}

}  // namespace

WorkloadWarning* RDP::addLoadWarning() {
    const UserConfiguration* config = state->shared.userConfig;
    if (config == nullptr || !config->developerMode) {
        return nullptr;
    }
    Workload& workload = state->currentWorkload();
    WorkloadWarning& warning = workload.warnings.emplace_back();
    warning.kind = 0;
    warning.indices[0] = static_cast<int32_t>(loadOperationNumber());
    return &warning;
}

void RDP::warnOfSizeMismatch(const char* load, uint8_t index, const TileDescriptor& descriptor) {
    if (textureImage.siz == descriptor.siz) {
        return;
    }
    if (WorkloadWarning* warning = addLoadWarning()) {
        formatMessage(*warning,
                      "Load Operation #%u: RDP::%s called with texture image siz %u and tile descriptor #%u with siz "
                      "%u. Pixel size mismatch might not work correctly.",
                      static_cast<uint32_t>(warning->indices[0]), load, uint32_t{textureImage.siz}, uint32_t{index},
                      uint32_t{descriptor.siz});
    }
}

uint32_t RDP::loadOperationNumber() {
    return static_cast<uint32_t>(state->currentWorkload().drawData.loadOperations.size());
}

void RDP::recordLoadOperation(RDPLoadKind kind, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    state->currentWorkload().drawData.loadOperations.push_back(
        LoadOperation{kind, tiles[tile], textureImage, tile, uls, ult, lrs, lrt});
    markAttributeChanged(DrawAttribute::Texture);
}

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    const uint8_t index = tile & 7;
    TileDescriptor& descriptor = tiles[index];
    descriptor = withCoordinates(descriptor, uls, ult, lrs, dxt);
    if (uls > lrs || lrs >= blockTexelLimit) {
        return;
    }
    warnOfSizeMismatch("loadBlock", index, descriptor);
    executeLoadBlock(descriptor, textureImage, true);
    recordLoadOperation(RDPLoadKind::Block, index, uls, ult, lrs, dxt);
}

void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    const uint8_t index = tile & 7;
    TileDescriptor& descriptor = tiles[index];
    descriptor = withCoordinates(descriptor, uls, ult, lrs, lrt);
    if (lrs < uls) {
        return;
    }
    warnOfSizeMismatch("loadTile", index, descriptor);
    executeLoadTile(descriptor, textureImage, true);
    recordLoadOperation(RDPLoadKind::Tile, index, uls, ult, lrs, lrt);
}

void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    const uint8_t index = tile & 7;
    TileDescriptor& descriptor = tiles[index];
    descriptor = withCoordinates(descriptor, uls, ult, lrs, lrt);
    constexpr uint8_t paletteImageSiz = 2;
    constexpr uint8_t paletteTileSiz = 0;
    if (textureImage.siz != paletteImageSiz) {
        if (WorkloadWarning* warning = addLoadWarning()) {
            formatMessage(*warning,
                          "Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading "
                          "TLUTs that don't use 16-bit formats might not work correctly.",
                          static_cast<uint32_t>(warning->indices[0]), uint32_t{textureImage.siz});
        }
    }
    if (descriptor.siz != paletteTileSiz) {
        if (WorkloadWarning* warning = addLoadWarning()) {
            formatMessage(*warning,
                          "Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. "
                          "Loading TLUTs that don't use 4-bit formats as their tile size might not work correctly.",
                          static_cast<uint32_t>(warning->indices[0]), uint32_t{index}, uint32_t{descriptor.siz});
        }
    }
    executeLoadTLUT(descriptor, textureImage, true);
    recordLoadOperation(RDPLoadKind::TLUT, index, uls, ult, lrs, lrt);
}

void RDP::executeLoadBlock(const TileDescriptor& tile, const TextureImage& image, bool accountOnly) {
    const LoadSource source = blockSource(tile, image);
    if (source.empty()) {
        return;
    }
    const bool rgba32 = isRGBA32(tile);
    if (accountOnly) {
        const auto words = static_cast<uint64_t>(source.count);
        accountForLoad(tile.tmem, saturate(rgba32 ? words * 4 / 8 : words), rgba32, saturate(source.start),
                       saturate(source.end), 0, 0, true);
        return;
    }
    const uint8_t* rdramStart = state->rdramPointer(saturate(source.start), saturate(source.end - source.start));
    if (rdramStart == nullptr) {
        return;
    }
    TmemCopy copy(tmem, state->rdram.base());
    const uint32_t mask = rgba32 ? tmemHalfMask : tmemMask;
    const uint32_t step = rgba32 ? 4 : wordBytes;  // TMEM bytes one word takes in each half it fills
    uint32_t b = (uint32_t{tile.tmem} * wordBytes) & mask;
    uint32_t swap = 0;
    uint32_t accumulator = 0;
    uint64_t a = source.start;
    for (int64_t word = 0; word < source.count; ++word, a += wordBytes) {
        if (rgba32) {
            copy.splitWord(a, b, swap);
        } else {
            copy.word(a, b, swap);
        }
        // dxt steps through the rows of the block: each whole row starts an odd or even one.
        accumulator += tile.lrt;
        while (accumulator >= dxtOne) {
            accumulator -= dxtOne;
            swap ^= oddRowSwap;
            b += uint32_t{tile.line} * wordBytes;
        }
        b = (b + step) & mask;
    }
}

void RDP::executeLoadTile(const TileDescriptor& tile, const TextureImage& image, bool accountOnly) {
    const LoadSource source = tileSource(tile, image, false);
    if (source.empty()) {
        return;
    }
    const bool rgba32 = isRGBA32(tile);
    const auto rows = static_cast<uint64_t>(source.rows);
    const auto count = static_cast<uint64_t>(source.count);
    if (accountOnly) {
        const uint64_t bytes = (rows - 1) * tile.line * wordBytes + (rgba32 ? count * 4 : count * wordBytes);
        accountForLoad(tile.tmem, saturate(bytes / wordBytes), rgba32, saturate(source.start), saturate(source.end),
                       tileLineTexels(tile), saturate(rows), true);
        return;
    }
    const uint32_t mask = rgba32 ? tmemHalfMask : tmemMask;
    const uint32_t step = rgba32 ? 4 : wordBytes;
    const uint32_t rowTmemBytes = uint32_t{tile.line} * wordBytes;
    const RowStart first =
        skipOverwrittenRows(source, (uint32_t{tile.tmem} * wordBytes) & mask, rowTmemBytes, count * step, mask);
    const uint64_t readBytes = static_cast<uint64_t>(first.rows - 1) * source.rowBytes + count * wordBytes;
    if (state->rdramPointer(saturate(first.source), saturate(readBytes)) == nullptr) {
        return;
    }
    TmemCopy copy(tmem, state->rdram.base());
    if (!rgba32) {
        const auto rowCount = static_cast<uint64_t>(first.rows);
        copy.rows(first.source, source.rowBytes, first.tmem, rowTmemBytes, first.swap, rowCount, count);
        return;
    }
    uint32_t u = first.tmem;
    uint32_t swap = first.swap;
    uint64_t a = first.source;
    for (int64_t row = 0; row < first.rows; ++row) {
        uint32_t w = u;
        for (uint64_t k = 0; k < count; ++k) {
            copy.splitWord(a + k * wordBytes, w, swap);
            w = (w + step) & mask;
        }
        swap ^= oddRowSwap;
        a += source.rowBytes;
        u = (u + rowTmemBytes) & mask;
    }
}

void RDP::executeLoadTLUT(const TileDescriptor& tile, const TextureImage& image, bool accountOnly) {
    const LoadSource source = tileSource(tile, image, true);
    if (source.empty()) {
        return;
    }
    const bool rgba32 = isRGBA32(tile);
    const auto rows = static_cast<uint64_t>(source.rows);
    const auto count = static_cast<uint64_t>(source.count);
    // Each palette entry takes a whole TMEM word, so a row takes line x 32 bytes.
    const uint32_t rowTmemBytes = uint32_t{tile.line} * 32;
    if (accountOnly) {
        const uint64_t bytes = (rows - 1) * rowTmemBytes + (rgba32 ? count : count * 2);
        accountForLoad(tile.tmem, saturate(bytes / wordBytes), rgba32, saturate(source.start), saturate(source.end), 0,
                       0, false);
        return;
    }
    const uint32_t mask = rgba32 ? tmemHalfMask : tmemMask;
    const uint32_t step = rgba32 ? 4 : wordBytes;
    const RowStart first =
        skipOverwrittenRows(source, (uint32_t{tile.tmem} * wordBytes) & mask, rowTmemBytes, count * step, mask);
    constexpr uint64_t entryBytes = 2;
    const uint64_t readBytes = static_cast<uint64_t>(first.rows - 1) * source.rowBytes + count * entryBytes;
    if (state->rdramPointer(saturate(first.source), saturate(readBytes)) == nullptr) {
        return;
    }
    TmemCopy copy(tmem, state->rdram.base());
    uint32_t u = first.tmem;
    uint32_t swap = first.swap;
    uint64_t rowSource = first.source;
    for (int64_t row = 0; row < first.rows; ++row) {
        uint32_t w = u;
        for (uint64_t k = 0; k < count; ++k) {
            copy.paletteEntry(rowSource + k * entryBytes, w, swap, rgba32);
            w = (w + step) & mask;
        }
        swap ^= oddRowSwap;
        rowSource += source.rowBytes;
        u = (u + rowTmemBytes) & mask;
    }
}

void RDP::accountForLoad(uint16_t tmemStart, uint32_t wordsTouched, bool rgba32, uint32_t start, uint32_t end,
                         uint32_t lineTexels, uint32_t rows, bool computeRegion) {
    checkImageOverlap(start, end);
    const uint32_t mask = rgba32 ? halfWordMask : wordMask;
    state->framebufferManager->eraseTmemRange(tmemStart, wordsTouched, mask);
    recordFramebufferLoad(tmemStart, wordsTouched, mask, start, end, lineTexels, rows, rgba32, computeRegion);
}

void RDP::checkImageOverlap(uint32_t start, uint32_t end) {
    Workload& workload = state->currentWorkload();
    if (workload.framebufferPairCount == 0) {
        return;
    }
    const FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    if (pair.colorDrawArea.isEmpty()) {
        return;
    }
    const int64_t colorTop = pair.colorDrawArea.top(false);
    const int64_t colorBottom = pair.colorDrawArea.bottom(true);
    const int64_t colorRowBytes = (int64_t{pair.colorWidth} << pair.colorSiz) / 2;
    const int64_t colorAddress = pair.colorAddress;
    bool colorSampled = false;
    if (start < colorAddress + colorBottom * colorRowBytes && colorAddress + colorTop * colorRowBytes < end) {
        colorSampled = true;
    } else if (pair.depthWrite && !pair.depthDrawArea.isEmpty()) {
        // Depth images are 16-bit, as wide as the colour image.
        const int64_t depthRowBytes = int64_t{pair.colorWidth} * 2;
        const int64_t depthTop = pair.depthDrawArea.top(false);
        const int64_t depthBottom = pair.depthDrawArea.bottom(true);
        const int64_t z0 = int64_t{pair.depthAddress} + depthTop * depthRowBytes;
        if (!(start < z0 + (depthBottom - depthTop) * depthRowBytes && z0 < end)) {
            return;
        }
    } else {
        return;
    }
    state->flush();
    state->endFramebufferPair(colorSampled ? FramebufferPairEndReason::ColorSampled
                                           : FramebufferPairEndReason::DepthSampled);
}

bool RDP::copyWithGPU() const {
    const EmulatorConfiguration* config = state->shared.emulatorConfig;
    return config != nullptr && config->framebufferCopyWithGPU;
}

void RDP::recordFramebufferLoad(uint32_t tmemStart, uint32_t tmemWords, uint32_t mask, uint32_t start, uint32_t end,
                                uint32_t lineTexels, uint32_t rows, bool rgba32, bool computeRegion) {
    FramebufferTracking& manager = *state->framebufferManager;
    Framebuffer* framebuffer = manager.findMostRecent(start, end);
    if (framebuffer == nullptr || !copyWithGPU()) {
        return;
    }
    FramebufferLoadRegion region;
    const bool inside =
        computeRegion && FramebufferManager::computeLoadRegion(*framebuffer, start, end, lineTexels, rows, region);
    const uint64_t imageEnd = uint64_t{framebuffer->addressStart} +
                              uint64_t{framebuffer->imageRowBytes(framebuffer->width)} * framebuffer->height;
    const bool overlap = framebuffer->addressStart < end && imageEnd > start;
    manager.recordTmemLoad(framebuffer->addressStart, tmemStart, std::min(tmemWords, tmemWordCount), mask, rgba32,
                           overlap, inside ? &pendingTmemRegions : nullptr);
    if (!inside) {
        return;
    }
    // Region copies are asked for once per workload and modification of the framebuffer.
    const uint64_t workloadId = manager.getWorkloadId();
    if (framebuffer->regionIdsWorkload != workloadId ||
        framebuffer->regionIdsTimestamp != framebuffer->modifiedTimestamp) {
        framebuffer->regionTileIds.clear();
        framebuffer->regionIdsWorkload = workloadId;
        framebuffer->regionIdsTimestamp = framebuffer->modifiedTimestamp;
    }
    const uint64_t key = region.hash();
    uint64_t tileId = 0;
    if (const auto found = framebuffer->regionTileIds.find(key); found != framebuffer->regionTileIds.end()) {
        tileId = found->second;
    } else {
        tileId = manager.nextCopyTargetId(region.right - region.left, region.bottom - region.top);
        state->pendingOperations.push_back(manager.makeTileCopyOperation(tileId, region));
        framebuffer->regionTileIds.emplace(key, tileId);
    }
    for (TmemRegion* tmemRegion : pendingTmemRegions) {
        tmemRegion->loadRegion = region;
        tmemRegion->tileId = tileId;
    }
}

bool RDP::checkFramebufferTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (lrs < uls || !copyWithGPU()) {
        return false;
    }
    const TileDescriptor descriptor = withCoordinates(tiles[tile & 7], uls, ult, lrs, lrt);
    const LoadSource source = tileSource(descriptor, textureImage, false);
    if (source.empty()) {
        return false;
    }
    const uint32_t start = saturate(source.start);
    const uint32_t end = saturate(source.end);
    checkImageOverlap(start, end);
    const Framebuffer* framebuffer = state->framebufferManager->findMostRecent(start, end);
    if (framebuffer == nullptr) {
        return false;
    }
    FramebufferLoadRegion region;
    return FramebufferManager::computeLoadRegion(*framebuffer, start, end, tileLineTexels(descriptor),
                                                 saturate(static_cast<uint64_t>(source.rows)), region);
}

bool RDP::hashTileRegion(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t extra1,
                         uint8_t extra2, uint16_t extra3, uint16_t extra4, uint64_t& hash) {
    if (uls > lrs) {
        return false;
    }
    const TileDescriptor descriptor = withCoordinates(tiles[tile & 7], uls, ult, lrs, lrt);
    const LoadSource source = tileSource(descriptor, textureImage, false);
    if (source.empty()) {
        return false;
    }
    const uint64_t length = source.end - source.start;
    const uint8_t* bytes = state->rdramPointer(saturate(source.start), saturate(length));
    if (bytes == nullptr) {
        return false;
    }
    const std::array<uint8_t, 6> extras{extra1,
                                        extra2,
                                        static_cast<uint8_t>(extra3),
                                        static_cast<uint8_t>(extra3 >> 8),
                                        static_cast<uint8_t>(extra4),
                                        static_cast<uint8_t>(extra4 >> 8)};
    XXH3_state_t digest;
    XXH3_64bits_reset(&digest);
    XXH3_64bits_update(&digest, bytes, length);
    XXH3_64bits_update(&digest, extras.data(), extras.size());
    hash = XXH3_64bits_digest(&digest);
    return state->shared.textureCache != nullptr && state->shared.textureCache->hasReplacement(hash);
}

RDP::TileDescriptor RDP::withCoordinates(const TileDescriptor& tile, uint16_t uls, uint16_t ult, uint16_t lrs,
                                         uint16_t lrt) {
    TileDescriptor descriptor = tile;
    descriptor.uls = uls;
    descriptor.ult = ult;
    descriptor.lrs = lrs;
    descriptor.lrt = lrt;
    return descriptor;
}

}  // namespace Ulvo
