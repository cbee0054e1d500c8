/*
 * Computes on the CPU, one pixel at a time, what the framebuffer passes should produce. The change
 * direction swaps a RAM element's bytes and decodes it to a depth or a colour; the write direction
 * encodes, dithers 16-bit colours and swaps the bytes back. Reinterpretation fetches a source
 * texel, turns it back into the bits it would have in memory and decodes those in the other
 * format. All functions depend on their arguments alone, so they can be called in any order.
 */
#include "support/framebuffer_pass_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace test_support {

namespace {

constexpr std::array<uint32_t, 16> magicSquare = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
constexpr std::array<uint32_t, 16> bayer = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};

float coverageScale(uint32_t usesHDR) {
    return usesHDR != 0 ? 65535.0f : 255.0f;
}

uint32_t channelByte(float channel) {
    // With the default rounding mode ties go to the even number: 0.5 gives 127.5 and becomes 128.
    return static_cast<uint32_t>(std::nearbyint(std::clamp(channel, 0.0f, 1.0f) * 255.0f));
}

Color grey(uint32_t value, float scale) {
    float level = static_cast<float>(value) / scale;
    return {level, level, level, level};
}

Color intensityAlpha(uint32_t intensity, uint32_t alpha, float scale) {
    float level = static_cast<float>(intensity) / scale;
    return {level, level, level, static_cast<float>(alpha) / scale};
}

// The 8-bit value of column x: red on even, green on odd columns.
uint32_t columnByte(const Color& color, uint32_t x) {
    return channelByte((x & 1) != 0 ? color[1] : color[0]);
}

Color paletteColor(const Ulvo::FbReinterpretCB& constants, uint32_t x, uint32_t y, const Color& source,
                   const std::function<uint8_t(uint32_t)>& tlut) {
    uint32_t px = x + constants.ditherOffset[0];
    uint32_t py = y + constants.ditherOffset[1];
    // The dither is looked up at the offset position, while the byte choice below uses the plain
    // x.
    uint32_t index = py * constants.resolution[0] + px;
    uint32_t dither = ditherValue(constants.ditherPattern, px, py, constants.ditherRandomSeed, index);
    uint32_t word = colorToRGBA5551(source, coverageScale(constants.usesHDR), dither);
    // One 16-bit pixel covers two 8-bit columns: 0x1234 gives index 0x12 on even x and 0x34 on odd
    // x.
    uint32_t colorIndex = (x & 1) != 0 ? word & 0xFF : word >> 8;
    // Palette entries start at 2048 and lie 8 bytes apart, high byte first: index 3 reads bytes
    // 2072 and 2073.
    uint32_t entry = (uint32_t{tlut((2048 + colorIndex * 8) & 4095)} << 8) | tlut((2049 + colorIndex * 8) & 4095);
    // The field holds the format plus one, leaving 0 for "no palette": 0x8001 selects RGBA5551 and
    // 0xC001 intensity with alpha. Other values give opaque black.
    switch (constants.tlutFormat - 1) {
        case 0x8000:
            return rgba5551ToColor(static_cast<uint16_t>(entry));
        case 0xC000:
            return intensityAlpha(entry >> 8, entry & 0xFF, 255.0f);
        default:
            return {0.0f, 0.0f, 0.0f, 1.0f};
    }
}

Color intensityAlpha16(const Color& source) {
    std::array<uint32_t, 4> q{};
    for (int i = 0; i < 4; i++) {
        q[i] = static_cast<uint32_t>(std::nearbyint(std::clamp(source[i] * 1023.0f, 0.0f, 1023.0f)));
    }
    // Packs 10, 10, 10 and 2 bits; any alpha that doesn't round to 0 sets both low bits. Pure red
    // with alpha 0 packs to 0xFFC00000, so intensity is 0xFFC0 / 65535 and alpha 0.
    uint32_t packed = q[0] << 22 | q[1] << 12 | q[2] << 2 | (q[3] > 0 ? 3u : 0u);
    return intensityAlpha(packed >> 16, packed & 0xFFFF, 65535.0f);
}

}  // namespace

uint32_t swapForSize(uint32_t value, uint32_t siz) {
    switch (siz) {
        case 0:
        case 1:
            return value;
        case 2:
            return ((value << 8) & 0xFF00) | ((value >> 8) & 0xFF);
        case 3:
            return (value << 24) | ((value << 8) & 0xFF0000) | ((value >> 8) & 0xFF00) | (value >> 24);
        default:
            return 0;
    }
}

uint32_t randomDitherSeed(uint32_t first, uint32_t second) {
    uint32_t sum = 0;
    for (int round = 0; round < 16; round++) {
        sum += 0x9E3779B9u;
        first += ((second << 4) + 0xA341316Cu) ^ (second + sum) ^ ((second >> 5) + 0xC8013EA4u);
        // Uses the first word just updated above, so the two lines can't change places. The sums
        // rely on unsigned wrap-around.
        second += ((first << 4) + 0xAD90777Du) ^ (first + sum) ^ ((first >> 5) + 0x7E95761Eu);
    }
    return first;
}

