/*
 * Decodes texels from a 4096-byte texture memory on the CPU. decodeTmemTexture visits the pixels
 * row by row, and decodeTmemTexel computes the byte offset of each and hands it to the YUV,
 * palette or direct path. Tile bytes are addressed through tmemTileAddress, which handles odd rows
 * and the two memory halves, while palette entries are addressed directly. Colours stay floating
 * point until unormPixel packs them.
 */
#include "support/tmem_decode_model.h"

#include <algorithm>
#include <cmath>

namespace test_support {

namespace {

constexpr uint32_t upperHalf = 2048;
const Color opaqueBlack{0.0f, 0.0f, 0.0f, 1.0f};

Color bytesToColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

Color grey(uint32_t value) {
    return bytesToColor(value, value, value, value);
}

uint8_t tmemByte(const Tmem& tmem, uint32_t address) {
    // Addresses past the end wrap to the start.
    return tmem[address & 4095];
}

// A palette entry of eight bytes: its first two bytes, big-endian.
Color paletteEntry(const Tmem& tmem, const Ulvo::TextureDecodeCB& constants, uint32_t nibble, uint32_t b0) {
    // Each 4-bit palette takes 128 bytes: palette 2 with nibble 3 reads 2048 + 256 + 24 = 2328.
    // Other sizes index with the texel's first byte alone.
    uint32_t address =
        constants.siz == 0 ? upperHalf + (constants.palette << 7) + (nibble << 3) : upperHalf + (b0 << 3);
    uint32_t value = (uint32_t{tmemByte(tmem, address)} << 8) | tmemByte(tmem, address + 1);
    switch (constants.tlut) {
        case 0x8000:
            return rgba5551ToColor(static_cast<uint16_t>(value));
        case 0xC000: {
            uint32_t intensity = value >> 8;
            return bytesToColor(intensity, intensity, intensity, value & 0xFF);
        }
        default:
            return opaqueBlack;
    }
}

// The table of texels that are not palettized, by size (rows) and format (columns); formats
// past 4 read as I.
Color directTexel(const Ulvo::TextureDecodeCB& constants, uint32_t nibble, std::array<uint32_t, 4> b, bool oddColumn) {
    uint32_t fmt = constants.fmt;
    if (fmt == 1) {
        return opaqueBlack;  // YUV other than 16-bit
    }
    switch (constants.siz) {
        case 0:
            if (fmt == 2) {
                return grey((constants.palette << 4) | nibble);
            }
            if (fmt == 3) {
                // The upper three bits are repeated to fill eight, and the lowest bit is alpha:
                // nibble 11 has i3 = 10, giving 160 | 20 | 2 = 182 with alpha 255.
                uint32_t i3 = nibble & 14;
                uint32_t intensity = (i3 << 4) | (i3 << 1) | (i3 >> 2);
                return bytesToColor(intensity, intensity, intensity, (nibble & 1) != 0 ? 255 : 0);
            }
            return grey((nibble << 4) | nibble);
        case 1:
            if (fmt == 3) {
                // Multiplying by 17 spreads four bits over the full range, 15 becoming 255.
                uint32_t intensity = (b[0] >> 4) * 17;
                return bytesToColor(intensity, intensity, intensity, (b[0] & 15) * 17);
            }
            return grey(b[0]);
        case 2:
            if (fmt == 0) {
                return rgba5551ToColor(static_cast<uint16_t>((b[0] << 8) | b[1]));
            }
            if (fmt == 3) {
                return bytesToColor(b[0], b[0], b[0], b[1]);
            }
            return bytesToColor(b[0], b[1], b[0], b[1]);
        case 3:
            if (fmt == 0) {
                return bytesToColor(b[0], b[1], b[2], b[3]);
            }
            // Only two of the four bytes show: the first two in odd columns, the last two in even
            // ones.
            return oddColumn ? bytesToColor(b[0], b[1], b[0], b[1]) : bytesToColor(b[2], b[3], b[2], b[3]);
        default:
            return opaqueBlack;
    }
}

// A 16-bit YUV texel: each pair of texels is the four bytes U, Y0, V, Y1; the texel reads as
// (U, V, Y, Y) with its own Y, unconverted, whatever the palette setting.
Color yuvTexel(const Tmem& tmem, const Ulvo::TextureDecodeCB& constants, uint32_t x, uint32_t y) {
    const bool oddRow = (y & 1) != 0;
    // Both texels of a pair start at the same four bytes: x = 4 and x = 5 both give row offset 8,
    // and differ only in the luma byte.
    const uint32_t pair = y * constants.stride + (x & ~1u) * 2;
    auto byteAt = [&](uint32_t k) {
        return uint32_t{tmemByte(tmem, tmemTileAddress(constants, pair + k, oddRow, 4095, false))};
    };
    const uint32_t luma = byteAt((x & 1) != 0 ? 3 : 1);
    return bytesToColor(byteAt(0), byteAt(2), luma, luma);
}

}  // namespace

uint32_t tmemTileAddress(const Ulvo::TextureDecodeCB& constants, uint32_t k, bool oddRow, uint32_t mask, bool upper) {
    uint32_t a = constants.address + k;
    if (oddRow) {
        uint32_t stride = constants.stride;
        // A zero stride would divide by zero, so the whole offset then counts as one row.
        uint32_t rowStart = stride == 0 ? 0 : (k / stride) * stride;
        uint32_t inRow = k - rowStart;
        // Flips the 4-byte word within its pair and keeps the byte within the word. With address 0
        // and stride 16, k = 18 is byte 2 of its row and reads address 22. The swap follows the
        // offset in the row, not the absolute address.
        a = constants.address + rowStart + ((inRow / 4) ^ 1) * 4 + (k & 3);
    }
    // Masking comes before the upper bit, so a 2047 mask wraps inside one half: 2100 becomes 52,
    // or 2100 again when upper is set.
    return ((a & mask) | (upper ? upperHalf : 0)) & 4095;
}

Color decodeTmemTexel(const Tmem& tmem, const Ulvo::TextureDecodeCB& constants, uint32_t x, uint32_t y) {
    // Tested before the palette flag, so a palette setting cannot affect 16-bit YUV.
    if (constants.fmt == 1 && constants.siz == 2) {
        return yuvTexel(tmem, constants, x, y);
    }
    bool oddRow = (y & 1) != 0;
    bool oddColumn = (x & 1) != 0;
    bool rgba32 = constants.fmt == 0 && constants.siz == 3;
    bool palettized = constants.tlut > 0;
    // An RGBA32 texel has two bytes in each half, so it steps through memory like a 16-bit one.
    uint32_t texelSiz = rgba32 ? 2 : constants.siz;
    uint32_t mask = rgba32 || palettized ? 2047 : 4095;
    // Shift counts wrap at 32, as on the GPU side.
    uint32_t i = y * constants.stride + ((x << (texelSiz & 31)) >> 1);
    auto lowerByte = [&](uint32_t k) {
        return tmemByte(tmem, tmemTileAddress(constants, k, oddRow, mask, false));
    };
    uint32_t b0 = lowerByte(i);
    uint32_t b1 = lowerByte(i + 1);
    uint32_t nibble = oddColumn ? (b0 & 15) : (b0 >> 4);
    if (palettized) {
        return paletteEntry(tmem, constants, nibble, b0);
    }
    // RGBA32 takes blue and alpha from the same offset in the upper half; other texels simply read
    // on.
    uint32_t j = rgba32 ? i : i + 2;
    uint32_t b2 = tmemByte(tmem, tmemTileAddress(constants, j, oddRow, mask, rgba32));
    uint32_t b3 = tmemByte(tmem, tmemTileAddress(constants, j + 1, oddRow, mask, rgba32));
    return directTexel(constants, nibble, {b0, b1, b2, b3}, oddColumn);
}

uint32_t unormPixel(const Color& color) {
    uint32_t pixel = 0;
    for (int i = 0; i < 4; i++) {
        // The clamp matters for 4-bit indices with large palette numbers: palette 16 gives 256 /
        // 255, which must be stored as 255 and not spill into the next channel.
        auto byte = static_cast<uint32_t>(std::nearbyint(std::clamp(color[i], 0.0f, 1.0f) * 255.0f));
        pixel |= byte << (8 * i);
    }
    return pixel;
}

std::vector<uint32_t> decodeTmemTexture(const Tmem& tmem, const Ulvo::TextureDecodeCB& constants) {
    std::vector<uint32_t> pixels;
    // Widening to size_t first keeps the product from wrapping at 32 bits. Pixel (x, y) ends up at
    // index y * Resolution[0] + x.
    pixels.reserve(size_t{constants.Resolution[0]} * constants.Resolution[1]);
    for (uint32_t y = 0; y < constants.Resolution[1]; y++) {
        for (uint32_t x = 0; x < constants.Resolution[0]; x++) {
            pixels.push_back(unormPixel(decodeTmemTexel(tmem, constants, x, y)));
        }
    }
    return pixels;
}

}  // namespace test_support
