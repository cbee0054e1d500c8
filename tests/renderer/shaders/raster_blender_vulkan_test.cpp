// The raster programs after the combiner, drawn on the machine's Vulkan driver (lavapipe with
// the validation layer in the test runs) against the CPU model: the blender of one and two
// cycles with the target's colour mixed in by the pipelines' blend, on 8-bit and 16-bit
// targets, through the uber pipeline and through the pipeline specialised for each
// description (with the fixed-function state the description derives); the pipelines' colour
// and alpha equations; depth test, write and the primitive depth; the post-blend dither noise
// pipelines; and words with every bit set.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "raster_draw_fixture.h"
#include "support/raster_pixel_model.h"
#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_uber.h"

namespace renderer_shaders_tests {
namespace raster_blender_vulkan_test {
namespace {

using namespace raster_bits;
using test_support::Color;
using test_support::RasterBlendState;
using Pixels = std::vector<std::array<uint32_t, 4>>;

constexpr uint32_t size = rasterTargetSize;
constexpr uint32_t highPrecisionFlag = 0x20000000;
constexpr uint32_t cullingFlag = 0x4;
constexpr uint32_t rectangleFlag = 0x1;

// Other mode L fields.
constexpr uint32_t cycle0(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return (p << 30) | (a << 26) | (m << 22) | (b << 18);
}
constexpr uint32_t cycle1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return (p << 28) | (a << 24) | (m << 20) | (b << 16);
}
constexpr uint32_t input = 0, memory = 1, blendColour = 2, fog = 3;              // P and M
constexpr uint32_t inputAlpha = 0, fogAlpha = 1, shadeAlpha = 2, zeroAlpha = 3;  // A
constexpr uint32_t oneMinusA = 0, memoryAlpha = 1, one = 2;                      // B
constexpr uint32_t forceBlend = 0x4000;
constexpr uint32_t thresholdCompare = 1;
constexpr uint32_t cvgTimesAlpha = 0x1000;
constexpr uint32_t cvgWrap = 0x100;
constexpr uint32_t depthCompare = 0x10, depthUpdate = 0x20, depthModeDecal = 0xC00, primDepthSource = 0x4;
constexpr uint32_t fastPathMode1 = 1u << 5, fastPathMode2 = 2u << 5;

const CombinerCycle combinedOnly{zeroA, zeroB, zeroC, 0, alphaZero, alphaZero, alphaZero, 0};
const CombinerCycle texel0Only{zeroA, zeroB, zeroC, 1, alphaZero, alphaZero, alphaZero, 1};

Ulvo::RasterShader::PipelineCreation modeFlags(const Ulvo::RenderParams& params) {
    Ulvo::RasterShader::PipelineCreation creation;
    Ulvo::RasterShader::setModeFlags(params, creation);
    return creation;
}

// A random 16 x 16 texture at slot 0 sampled by tile 0 at one texel per pixel.
void addRandomTexture(RasterScene& scene, uint32_t seed) {
    Ulvo::RDPTile tile;
    tile.siz = 2;
    tile.masks = tile.maskt = 16;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = tile.lrt = 60.0f;
    scene.setTiles({tile}, {cacheGpuTile(0, 16.0f, 16.0f)});
    std::mt19937 random(seed);
    test_support::RasterTexture texture{16, 16, {}};
    for (int i = 0; i < 256; i++) {
        texture.pixels.push_back(random());
    }
    scene.draw.textures = {texture};
}

// A scene with the other mode L `omL` whose combined colour is `params`' (the blend table's
// descriptions combine a random texture, so colour and alpha differ from pixel to pixel), with
// a flat shade colour (alpha 0.6) and fog and blend colours.
RasterScene blendScene(Ulvo::RenderParams params, uint32_t omL) {
    params.omL = omL;
    RasterScene scene = rasterScene(params);
    const Color shade{230 / 255.0f, 26 / 255.0f, 82 / 255.0f, 153 / 255.0f};
    scene.corners = {shade, shade, shade};
    scene.draw.rdp.fogColor = {20 / 255.0f, 200 / 255.0f, 90 / 255.0f, 70 / 255.0f};
    scene.draw.rdp.blendColor = {240 / 255.0f, 30 / 255.0f, 150 / 255.0f, 0.0f};
    addRandomTexture(scene, 21);
    return scene;
}

testing::AssertionResult samePixels(const Pixels& actual, const Pixels& expected, uint32_t tolerance) {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << actual.size() << " pixels, expected " << expected.size();
    }
    for (size_t p = 0; p < actual.size(); p++) {
        for (int c = 0; c < 4; c++) {
            if (uint32_t(std::abs(int(actual[p][c]) - int(expected[p][c]))) > tolerance) {
                char text[96];
                std::snprintf(text, sizeof(text), "pixel %zu channel %d is %u, expected %u", p, c, actual[p][c],
                              expected[p][c]);
                return testing::AssertionFailure() << text;
            }
        }
    }
    return testing::AssertionSuccess();
}

class RasterBlenderOnDriver : public RasterDrawTest {
protected:
    const Ulvo::RasterShaderUber& uber(bool highPrecision) {
        return suiteUber(highPrecision);
    }

