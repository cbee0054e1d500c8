// The raster programs drawn on the machine's Vulkan driver (lavapipe in the test runs, without
// descriptor indexing, so with the bounded texture arrays, every element written) against the
// CPU model of their pixel stage: a table of draw descriptions through the uber pipeline and
// through pipelines specialised by the renderer's SPIR-V specializer, flat and smooth shading,
// clamp, mirror, mask and filtering across the edges of a 16 x 16 texture, raw-TMEM sampling,
// and tile and slot indices that point past what was bound (raster_draw_fixture.h draws).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "raster_draw_fixture.h"
#include "raster_shader_modules.h"
#include "support/raster_pixel_model.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_uber.h"
#include "ulvo/shader_layouts.h"
#include "ulvo/shader_library.h"
#include "ulvo/spirv_optimizer.h"
#include "ulvo/spirv_shader.h"

namespace renderer_shaders_tests {
namespace raster_programs_vulkan_test {
namespace {

using test_support::Color;
using test_support::RasterTexture;
using test_support::Tmem;

using namespace raster_bits;

constexpr uint32_t size = rasterTargetSize;
constexpr uint32_t firstTile = rasterFirstTile;

const CombinerCycle texel0TimesShade{1, zeroB, 4, zeroD, 1, alphaZero, 4, alphaZero};
const CombinerCycle primitiveOnly{zeroA, zeroB, zeroC, 3, alphaZero, alphaZero, alphaZero, 3};
const CombinerCycle texel0Only{zeroA, zeroB, zeroC, 1, alphaZero, alphaZero, alphaZero, 1};
const CombinerCycle lerpByEnvironmentAlpha{1, 2, envAlphaC, 2, 1, 2, 5, 2};

// A 16 x 16 tile at TMEM 0 with the given clamp-and-mirror bits and mask (in texels, 0 none).
Ulvo::RDPTile tile16(int32_t mode = 0, int32_t mask = 16, float lr = 15.0f) {
    Ulvo::RDPTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.stride = 32;
    tile.masks = tile.maskt = mask;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = tile.lrt = lr * 4.0f;
    tile.cms = tile.cmt = mode;
    return tile;
}

Ulvo::GPUTile gpuTile(uint32_t slot) {
    Ulvo::GPUTile tile;
    tile.ulScale = {1.0f, 1.0f};
    tile.tcScale = {1.0f, 1.0f};
    tile.texelMask = {0xFFFFFFFF, 0xFFFFFFFF};
    tile.textureIndex = slot;
    tile.textureDimensions = {16.0f, 16.0f, 1.0f};
    return tile;
}

RasterTexture randomTexture(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    RasterTexture texture{width, height, {}};
    for (uint32_t i = 0; i < width * height; i++) {
        texture.pixels.push_back(random());
    }
    return texture;
}

// A scene sampling one or two random 16 x 16 textures at slots 0 and 1.
RasterScene texturedScene(const Ulvo::RenderParams& params, uint32_t tileCount) {
    RasterScene scene = rasterScene(params);
    std::vector<Ulvo::RDPTile> tiles;
    std::vector<Ulvo::GPUTile> gpuTiles;
    for (uint32_t t = 0; t < tileCount; t++) {
        tiles.push_back(tile16());
        gpuTiles.push_back(gpuTile(t));
        scene.draw.textures.push_back(randomTexture(16, 16, 100 + t));
    }
    scene.setTiles(tiles, gpuTiles);
    return scene;
}

class RasterProgramsOnDriver : public RasterDrawTest {
protected:
    const vantle::RenderPipeline* uberPipeline() {
        return suiteUber().getPipeline(false, false, false);
    }

    // The pipeline specialised for `params` with the uber pipelines' state.
    SpecialisedPipeline specialised(const Ulvo::RenderParams& params) {
        Ulvo::RasterShader::PipelineCreation state;
        state.alphaBlend = true;
        state.NoN = true;
        return specialisedPipeline(*suiteUber().pipelineLayout, params, state);
    }

