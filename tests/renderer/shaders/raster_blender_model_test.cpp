// The CPU model of the raster programs after the combiner, on cases worked out by hand: alpha
// compare and coverage, the blender of one and two cycles with the target's colour mixed in by
// the pipeline's blend, the target's alpha by coverage destination, the depth written, and the
// post-blend dither noise.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "raster_draw_fixture.h"
#include "support/raster_pixel_model.h"

namespace renderer_shaders_tests {
namespace raster_blender_model_test {
namespace {

using namespace raster_bits;
using test_support::Color;
using test_support::RasterBlendState;

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Other mode L: blender fields of cycle 0 and 1, force blend, coverage and alpha compare.
constexpr uint32_t cycle0(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return (p << 30) | (a << 26) | (m << 22) | (b << 18);
}
constexpr uint32_t cycle1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return (p << 28) | (a << 24) | (m << 20) | (b << 16);
}
constexpr uint32_t input = 0, memory = 1, fog = 3;  // P and M
constexpr uint32_t inputAlpha = 0, shadeAlpha = 2;  // A
constexpr uint32_t oneMinusA = 0;                   // B
constexpr uint32_t forceBlend = 0x4000;
constexpr uint32_t thresholdCompare = 1;
constexpr uint32_t cvgTimesAlpha = 0x1000, alphaCvgSelect = 0x2000;
constexpr uint32_t cvgWrap = 0x100, cvgFull = 0x200, cvgSave = 0x300;
constexpr uint32_t primDepthSource = 0x4;

const CombinerCycle combinedOnly{zeroA, zeroB, zeroC, 0, alphaZero, alphaZero, alphaZero, 0};
const CombinerCycle shadeColourPrimitiveAlpha{zeroA, zeroB, zeroC, 4, alphaZero, alphaZero, alphaZero, 3};

// The target holds (16, 32, 64, 128) (rasterClearPixel); the shade colour is
// (128, 64, 32, 102) at every pixel (alpha 0.4), the fog colour (0, 0, 255, 0).
constexpr uint32_t destination = rasterClearPixel;

struct BlenderCase {
    const char* name;
    Ulvo::RenderParams params;
    uint32_t omL;
    uint32_t expected;
    RasterBlendState blend{};
    float blendAlpha = 0.0f;
    float primitiveAlpha = 1.0f;
};

void PrintTo(const BlenderCase& blenderCase, std::ostream* out) {
    *out << blenderCase.name;
}

class RasterBlenderModel : public ::testing::TestWithParam<BlenderCase> {};

TEST_P(RasterBlenderModel, GivesTheWorkedOutPixel) {
    const BlenderCase& c = GetParam();
    Ulvo::RenderParams params = c.params;
    params.omL = c.omL;
    RasterScene scene = rasterScene(params);
    scene.draw.rdp.fogColor = {0.0f, 0.0f, 1.0f, 0.0f};
    scene.draw.rdp.blendColor = {1.0f, 1.0f, 0.0f, c.blendAlpha};
    scene.draw.rdp.primColor.w = c.primitiveAlpha;
    const Color shade{128 / 255.0f, 64 / 255.0f, 32 / 255.0f, 102 / 255.0f};
    scene.corners = {shade, shade, shade};
    EXPECT_EQ(test_support::rasterPixel(scene.draw, scene.fragment(0, 0), destination, c.blend), c.expected);
}

const Ulvo::RenderParams shadeOneCycle = oneCycle(shadeOnly, smoothShade);
const Ulvo::RenderParams shadeThenBlend = rasterDescription(shadeOnly, combinedOnly, twoCycles, smoothShade);

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterBlenderModel,
    ::testing::Values(
        // Without force blend one cycle computes nothing and passes P: the input colour, or the
        // target's colour (memory), whose alpha the input alpha still replaces.
        BlenderCase{"NoForceBlendPassesTheInput", shadeOneCycle, 0, rgba(128, 64, 32, 102)},
        BlenderCase{"NoForceBlendPassesMemory", shadeOneCycle, cycle0(memory, inputAlpha, input, oneMinusA),
                    rgba(16, 32, 64, 102)},
        // in x 0.4 + memory x 0.6: 60.8, 44.8, 51.2.
        BlenderCase{"TranslucentOverMemory", shadeOneCycle, forceBlend | cycle0(input, inputAlpha, memory, oneMinusA),
                    rgba(61, 45, 51, 102)},
        // fog x 0.4 + in x 0.6: 76.8, 38.4, 121.2.
        BlenderCase{"FogByShadeAlpha", shadeOneCycle, forceBlend | cycle0(fog, shadeAlpha, input, oneMinusA),
                    rgba(77, 38, 121, 102)},
        // Cycle 0 fogs (76.8, 38.4, 121.2), cycle 1 puts that over memory by 0.4:
        // 30.72 + 9.6, 15.36 + 19.2, 48.48 + 38.4.
        BlenderCase{
            "TwoCyclesFogThenMemory", shadeThenBlend,
            forceBlend | cycle0(fog, shadeAlpha, input, oneMinusA) | cycle1(input, inputAlpha, memory, oneMinusA),
            rgba(40, 35, 87, 102)},
        // Without force blend the second cycle passes P: cycle 0's fogged colour.
        BlenderCase{"TwoCyclesWithoutForceBlendPassTheFirstCycle", shadeThenBlend,
                    cycle0(fog, shadeAlpha, input, oneMinusA) | cycle1(input, inputAlpha, memory, oneMinusA),
                    rgba(77, 38, 121, 102)},
        // Alpha compare against the blend colour's alpha: 102 passes 102, not 103.
        BlenderCase{"ThresholdEqualPasses", shadeOneCycle, thresholdCompare, rgba(128, 64, 32, 102), {}, 102 / 255.0f},
        BlenderCase{"ThresholdAboveDiscards", shadeOneCycle, thresholdCompare, destination, {}, 103 / 255.0f},
        // Coverage x alpha: (102 + 16) >> 5 = 3 eighths, written as alpha 96 with alpha-coverage
        // select; an alpha of 10 gives no coverage and the pixel is discarded.
        BlenderCase{"CoverageTimesAlphaAsAlpha", shadeOneCycle, cvgTimesAlpha | alphaCvgSelect, rgba(128, 64, 32, 96)},
        BlenderCase{"NoCoverageDiscards",
                    oneCycle(shadeColourPrimitiveAlpha, smoothShade),
                    cvgTimesAlpha,
                    destination,
                    {},
                    0.0f,
                    10 / 255.0f},
        // Coverage destinations: wrap adds full coverage (128 + 255 clamps), save adds nothing,
        // full writes 255.
        BlenderCase{"WrapAddsCoverage", shadeOneCycle, cvgWrap, rgba(128, 64, 32, 255), {true, true}},
        BlenderCase{"SaveKeepsTheTargetsCoverage", shadeOneCycle, cvgSave, rgba(128, 64, 32, 128), {true, true}},
        BlenderCase{"FullWritesFullCoverage", shadeOneCycle, cvgFull, rgba(128, 64, 32, 255)}),
    [](const ::testing::TestParamInfo<BlenderCase>& info) {
        return std::string(info.param.name);
    });

// Depth source primitive writes RDPParams' primitive depth (held to 0..1), else the
// interpolated depth; a discarded pixel has no output at all.
TEST(RasterPixelModelDepth, PrimitiveDepthReplacesTheInterpolatedDepthWhereSelected) {
    RasterScene scene = rasterScene(shadeOneCycle);
    scene.depth = 0.5f;
    scene.draw.rdp.primDepth = {0.25f, 0.0f};
    EXPECT_EQ(test_support::rasterOutput(scene.draw, scene.fragment(1, 1))->depth, 0.5f);
    scene.draw.params.omL = primDepthSource;
    EXPECT_EQ(test_support::rasterOutput(scene.draw, scene.fragment(1, 1))->depth, 0.25f);
    scene.draw.rdp.primDepth = {1.5f, 0.0f};
    EXPECT_EQ(test_support::rasterOutput(scene.draw, scene.fragment(1, 1))->depth, 1.0f);
    scene.draw.params.omH = fillCycle;
    EXPECT_FALSE(test_support::rasterOutput(scene.draw, scene.fragment(1, 1)).has_value());
}

// The dither noise: add and subtract are the positive and negative parts of one signed noise of
// -4..+3 steps, so at most one of them is non-zero per channel; the negative variant darkens
// by 0..7 steps; all scale with the strength.
TEST(RasterPixelModelNoise, AddAndSubtractArePartsOfOneSignedNoise) {
    using test_support::DitherNoisePart;
    bool sawAdd = false, sawSubtract = false;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            const auto add = test_support::ditherNoise(DitherNoisePart::Add, x, y, 5, 1.0f);
            const auto sub = test_support::ditherNoise(DitherNoisePart::Subtract, x, y, 5, 1.0f);
            const auto negative = test_support::ditherNoise(DitherNoisePart::SubtractNegative, x, y, 5, 1.0f);
            const auto doubled = test_support::ditherNoise(DitherNoisePart::SubtractNegative, x, y, 5, 2.0f);
            for (int c = 0; c < 3; c++) {
                const float addSteps = add[c] * 255.0f, subSteps = sub[c] * 255.0f;
                EXPECT_TRUE(addSteps == 0.0f || subSteps == 0.0f);
                EXPECT_LE(addSteps, 3.0f + 1e-4f);
                EXPECT_LE(subSteps, 4.0f + 1e-4f);
                // The signed noise plus 4 is the negative variant's steps.
                EXPECT_NEAR(addSteps - subSteps + 4.0f, negative[c] * 255.0f, 1e-4f);
                EXPECT_NEAR(doubled[c], 2.0f * negative[c], 1e-6f);
                sawAdd = sawAdd || addSteps > 0.0f;
                sawSubtract = sawSubtract || subSteps > 0.0f;
            }
        }
    }
    EXPECT_TRUE(sawAdd);
    EXPECT_TRUE(sawSubtract);
}

}  // namespace
}  // namespace raster_blender_model_test
}  // namespace renderer_shaders_tests
