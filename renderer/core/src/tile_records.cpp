/*
 * Derives from an RDP tile descriptor what sampling needs: the size in texels, the TMEM words
 * touched, a native sampler mode and the record built by makeRDPTile. tileSampleSize comes first,
 * since its result is passed to tileSamplesRawTMEM and tileTmemRange. Tile bounds are in quarter
 * texels with an inclusive lower right, while line and tmem count 8-byte words.
 */
#include "ulvo/tile_records.h"

#include <algorithm>
#include <cmath>

namespace Ulvo {
namespace {

constexpr uint8_t clampBit = 0x2;
constexpr uint8_t mirrorBit = 0x1;
constexpr uint16_t noLimit = 0xFFFF;

// Wrap 0, mirror 1, clamp 2; cm values 2 and 3 clamp, and so does an axis without a mask.
int32_t axisMode(uint8_t cm, uint8_t mask) {
    if (mask == 0 || (cm & clampBit) != 0) {
        return 2;
    }
    return (cm & mirrorBit) != 0 ? 1 : 0;
}

uint16_t axisSampleSize(uint8_t cm, uint8_t mask, uint16_t ul, uint16_t lr) {
    uint32_t size = noLimit;
    if ((cm & clampBit) != 0 || mask == 0) {
        // Adding 4 makes the quarter-texel bound inclusive: ul 0 and lr 124 give 128 / 4 = 32
        // texels. Bounds in reverse order still give 1.
        const int32_t clampSize = (static_cast<int32_t>(lr) - static_cast<int32_t>(ul) + 4) / 4;
        size = static_cast<uint32_t>(std::max(1, clampSize));
    }
    if (mask != 0) {
        size = std::min(size, 1u << mask);
    }
    return static_cast<uint16_t>(size);
}

// An axis with a mask that clamps is sampled natively only when its clamp range is the mask size.
bool clampMatchesMask(uint8_t cm, uint8_t mask, uint16_t ul, uint16_t lr) {
    if (mask == 0 || (cm & clampBit) == 0) {
        return true;
    }
    // Each bound is floored by itself, unlike in axisSampleSize: ul 2 and lr 124 give 32 here but
    // 126 / 4 = 31 there.
    const int32_t range = ((static_cast<int32_t>(lr) + 4) >> 2) - (static_cast<int32_t>(ul) >> 2);
    return range == (1 << mask);
}

// Bytes from the first sampled texel to the end of the last sampled row.
uint64_t sampledBytes(const RDPTileDescriptor& tile, TileSampleSize size) {
    // A 32-bit texel is split between the two halves of TMEM, so each half holds 2 bytes of it and
    // siz 3 counts like siz 2.
    const uint32_t texelShift = std::min<uint32_t>(tile.siz, 2);
    const uint64_t rowBytes = (uint64_t{size.width} << texelShift) >> 1;
    const uint64_t height = size.height > 0 ? size.height - 1u : 0u;
    return rowBytes + uint64_t{tile.line} * 8u * height;
}

int32_t maskSize(uint8_t mask) {
    // 0 marks an axis without a mask, which 1 << 0 would turn into a size of 1.
    return mask != 0 ? (1 << mask) : 0;
}

int32_t clampModeBits(uint8_t cm, uint8_t mask, bool textureOn) {
    return (mask == 0 || !textureOn) ? (cm | clampBit) : cm;
}

}  // namespace

bool isRGBA32(const RDPTileDescriptor& tile) {
    return tile.siz == 3 && tile.fmt == 0;
}

float tileShiftFactor(uint8_t shift) {
    if (shift == 0) {
        return 1.0f;
    }
    // Shifts up to 10 divide and larger ones multiply: 3 gives 0.125, 11 gives 32 and 15 gives 2.
    return shift <= 10 ? std::ldexp(1.0f, -shift) : std::ldexp(1.0f, 16 - shift);
}

uint16_t tileLineTexels(const RDPTileDescriptor& tile) {
    const uint32_t shift = 4u - std::min<uint32_t>(tile.siz, 3) + (isRGBA32(tile) ? 1u : 0u);
    return static_cast<uint16_t>(tile.line << shift);
}

TileSampleSize tileSampleSize(const RDPTileDescriptor& tile) {
    return {axisSampleSize(tile.cms, tile.masks, tile.uls, tile.lrs),
            axisSampleSize(tile.cmt, tile.maskt, tile.ult, tile.lrt)};
}

bool tileSamplesRawTMEM(const RDPTileDescriptor& tile, TileSampleSize size, bool paletted) {
    // Only half of TMEM is left for texels when the upper half holds a palette or the other part
    // of 32-bit texels.
    const uint64_t capacity = (isRGBA32(tile) || paletted) ? 2048 : 4096;
    return sampledBytes(tile, size) > capacity;
}

TmemWordRange tileTmemRange(const RDPTileDescriptor& tile, TileSampleSize size, bool paletted) {
    const uint32_t start = (isRGBA32(tile) || paletted) ? (tile.tmem & 0xFFu) : tile.tmem;
    const uint64_t end = start + sampledBytes(tile, size) / 8;
    const uint32_t limit = isRGBA32(tile) ? 256 : 512;
    // A range running past the limit is widened to all words up to it rather than cut short.
    if (end > limit) {
        return {0, limit};
    }
    return {start, static_cast<uint32_t>(end)};
}

int32_t tileSampleMode(const RDPTileDescriptor& tile) {
    if (!clampMatchesMask(tile.cms, tile.masks, tile.uls, tile.lrs) ||
        !clampMatchesMask(tile.cmt, tile.maskt, tile.ult, tile.lrt)) {
        return 0;
    }
    // Native modes run from 1 to 9, leaving 0 for tiles the sampler cannot reproduce: wrap on s
    // with clamp on t gives 0 + 2 + 1 = 3.
    return 3 * axisMode(tile.cms, tile.masks) + axisMode(tile.cmt, tile.maskt) + 1;
}

RDPTile makeRDPTile(const RDPTileDescriptor& tile, bool textureOn) {
    RDPTile record;
    record.fmt = tile.fmt;
    record.siz = tile.siz;
    record.stride = static_cast<int32_t>(tile.line) << 3;
    record.address = static_cast<int32_t>(tile.tmem) << 3;
    record.palette = tile.palette;
    record.masks = maskSize(tile.masks);
    record.maskt = maskSize(tile.maskt);
    record.shifts = tileShiftFactor(tile.shifts);
    record.shiftt = tileShiftFactor(tile.shiftt);
    record.uls = tile.uls;
    record.ult = tile.ult;
    // With texturing off, the lower right collapses onto the upper left and clampModeBits forces
    // clamping, so the bounds span a single texel.
    record.lrs = textureOn ? tile.lrs : tile.uls;
    record.lrt = textureOn ? tile.lrt : tile.ult;
    record.cms = clampModeBits(tile.cms, tile.masks, textureOn);
    record.cmt = clampModeBits(tile.cmt, tile.maskt, textureOn);
    return record;
}

}  // namespace Ulvo
