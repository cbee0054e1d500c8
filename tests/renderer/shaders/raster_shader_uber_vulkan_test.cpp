// The uber raster pipelines on the machine's Vulkan driver (lavapipe in the test runs, which
// has no descriptor indexing): all eleven pipelines are created with the raster layout for one
// and for four samples, and a triangle drawn with pipeline 0 and then with the noise pipelines
// changes the target as their blends say; the specialisation sources become raster pipelines
// of the same layout through the renderer's SPIR-V specializer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <spirv/unified1/spirv.hpp>

#include "raster_draw_fixture.h"
#include "raster_shader_modules.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_uber.h"
#include "ulvo/shader_library.h"
#include "ulvo/spirv_optimizer.h"
#include "ulvo/spirv_shader.h"

namespace renderer_shaders_tests {
namespace raster_shader_uber_vulkan_test {
namespace {

using Uber = Ulvo::RasterShaderUber;
using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureLayout;

constexpr uint32_t size = rasterTargetSize;

enum class Noise {
    None,
    Add,
    AddThenSubtract,
    SubtractNegative
};

class RasterShaderUberOnDriver : public RasterDrawTest {
protected:
    // Creates and waits; no failure line may be printed.
    std::unique_ptr<Uber> createUber(const vantle::RenderMultisampling& multisampling, uint32_t threadCount) {
        testing::internal::CaptureStderr();
        auto uber = std::make_unique<Uber>(&renderDevice(), vantle::RenderShaderFormat::SPIRV, multisampling, library(),
                                           threadCount);
        uber->waitForPipelineCreation();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        return uber;
    }

    static std::vector<const vantle::RenderPipeline*> noisePipelines(const Uber& uber, Noise noise) {
        std::vector<const vantle::RenderPipeline*> pipelines;
        if (noise == Noise::Add || noise == Noise::AddThenSubtract) {
            pipelines.push_back(uber.postBlendDitherNoiseAddPipeline.get());
        }
        if (noise == Noise::AddThenSubtract) {
            pipelines.push_back(uber.postBlendDitherNoiseSubPipeline.get());
        }
        if (noise == Noise::SubtractNegative) {
            pipelines.push_back(uber.postBlendDitherNoiseSubNegativePipeline.get());
        }
        return pipelines;
    }

