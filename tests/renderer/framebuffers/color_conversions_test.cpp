// Colour and depth conversions, with their rounding and bit layouts.
#include "ulvo/color_conversions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace color_conversions_test {

namespace {

using Colour = std::array<float, 4>;

TEST(ColorConversions, DepthValuesSpanZeroToOneThroughTheExponentSteps) {
    struct Case {
        uint16_t value;
        uint32_t z;  // the 18-bit depth the value stands for
    };
    const Case cases[] = {
        {0x0000, 0},        // exponent 0, mantissa 0
        {0x0004, 1 << 6},   // exponent 0: mantissa shifted by 6
        {0x2000, 0x20000},  // exponent 1 starts at half the range
        {0x2004, 0x20000 + (1 << 5)},
        {0xC000, 0x40000 - (0x40000 >> 6)},  // exponent 6: mantissa unshifted
        {0xE000, 0x40000 - (0x40000 >> 7)},  // exponent 7: also unshifted
        {0xFFFC, 0x3FFFF},                   // the largest value is exactly 1
        {0xFFFF, 0x3FFFF},                   // the two low bits are not part of the depth
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Ulvo::depthToFloat(c.value), static_cast<float>(c.z / 262143.0)) << std::hex << c.value;
    }
    EXPECT_EQ(Ulvo::depthToFloat(0), 0.0f);
    EXPECT_EQ(Ulvo::depthToFloat(0xFFFC), 1.0f);
}

TEST(ColorConversions, ChannelsRoundToNearestButExactHalvesDown) {
    struct Case {
        Colour colour;
        uint32_t rgba32;
    };
    const Case cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFF7F00FF},             // 127.5 rounds down
        {{128.0f / 255.0f, 0.0f, 0.0f, 0.0f}, 0x80000000},  // whole values stay
        {{127.6f / 255.0f, 127.4f / 255.0f, 0.0f, 0.0f}, 0x807F0000},
        {{2.0f, -1.0f, 0.0f, 0.0f}, 0xFF000000},                                    // clamped to 0..255
        {{std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 1.0f}, 0x00FFFFFF},  // NaN counts as 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ulvo::float4ToRGBA32(c.colour), c.rgba32) << std::hex << c.rgba32;
    }
}

TEST(ColorConversions, Rgba16KeepsTheTopFiveBitsAndAnyAlphaSetsBitZero) {
    EXPECT_EQ(Ulvo::float4ToRGBA16({1.0f, 1.0f, 1.0f, 1.0f}), 0xFFFF);
    EXPECT_EQ(Ulvo::float4ToRGBA16({1.0f, 0.0f, 0.0f, 0.0f}), 0xF800);
    EXPECT_EQ(Ulvo::float4ToRGBA16({0.0f, 1.0f, 0.0f, 0.0f}), 0x07C0);
    EXPECT_EQ(Ulvo::float4ToRGBA16({0.0f, 0.0f, 1.0f, 0.0f}), 0x003E);
    EXPECT_EQ(Ulvo::float4ToRGBA16({0.0f, 0.0f, 0.0f, 1.0f / 255.0f}), 0x0001);
    EXPECT_EQ(Ulvo::float4ToRGBA16({0.0f, 0.0f, 0.0f, 0.4f / 255.0f}), 0x0000);           // rounds to 0
    EXPECT_EQ(Ulvo::float4ToRGBA16({7.0f / 255.0f, 8.0f / 255.0f, 0.0f, 0.0f}), 0x0040);  // 7 loses its bits
}

TEST(ColorConversions, PackedColoursUnpackChannelByChannel) {
    EXPECT_EQ(Ulvo::rgba16ToFloat4(0xFFFF), (Colour{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(Ulvo::rgba16ToFloat4(0x0000), (Colour{0.0f, 0.0f, 0.0f, 0.0f}));
    // Red 0b10000 widens to 0b10000100 (132), green 1 to 8, blue 0b11111 to 255; alpha clear.
    EXPECT_EQ(Ulvo::rgba16ToFloat4(0x8000 | (1 << 6) | (0x1F << 1)),
              (Colour{132.0f / 255.0f, 8.0f / 255.0f, 1.0f, 0.0f}));
    EXPECT_EQ(Ulvo::rgba32ToFloat4(0xFF7F0001), (Colour{1.0f, 127.0f / 255.0f, 0.0f, 1.0f / 255.0f}));
    // Every packed RGBA8888 value comes back through the float form unchanged.
    for (uint32_t value : {0x00000000u, 0x12345678u, 0xFF7F00FFu, 0x80808080u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Ulvo::float4ToRGBA32(Ulvo::rgba32ToFloat4(value)), value) << std::hex << value;
    }
}

}  // namespace

}  // namespace color_conversions_test
