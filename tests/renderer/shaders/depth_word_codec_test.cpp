// The CPU depth-word codec and RGBA5551 packing that the GPU tests compare the shaders with.
#include <gtest/gtest.h>

#include "support/depth_word_codec.h"

namespace depth_word_codec_test {

namespace {

using namespace test_support;

TEST(DepthWordCodec, TheEndsOfTheDepthRangeEncodeAsTheSmallestAndLargestWords) {
    EXPECT_EQ(depthToWord(0.0f), 0u);
    EXPECT_EQ(depthToWord(1.0f), 0xFFFCu) << "exponent 7, mantissa 0x7FF";
    EXPECT_EQ(wordToZ18(0xFFFC), 262143u) << "2047 + (0x40000 - 0x40000 / 128)";
    EXPECT_EQ(wordToDepth(0xFFFC), 1.0f);
    EXPECT_EQ(wordToDepth(0), 0.0f);
}

TEST(DepthWordCodec, EachExponentKeepsElevenMantissaBitsBelowItsLeadingOnes) {
    struct Case {
        uint32_t z18;
        uint16_t word;
    };
    const Case cases[] = {
        {0x00001, 0x0000},  // no leading one: exponent 0 drops the 6 low bits
        {0x0103F, 0x0100},  // exponent 0, mantissa 0x040
        {0x20000, 0x2000},  // one leading one: exponent 1, mantissa 0
        {0x37FF0, 0x5FFC},  // two leading ones: exponent 2, mantissa 0x7FF from bits 4-14
        {0x3F000, 0xC000},  // six leading ones: exponent 6, no shift
        {0x3F800, 0xE000},  // seven leading ones: exponent 7
    };
    for (const Case& c : cases) {
        float depth = static_cast<float>(c.z18) / 262143.0f;
        ASSERT_EQ(depthToZ18(depth), c.z18);
        EXPECT_EQ(depthToWord(depth), c.word) << std::hex << c.z18;
    }
}

TEST(DepthWordCodec, DecodingAnEncodedDepthGivesTheQuantizedDepthWithinOneStep) {
    for (uint32_t i = 0; i <= 1000; i++) {
        float depth = static_cast<float>(i) / 1000.0f;
        uint16_t word = depthToWord(depth);
        EXPECT_EQ(depthToWord(wordToDepth(word)), word) << depth;
        // The coarsest exponent keeps 11 of 18 bits.
        EXPECT_NEAR(wordToDepth(word), depth, 64.0f / 262143.0f) << depth;
    }
}

TEST(DepthWordCodec, DepthsOutsideTheRangeAreClampedFirst) {
    EXPECT_EQ(depthToWord(-0.5f), depthToWord(0.0f));
    EXPECT_EQ(depthToWord(7.0f), depthToWord(1.0f));
}

TEST(Rgba5551, ChannelsWidenToEightBitsAndTheLowBitIsAlpha) {
    Color white = rgba5551ToColor(0xFFFF);
    EXPECT_EQ(white, (Color{1.0f, 1.0f, 1.0f, 1.0f}));
    Color red = rgba5551ToColor(0xF800);
    EXPECT_EQ(red, (Color{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(expandFiveBits(0x10), 0x84u) << "(x << 3) | (x >> 2)";
}

TEST(Rgba5551, ColoursPackBackIntoTheirWordAndCoverageDecidesTheAlphaBit) {
    for (uint32_t word = 0; word <= 0xFFFF; word += 0x0101) {
        Color color = rgba5551ToColor(static_cast<uint16_t>(word));
        EXPECT_EQ(colorToRGBA5551(color, 255.0f), word) << std::hex << word;
        EXPECT_EQ(colorToRGBA5551(color, 65535.0f), word) << std::hex << word;
    }
    // Alpha 0.5 in an 8-bit target: coverage roundEven(127.5) = 128, 128 mod 8 = 0, no alpha bit.
    EXPECT_EQ(colorToRGBA5551({0.0f, 0.0f, 0.0f, 0.5f}, 255.0f) & 1u, 0u);
    // Coverage 4 (bit 2 of coverage mod 8) sets it.
    EXPECT_EQ(colorToRGBA5551({0.0f, 0.0f, 0.0f, 4.0f / 255.0f}, 255.0f) & 1u, 1u);
}

}  // namespace

}  // namespace depth_word_codec_test
