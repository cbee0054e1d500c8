// The CPU model of the raster programs' pixel stage on cases worked out by hand, without a GPU:
// the golden-pixel tests hold the programs to the model, these hold the model to the combiner's
// inputs and arithmetic, the cycle types and the tile addressing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "raster_draw_fixture.h"
#include "support/raster_pixel_model.h"

namespace renderer_shaders_tests {
namespace raster_pixel_model_test {
namespace {

using namespace raster_bits;
using test_support::Color;
using test_support::RasterDraw;
using test_support::RasterTexture;

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

Color colour(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// A draw whose tiles 0 and 1 read 4 x 4 textures of one colour each.
RasterDraw twoTextureDraw(const Ulvo::RenderParams& params, uint32_t first, uint32_t second) {
    RasterScene scene = rasterScene(params);
    Ulvo::RDPTile tile;
    tile.masks = tile.maskt = 4;
    tile.shifts = tile.shiftt = 1.0f;
    const Ulvo::GPUTile gpuTile0 = cacheGpuTile(0, 4.0f, 4.0f);
    const Ulvo::GPUTile gpuTile1 = cacheGpuTile(1, 4.0f, 4.0f);
    scene.setTiles({tile, tile}, {gpuTile0, gpuTile1});
    scene.draw.textures = {RasterTexture{4, 4, std::vector<uint32_t>(16, first)},
                           RasterTexture{4, 4, std::vector<uint32_t>(16, second)}};
    scene.draw.rdp.primColor = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 200 / 255.0f};
    scene.draw.rdp.primLOD = {64 / 256.0f, 0.0f};
    scene.draw.rdp.convertK[4] = 40;
    scene.draw.rdp.convertK[5] = 128;
    return scene.draw;
}

struct PixelCase {
    const char* name;
    Ulvo::RenderParams params;
    std::optional<uint32_t> expected;
};

void PrintTo(const PixelCase& pixelCase, std::ostream* out) {
    *out << pixelCase.name;
}

class RasterPixelModel : public ::testing::TestWithParam<PixelCase> {};

constexpr uint32_t red = rgba(255, 0, 0, 255);
constexpr uint32_t green = rgba(0, 255, 0, 128);
const CombinerCycle texel0Only{zeroA, zeroB, zeroC, 1, alphaZero, alphaZero, alphaZero, 1};
const CombinerCycle texel1Only{zeroA, zeroB, zeroC, 2, alphaZero, alphaZero, alphaZero, 2};
const CombinerCycle combinedOnly{zeroA, zeroB, zeroC, 0, alphaZero, alphaZero, alphaZero, 0};

// The shade colour is (128, 64, 32, 255) at every pixel.
TEST_P(RasterPixelModel, GivesTheWorkedOutPixel) {
    const PixelCase& pixelCase = GetParam();
    const RasterDraw draw = twoTextureDraw(pixelCase.params, red, green);
    test_support::RasterFragment fragment;
    fragment.smoothColor = colour(128, 64, 32, 255);
    fragment.flatColor = colour(10, 20, 30, 40);
    fragment.u = fragment.v = 1.5f;
    const bool kept = test_support::rasterOutput(draw, fragment).has_value();
    EXPECT_EQ(kept, pixelCase.expected.has_value());
    if (kept && pixelCase.expected) {
        EXPECT_EQ(test_support::rasterPixel(draw, fragment, 0), *pixelCase.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterPixelModel,
    ::testing::Values(
        // (texel 0 - 0) x shade + 0, per channel (t x s + 128) >> 8: 255 x 128 -> 128,
        // alpha 255 x 255 -> 254.
        PixelCase{"Texel0TimesShadeInEightBitSteps",
                  oneCycle({1, zeroB, 4, zeroD, 1, alphaZero, 4, alphaZero}, smoothShade | readsTexel0),
                  rgba(128, 0, 0, 254)},
        PixelCase{"FlatShadingTakesTheFlatColour", oneCycle(shadeOnly, 0), rgba(10, 20, 30, 40)},
        // (one - shade) x texel 0 alpha with one = 256: (128, 192, 224) x 255 -> 128, 191, 223;
        // alpha (256 - 255) x 255 -> 1.
        PixelCase{"OneIs256", oneCycle({6, 4, 8, zeroD, 6, 4, 1, alphaZero}, smoothShade | readsTexel0),
                  rgba(128, 191, 223, 1)},
        // shade x texel 0 alpha + one passes 255 and is clamped.
        PixelCase{"ResultsClampAt255", oneCycle({4, zeroB, 8, 6, 4, alphaZero, 1, 6}, smoothShade | readsTexel0),
                  rgba(255, 255, 255, 255)},
        // (primitive - k4) x k5: (200 - 40) x 128 -> 80, (100 - 40) x 128 -> 30, (50 - 40) x 128 -> 5.
        PixelCase{"K4AndK5", oneCycle({3, 7, 15, zeroD, 3, alphaZero, 3, alphaZero}, smoothShade),
                  rgba(80, 30, 5, 156)},
        // primitive x primitive LOD fraction (64): 200 -> 50, 100 -> 25, 50 -> 13 (12.5 up).
        PixelCase{"PrimitiveLODFraction", oneCycle({3, zeroB, 14, zeroD, 3, alphaZero, 6, alphaZero}, smoothShade),
                  rgba(50, 25, 13, 50)},
        // One cycle: the texel 1 input reads texel 0 too.
        PixelCase{"OneCycleTexel1ReadsTexel0", oneCycle(texel1Only, smoothShade | readsTexel1), red},
        // Two cycles: in the second cycle the texel inputs name the other texel.
        PixelCase{"SecondCycleTexel0ReadsTexture1",
                  rasterDescription(texel1Only, texel0Only, twoCycles, readsTexel0 | readsTexel1), green},
        PixelCase{"SecondCycleCombinedIsTheFirstCyclesResult",
                  rasterDescription(texel1Only, combinedOnly, twoCycles, readsTexel0 | readsTexel1), green},
        // A texel the flags do not name is not sampled.
        PixelCase{"AnUnnamedTexelReadsNothing", oneCycle(texel0Only, smoothShade), 0u},
        PixelCase{"CopyTakesTexel0AsItIs", oneCycle(combinedOnly, readsTexel0, copyCycle), red},
        PixelCase{"FillDrawsNothing", oneCycle(texel0Only, readsTexel0, fillCycle), std::nullopt}),
    [](const ::testing::TestParamInfo<PixelCase>& info) {
        return std::string(info.param.name);
    });

// Which texel of a 32 x 32 texture (texel value = x + 32 y) a coordinate reads, per addressing.
struct AddressCase {
    const char* name;
    uint32_t mode;  // clamp-and-mirror bits of both axes (1 mirror, 2 clamp)
    int32_t mask;   // texels, 0 none
    float lr;       // lower-right corner in texels
    float coordinate;
    int32_t texel;  // on both axes
};

void PrintTo(const AddressCase& address, std::ostream* out) {
    *out << address.name;
}

class RasterTileAddressing : public ::testing::TestWithParam<AddressCase> {};

TEST_P(RasterTileAddressing, ReadsTheWorkedOutTexel) {
    const AddressCase& address = GetParam();
    RasterScene scene = rasterScene(oneCycle(texel0Only, readsTexel0 | (address.mode << 9) | (address.mode << 11)));
    Ulvo::RDPTile tile;
    tile.masks = tile.maskt = address.mask;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = tile.lrt = address.lr * 4.0f;
    scene.setTiles({tile}, {cacheGpuTile(0, 32.0f, 32.0f)});
    RasterTexture texture{32, 32, {}};
    for (uint32_t i = 0; i < 32 * 32; i++) {
        texture.pixels.push_back(i % 32 + ((i / 32) << 8));
    }
    scene.draw.textures = {texture};
    const std::array<int32_t, 4> texel =
        test_support::rasterTexel(scene.draw, 0, address.coordinate, address.coordinate, false);
    EXPECT_EQ(texel[0], address.texel);
    EXPECT_EQ(texel[1], address.texel);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterTileAddressing,
    ::testing::Values(AddressCase{"WrapToTheMask", 0, 16, 31, 17.5f, 1},
                      AddressCase{"WrapANegativeCoordinate", 0, 16, 31, -2.5f, 13},
                      AddressCase{"MirrorTheOddRepetition", 1, 16, 31, 17.5f, 14},
                      AddressCase{"MirrorANegativeCoordinate", 1, 16, 31, -2.5f, 2},
                      AddressCase{"ClampToTheLowerRight", 2, 16, 10, 12.5f, 10},
                      AddressCase{"ClampANegativeCoordinate", 2, 16, 10, -3.5f, 0},
                      AddressCase{"NoMaskClamps", 0, 0, 20, 25.5f, 20},
                      AddressCase{"ClampThenMirror", 3, 16, 20, 25.5f, 11},
                      AddressCase{"TheFractionIsDropped", 0, 32, 31, 5.96875f, 5},
                      // An interpolated coordinate lies within a hair of the console's, which
                      // steps in 1/1024 texel: less than half a step below an edge is the edge.
                      AddressCase{"AHairBelowATexelEdgeIsTheEdge", 0, 32, 31, 6.0f - 1.0f / 4096.0f, 6},
                      AddressCase{"AWholeStepBelowATexelEdgeIsNot", 0, 32, 31, 6.0f - 1.0f / 1024.0f, 5}),
    [](const ::testing::TestParamInfo<AddressCase>& info) {
        return std::string(info.param.name);
    });

// Filtering at (1.25, 0.75) texels of a texture whose red texels (0, 0), (1, 0), (0, 1), (1, 1)
// are 0, 128, 64, 255 and the others 0: texel (1, 0), the one the coordinate names, with
// fractions 8 and 24 in 1/32 (the display processor filters without a half-texel shift).
struct FilterCase {
    const char* name;
    uint32_t omH;
    uint32_t flags;
    int32_t red;
};

void PrintTo(const FilterCase& filter, std::ostream* out) {
    *out << filter.name;
}

class RasterTileFiltering : public ::testing::TestWithParam<FilterCase> {};

TEST_P(RasterTileFiltering, WeighsTheTexelsAsWorkedOut) {
    const FilterCase& filter = GetParam();
    RasterScene scene = rasterScene(oneCycle(texel0Only, readsTexel0 | filter.flags, filter.omH));
    Ulvo::RDPTile tile;
    tile.masks = tile.maskt = 4;
    tile.shifts = tile.shiftt = 1.0f;
    scene.setTiles({tile}, {cacheGpuTile(0, 4.0f, 4.0f)});
    RasterTexture texture{4, 4, std::vector<uint32_t>(16, 0)};
    texture.pixels[1] = 128;
    texture.pixels[4] = 64;
    texture.pixels[5] = 255;
    scene.draw.textures = {texture};
    const bool copy = ((filter.omH >> 20) & 3) == 2;
    EXPECT_EQ(test_support::rasterTexel(scene.draw, 0, 1.25f, 0.75f, copy)[0], filter.red);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterTileFiltering,
    ::testing::Values(FilterCase{"PointTakesTheTexelTheCoordinateIsIn", 0, 0, 128},
                      // Texel (1, 0) = 128 and its neighbours (2, 0) = 0, (1, 1) = 255, (2, 1) = 0
                      // with fractions 8 and 24 (1.25 and 0.75 texels, no half-texel shift); on the
                      // diagonal: 0 + (24 x (255 - 0) + 8 x (0 - 0) + 16) >> 5.
                      FilterCase{"ThreePointPastTheDiagonalStartsFromTheFarTexel", filtering, 0, 191},
                      // ((128 x 24 + 0 x 8) x 8 + (255 x 24 + 0 x 8) x 24 + 512) >> 10.
                      FilterCase{"BilinearWeighsAllFour", filtering, hardwareFilter, 167},
                      // (128 + 0 + 255 + 0 + 2) >> 2: texel (1, 0), its right, lower and
                      // lower-right neighbours, without the half-texel step.
                      FilterCase{"AverageTakesTheMeanOfTheNamedTexelAndItsNeighbours", averageFilter, 0, 96},
                      FilterCase{"AverageIgnoresTheHardwareFilterFlag", averageFilter, hardwareFilter, 96},
                      FilterCase{"CopyModeDoesNotFilter", filtering | copyCycle, hardwareFilter, 128}),
    [](const ::testing::TestParamInfo<FilterCase>& info) {
        return std::string(info.param.name);
    });

// A slot past the bound arrays and a tile past the draw's tiles read the missing texel.
TEST(RasterPixelModelInputs, ASlotOrTilePastWhatIsBoundReadsTheMissingTexel) {
    RasterDraw draw = twoTextureDraw(oneCycle(texel0Only, readsTexel0 | readsTexel1), red, green);
    EXPECT_EQ(test_support::rasterTexel(draw, 0, 0.5f, 0.5f, false), (std::array<int32_t, 4>{255, 0, 0, 255}));
    draw.gpuTiles[rasterFirstTile].textureIndex = test_support::rasterTextureSlots;
    EXPECT_EQ(test_support::rasterTexel(draw, 0, 0.5f, 0.5f, false), (std::array<int32_t, 4>{}));
    draw.indices.rdpTileCount = 1;
    EXPECT_EQ(test_support::rasterTexel(draw, 1, 0.5f, 0.5f, false), (std::array<int32_t, 4>{}));
}

}  // namespace
}  // namespace raster_pixel_model_test
}  // namespace renderer_shaders_tests