    std::vector<uint32_t> draw(const vantle::RenderPipeline* pipeline, const RasterScene& scene) {
        return drawScene(*suiteUber().pipelineLayout, {pipeline}, scene);
    }
};

struct GoldenCase {
    const char* name;
    RasterScene scene;
};

std::vector<GoldenCase> goldenTable() {
    RasterScene twoCycle = texturedScene(
        rasterDescription(texel0TimesShade, lerpByEnvironmentAlpha, twoCycles, smoothShade | readsTexel0 | readsTexel1),
        2);
    RasterScene copy = texturedScene(oneCycle(texel0Only, readsTexel0, copyCycle), 1);
    return {
        {"ShadeColourOnly", rasterScene(oneCycle(shadeOnly, smoothShade))},
        {"Texel0TimesShade", texturedScene(oneCycle(texel0TimesShade, smoothShade | readsTexel0), 1)},
        {"PrimitiveColour", rasterScene(oneCycle(primitiveOnly, smoothShade))},
        {"TwoCyclesLerpTexel0AndTexel1ByEnvironmentAlpha", twoCycle},
        {"CopyModeRectangle", copy},
    };
}

// Each description of the table: the uber pipeline and the pipeline specialised for it give
// the model's pixels exactly; the two-sample pixel sources specialise for it as well.
TEST_F(RasterProgramsOnDriver, DescriptionTableDrawsTheModelsPixelsThroughUberAndSpecialisedPipelines) {
    for (const GoldenCase& golden : goldenTable()) {
        SCOPED_TRACE(golden.name);
        const std::vector<uint32_t> expected = golden.scene.modelPixels();
        EXPECT_TRUE(samePixels(draw(uberPipeline(), golden.scene), expected)) << "uber";
        SpecialisedPipeline pipeline = specialised(golden.scene.draw.params);
        ASSERT_NE(pipeline.pipeline, nullptr);
        EXPECT_TRUE(samePixels(draw(pipeline.pipeline.get(), golden.scene), expected)) << "specialised";
        EXPECT_TRUE(specialiseRasterSource(rasterPixelSource(golden.scene.draw.params, true), golden.scene.draw.params)
                        .has_value());
    }
}

// Flat shading (bit 3 clear) colours every pixel with the first vertex's colour, smooth
// shading interpolates the three (within one step of the model's interpolation).
TEST_F(RasterProgramsOnDriver, FlatShadingTakesTheFirstVertexColourAndSmoothShadingInterpolates) {
    for (const uint32_t flags : {0u, smoothShade}) {
        SCOPED_TRACE(flags == 0 ? "flat" : "smooth");
        RasterScene scene = rasterScene(oneCycle(shadeOnly, flags));
        scene.corners = {Color{1.0f, 0.0f, 0.0f, 1.0f}, Color{0.0f, 1.0f, 0.0f, 0.5f}, Color{0.0f, 0.0f, 1.0f, 0.0f}};
        const std::vector<uint32_t> expected = scene.modelPixels();
        const int tolerance = flags == 0 ? 0 : 1;
        if (flags == 0) {
            EXPECT_EQ(expected, std::vector<uint32_t>(size * size, 0xFF0000FFu));
        }
        EXPECT_TRUE(samePixels(draw(uberPipeline(), scene), expected, tolerance)) << "uber";
        SpecialisedPipeline pipeline = specialised(scene.draw.params);
        ASSERT_NE(pipeline.pipeline, nullptr);
        EXPECT_TRUE(samePixels(draw(pipeline.pipeline.get(), scene), expected, tolerance)) << "specialised";
    }
}

// The vertex stage takes the console pixels to Direct3D's normalised device coordinates over the
// image, whose y points up, and maps x and y there by the screen scale and offset: halved and
// moved by half the target right and down (a negative y offset), the triangle covers exactly
// the target's lower right quarter.
TEST_F(RasterProgramsOnDriver, ScreenScaleAndOffsetPlaceTheTriangle) {
    RasterScene scene = rasterScene(oneCycle(shadeOnly, smoothShade));
    scene.draw.placement.screenScale = {0.5f, 0.5f};
    scene.draw.placement.screenOffset = {0.5f, -0.5f};
    const uint32_t shade = scene.modelPixels()[0];
    std::vector<uint32_t> expected;
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            expected.push_back(x >= size / 2 && y >= size / 2 ? shade : rasterClearPixel);
        }
    }
    EXPECT_TRUE(samePixels(draw(uberPipeline(), scene), expected));
}

// Sampling texel 0 of a 16 x 16 texture from -5.75 to 22.25 texels (four per pixel), so every
// case reads past both edges.
struct SamplingCase {
    const char* name;
    uint32_t modeFlags;  // flags bits 9-12 (S and T modes) and 19-22 (sample-mode code)
    int32_t mask;
    float lr;  // the tile's lower-right corner in texels
    uint32_t omH = 0;
    uint32_t filterFlag = 0;
};

uint32_t modes(uint32_t mode, uint32_t code = 0) {
    return (mode << 9) | (mode << 11) | (code << 19);
}

TEST_F(RasterProgramsOnDriver, ClampMirrorMaskAndFilteringAcrossTheTextureEdgesMatchTheModel) {
    const SamplingCase cases[] = {
        {"WrapToTheMask", modes(0), 16, 15},
        {"MirrorEveryOtherRepetition", modes(1), 16, 15},
        {"ClampToTheClampRange", modes(2), 16, 15},
        {"NoMaskClamps", modes(0), 0, 15},
        {"AMaskSmallerThanTheTextureRepeatsItsCorner", modes(0), 8, 15},
        {"ClampThenMirror", modes(3), 16, 23},
        {"ThreePointFilter", modes(0), 16, 15, filtering},
        {"BilinearFilter", modes(2), 16, 15, filtering, hardwareFilter},
        {"MirroredBilinearFilter", modes(1), 16, 15, filtering, hardwareFilter},
        // A sample-mode code changes no texel: the programs address every tile themselves.
        {"WrapWithItsSampleModeCode", modes(0, 1), 16, 15},
        {"MirrorWithItsSampleModeCode", modes(1, 5), 16, 15, filtering, hardwareFilter},
        {"ClampWithItsSampleModeCode", modes(2, 9), 16, 15, filtering},
    };
    for (const SamplingCase& sampling : cases) {
        SCOPED_TRACE(sampling.name);
        RasterScene scene = texturedScene(
            oneCycle(texel0Only, smoothShade | readsTexel0 | sampling.modeFlags | sampling.filterFlag, sampling.omH),
            1);
        scene.draw.tiles[firstTile] = tile16(int32_t((sampling.modeFlags >> 9) & 3), sampling.mask, sampling.lr);
        scene.originU = scene.originV = -7.75f;
        scene.step = 4.0f;
        EXPECT_TRUE(samePixels(draw(uberPipeline(), scene), scene.modelPixels()));
    }
}

// An 8-bit intensity tile sampled from raw TMEM gives what sampling its decoded texture gives.
TEST_F(RasterProgramsOnDriver, RawTmemSamplingOfAnIntensityTileEqualsSamplingItsDecodedTexture) {
    Tmem tmem{};
    std::mt19937 random(7);
    for (uint8_t& byte : tmem) {
        byte = static_cast<uint8_t>(random());
    }
    Ulvo::TextureDecodeCB constants;
    constants.Resolution[0] = constants.Resolution[1] = 16;
    constants.fmt = 4;
    constants.siz = 1;
    constants.address = 64;
    constants.stride = 16;
    Ulvo::RDPTile tile = tile16(0, 16, 15);
    tile.fmt = 4;
    tile.siz = 1;
    tile.address = 64;
    tile.stride = 16;

    RasterScene decoded = texturedScene(oneCycle(texel0Only, smoothShade | readsTexel0 | modes(1)), 1);
    decoded.draw.tiles[firstTile] = tile;
    decoded.draw.textures[0] = {16, 16, test_support::decodeTmemTexture(tmem, constants)};
    decoded.originU = decoded.originV = -7.75f;
    decoded.step = 4.0f;
    RasterScene raw = decoded;
    raw.draw.params.flags |= rawTmem;
    raw.draw.textures[0] = randomTexture(16, 16, 9);  // not read
    raw.draw.tmem = {tmem};
    // The same from the last slot of the arrays.
    RasterScene lastRaw = raw;
    lastRaw.draw.gpuTiles[firstTile].textureIndex = test_support::rasterTextureSlots - 1;
    lastRaw.draw.tmem = std::vector<Tmem>(test_support::rasterTextureSlots);
    lastRaw.draw.tmem.back() = tmem;

    const std::vector<uint32_t> fromTexture = draw(uberPipeline(), decoded);
    EXPECT_TRUE(samePixels(fromTexture, decoded.modelPixels()));
    EXPECT_TRUE(samePixels(draw(uberPipeline(), raw), fromTexture));
    EXPECT_TRUE(samePixels(draw(uberPipeline(), lastRaw), fromTexture));
    EXPECT_EQ(raw.modelPixels(), decoded.modelPixels());
}

// The console's coordinate at a pixel of a rectangle drawn one texel a pixel is a texel's
// upper-left edge; the interpolated coordinate lands within a hair of it, on either side, and
// must read that texel, not its upper-left neighbour. Pixel (x, y) reads texel (x, y) of the
// 16 x 16 texture when its coordinate is 1/4096 texel below or above (x, y), in copy mode and
// one-cycle point sampling (whose alpha is the target's coverage, so only colour is compared).
TEST_F(RasterProgramsOnDriver, ACoordinateWithinAHairOfATexelEdgeReadsTheTexelItStarts) {
    struct Case {
        const char* name;
        Ulvo::RenderParams params;
        uint32_t compared;  // the channels the texel gives
    };
    const Case cases[] = {
        {"Copy", oneCycle(texel0Only, readsTexel0, copyCycle), 0xFFFFFFFFu},
        {"OneCyclePointSampled", oneCycle(texel0Only, smoothShade | readsTexel0), 0x00FFFFFFu},
    };
    for (const Case& c : cases) {
        for (const float hair : {-1.0f / 4096.0f, 1.0f / 4096.0f}) {
            SCOPED_TRACE(std::string(c.name) + (hair < 0.0f ? ", below" : ", above"));
            RasterScene scene = texturedScene(c.params, 1);
            scene.originU = scene.originV = -0.5f + hair;
            std::vector<uint32_t> expected;
            for (uint32_t y = 0; y < size; y++) {
                for (uint32_t x = 0; x < size; x++) {
                    expected.push_back(scene.draw.textures[0].pixels[y * 16 + x] & c.compared);
                }
            }
            std::vector<uint32_t> drawn = draw(uberPipeline(), scene);
            std::vector<uint32_t> modelled = scene.modelPixels();
            for (size_t p = 0; p < drawn.size(); p++) {
                drawn[p] &= c.compared;
                modelled[p] &= c.compared;
            }
            EXPECT_TRUE(samePixels(drawn, expected));
            EXPECT_TRUE(samePixels(modelled, expected));
        }
    }
}

// A slot past the bound arrays and a tile past the draw's tiles read the missing texel, the
// one colour the model gives, without a device fault or a validation message.
TEST_F(RasterProgramsOnDriver, ASlotOrTilePastWhatIsBoundGivesTheMissingTexel) {
    RasterScene slotPast = texturedScene(oneCycle(texel0Only, smoothShade | readsTexel0), 1);
    slotPast.draw.gpuTiles[firstTile].textureIndex = test_support::rasterTextureSlots;
    RasterScene farSlot = slotPast;
    farSlot.draw.gpuTiles[firstTile].textureIndex = 0xFFFFFFFF;
    RasterScene tilePast = texturedScene(oneCycle(texel0Only, smoothShade | readsTexel0), 1);
    tilePast.draw.indices.rdpTileCount = 0;
    RasterScene rawSlotPast = slotPast;
    rawSlotPast.draw.params.flags |= rawTmem;
    for (const RasterScene* scene : {&slotPast, &farSlot, &tilePast, &rawSlotPast}) {
        const std::vector<uint32_t> expected = scene->modelPixels();
        EXPECT_EQ(expected, std::vector<uint32_t>(size * size, 0u));
        EXPECT_TRUE(samePixels(draw(uberPipeline(), *scene), expected));
    }
    // The last slot of the arrays is read like any other.
    RasterScene lastSlot = texturedScene(oneCycle(texel0Only, smoothShade | readsTexel0), 1);
    lastSlot.draw.gpuTiles[firstTile].textureIndex = test_support::rasterTextureSlots - 1;
    lastSlot.draw.textures.resize(test_support::rasterTextureSlots);
    lastSlot.draw.textures.back() = lastSlot.draw.textures[0];
    lastSlot.draw.textures[0] = {};
    const std::vector<uint32_t> expected = lastSlot.modelPixels();
    EXPECT_NE(expected, std::vector<uint32_t>(size * size, 0u));
    EXPECT_TRUE(samePixels(draw(uberPipeline(), lastSlot), expected));
}

}  // namespace
}  // namespace raster_programs_vulkan_test
}  // namespace renderer_shaders_tests
