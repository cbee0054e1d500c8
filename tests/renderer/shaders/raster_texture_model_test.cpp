// The CPU model's texture unit on cases worked out by hand, without a GPU: texture levels and
// the LOD fraction from the texel rate, the tiles' texel scale, shift and mask, the texture-
// filtering setting, YUV texels and their conversion, and the console pixel's coordinate of a
// draw that is not upscaled; and the coverage of a pixel at a primitive's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "raster_draw_fixture.h"
#include "support/raster_pixel_model.h"

namespace renderer_shaders_tests {
namespace raster_texture_model_test {
namespace {

using namespace raster_bits;
using test_support::RasterDraw;
using test_support::RasterLevels;
using test_support::RasterTexture;
using test_support::Tmem;

const CombinerCycle texel0Only{zeroA, zeroB, zeroC, 1, alphaZero, alphaZero, alphaZero, 1};

// A tile of `size` texels a side at TMEM 0 that wraps to its size.
Ulvo::RDPTile plainTile(int32_t size) {
    Ulvo::RDPTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.masks = tile.maskt = size;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = tile.lrt = float(size - 1) * 4.0f;
    return tile;
}

// A draw of `tileCount` tiles and the other-mode bits given, whose fragment changes its
// coordinate by `rate` texels per target pixel along both screen axes.
struct LevelCase {
    const char* name;
    uint32_t omH;
    uint32_t tileCount;
    float rate;
    float minLevel = 0.0f;  // the primitive's minimum level, in levels (0..31/32)
    float resolutionScale = 1.0f;
    uint32_t flags = 0;
    RasterLevels expected;
};

void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << c.name;
}

class RasterTextureLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(RasterTextureLevels, PickTheWorkedOutTilesAndFraction) {
    const LevelCase& c = GetParam();
    RasterScene scene = rasterScene(rasterDescription(texel0Only, texel0Only, twoCycles | c.omH, c.flags));
    scene.setTiles(std::vector<Ulvo::RDPTile>(c.tileCount, plainTile(4)),
                   std::vector<Ulvo::GPUTile>(c.tileCount, cacheGpuTile(0, 4.0f, 4.0f)));
    scene.draw.rdp.primLOD.y = c.minLevel;
    scene.draw.resolutionScale = {c.resolutionScale, c.resolutionScale};
    scene.step = c.rate;
    EXPECT_EQ(test_support::rasterLevels(scene.draw, scene.fragment(3, 2)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterTextureLevels,
    ::testing::Values(
        LevelCase{"WithoutTextureLodTexel1ReadsTile1", 0, 4, 6.0f, 0.0f, 1.0f, 0, {0, 1, 0}},
        LevelCase{"MagnifiedReadsTheFirstTwoTiles", textureLod, 4, 0.5f, 0.0f, 1.0f, 0, {0, 1, 0}},
        LevelCase{"OneTexelAPixelIsLevel0", textureLod, 4, 1.0f, 0.0f, 1.0f, 0, {0, 1, 0}},
        // 48/32 texels a pixel: (48 x 8 >> 0) - 256.
        LevelCase{"HalfWayToLevel1", textureLod, 4, 1.5f, 0.0f, 1.0f, 0, {0, 1, 128}},
        LevelCase{"TwoTexelsAPixelIsLevel1", textureLod, 4, 2.0f, 0.0f, 1.0f, 0, {1, 2, 0}},
        LevelCase{"ThreeTexelsAPixelIsHalfWayToLevel2", textureLod, 4, 3.0f, 0.0f, 1.0f, 0, {1, 2, 128}},
        // 224: (1792 >> 2) - 256.
        LevelCase{"SevenTexelsAPixel", textureLod, 4, 7.0f, 0.0f, 1.0f, 0, {2, 3, 192}},
        LevelCase{"PastTheLastLevelBothReadIt", textureLod, 4, 8.0f, 0.0f, 1.0f, 0, {3, 3, 255}},
        LevelCase{"OneLevelIsAlwaysTheLast", textureLod, 1, 4.0f, 0.0f, 1.0f, 0, {0, 0, 255}},
        LevelCase{"OneLevelMagnified", textureLod, 1, 0.5f, 0.0f, 1.0f, 0, {0, 0, 0}},
        // Sharpen: (16 - 32) x 8; detail: (32 - 16) x 8.
        LevelCase{"SharpenExtrapolatesAMagnifiedTexture", textureLod | sharpen, 4, 0.5f, 0.0f, 1.0f, 0, {0, 1, -128}},
        LevelCase{"DetailBlendsInTheDetailTile", textureLod | detail, 4, 0.5f, 0.0f, 1.0f, 0, {0, 1, 128}},
        LevelCase{"DetailLevelsStartAtTile1", textureLod | detail, 4, 3.0f, 0.0f, 1.0f, 0, {2, 3, 128}},
        LevelCase{"DetailPastItsLastLevel", textureLod | detail, 4, 4.0f, 0.0f, 1.0f, 0, {3, 3, 255}},
        // The minimum level 24/32 raises a rate of 8/32.
        LevelCase{"TheMinimumLevelHoldsTheRate", textureLod | detail, 4, 0.25f, 0.75f, 1.0f, 0, {0, 1, 64}},
        LevelCase{"TheMinimumLevelBelowTheRateChangesNothing", textureLod, 4, 3.0f, 0.75f, 1.0f, 0, {1, 2, 128}},
        // Per console pixel: 1.5 texels a target pixel at two target pixels a console pixel.
        LevelCase{"TheRateIsPerConsolePixel", textureLod, 4, 1.5f, 0.0f, 2.0f, 0, {1, 2, 128}},
        LevelCase{"ScaleLodTakesTheRatePerTargetPixel", textureLod, 4, 1.5f, 0.0f, 2.0f, scaleLod, {0, 1, 128}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) {
        return std::string(info.param.name);
    });

// The rate is the largest change of either coordinate along either screen axis.
TEST(RasterTextureRate, IsTheLargestDerivative) {
    RasterScene scene = rasterScene(oneCycle(texel0Only, readsTexel0));
    test_support::RasterFragment fragment = scene.fragment(0, 0);
    for (const std::array<float, 4>& derivatives :
         {std::array<float, 4>{3.0f, -1.0f, 0.5f, 0.0f}, std::array<float, 4>{0.0f, -3.0f, 0.5f, 1.0f},
          std::array<float, 4>{0.0f, 0.0f, 0.0f, -3.0f}}) {
        fragment.uvDerivatives = derivatives;
        EXPECT_EQ(test_support::rasterTexelRate(scene.draw, fragment), 3.0f);
    }
}

// A two-cycle draw whose combiner takes texel 0 + (texel 1 - texel 0) x LOD fraction, over
// four levels of one grey each: the colour follows the levels and the fraction.
TEST(RasterTextureLevelsInPixels, TheCombinerBlendsTheTwoLevelsByTheFraction) {
    const CombinerCycle lerpByLod{2, 1, 13, 1, 2, 1, 0, 1};  // colour and alpha: (T1 - T0) x LOD + T0
    const CombinerCycle combinedOnly{zeroA, zeroB, zeroC, 0, alphaZero, alphaZero, alphaZero, 0};
    RasterScene scene = rasterScene(
        rasterDescription(lerpByLod, combinedOnly, twoCycles | textureLod, readsTexel0 | readsTexel1 | upscale));
    const uint32_t greys[] = {200, 100, 40, 0};
    std::vector<Ulvo::RDPTile> tiles;
    std::vector<Ulvo::GPUTile> gpuTiles;
    for (uint32_t level = 0; level < 4; level++) {
        tiles.push_back(plainTile(4));
        gpuTiles.push_back(cacheGpuTile(level, 4.0f, 4.0f));
        scene.draw.textures.push_back(RasterTexture{4, 4, std::vector<uint32_t>(16, greys[level] * 0x01010101u)});
    }
    scene.setTiles(tiles, gpuTiles);
    struct Case {
        float rate;
        uint32_t grey;
    };
    // Rate 3: levels 1 and 2, fraction 128: (40 - 100) x 128 + 100 x 256 + 128 >> 8 = 70.
    // Rate 1.5: levels 0 and 1, fraction 128: 150. Rate 7: levels 2 and 3, fraction 192: 10.
    for (const Case& c : {Case{3.0f, 70}, Case{1.5f, 150}, Case{7.0f, 10}, Case{16.0f, 0}, Case{0.5f, 200}}) {
        SCOPED_TRACE(c.rate);
        scene.step = c.rate;
        EXPECT_EQ(test_support::rasterPixel(scene.draw, scene.fragment(1, 1), 0), c.grey * 0x01010101u);
    }
}

// The texel of a 16 x 1 texture (red = texel number) a coordinate reads through a GPUTile's
// texel mask and shift, and with its upper-left corner scaled by ulScale.
struct ScaleCase {
    const char* name;
    uint32_t mask;
    int32_t shift;
    float tcScale;
    float ulScale;
    float uls;  // texels
    float coordinate;
    int32_t texel;
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.name;
}

class RasterTexelScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(RasterTexelScale, ReadsTheWorkedOutTexel) {
    const ScaleCase& c = GetParam();
    RasterScene scene = rasterScene(oneCycle(texel0Only, readsTexel0));
    Ulvo::RDPTile tile = plainTile(0);
    tile.uls = c.uls * 4.0f;
    tile.lrs = tile.lrt = 63.0f * 4.0f;
    Ulvo::GPUTile gpuTile = cacheGpuTile(0, 16.0f, 16.0f);
    gpuTile.textureDimensions = {16.0f, 1.0f, 1.0f};
    gpuTile.texelMask.x = c.mask;
    gpuTile.texelShift.x = uint32_t(c.shift);
    gpuTile.tcScale.x = c.tcScale;
    gpuTile.ulScale.x = c.ulScale;
    scene.setTiles({tile}, {gpuTile});
    RasterTexture texture{16, 1, {}};
    for (uint32_t x = 0; x < 16; x++) {
        texture.pixels.push_back(x | 0xFF000000u);
    }
    scene.draw.textures = {texture};
    EXPECT_EQ(test_support::rasterTexel(scene.draw, 0, c.coordinate, 0.5f, false)[0], c.texel);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterTexelScale,
    ::testing::Values(ScaleCase{"APlainTileReadsItsTexel", 0xFFFFFFFF, 0, 1.0f, 1.0f, 0.0f, 5.5f, 5},
                      ScaleCase{"TheMaskKeepsEvenTexels", 0xFFFFFFFE, 0, 1.0f, 1.0f, 0.0f, 5.5f, 4},
                      ScaleCase{"TheShiftMovesTheKeptTexel", 0xFFFFFFFE, 1, 1.0f, 1.0f, 0.0f, 4.5f, 5},
                      ScaleCase{"ANegativeShift", 0xFFFFFFFF, -3, 1.0f, 1.0f, 0.0f, 9.5f, 6},
                      ScaleCase{"ANegativeShiftPastTheEdgeReadsTheEdge", 0xFFFFFFFF, -3, 1.0f, 1.0f, 0.0f, 1.5f, 0},
                      // (3 - 2 + 0.5) x 2 + 2 x (2 - 2): the corner scaled like the texels.
                      ScaleCase{"ACornerScaledByTcScale", 0xFFFFFFFF, 0, 2.0f, 2.0f, 2.0f, 3.5f, 3},
                      // ... + 2 x (2 - 1): the corner in unscaled texels.
                      ScaleCase{"ACornerScaledByUlScale", 0xFFFFFFFF, 0, 2.0f, 1.0f, 2.0f, 3.5f, 5}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) {
        return std::string(info.param.name);
    });

// The texture-filtering setting: 0 point-samples whatever the other mode asks, 2 filters with
// four texels where the console would use three.
TEST(RasterTextureFilteringSetting, OffPointSamplesAndHostFilteringIsBilinear) {
    RasterScene scene = rasterScene(oneCycle(texel0Only, readsTexel0, filtering));
    scene.setTiles({plainTile(4)}, {cacheGpuTile(0, 4.0f, 4.0f)});
    RasterTexture texture{4, 4, std::vector<uint32_t>(16, 0)};
    texture.pixels[1] = 128;
    texture.pixels[4] = 64;
    texture.pixels[5] = 255;
    scene.draw.textures = {texture};
    struct Case {
        uint32_t setting;
        int32_t red;
    };
    // The values of the filter table of raster_pixel_model_test.cpp at (1.25, 0.75).
    for (const Case& c : {Case{0, 128}, Case{1, 191}, Case{2, 167}}) {
        SCOPED_TRACE(c.setting);
        scene.draw.textureFiltering = c.setting;
        EXPECT_EQ(test_support::rasterTexel(scene.draw, 0, 1.25f, 0.75f, false)[0], c.red);
    }
}

// The TMEM of one 16-bit YUV texel pair at address 0: U 200, Y0 100, V 60, Y1 150.
Tmem yuvTmem() {
    Tmem tmem{};
    tmem[0] = 200;
    tmem[1] = 100;
    tmem[2] = 60;
    tmem[3] = 150;
    return tmem;
}

RasterScene yuvScene(const Ulvo::RenderParams& params) {
    RasterScene scene = rasterScene(params);
    Ulvo::RDPTile tile = plainTile(2);
    tile.fmt = 1;
    tile.stride = 8;
    tile.maskt = 1;  // one row
    scene.setTiles({tile, tile}, {cacheGpuTile(0, 2.0f, 2.0f), cacheGpuTile(0, 2.0f, 2.0f)});
    scene.draw.params.flags |= rawTmem;
    scene.draw.tmem = {yuvTmem()};
    const int32_t k[6] = {175, -43, -89, 222, 114, 42};
    std::copy(std::begin(k), std::end(k), scene.draw.rdp.convertK);
    return scene;
}

// U = 72 and V = -68 about 128: R = Y + (175 x -68 + 64) >> 7 = Y - 93,
// G = Y + (-43 x 72 - 89 x -68 + 64) >> 7 = Y + 23, B = Y + (222 x 72 + 64) >> 7 = Y + 125.
TEST(RasterYuvTexels, AreReadFromTmemAndConvertedWithK0ToK3) {
    RasterScene scene = yuvScene(oneCycle(texel0Only, readsTexel0, filterOnly));
    EXPECT_EQ(test_support::rasterTexel(scene.draw, 0, 0.5f, 0.5f, false), (std::array<int32_t, 4>{200, 60, 100, 100}));
    EXPECT_EQ(test_support::rasterTexel(scene.draw, 0, 1.5f, 0.5f, false), (std::array<int32_t, 4>{200, 60, 150, 150}));
    scene.draw.params.omH = convertOnly;
    EXPECT_EQ(test_support::rasterTexel(scene.draw, 0, 0.5f, 0.5f, false), (std::array<int32_t, 4>{7, 123, 225, 100}));
    EXPECT_EQ(test_support::rasterTexel(scene.draw, 0, 1.5f, 0.5f, false), (std::array<int32_t, 4>{57, 173, 255, 150}));
    // Copy mode takes the texel as it is.
    EXPECT_EQ(test_support::rasterTexel(scene.draw, 0, 0.5f, 0.5f, true), (std::array<int32_t, 4>{200, 60, 100, 100}));
}

// Two cycles with filter-and-convert: texel 0 is the raw texel, texel 1 the converted one (the
// convert cycle); with convert only both are converted. The second cycle's combiner takes
// texel 0 of the first cycle's fields (texel 1 in the second cycle).
TEST(RasterYuvTexels, TheConvertCycleConvertsTexel1) {
    const CombinerCycle texel1Only{zeroA, zeroB, zeroC, 2, alphaZero, alphaZero, alphaZero, 2};
    const CombinerCycle combinedOnly{zeroA, zeroB, zeroC, 0, alphaZero, alphaZero, alphaZero, 0};
    struct Case {
        const char* name;
        const CombinerCycle& first;
        uint32_t convert;
        uint32_t expected;
    };
    const Case cases[] = {
        {"FilterConvertTexel0IsRaw", texel0Only, filterConvert, 0x64643CC8u},
        {"FilterConvertTexel1IsConverted", texel1Only, filterConvert, 0x64E17B07u},
        {"ConvertOnlyTexel0IsConverted", texel0Only, convertOnly, 0x64E17B07u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterScene scene = yuvScene(
            rasterDescription(c.first, combinedOnly, twoCycles | c.convert, readsTexel0 | readsTexel1 | upscale));
        EXPECT_EQ(test_support::rasterPixel(scene.draw, scene.fragment(0, 0), 0), c.expected);
    }
}

// A draw not upscaled samples at the upper-left corner of its console pixel: at two target
// pixels a console pixel (from the draw's corner at the target's), target pixels 2 and 3 both
// read the coordinate at target x = 2.0 (texel 2); upscaled, each reads its own.
TEST(RasterUpscaleFlag, ADrawNotUpscaledSamplesAtItsConsolePixelsCorner) {
    RasterScene scene = rasterScene(oneCycle(texel0Only, readsTexel0));
    scene.setTiles({plainTile(16)}, {cacheGpuTile(0, 16.0f, 16.0f)});
    RasterTexture texture{16, 16, {}};
    for (uint32_t i = 0; i < 256; i++) {
        texture.pixels.push_back((i % 16) | 0xFF000000u);
    }
    scene.draw.textures = {texture};
    scene.draw.resolutionScale = {2.0f, 2.0f};
    scene.draw.placement.consolePixel = {2.0f, 2.0f};
    scene.originU = 0.0f;
    auto red = [&scene](uint32_t x) {
        return test_support::rasterPixel(scene.draw, scene.fragment(x, 0), 0) & 0xFF;
    };
    // Target pixel x's coordinate is x + 0.5; the console pixel x / 2 has its corner at
    // target x = 2 (x / 2), coordinate 2 (x / 2).
    for (uint32_t x = 0; x < 8; x++) {
        EXPECT_EQ(red(x), 2 * (x / 2)) << x;
    }
    scene.draw.params.flags |= upscale;
    for (uint32_t x = 0; x < 8; x++) {
        EXPECT_EQ(red(x), x) << x;
    }
}

// The coverage of a pixel at a primitive's edge: its covered samples among the target's
// 2^(flags bits 30-31), in eighths, as the target's alpha through alpha-coverage select (x 32),
// alone or times the shade alpha 222.
TEST(RasterEdgeCoverage, IsTheShareOfTheTargetsSamplesCovered) {
    constexpr uint32_t alphaCoverageSelect = 0x2000;
    constexpr uint32_t coverageTimesAlpha = 0x1000;
    struct Case {
        const char* name;
        uint32_t sampleExponent;
        uint32_t mask;
        uint32_t omL;
        std::optional<uint32_t> alpha;  // nothing: discarded
    };
    const Case cases[] = {
        {"OneSampleIsFull", 0, 0x1, alphaCoverageSelect, 255},
        {"TwoOfFourIsHalf", 2, 0x5, alphaCoverageSelect, 128},
        {"ThreeOfEight", 3, 0x83, alphaCoverageSelect, 96},
        {"SamplesPastTheTargetsDoNotCount", 1, 0xFD, alphaCoverageSelect, 128},
        // (4 x 222 + 128) >> 8 = 3 eighths.
        {"TwoOfFourTimesAlpha", 2, 0x3, alphaCoverageSelect | coverageTimesAlpha, 96},
        // (8 x 222 + 128) >> 8 = 7 eighths.
        {"AllOfFourTimesAlpha", 2, 0xF, alphaCoverageSelect | coverageTimesAlpha, 224},
        {"NoSampleIsDiscarded", 2, 0x0, alphaCoverageSelect, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterScene scene = rasterScene(oneCycle(shadeOnly, smoothShade | (c.sampleExponent << 30)));
        scene.draw.params.omL = c.omL;
        test_support::RasterFragment fragment = scene.fragment(2, 2);
        fragment.sampleMask = c.mask;
        const std::optional<test_support::RasterOutput> output = test_support::rasterOutput(scene.draw, fragment);
        ASSERT_EQ(output.has_value(), c.alpha.has_value());
        if (output) {
            EXPECT_EQ(std::lround(output->colour[3] * 255.0f), long(*c.alpha));
        }
    }
}

}  // namespace
}  // namespace raster_texture_model_test
}  // namespace renderer_shaders_tests
