// The CPU models of the compute passes on the console's own cases, without a GPU: the models
// are the reference of the GPU tests here and of later tests of the passes' users.
#include <gtest/gtest.h>

#include <vector>

#include "support/framebuffer_pass_model.h"
#include "support/rsp_vertex_model.h"
#include "support/tmem_decode_model.h"

namespace renderer_shaders_tests {
namespace pass_models_test {
namespace {

using test_support::Color;

Ulvo::TextureDecodeCB tile(uint32_t fmt, uint32_t siz, uint32_t address, uint32_t stride, uint32_t tlut = 0) {
    Ulvo::TextureDecodeCB constants;
    constants.Resolution[0] = 8;
    constants.Resolution[1] = 2;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.address = address;
    constants.stride = stride;
    constants.tlut = tlut;
    return constants;
}

TEST(TmemDecodeModel, AddressesFollowTheConsolesTexelLayout) {
    // Odd rows swap the two words of each 64-bit pair: with stride 8, byte 8 of the tile (texel 0
    // of row 1) is TMEM byte 12, byte 12 is byte 8.
    Ulvo::TextureDecodeCB constants = tile(4, 1, 0, 8);
    EXPECT_EQ(test_support::tmemTileAddress(constants, 8, true, 4095, false), 12u);
    EXPECT_EQ(test_support::tmemTileAddress(constants, 12, true, 4095, false), 8u);
    EXPECT_EQ(test_support::tmemTileAddress(constants, 8, false, 4095, false), 8u);
    // RGBA32 halves: the lower-half mask, then the upper half.
    constants.address = 2046;
    EXPECT_EQ(test_support::tmemTileAddress(constants, 4, false, 2047, false), 2u);
    EXPECT_EQ(test_support::tmemTileAddress(constants, 4, false, 2047, true), 2050u);
    // Addresses past TMEM wrap.
    constants.address = 4090;
    EXPECT_EQ(test_support::tmemTileAddress(constants, 10, false, 4095, false), 4u);
}

TEST(TmemDecodeModel, TexelsDecodeAsTheConsoleShowsThem) {
    test_support::Tmem tmem{};
    tmem[0] = 0xA5;
    tmem[1] = 5;
    tmem[2048 + 40] = 0xF8;
    tmem[2049 + 40] = 0x01;
    const float aa = 0xAA / 255.0f;
    const float x55 = 0x55 / 255.0f;
    struct Case {
        const char* what;
        Ulvo::TextureDecodeCB constants;
        uint32_t x;
        Color expected;
    };
    const Case cases[] = {
        {"4-bit I, even column: the high nibble", tile(4, 0, 0, 8), 0, {aa, aa, aa, aa}},
        {"4-bit I, odd column: the low nibble", tile(4, 0, 0, 8), 1, {x55, x55, x55, x55}},
        {"8-bit CI 5 with RGBA16 entries", tile(2, 1, 1, 8, 0x8000), 0, {1.0f, 0.0f, 0.0f, 1.0f}},
        {"an unknown palette type", tile(2, 1, 1, 8, 0x1234), 0, {0.0f, 0.0f, 0.0f, 1.0f}},
        // Bytes U, Y0, V, Y1: texel 0 keeps U and V unconverted with its own Y in blue and alpha.
        {"16-bit YUV", tile(1, 2, 0, 8), 0, {0xA5 / 255.0f, 0.0f, 5 / 255.0f, 5 / 255.0f}},
        {"8-bit YUV", tile(1, 1, 0, 8), 0, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"a size past 3", tile(0, 4, 0, 8), 0, {0.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(test_support::decodeTmemTexel(tmem, c.constants, c.x, 0), c.expected);
    }
}

TEST(FramebufferPassModel, ElementsSwapBytesBySize) {
    EXPECT_EQ(test_support::swapForSize(0x01F8, 2), 0xF801u);
    EXPECT_EQ(test_support::swapForSize(0x11223344, 3), 0x44332211u);
    EXPECT_EQ(test_support::swapForSize(0x9A, 1), 0x9Au);
    EXPECT_EQ(test_support::swapForSize(0x9A, 5), 0u);
    EXPECT_EQ(test_support::changeTexelOf(0x01F8, 0, 2).color, (Color{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(test_support::depthWriteElement(1.0f), 0xFCFFu);
}

TEST(FramebufferPassModel, SixteenBitWritesDitherSaturateAndTakeCoverageBitTwo) {
    Ulvo::FbCommonCB constants;
    constants.resolution[0] = 4;
    constants.resolution[1] = 1;
    constants.siz = 2;
    // Pixel (3, 0): magic square 7, Bayer 5.
    EXPECT_EQ(test_support::ditherValue(0, 3, 0, 0, 3), 7u);
    EXPECT_EQ(test_support::ditherValue(1, 3, 0, 0, 3), 5u);
    EXPECT_EQ(test_support::ditherValue(3, 3, 0, 0, 3), 0u);
    EXPECT_LT(test_support::ditherValue(2, 3, 0, 0x1234, 3), 8u);
    constants.ditherPattern = 0;
    // Red 255 + 7 saturates at 31: the word 0xF800, stored swapped.
    EXPECT_EQ(test_support::colorWriteElement({1.0f, 0.0f, 0.0f, 0.0f}, 3, 0, constants), 0x00F8u);
    constants.ditherPattern = 3;
    EXPECT_EQ(test_support::colorWriteElement({0.0f, 0.0f, 0.0f, 0.5f}, 3, 0, constants), 0u);
    EXPECT_EQ(test_support::colorWriteElement({0.0f, 0.0f, 0.0f, 0.52f}, 3, 0, constants), 0x0100u);
}

TEST(RSPVertexModel, ModificationsAndTheDepthTestTexel) {
    std::vector<test_support::Float4> screen(6, test_support::Float4{});
    test_support::applyVertexModify(screen, 5 << 1, (static_cast<uint32_t>(-4) << 16) | 16);
    test_support::applyVertexModify(screen, (5 << 1) | 1, 32768);
    EXPECT_EQ(screen[5], (test_support::Float4{-1.0f, 4.0f, 0.5f, 0.0f}));
    const float scale[2] = {2.0f, 2.0f};
    EXPECT_EQ(test_support::vertexTestTexel({1.7f, 2.9f, 0.0f, 1.0f}, scale), (std::array<int32_t, 2>{2, 4}));
}

}  // namespace
}  // namespace pass_models_test
}  // namespace renderer_shaders_tests
