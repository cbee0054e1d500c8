#pragma once
// The console's 16-bit depth word (3-bit exponent, 11-bit mantissa, 2-bit delta) and the
// RGBA5551 packing that carries it through colour targets, on the CPU: the same rules as the
// renderer's shader include renderer/shaders/shaders/common/depth_encoding.glsl, for tests
// and reference models to compare GPU results with.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace test_support {

using Color = std::array<float, 4>;  // r, g, b, a

// roundEven(d x 262143) of d clamped to [0, 1]: the 18-bit depth.
inline uint32_t depthToZ18(float depth) {
    return static_cast<uint32_t>(std::nearbyint(std::clamp(depth, 0.0f, 1.0f) * 262143.0f));
}

// The depth word of d; the delta bits are 0.
inline uint16_t depthToWord(float depth) {
    uint32_t z18 = depthToZ18(depth);
    // The exponent counts the leading one bits of the 18-bit value, at most 7.
    uint32_t exponent = std::min(static_cast<uint32_t>(std::countl_one(z18 << 14)), 7u);
    uint32_t mantissa = z18 >> (6 - std::min(6u, exponent));
    return static_cast<uint16_t>((exponent << 13) | ((mantissa << 2) & 0x1FFC));
}

inline uint32_t wordToZ18(uint16_t word) {
    uint32_t exponent = (word & 0xE000u) >> 13;
    uint32_t mantissa = (word & 0x1FFCu) >> 2;
    return (mantissa << (6 - std::min(6u, exponent))) + (0x40000u - (0x40000u >> exponent));
}

inline float wordToDepth(uint16_t word) {
    return static_cast<float>(wordToZ18(word)) * 3.8147118e-6f;
}

// A 5-bit channel widened to 8 bits: (x << 3) | (x >> 2).
inline uint8_t expandFiveBits(uint32_t channel) {
    channel &= 31u;
    return static_cast<uint8_t>((channel << 3) | (channel >> 2));
}

inline Color rgba5551ToColor(uint16_t word) {
    return {expandFiveBits(word >> 11) / 255.0f, expandFiveBits(word >> 6) / 255.0f, expandFiveBits(word >> 1) / 255.0f,
            (word & 1u) != 0 ? 1.0f : 0.0f};
}

// The RGBA5551 word of a colour, with `dither` added to each 8-bit channel (saturating at 255)
// before it is cut to five bits; the alpha bit is bit 2 of roundEven(alpha x coverageScale)
// modulo 8 (coverageScale 65535 for 16-bit targets, else 255).
inline uint16_t colorToRGBA5551(const Color& color, float coverageScale, uint32_t dither = 0) {
    auto fiveBits = [dither](float channel) {
        auto byte = static_cast<uint32_t>(std::nearbyint(std::clamp(channel * 255.0f, 0.0f, 255.0f)));
        return std::min(byte + dither, 255u) >> 3;
    };
    auto coverage = static_cast<uint32_t>(std::nearbyint(std::clamp(color[3], 0.0f, 1.0f) * coverageScale));
    uint32_t alphaBit = ((coverage % 8) >> 2) & 1u;
    return static_cast<uint16_t>((fiveBits(color[0]) << 11) | (fiveBits(color[1]) << 6) | (fiveBits(color[2]) << 1) |
                                 alphaBit);
}

}  // namespace test_support