    // The uber pipeline the renderer picks for the scene's description.
    const vantle::RenderPipeline* uberPipeline(const Ulvo::RenderParams& params, bool highPrecision) {
        const Ulvo::RasterShader::PipelineCreation flags = modeFlags(params);
        return uber(highPrecision).getPipeline(flags.zCmp, flags.zUpd, flags.cvgAdd);
    }

    // The pipeline specialised for the scene's description with the state it derives (the
    // target format from flags bit 29, which the renderer sets for 16-bit targets).
    SpecialisedPipeline specialised(Ulvo::RenderParams params, bool highPrecision) {
        params.flags = highPrecision ? (params.flags | highPrecisionFlag) : (params.flags & ~highPrecisionFlag);
        return specialisedPipeline(*uber(highPrecision).pipelineLayout, params, modeFlags(params));
    }

    // Draws the scene through the uber and the specialised pipeline on an 8-bit or a 16-bit
    // target: both give the same targets (returned), and the colours are the model's within
    // `tolerance` steps of the target's channels.
    RasterTargets drawBoth(const RasterScene& scene, bool highPrecision, uint32_t tolerance) {
        const vantle::RenderPipelineLayout& layout = *uber(highPrecision).pipelineLayout;
        const RasterTargets byUber =
            drawTargets(layout, {uberPipeline(scene.draw.params, highPrecision)}, scene, highPrecision);
        SpecialisedPipeline pipeline = specialised(scene.draw.params, highPrecision);
        EXPECT_NE(pipeline.pipeline, nullptr);
        if (pipeline.pipeline != nullptr) {
            const RasterTargets bySpecialised = drawTargets(layout, {pipeline.pipeline.get()}, scene, highPrecision);
            EXPECT_TRUE(samePixels(bySpecialised.colour, byUber.colour, 0)) << "specialised against uber";
            EXPECT_EQ(bySpecialised.depth, byUber.depth) << "specialised against uber";
        }
        const Ulvo::RasterShader::PipelineCreation flags = modeFlags(scene.draw.params);
        const RasterTargets model =
            scene.modelTargets(highPrecision ? 65535 : 255, {true, flags.cvgAdd}, flags.zCmp, flags.zUpd);
        EXPECT_TRUE(samePixels(byUber.colour, model.colour, tolerance))
            << (highPrecision ? "16-bit target" : "8-bit target");
        EXPECT_EQ(byUber.depth, model.depth);
        return byUber;
    }
};

struct GoldenBlend {
    const char* name;
    RasterScene scene;
};

std::vector<GoldenBlend> goldenBlendTable() {
    const Ulvo::RenderParams texture = oneCycle(texel0Only, readsTexel0);
    const Ulvo::RenderParams textureThenBlend = rasterDescription(texel0Only, combinedOnly, twoCycles, readsTexel0);
    Ulvo::RenderParams approximation1 = textureThenBlend;
    approximation1.flags |= fastPathMode1;
    Ulvo::RenderParams approximation2 = textureThenBlend;
    approximation2.flags |= fastPathMode2;
    return {
        // Force blend clear and P of cycle 0 memory: the target keeps its colour (also with A
        // zero), the alpha is replaced.
        {"OneCycleWithoutForceBlendPassesMemory", blendScene(texture, cycle0(memory, inputAlpha, input, oneMinusA))},
        {"OneCycleWithoutForceBlendPassesMemoryWithAZero", blendScene(texture, cycle0(memory, zeroAlpha, input, one))},
        {"TranslucentOverMemory", blendScene(texture, forceBlend | cycle0(input, inputAlpha, memory, oneMinusA))},
        {"FogColourOverMemory", blendScene(texture, forceBlend | cycle0(fog, shadeAlpha, memory, oneMinusA))},
        {"FogColourOverTheInput", blendScene(texture, forceBlend | cycle0(fog, fogAlpha, input, oneMinusA))},
        {"BlendColourDividedByTheSum", blendScene(texture, forceBlend | cycle0(blendColour, shadeAlpha, input, one))},
        {"TwoCyclesFogThenMemory", blendScene(textureThenBlend, forceBlend | cycle0(fog, shadeAlpha, input, oneMinusA) |
                                                                    cycle1(input, inputAlpha, memory, oneMinusA))},
        {"TwoCyclesTheFirstReadsMemory", blendScene(textureThenBlend, cycle0(input, inputAlpha, memory, oneMinusA) |
                                                                          cycle1(input, inputAlpha, fog, one))},
        // The pairings that the shader flags' fast-path modes 1 and 2 name.
        {"FastPathModeOne", blendScene(approximation1, forceBlend | cycle0(input, inputAlpha, memory, oneMinusA) |
                                                           cycle1(input, inputAlpha, memory, oneMinusA))},
        {"FastPathModeTwo", blendScene(approximation2, forceBlend | cycle0(fog, shadeAlpha, memory, oneMinusA) |
                                                           cycle1(input, inputAlpha, memory, oneMinusA))},
        {"MemoryAlphaReadsAsOne", blendScene(texture, forceBlend | cycle0(input, inputAlpha, memory, memoryAlpha))},
        // Copy mode: no blend and no depth, whatever the other mode says.
        {"CopyMode",
         blendScene(oneCycle(texel0Only, readsTexel0, copyCycle),
                    forceBlend | cycle0(memory, inputAlpha, memory, oneMinusA) | depthCompare | depthUpdate)},
        {"FillMode", blendScene(oneCycle(texel0Only, readsTexel0, fillCycle), forceBlend)},
    };
}

// Every row: uber and specialised pipelines give the same pixels, which are the model's on
// 8-bit and on 16-bit targets within one step of the target's channels (the driver's division
// and blend round on their own: measured, a step at most).
TEST_F(RasterBlenderOnDriver, BlendTableMatchesTheModelOnBothTargetFormats) {
    for (const GoldenBlend& golden : goldenBlendTable()) {
        SCOPED_TRACE(golden.name);
        for (const bool highPrecision : {false, true}) {
            const RasterTargets targets = drawBoth(golden.scene, highPrecision, 1);
            EXPECT_EQ(targets.depth, std::vector<float>(size * size, 1.0f));
        }
    }
}

// The pipelines' equations through the programs: colour by source-1 alpha with alphaBlend
// (memory-reading blender) or replaced, alpha replaced (coverage clamp) or summed (coverage
// wrap: three eighths of coverage from alpha 0.4 added to the target's 128).
TEST_F(RasterBlenderOnDriver, AlphaBlendAndCoverageAddTableHoldsPixelForPixel) {
    struct Row {
        const char* name;
        uint32_t omL;
        bool alphaBlend;
        bool cvgAdd;
    };
    const uint32_t translucent = forceBlend | cycle0(input, inputAlpha, memory, oneMinusA);
    const Row rows[] = {
        {"ReplaceBoth", 0, false, false},
        {"BlendColourReplaceAlpha", translucent, true, false},
        {"ReplaceColourSumAlpha", cvgWrap | cvgTimesAlpha, false, true},
        {"BlendColourSumAlpha", translucent | cvgWrap | cvgTimesAlpha, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RasterScene scene = blendScene(oneCycle(shadeOnly, smoothShade), row.omL);
        const Color shade{0.5f, 0.25f, 0.75f, 0.4f};
        scene.corners = {shade, shade, shade};
        const Ulvo::RasterShader::PipelineCreation flags = modeFlags(scene.draw.params);
        EXPECT_EQ(flags.alphaBlend, row.alphaBlend);
        EXPECT_EQ(flags.cvgAdd, row.cvgAdd);
        const RasterTargets targets = drawBoth(scene, false, 1);
        // 0.5 x 0.4 + 16 / 255 x 0.6 of red, and the alpha 0.4 or 128 / 255 + 3 / 8.
        const uint32_t red = row.alphaBlend ? 61 : 128;
        const uint32_t alpha = row.cvgAdd ? 224 : 102;
        for (const std::array<uint32_t, 4>& pixel : targets.colour) {
            EXPECT_NEAR(pixel[0], red, 1);
            EXPECT_EQ(pixel[3], alpha);
        }
    }
}

// Depth: what the pipeline state of the description leaves, with the primitive depth where
// the other mode selects it. The triangle is at depth 0.5.
TEST_F(RasterBlenderOnDriver, DepthFollowsTheDescriptionsPipelineState) {
    struct Row {
        const char* name;
        uint32_t omL;
        float clearDepth;
        bool drawn;
        float depth;  // the depth target after the draw
    };
    const Row rows[] = {
        {"UpdateOnlyWritesUnconditionally", depthUpdate, 0.25f, true, 0.5f},
        {"CompareInDecalModeDoesNotTest", depthCompare | depthUpdate | depthModeDecal, 0.25f, true, 0.5f},
        {"CompareFailsBehind", depthCompare | depthUpdate, 0.25f, false, 0.25f},
        {"ComparePassesInFront", depthCompare | depthUpdate, 1.0f, true, 0.5f},
        {"CompareWithoutUpdateKeepsTheDepth", depthCompare, 1.0f, true, 1.0f},
        {"PrimitiveDepthIsTestedAndWritten", depthCompare | depthUpdate | primDepthSource, 0.25f, true, 0.125f},
        // Alpha compare against a blend alpha of 1 discards every pixel: neither colour nor
        // depth is written.
        {"ADiscardedPixelWritesNothing", depthUpdate | thresholdCompare, 0.75f, false, 0.75f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RasterScene scene = blendScene(oneCycle(shadeOnly, 0), row.omL);
        scene.clearDepth = row.clearDepth;
        scene.draw.rdp.primDepth = {0.125f, 0.0f};
        scene.draw.rdp.blendColor.w = 1.0f;
        const RasterTargets targets = drawBoth(scene, false, 0);
        EXPECT_EQ(targets.depth, std::vector<float>(size * size, row.depth));
        const Pixels clear(size * size, channelsOf(rasterClearPixel));
        EXPECT_EQ(targets.colour == clear, !row.drawn);
    }
}

// Bad input: other-mode and combiner words with every bit set (flags too, but the target
// format bit and culling, which would leave the triangle undrawn) draw without a device fault
// or a validation message, as the model says; in one and two cycles and copy mode as well.
// Those words leave every picture the clear target: one and two cycles discard each pixel
// (coverage times a combined alpha of zero), and copy mode copies the zero texels of a scene
// without TMEM bytes, which fail the alpha compare. So the copy draw is made once more from
// TMEM of random bytes, whose texels pass in part and show; without the rectangle flag there,
// which takes the scene's vertices as device coordinates, where the model does not place them.
TEST_F(RasterBlenderOnDriver, WordsWithEveryBitSetDrawAsTheModelSays) {
    const uint32_t everyFlag = ~(highPrecisionFlag | cullingFlag);
    const uint32_t copyOmH = 0xFFEFFFFF;
    for (const uint32_t omH : {0xFFFFFFFFu, 0xFFCFFFFFu, 0xFFDFFFFFu, copyOmH}) {
        SCOPED_TRACE(omH);
        RasterScene scene = blendScene({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, omH, everyFlag}, 0xFFFFFFFF);
        scene.draw.rdp.primDepth = {0.25f, 0.0f};
        drawBoth(scene, false, 1);
    }
    SCOPED_TRACE("copied from TMEM");
    RasterScene copy =
        blendScene({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, copyOmH, everyFlag & ~rectangleFlag}, 0xFFFFFFFF);
    copy.draw.rdp.primDepth = {0.25f, 0.0f};
    test_support::Tmem tmem{};
    std::mt19937 random(5);
    for (uint8_t& byte : tmem) {
        byte = static_cast<uint8_t>(random());
    }
    copy.draw.tmem = {tmem};
    const RasterTargets copied = drawBoth(copy, false, 1);
    EXPECT_NE(copied.colour, Pixels(size * size, channelsOf(rasterClearPixel)));
}

// The noise pipelines over a grey target: the add then the subtract pipeline change each
// channel by the model's plus and minus amounts; the negative variant only subtracts. Alpha
// stays.
TEST_F(RasterBlenderOnDriver, DitherNoisePipelinesAddAndSubtractTheModelsAmounts) {
    using test_support::DitherNoisePart;
    const Ulvo::RasterShaderUber& u = uber(false);
    for (const float strength : {1.0f, 2.0f}) {
        SCOPED_TRACE(strength);
        RasterScene scene = rasterScene(oneCycle(shadeOnly, smoothShade));
        scene.clearColour = {128, 128, 128, 200};
        scene.ditherNoiseStrength = strength;
        scene.draw.frameCount = 11;
        const Pixels both =
            drawTargets(*u.pipelineLayout,
                        {u.postBlendDitherNoiseAddPipeline.get(), u.postBlendDitherNoiseSubPipeline.get()}, scene,
                        false)
                .colour;
        const Pixels negative =
            drawTargets(*u.pipelineLayout, {u.postBlendDitherNoiseSubNegativePipeline.get()}, scene, false).colour;
        Pixels expectedBoth, expectedNegative;
        for (uint32_t y = 0; y < size; y++) {
            for (uint32_t x = 0; x < size; x++) {
                const auto add = test_support::ditherNoise(DitherNoisePart::Add, x, y, 11, strength);
                const auto sub = test_support::ditherNoise(DitherNoisePart::Subtract, x, y, 11, strength);
                const auto neg = test_support::ditherNoise(DitherNoisePart::SubtractNegative, x, y, 11, strength);
                std::array<uint32_t, 4> pixel{0, 0, 0, 200}, darker{0, 0, 0, 200};
                for (int c = 0; c < 3; c++) {
                    pixel[c] = uint32_t(128 + std::lround(add[c] * 255.0f) - std::lround(sub[c] * 255.0f));
                    darker[c] = uint32_t(128 - std::lround(neg[c] * 255.0f));
                }
                expectedBoth.push_back(pixel);
                expectedNegative.push_back(darker);
            }
        }
        EXPECT_TRUE(samePixels(both, expectedBoth, 0));
        EXPECT_TRUE(samePixels(negative, expectedNegative, 0));
        EXPECT_NE(both, Pixels(size * size, {128, 128, 128, 200}));
    }
}

}  // namespace
}  // namespace raster_blender_vulkan_test
}  // namespace renderer_shaders_tests