    // Draws with `pipeline` (made with the uber layout) and then `noise`, the vertices in the
    // given colours, with a description whose combiner passes the shade colour through, with
    // smooth shading or without.
    std::vector<uint32_t> draw(const Uber& uber, const vantle::RenderPipeline* pipeline,
                               const std::vector<const vantle::RenderPipeline*>& noise, float strength,
                               const std::array<std::array<float, 4>, 3>& vertexColours, bool smooth) {
        RasterScene scene = rasterScene(oneCycle(shadeOnly, smooth ? raster_bits::smoothShade : 0));
        scene.draw.frameCount = 7;
        scene.ditherNoiseStrength = strength;
        for (size_t corner = 0; corner < 3; corner++) {
            scene.corners[corner] = vertexColours[corner];
        }
        std::vector<const vantle::RenderPipeline*> pipelines = {pipeline};
        pipelines.insert(pipelines.end(), noise.begin(), noise.end());
        return drawScene(*uber.pipelineLayout, pipelines, scene);
    }
};

void expectElevenPipelines(const Uber& uber) {
    EXPECT_NE(uber.pipelineLayout, nullptr);
    for (uint32_t i = 0; i < Uber::pipelineCount; i++) {
        EXPECT_NE(uber.pipelines[i], nullptr) << "pipeline " << i;
    }
    EXPECT_NE(uber.postBlendDitherNoiseAddPipeline, nullptr);
    EXPECT_NE(uber.postBlendDitherNoiseSubPipeline, nullptr);
    EXPECT_NE(uber.postBlendDitherNoiseSubNegativePipeline, nullptr);
}

TEST_F(RasterShaderUberOnDriver, CreatesAllElevenPipelinesForOneSample) {
    std::unique_ptr<Uber> uber = createUber({}, 4);
    expectElevenPipelines(*uber);
}

TEST_F(RasterShaderUberOnDriver, CreatesAllElevenPipelinesForFourSamples) {
    const uint32_t colourCounts = renderDevice().getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM);
    const uint32_t depthCounts = renderDevice().getSampleCountsSupported(RenderFormat::D32_FLOAT);
    if ((colourCounts & depthCounts & 4u) == 0) {
        GTEST_SKIP() << "the driver has no 4-sample colour and depth targets";
    }
    // Without programmable positions (lavapipe has none) the record comes back with one
    // sample; four samples at the standard positions are asked for directly then.
    vantle::RenderMultisampling fourSamples =
        Ulvo::RasterShader::generateMultisamplingLocations(4, renderDevice().getCapabilities().sampleLocations);
    fourSamples.sampleCount = 4;
    std::unique_ptr<Uber> uber = createUber(fourSamples, 8);
    expectElevenPipelines(*uber);
}

// The processor time the calling thread has used.
std::chrono::nanoseconds threadProcessorTime() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// The processor time the driver takes on this thread to create a pipeline of the uber layout
// and state (pipeline 0's) with the uber vertex program and `pixelProgram`: the least of three
// creations, so that a pause of the thread meanwhile does not count.
std::chrono::nanoseconds creationTime(vantle::RenderDevice& device, const Uber& uber,
                                      std::span<const uint32_t> pixelProgram) {
    std::unique_ptr<vantle::RenderShader> vertexShader =
        device.createShader(Ulvo::raster_shaders::RasterUberVS.data(), Ulvo::raster_shaders::RasterUberVS.size_bytes(),
                            "VSMain", vantle::RenderShaderFormat::SPIRV);
    std::unique_ptr<vantle::RenderShader> pixelShader = device.createShader(
        pixelProgram.data(), pixelProgram.size_bytes(), "PSMain", vantle::RenderShaderFormat::SPIRV);
    Ulvo::RasterShader::PipelineCreation creation;
    creation.device = &device;
    creation.pipelineLayout = uber.pipelineLayout.get();
    creation.vertexShader = vertexShader.get();
    creation.pixelShader = pixelShader.get();
    creation.alphaBlend = true;
    creation.NoN = true;
    std::chrono::nanoseconds least = std::chrono::hours(1);
    for (int attempt = 0; attempt < 3; attempt++) {
        const std::chrono::nanoseconds start = threadProcessorTime();
        std::unique_ptr<vantle::RenderPipeline> pipeline = Ulvo::RasterShader::createPipeline(creation);
        least = std::min(least, threadProcessorTime() - start);
        EXPECT_NE(pipeline, nullptr);
    }
    return least;
}

// The first frame of a run waits for the eight uber pipelines (the renderer's first full sync
// waits for their creation), and the software driver compiles each on the processor: about a
// tenth of a second of processor time here, where it was a second and more when a windowed
// run's first picture waited for tens of seconds on a busy machine. Measured in the creating
// thread's processor time, which other load on the machine barely changes; the bound leaves a
// slower processor four times the time measured here.
TEST_F(RasterShaderUberOnDriver, AnUberPipelineCostsTheDriverLessThanHalfASecondOfProcessorTime) {
    const Uber& uber = suiteUber();
    for (std::span<const uint32_t> uberProgram :
         {Ulvo::raster_shaders::RasterUberPS, Ulvo::raster_shaders::RasterUberMSPS}) {
        const std::chrono::nanoseconds uberTime = creationTime(renderDevice(), uber, uberProgram);
        EXPECT_LT(uberTime, std::chrono::milliseconds(500)) << std::chrono::duration<double>(uberTime).count() << " s";
    }
}

// Draws, after pipeline 0, the noise pipelines a case names, each over the whole target.
struct NoiseCase {
    const char* name;
    Noise noise;
    float strength;
    int lowest;  // the noise's range in steps of 1/255 from the shade colour
    int highest;
};

void PrintTo(const NoiseCase& noiseCase, std::ostream* out) {
    *out << noiseCase.name;
}

class UberDraws : public RasterShaderUberOnDriver, public ::testing::WithParamInterface<NoiseCase> {
protected:
    // Draws one triangle over the whole target through the raster layout: the shade colour
    // with pipeline 0, then the case's noise pipelines. Returns the target's pixels.
    std::vector<uint32_t> drawCase(const Uber& uber, const NoiseCase& noiseCase, const std::array<float, 4>& shade) {
        return draw(uber, uber.getPipeline(false, false, false), noisePipelines(uber, noiseCase.noise),
                    noiseCase.strength, {shade, shade, shade}, true);
    }
};

TEST_P(UberDraws, ChangeTheShadeColourWithinTheNoiseRangeAndKeepItsAlpha) {
    const NoiseCase& noiseCase = GetParam();
    const Uber& uber = suiteUber(false, 2);
    constexpr int shade = 128;
    constexpr int alpha = 51;
    const std::vector<uint32_t> pixels =
        drawCase(uber, noiseCase, {shade / 255.0f, shade / 255.0f, shade / 255.0f, alpha / 255.0f});
    ASSERT_EQ(pixels.size(), size_t(size * size));
    // 192 channels of noise reach both ends of its range.
    int lowest = 255;
    int highest = 0;
    for (size_t p = 0; p < pixels.size(); p++) {
        for (int c = 0; c < 3; c++) {
            const int value = (pixels[p] >> (8 * c)) & 0xFF;
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        EXPECT_EQ(int(pixels[p] >> 24), alpha) << "pixel " << p;
    }
    EXPECT_EQ(lowest, shade + noiseCase.lowest);
    EXPECT_EQ(highest, shade + noiseCase.highest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UberDraws,
    ::testing::Values(NoiseCase{"ShadeColourOnly", Noise::None, 1.0f, 0, 0},
                      NoiseCase{"AddRaisesByUpToThreeSteps", Noise::Add, 1.0f, 0, 3},
                      NoiseCase{"AddThenSubtractSpreadsFromMinusFourToThree", Noise::AddThenSubtract, 1.0f, -4, 3},
                      NoiseCase{"SubtractNegativeLowersByUpToSevenSteps", Noise::SubtractNegative, 1.0f, -7, 0},
                      NoiseCase{"StrengthZeroChangesNothing", Noise::AddThenSubtract, 0.0f, 0, 0}),
    [](const ::testing::TestParamInfo<NoiseCase>& info) {
        return std::string(info.param.name);
    });

// The uber pixel program reads the draw's description by its render index: flat shading gives
// every pixel the first vertex's colour, smooth shading mixes the three.
TEST_F(RasterShaderUberOnDriver, ReadsSmoothOrFlatShadingFromTheDrawsDescription) {
    const Uber& uber = suiteUber(false, 1);
    const std::array<std::array<float, 4>, 3> corners = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}};
    const std::vector<uint32_t> flat = draw(uber, uber.getPipeline(false, false, false), {}, 1.0f, corners, false);
    const std::vector<uint32_t> smooth = draw(uber, uber.getPipeline(false, false, false), {}, 1.0f, corners, true);
    for (size_t p = 0; p < flat.size(); p++) {
        EXPECT_EQ(flat[p], 0xFF0000FFu) << "pixel " << p;
    }
    // The triangle's first corner is the target's top left; far from it the others show.
    EXPECT_NE(smooth[size * size - 1] & 0x00FFFF00u, 0u);
}

// The SpecIds a module declares (OpDecorate <id> SpecId <n>).
std::set<uint32_t> specIdsOf(std::span<const uint32_t> words) {
    std::set<uint32_t> ids;
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16;
        if ((words[i] & 0xFFFF) == spv::OpDecorate && count >= 4 && words[i + 2] == spv::DecorationSpecId) {
            ids.insert(words[i + 3]);
        }
        i += std::max(count, 1u);
    }
    return ids;
}

struct SourcePair {
    const char* name;
    std::span<const uint32_t> vertex;
    std::span<const uint32_t> pixel;
    uint32_t flags;  // the description's RenderFlags (bit 3: smooth shading)
};

void PrintTo(const SourcePair& pair, std::ostream* out) {
    *out << pair.name;
}

class SpecializationSources : public RasterShaderUberOnDriver, public ::testing::WithParamInterface<SourcePair> {};

// Each pair of specialisation sources parses, declares its SpecIds, is specialised by the
// renderer's own specializer with a description, and draws on the uber layout with the
// shading that description's flags ask for.
TEST_P(SpecializationSources, SpecialiseIntoPipelinesOfTheRasterLayout) {
    const SourcePair& pair = GetParam();
    EXPECT_EQ(specIdsOf(pair.vertex), (std::set<uint32_t>{0, 1, 4}));
    EXPECT_EQ(specIdsOf(pair.pixel), (std::set<uint32_t>{0, 1, 2, 3, 4}));
    const Uber& uber = suiteUber(false, 1);

    const Ulvo::RenderParams shade = oneCycle(shadeOnly, pair.flags);
    const Ulvo::SpirvSpecConstant constants[] = {
        {0, {0x0C184240}}, {1, {shade.omH}}, {2, {shade.ccL}}, {3, {shade.ccH}}, {4, {pair.flags}}};
    std::unique_ptr<vantle::RenderShader> shaders[2];
    const std::span<const uint32_t> sources[2] = {pair.vertex, pair.pixel};
    const char* entryPoints[2] = {"VSMain", "PSMain"};
    for (int stage = 0; stage < 2; stage++) {
        Ulvo::SpirvShader source;
        ASSERT_TRUE(source.parse(sources[stage].data(), sources[stage].size_bytes()));
        std::vector<uint32_t> specialized;
        ASSERT_TRUE(Ulvo::SpirvOptimizer::run(source, constants, 5, specialized, true));
        shaders[stage] = renderDevice().createShader(specialized.data(), specialized.size() * 4, entryPoints[stage],
                                                     vantle::RenderShaderFormat::SPIRV);
        ASSERT_NE(shaders[stage], nullptr);
    }
    Ulvo::RasterShader::PipelineCreation creation;
    creation.device = &renderDevice();
    creation.pipelineLayout = uber.pipelineLayout.get();
    creation.vertexShader = shaders[0].get();
    creation.pixelShader = shaders[1].get();
    creation.alphaBlend = true;
    creation.NoN = true;
    testing::internal::CaptureStderr();
    std::unique_ptr<vantle::RenderPipeline> pipeline = Ulvo::RasterShader::createPipeline(creation);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(pipeline, nullptr);

    const std::array<std::array<float, 4>, 3> corners = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}};
    const std::vector<uint32_t> pixels = draw(uber, pipeline.get(), {}, 1.0f, corners, (pair.flags & 0x8) != 0);
    if ((pair.flags & 0x8) != 0) {
        EXPECT_NE(pixels[size * size - 1] & 0x00FFFF00u, 0u) << "smooth shading shows the other corners";
    } else {
        for (size_t p = 0; p < pixels.size(); p++) {
            EXPECT_EQ(pixels[p], 0xFF0000FFu) << "pixel " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SpecializationSources,
    ::testing::Values(SourcePair{"Smooth", Ulvo::raster_shaders::RasterSpecializedSmoothVS,
                                 Ulvo::raster_shaders::RasterSpecializedSmoothPS, 0x8},
                      SourcePair{"SmoothMultisample", Ulvo::raster_shaders::RasterSpecializedSmoothVS,
                                 Ulvo::raster_shaders::RasterSpecializedSmoothMultisamplePS, 0x8},
                      SourcePair{"Flat", Ulvo::raster_shaders::RasterSpecializedFlatVS,
                                 Ulvo::raster_shaders::RasterSpecializedFlatPS, 0},
                      SourcePair{"FlatMultisample", Ulvo::raster_shaders::RasterSpecializedFlatVS,
                                 Ulvo::raster_shaders::RasterSpecializedFlatMultisamplePS, 0},
                      // The flat-colour sources read the flags: specialised for smooth shading they mix the colours.
                      SourcePair{"FlatSpecialisedSmooth", Ulvo::raster_shaders::RasterSpecializedFlatVS,
                                 Ulvo::raster_shaders::RasterSpecializedFlatPS, 0x8}),
    [](const ::testing::TestParamInfo<SourcePair>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace raster_shader_uber_vulkan_test
}  // namespace renderer_shaders_tests
