// The TMEM texture decoder on the driver against the CPU model: every format and size with and
// without palettes over random TMEM, the console's addressing cases and YUV texels one by one,
// and parameters that push addresses out of TMEM or name no size.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fixed_shader_fixture.h"
#include "support/tmem_decode_model.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/texture_decode_pass.h"

namespace renderer_shaders_tests {
namespace texture_decode_shader_test {
namespace {

using test_support::Tmem;
using vantle::RenderFormat;
using vantle::RenderTextureLayout;

// Fills the output before a decode, so a pixel that the shader did not write can be recognized.
constexpr uint32_t sentinel = 0x5A5A5A5A;
// Pixels are compared as words with red in the lowest byte and alpha in the highest, so this is
// alpha 0xFF over zero color.
constexpr uint32_t opaqueBlack = 0xFF000000;

// Copies one byte into all four channels: 0xAA becomes 0xAAAAAAAA. A value above 0xFF would spill
// into the neighboring channels.
constexpr uint32_t grey(uint32_t value) {
    return value * 0x01010101u;
}

// The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
// platform and a failure can be repeated. Each byte is the low 8 bits of one draw.
Tmem randomTmem(uint32_t seed) {
    std::mt19937 random(seed);
    Tmem tmem{};
    for (uint8_t& byte : tmem) {
        byte = static_cast<uint8_t>(random());
    }
    return tmem;
}

// The defaults describe a texture at the start of TMEM with rows 8 bytes apart and no palette, so
// a test names only what it is about.
Ulvo::TextureDecodeCB decodeConstants(uint32_t width, uint32_t height, uint32_t fmt, uint32_t siz, uint32_t address = 0,
                                      uint32_t stride = 8, uint32_t tlut = 0, uint32_t palette = 0) {
    Ulvo::TextureDecodeCB constants;
    constants.Resolution[0] = width;
    constants.Resolution[1] = height;
    constants.fmt = fmt;
    constants.siz = siz;
    constants.address = address;
    constants.stride = stride;
    constants.tlut = tlut;
    constants.palette = palette;
    return constants;
}

class TextureDecodeShader : public FixedShaderTest {
protected:
    void SetUp() override {
        FixedShaderTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before anything is built on top of it.
        if (!HasFatalFailure()) {
            decoder_ = build("TextureDecodeCS");
        }
    }

    void TearDown() override {
        // Releases the pipeline objects while the base fixture is still up; its TearDown has to
        // come second.
        decoder_ = {};
        FixedShaderTest::TearDown();
    }

    // The RGBA8 pixels of an output of outputWidth x outputHeight, first filled with the
    // sentinel, after one decode of `tmem` as the texture cache dispatches it.
    std::vector<uint32_t> decode(const Tmem& tmem, const Ulvo::TextureDecodeCB& constants, uint32_t outputWidth,
                                 uint32_t outputHeight) {
        // TMEM is bound as a one-dimensional texture of 4096 single-byte integer texels, so a
        // texel coordinate in the shader is a byte address.
        vantle::RenderTextureDesc tmemDesc = textureDesc(4096, 1, RenderFormat::R8_UINT);
        tmemDesc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
        auto tmemTexture = renderDevice().createTexture(tmemDesc);
        auto upload = uploadBuffer(tmem.data(), tmem.size());
        run([&](vantle::RenderCommandList& list) {
            recordUpload(list, *tmemTexture, *upload, 4096, 1, RenderFormat::R8_UINT);
        });
        // One factor is widened first so that the product is computed in size_t and not in 32
        // bits.
        std::vector<uint32_t> before(size_t{outputWidth} * outputHeight, sentinel);
        auto output = filledTexture(outputWidth, outputHeight, RenderFormat::R8G8B8A8_UNORM, before.data(),
                                    vantle::RenderTextureFlag::STORAGE | vantle::RenderTextureFlag::UNORDERED_ACCESS);
        // The cast is unchecked and relies on set 0 of the decoder being this descriptor set type.
        auto& set = static_cast<Ulvo::TextureDecodeDescriptorSet&>(*decoder_.sets[0]);
        set.descriptorSet->setTexture(set.TMEM, tmemTexture.get(), RenderTextureLayout::SHADER_READ, nullptr);
        set.descriptorSet->setTexture(set.RGBA32, output.get(), RenderTextureLayout::GENERAL, nullptr);
        // The group counts come from the resolution in the constants and not from the output's
        // size, so an output larger than the resolution shows whether invocations outside it write
        // anything.
        dispatch(decoder_, Ulvo::imagePassGroups(constants.Resolution[0]),
                 Ulvo::imagePassGroups(constants.Resolution[1]), {tmemTexture.get()}, {output.get()}, &constants);
        return readPixels(*output);
    }