uint32_t ditherValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed, uint32_t bufferIndex) {
    // The 4 x 4 pattern repeats in both directions: (5, 2) is cell 9, which holds 5 in magicSquare
    // and 7 in bayer.
    uint32_t cell = (y & 3) * 4 + (x & 3);
    switch (pattern) {
        case 0:
            return magicSquare[cell];
        case 1:
            return bayer[cell];
        case 2:
            // Three bits keep the noise in 0 to 7, the range of the two tables.
            return randomDitherSeed(seed, bufferIndex) & 7;
        default:
            return 0;
    }
}

ChangeTexel changeTexelOf(uint32_t element, uint32_t fmt, uint32_t siz) {
    uint32_t word = swapForSize(element, siz);
    ChangeTexel texel;
    // The depth format wins whatever the size. A pair that no branch handles leaves depth empty
    // and the colour at its initial value.
    if (fmt == Ulvo::framebufferDepthFormat) {
        texel.depth = wordToDepth(static_cast<uint16_t>(word));
    } else if (siz == 1) {
        texel.color = grey(word, 255.0f);
    } else if (siz == 2 && fmt == 0) {
        texel.color = rgba5551ToColor(static_cast<uint16_t>(word));
    } else if (siz == 3 && fmt == 0) {
        texel.color = {(word >> 24) / 255.0f, ((word >> 16) & 0xFF) / 255.0f, ((word >> 8) & 0xFF) / 255.0f,
                       (word & 0xFF) / 255.0f};
    }
    return texel;
}

uint32_t colorWriteElement(const Color& color, uint32_t x, uint32_t y, const Ulvo::FbCommonCB& constants) {
    uint32_t index = y * constants.resolution[0] + x;
    // Stays 0 for format and size pairs without a branch below, so those store 0.
    uint32_t word = 0;
    uint32_t fmt = constants.fmt;
    if (constants.siz == 1 && (fmt == 4 || fmt == 2)) {
        word = columnByte(color, x);
    } else if (constants.siz == 2 && fmt == 0) {
        uint32_t dither = ditherValue(constants.ditherPattern, x, y, constants.ditherRandomSeed, index);
        word = colorToRGBA5551(color, coverageScale(constants.usesHDR), dither);
    } else if (constants.siz == 3 && fmt == 0) {
        word = channelByte(color[0]) << 24 | channelByte(color[1]) << 16 | channelByte(color[2]) << 8 |
               channelByte(color[3]);
    }
    return swapForSize(word, constants.siz);
}

uint32_t depthWriteElement(float depth) {
    uint32_t word = depthToWord(std::clamp(depth, 0.0f, 1.0f));
    return ((word << 8) & 0xFF00) | ((word >> 8) & 0xFF);
}

Color reinterpretTexel(const Ulvo::FbReinterpretCB& constants, uint32_t x, uint32_t y,
                       const std::function<Color(uint32_t, uint32_t)>& source,
                       const std::function<uint8_t(uint32_t)>& tlut) {
    // Only x is scaled: with sampleScale 0.5, columns 4 and 5 both read source column 2.
    auto sourceX = static_cast<uint32_t>(std::floor(static_cast<float>(x) * constants.sampleScale));
    Color texel = source(sourceX, y);
    bool srcRGBA16 = constants.srcFmt == 0 && constants.srcSiz == 2;
    bool dst8 = constants.dstSiz == 1;
    if (srcRGBA16 && dst8 && constants.tlutFormat > 0) {
        // Passes the destination x, not sourceX: when columns 4 and 5 share a source texel, its
        // parity picks the high byte for one and the low byte for the other.
        return paletteColor(constants, x, y, texel, tlut);
    }
    if (constants.srcSiz == 1 && dst8 && (constants.dstFmt == 2 || constants.dstFmt == 4)) {
        // Here sourceX decides between red and green, because the source is itself an 8-bit image.
        return grey(columnByte(texel, sourceX), 255.0f);
    }
    if (constants.srcSiz == 1 && dst8 && constants.dstFmt == 3) {
        uint32_t value = columnByte(texel, sourceX);
        // Multiplying by 17 spreads 4 bits over 0 to 255: 0xA5 gives intensity 170 and alpha 85.
        return intensityAlpha((value >> 4) * 17, (value & 15) * 17, 255.0f);
    }
    if (srcRGBA16 && constants.dstFmt == 3 && constants.dstSiz == 2) {
        return intensityAlpha16(texel);
    }
    // Combinations without a conversion above return the source texel unchanged.
    return texel;
}

}  // namespace test_support