    std::vector<uint32_t> decode(const Tmem& tmem, const Ulvo::TextureDecodeCB& constants) {
        return decode(tmem, constants, constants.Resolution[0], constants.Resolution[1]);
    }

    // Rows are as wide as the resolution, so this fits only pixels whose output had that same
    // size. With a width of 8, texel (4, 1) is element 12.
    static uint32_t pixelAt(const std::vector<uint32_t>& pixels, const Ulvo::TextureDecodeCB& constants, uint32_t x,
                            uint32_t y) {
        return pixels[y * constants.Resolution[0] + x];
    }

private:
    FixedPipelineObjects decoder_;
};

TEST_F(TextureDecodeShader, EveryFormatSizeAndPaletteTypeDecodesAsTheModelOverRandomTmem) {
    // No palette, RGBA16 entries, IA16 entries and a value that names no palette type. With 5
    // formats and 4 sizes this makes 80 decodes.
    const uint32_t tluts[] = {0, 0x8000, 0xC000, 0x1234};
    uint32_t seed = 1;
    for (uint32_t fmt = 0; fmt <= 4; fmt++) {
        for (uint32_t siz = 0; siz <= 3; siz++) {
            for (uint32_t tlut : tluts) {
                SCOPED_TRACE(testing::Message() << "fmt " << fmt << " siz " << siz << " tlut 0x" << std::hex << tlut);
                // Each combination gets its own seed, so its memory differs from that of the
                // others but stays the same from run to run.
                Tmem tmem = randomTmem(seed++);
                // 13 x 6 texels: partial groups, odd rows and odd columns; an address and a
                // stride that are not multiples of 8, and a palette number past 15.
                Ulvo::TextureDecodeCB constants = decodeConstants(13, 6, fmt, siz, 8 * fmt + 3 * siz + 1, 40, tlut, 17);
                std::vector<uint32_t> pixels = decode(tmem, constants);
                EXPECT_EQ(pixels, test_support::decodeTmemTexture(tmem, constants));
            }
        }
    }
}

TEST_F(TextureDecodeShader, FourBitTexelsTakeTheHighNibbleOnEvenAndTheLowOnOddColumns) {
    Tmem tmem{};
    // The two nibbles differ, so a swapped order would show: 0xA widens to 0xAA and 0x5 to 0x55.
    tmem[100] = 0xA5;
    Ulvo::TextureDecodeCB constants = decodeConstants(2, 1, 4, 0, 100);
    std::vector<uint32_t> pixels = decode(tmem, constants);
    EXPECT_EQ(pixels[0], grey(0xAA));
    EXPECT_EQ(pixels[1], grey(0x55));
}

TEST_F(TextureDecodeShader, OddRowsSwapTheTwoWordsOfEachSixtyFourBitPair) {
    Tmem tmem{};
    for (uint32_t i = 0; i < tmem.size(); i++) {
        // Each byte holds the low 8 bits of its own address, so the grey value of an 8-bit texel
        // tells which byte was read.
        tmem[i] = static_cast<uint8_t>(i);
    }
    Ulvo::TextureDecodeCB constants = decodeConstants(8, 2, 4, 1, 0, 8);
    std::vector<uint32_t> pixels = decode(tmem, constants);
    EXPECT_EQ(pixelAt(pixels, constants, 0, 0), grey(0));
    // Row 1 starts at byte 8, and swapping the two 4-byte words flips bit 2 of the address: column
    // 0 reads 12 instead of 8, column 4 reads 8 instead of 12, and column 7 reads 11 instead of
    // 15.
    EXPECT_EQ(pixelAt(pixels, constants, 0, 1), grey(12));
    EXPECT_EQ(pixelAt(pixels, constants, 4, 1), grey(8));
    EXPECT_EQ(pixelAt(pixels, constants, 7, 1), grey(11));
}

TEST_F(TextureDecodeShader, Rgba32TexelsTakeTheirLastTwoComponentsFromTheUpperHalf) {
    Tmem tmem{};
    // Tile at 2040: texel 3 of row 0 reads bytes 2046, 2047 and 4094, 4095; texel 4 reads 2048
    // masked into the lower half (0, 1) and 2048, 2049.
    const std::pair<uint32_t, uint8_t> bytes[] = {{2046, 0x11}, {2047, 0x22}, {4094, 0x33}, {4095, 0x44},
                                                  {0, 0x55},    {1, 0x66},    {2048, 0x77}, {2049, 0x88}};
    for (auto [address, value] : bytes) {
        tmem[address] = value;
    }
    Ulvo::TextureDecodeCB constants = decodeConstants(5, 1, 0, 3, 2040);
    std::vector<uint32_t> pixels = decode(tmem, constants);
    // From the lowest byte up, red and green are 0x11 and 0x22 from the lower half, and blue and
    // alpha are 0x33 and 0x44 from 2048 bytes further on.
    EXPECT_EQ(pixels[3], 0x44332211u);
    EXPECT_EQ(pixels[4], 0x88776655u);
}

TEST_F(TextureDecodeShader, PaletteEntriesAreReadBigEndianFromTheUpperHalfByTheirType) {
    Tmem tmem{};
    tmem[0] = 5;
    // Entries lie 8 bytes apart in the upper half, so index 5 is at 2048 + 40. The high byte comes
    // first, which makes the entry 0xF801: as RGBA16 that is red 31, green 0, blue 0 and alpha 1.
    tmem[2048 + 40] = 0xF8;
    tmem[2049 + 40] = 0x01;
    struct Case {
        const char* what;
        uint32_t tlut;
        uint32_t expected;
    };
    const Case cases[] = {
        {"RGBA16 entries: 0xF801 is opaque red", 0x8000, 0xFF0000FF},
        {"IA16 entries: intensity 0xF8, alpha 0x01", 0xC000, 0x01F8F8F8},
        {"an unknown palette type is opaque black", 0x1234, opaqueBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same index and entry bytes serve all the cases; only the palette type changes, so
        // the differences in color come from it alone.
        std::vector<uint32_t> pixels = decode(tmem, decodeConstants(1, 1, 2, 1, 0, 8, c.tlut));
        EXPECT_EQ(pixels[0], c.expected);
    }
    // A 4-bit index selects its entry within the palette: palette 3, index 0xA at byte 2048 +
    // 3 x 128 + 0xA x 8.
    tmem[0] = 0xA0;
    tmem[2048 + 3 * 128 + 80] = 0xF8;
    tmem[2049 + 3 * 128 + 80] = 0x01;
    EXPECT_EQ(decode(tmem, decodeConstants(1, 1, 2, 0, 0, 8, 0x8000, 3))[0], 0xFF0000FFu);
}

// 16-bit YUV texels come out unconverted as (U, V, Y, Y) for the raster programs to convert:
// each texel pair is the bytes U, Y0, V, Y1, with the words of odd rows swapped, whatever the
// palette setting.
TEST_F(TextureDecodeShader, SixteenBitYuvTexelsReadUVAndTheirOwnY) {
    Tmem tmem{};
    const std::pair<uint32_t, uint8_t> bytes[] = {
        {64, 0x10}, {65, 0x20}, {66, 0x30}, {67, 0x40},  // row 0, texels 0 and 1
        {68, 0x50}, {69, 0x60}, {70, 0x70}, {71, 0x80},  // row 0, texels 2 and 3
        {76, 0x90}, {77, 0xA0}, {78, 0xB0}, {79, 0xC0},  // row 1, texels 0 and 1 (words swapped)
    };
    for (auto [address, value] : bytes) {
        tmem[address] = value;
    }
    struct Case {
        uint32_t x, y;
        uint32_t expected;  // A B G R
    };
    // Texel (1, 0) shares U 0x10 and V 0x30 with its neighbor and has its own Y 0x40, which fills
    // blue and alpha: 0x40403010. Row 1 starts at byte 72, and the word swap moves its first pair
    // to byte 76.
    const Case cases[] = {
        {0, 0, 0x20203010}, {1, 0, 0x40403010}, {2, 0, 0x60607050},
        {3, 0, 0x80807050}, {0, 1, 0xA0A0B090}, {1, 1, 0xC0C0B090},
    };
    for (uint32_t tlut : {0u, 0x8000u}) {
        Ulvo::TextureDecodeCB constants = decodeConstants(4, 2, 1, 2, 64, 8, tlut);
        std::vector<uint32_t> pixels = decode(tmem, constants);
        // The model is checked on the same input as the hand-written values below, so a mistake
        // common to shader and model would still show.
        EXPECT_EQ(pixels, test_support::decodeTmemTexture(tmem, constants));
        for (const Case& c : cases) {
            EXPECT_EQ(pixelAt(pixels, constants, c.x, c.y), c.expected)
                << "texel " << c.x << ", " << c.y << " tlut 0x" << std::hex << tlut;
        }
    }
}

TEST_F(TextureDecodeShader, YuvAtOtherSizesIsOpaqueBlack) {
    // Random memory makes sure that the black comes from the format and size and not from reading
    // zeros.
    Tmem tmem = randomTmem(77);
    for (uint32_t siz : {0u, 1u, 3u}) {
        SCOPED_TRACE(siz);
        std::vector<uint32_t> pixels = decode(tmem, decodeConstants(4, 2, 1, siz));
        EXPECT_EQ(pixels, std::vector<uint32_t>(8, opaqueBlack));
    }
}

TEST_F(TextureDecodeShader, InvocationsBeyondTheResolutionWriteNothing) {
    Tmem tmem = randomTmem(3);
    Ulvo::TextureDecodeCB constants = decodeConstants(5, 3, 0, 2, 0, 16);
    // The output is 12 x 10 while the resolution is 5 x 3, so the sentinel has to survive to the
    // right of the image and below it.
    std::vector<uint32_t> pixels = decode(tmem, constants, 12, 10);
    for (uint32_t y = 0; y < 10; y++) {
        for (uint32_t x = 0; x < 12; x++) {
            // The row length here is the output's width of 12, not the resolution's 5, so pixelAt
            // would pick the wrong element.
            uint32_t pixel = pixels[y * 12 + x];
            if (x < 5 && y < 3) {
                EXPECT_EQ(pixel, test_support::unormPixel(test_support::decodeTmemTexel(tmem, constants, x, y)));
            } else {
                EXPECT_EQ(pixel, sentinel) << x << ", " << y;
            }
        }
    }
}

TEST_F(TextureDecodeShader, OutOfRangeParametersStayInsideTmemAndDecodeAsTheModel) {
    Tmem tmem = randomTmem(11);
    struct Case {
        const char* what;
        Ulvo::TextureDecodeCB constants;
    };
    // The stride of 3000 puts row 2 at byte 6100, beyond the 4096 of TMEM. Address 0xFFFFFFF0 plus
    // one stride of 64 overflows 32 bits to 0x30; since 4096 divides 2^32, that is the same byte
    // as wrapping within TMEM.
    const Case cases[] = {
        {"an address near the end wraps to the start", decodeConstants(16, 4, 4, 1, 4090, 8)},
        {"a stride past TMEM wraps", decodeConstants(8, 8, 0, 2, 100, 3000)},
        {"an address past 4095", decodeConstants(8, 4, 3, 2, 0xFFFFFFF0u, 64)},
        {"a stride of 0 reads row 0 on every row", decodeConstants(8, 4, 4, 1, 64, 0)},
        {"palettized with a huge palette number", decodeConstants(8, 2, 2, 0, 0, 8, 0x8000, 0xFFFFFFFFu)},
        {"a size past 3 with a palette", decodeConstants(8, 2, 2, 7, 0, 8, 0xC000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(tmem, c.constants), test_support::decodeTmemTexture(tmem, c.constants));
    }
    // Byte 4090 + 10 wraps to byte 4.
    std::vector<uint32_t> wrapped = decode(tmem, decodeConstants(16, 1, 4, 1, 4090, 8));
    EXPECT_EQ(wrapped[10], grey(tmem[4]));
}

TEST_F(TextureDecodeShader, ASizePastThreeWithoutAPaletteIsOpaqueBlack) {
    Tmem tmem = randomTmem(5);
    // No palette type is passed, so the default of 0 applies. With a palette, a size of 7 is
    // compared with the model in the test above and not expected to be black.
    for (uint32_t siz : {4u, 7u, 32u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(siz);
        for (uint32_t fmt : {0u, 2u, 3u, 4u}) {
            EXPECT_EQ(decode(tmem, decodeConstants(4, 2, fmt, siz)), std::vector<uint32_t>(8, opaqueBlack));
        }
    }
}

}  // namespace
}  // namespace texture_decode_shader_test
}  // namespace renderer_shaders_tests
