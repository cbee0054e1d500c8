// The shader library on the machine's Vulkan driver (lavapipe in the test runs): both setups
// create every record without a failure line, a multisampled setting builds the per-count
// variants where the driver has that count, and records drawn and dispatched with sets of
// their classes give the pixels their passes promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixed_shader_fixture.h"
#include "shader_library_records.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/raster_shader.h"
#include "ulvo/render_target.h"
#include "ulvo/render_target_passes.h"
#include "ulvo/shader_library.h"

namespace renderer_shaders_tests {
namespace shader_library_vulkan_test {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureLayout;

// Drives a real shader library on the fixture's device and judges it by what it builds and draws.
// A test calls setUp() with a colour setting and a sample setting, then looks at records through
// recordOf() or takes pipelines, layouts and samplers from the library by raw pointer. The two
// rendering tests bind such a record with a descriptor set, run one command list and read the
// target back. The library member is shared by the helpers and is null until setUp() has run, so
// recordOf() needs that call first.
class ShaderLibraryOnDriver : public FixedShaderTest {
protected:
    void TearDown() override {
        // The library's objects were created on the base fixture's device, so they go before the
        // base class tears down its own state.
        library.reset();
        FixedShaderTest::TearDown();
    }

    // Both setups; no failure line may be printed.
    void setUp(bool usesHDR, const vantle::RenderMultisampling& multisampling) {
        library = std::make_unique<Ulvo::ShaderLibrary>(usesHDR, false);
        // The capture spans both setups, and GetCapturedStderr() ends it. gtest allows one stderr
        // capture at a time, so the two calls must stay paired. The check is an EXPECT, so a
        // printed line is reported and the test still goes on to name the records concerned.
        testing::internal::CaptureStderr();
        library->setupCommonShaders(renderInterface(), renderDevice());
        library->setupMultisamplingShaders(renderInterface(), renderDevice(), multisampling);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    bool hasFourSamples() {
        // The result is a mask in which the bit of value 4 stands for four samples: a mask of 5
        // means counts 1 and 4. Colour and depth are both asked, since a multisampled pass needs
        // the same count in both. The false matches the usesHDR value that the four-sample test
        // passes to setUp().
        return (renderDevice().getSampleCountsSupported(Ulvo::RenderTarget::colorBufferFormat(false)) & 4u) != 0 &&
               (renderDevice().getSampleCountsSupported(RenderFormat::D32_FLOAT) & 4u) != 0;
    }

    Ulvo::ShaderRecord& recordOf(const ExpectedRecord& expected) {
        // expected.member is a pointer to member, so one table of records serves any library
        // instance. The reference points into the library and ends with it.
        return (*library).*expected.member;
    }

    // A black and a white texel side by side, drawn through a video-interface record over
    // eight pixels of a B8G8R8A8 target with a set made for `sampler`.
    std::vector<uint32_t> videoOutput(const Ulvo::ShaderRecord& record, const vantle::RenderSampler* sampler) {
        const uint32_t texels[] = {0xFF000000u, 0xFFFFFFFFu};
        auto input = filledTexture(2, 1, RenderFormat::R8G8B8A8_UNORM, texels);
        auto output = target(8, 1, RenderFormat::B8G8R8A8_UNORM);
        auto framebuffer = framebufferOf(*output);
        Ulvo::VideoInterfaceDescriptorSet set(sampler, &renderDevice());
        set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
        // Five floats make 20 bytes, laid out as two pairs and a single value.
        const float constants[5] = {2.0f, 1.0f, 2.0f, 1.0f, 1.0f};  // video and texture 2 x 1, gamma 1
        run([&](vantle::RenderCommandList& list) {
            // Both textures get their layouts before the draw: the input must be readable by the
            // shader and the output writable as a colour target.
            recordLayouts(list, RenderBarrierStage::GRAPHICS, {input.get()}, RenderTextureLayout::SHADER_READ);
            recordLayouts(list, RenderBarrierStage::GRAPHICS, {output.get()}, RenderTextureLayout::COLOR_WRITE);
            list.setFramebuffer(framebuffer.get());
            vantle::RenderViewport viewport{0, 0, 8, 1, 0, 1};
            vantle::RenderRect scissor{0, 0, 8, 1};
            list.setViewports(&viewport, 1);
            list.setScissors(&scissor, 1);
            list.setPipeline(record.pipeline.get());
            list.setGraphicsPipelineLayout(record.pipelineLayout.get());
            list.setGraphicsDescriptorSet(set.descriptorSet.get(), 0);
            list.setGraphicsPushConstants(0, constants, 0, sizeof(constants));
            // Three vertices with no vertex buffer bound: the vertex shader has to make the
            // covering triangle from the vertex index alone.
            list.drawInstanced(3, 1, 0, 0);
        });
        return readPixels(*output);
    }

    std::unique_ptr<Ulvo::ShaderLibrary> library;
};

// The bool parameter goes to setUp() as usesHDR.
class ShaderLibraryColourFormats : public ShaderLibraryOnDriver, public ::testing::WithParamInterface<bool> {};

TEST_P(ShaderLibraryColourFormats, OneSampleBuildsEveryRecordButTheMultisampledVariants) {
    const bool sampleLocations = renderDevice().getCapabilities().sampleLocations;
    setUp(GetParam(), Ulvo::RasterShader::generateMultisamplingLocations(1, sampleLocations));

    // Two filter sets with ten addressing pairs each give the 20 expected below; a missing sampler
    // shows up as a lower count.
    int samplers = 0;
    for (const Ulvo::SamplerSet* set : {&library->nearestSamplers, &library->linearSamplers}) {
        for (const auto* sampler :
             {&set->wrapWrap, &set->wrapMirror, &set->wrapClamp, &set->mirrorWrap, &set->mirrorMirror,
              &set->mirrorClamp, &set->clampWrap, &set->clampMirror, &set->clampClamp, &set->borderBorder}) {
            samplers += *sampler != nullptr ? 1 : 0;
        }
    }
    EXPECT_EQ(samplers, 20);
    for (const ExpectedRecord* expected : recordsInDeclarationOrder()) {
        const Ulvo::ShaderRecord& record = recordOf(*expected);
        // The equality works both ways: an ordinary record without a pipeline fails, and so does a
        // multisampled variant that was built although one sample was asked for.
        EXPECT_EQ(record.pipeline == nullptr, expected->multisampledVariant) << expected->name;
    }
    // The loop above looks at pipelines alone. These records must have a layout even with one
    // sample, including the MS ones.
    for (const Ulvo::ShaderRecord* copy :
         {&library->rtCopyDepthToColor, &library->rtCopyDepthToColorMS, &library->rtCopyColorToDepth,
          &library->rtCopyColorToDepthMS, &library->rspVertexTestZ, &library->rspVertexTestZMS}) {
        EXPECT_NE(copy->pipelineLayout, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ShaderLibraryColourFormats, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // gtest appends this to the test name, where letters, digits and
                             // underscores are the characters to keep to.
                             return std::string(info.param ? "SixteenBitChannels" : "EightBitChannels");
                         });

TEST_F(ShaderLibraryOnDriver, FourSamplesBuildTheVariantsAndOneSampleLaterKeepsThem) {
    // Asked before setUp(), so no four-sample pipeline is requested from a driver that lacks the
    // count.
    if (!hasFourSamples()) {
        GTEST_SKIP() << "the driver has no 4-sample colour and depth targets";
    }
    // Without programmable sample locations (as on lavapipe) the record is given directly.
    vantle::RenderMultisampling fourSamples;
    fourSamples.sampleCount = 4;
    setUp(false, fourSamples);
    std::vector<const vantle::RenderPipeline*> variants;
    for (const ExpectedRecord& expected : multisamplingRecords()) {
        // Fatal on purpose: with null pointers in the list, the comparison at the end could match
        // without any variant existing.
        ASSERT_NE(recordOf(expected).pipeline, nullptr) << expected.name;
        if (expected.multisampledVariant) {
            variants.push_back(recordOf(expected).pipeline.get());
        }
    }

    // setUp() has already closed its own capture, so the second setup needs a new one.
    testing::internal::CaptureStderr();
    library->setupMultisamplingShaders(renderInterface(), renderDevice(), vantle::RenderMultisampling{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<const vantle::RenderPipeline*> kept;
    for (const ExpectedRecord& expected : multisamplingRecords()) {
        if (expected.multisampledVariant) {
            kept.push_back(recordOf(expected).pipeline.get());
        }
    }
    // Both lists follow the order of multisamplingRecords(), so equal addresses at equal positions
    // mean that the later one-sample setup neither dropped nor replaced a variant.
    EXPECT_EQ(kept, variants);
}

TEST_F(ShaderLibraryOnDriver, VideoInterfaceRecordsFilterWithTheSamplerTheirLayoutHolds) {
    setUp(false, vantle::RenderMultisampling{});
    const std::vector<uint32_t> nearest =
        videoOutput(library->videoInterfaceNearest, library->nearestSamplers.borderBorder.get());
    const std::vector<uint32_t> linear =
        videoOutput(library->videoInterfaceLinear, library->videoInterfaceSampler.get());
    // front() and back() below are undefined on an empty vector, so the sizes are settled first.
    ASSERT_EQ(nearest.size(), 8u);
    ASSERT_EQ(linear.size(), 8u);
    // The low byte is enough: the input is black and white, so its colour channels are equal, and
    // alpha sits in the top byte.
    auto grey = [](uint32_t pixel) {
        return static_cast<int>(pixel & 0xFF);
    };
    for (uint32_t pixel : nearest) {
        EXPECT_TRUE(grey(pixel) == 0 || grey(pixel) == 255) << std::hex << pixel;
        EXPECT_EQ(pixel >> 24, 0xFFu) << "alpha 1";
    }
    EXPECT_EQ(grey(nearest.front()), 0);
    EXPECT_EQ(grey(nearest.back()), 255);
    // With two texels stretched over eight pixels, pixel 3 has its centre 0.875 texels in, between
    // the texel centres 0.5 and 1.5. A linear fetch there takes 3/8 of white, about 96, whereas
    // nearest filtering can give 0 or 255 only.
    EXPECT_TRUE(std::any_of(linear.begin(), linear.end(), [&](uint32_t p) {
        return grey(p) > 0 && grey(p) < 255;
    })) << "the linear sampler blends across the texel edge";
}

TEST_F(ShaderLibraryOnDriver, TheBoxFilterRecordAveragesBlocksThroughItsComputeLayout) {
    setUp(false, vantle::RenderMultisampling{});
    // Channels are multiples of 4, so each 2 x 2 average is a whole 8-bit value.
    const uint32_t texels[16] = {0x04080C10, 0x14181C20, 0x24282C30, 0x34383C40, 0x44484C50, 0x54585C60,
                                 0x64686C70, 0x74787C80, 0x84888C90, 0x94989CA0, 0xA4A8ACB0, 0xB4B8BCC0,
                                 0xC4C8CCD0, 0xD4D8DCE0, 0xE4E8ECF0, 0xF4F8FCFC};
    auto input = filledTexture(4, 4, RenderFormat::R8G8B8A8_UNORM, texels);
    // The compute shader writes this texture, hence the storage and unordered-access flags and the
    // GENERAL layout used for it below.
    auto output = renderDevice().createTexture(test_support::GpuWork::rgbaTexture(
        2, 2, vantle::RenderTextureFlag::STORAGE | vantle::RenderTextureFlag::UNORDERED_ACCESS));
    Ulvo::BoxFilterDescriptorSet set(&renderDevice());
    set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.descriptorSet->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);
    const Ulvo::BoxFilterCB constants{{4, 4}, {2, 2}, {0, 0}};
    run([&](vantle::RenderCommandList& list) {
        recordLayouts(list, RenderBarrierStage::COMPUTE, {input.get()}, RenderTextureLayout::SHADER_READ);
        recordLayouts(list, RenderBarrierStage::COMPUTE, {output.get()}, RenderTextureLayout::GENERAL);
        list.setPipeline(library->boxFilter.pipeline.get());
        list.setComputePipelineLayout(library->boxFilter.pipelineLayout.get());
        list.setComputeDescriptorSet(set.descriptorSet.get(), 0);
        list.setComputePushConstants(0, &constants, 0, sizeof(constants));
        // The shader's group is 8 x 8, so a single group already spans the 2 x 2 output.
        list.dispatch(1, 1, 1);
    });
    std::vector<uint32_t> pixels = readPixels(*output);
    // Computes the expected pixel on the CPU, one 8-bit channel at a time. For (0, 0) the low
    // bytes of texels 0, 1, 4 and 5 are 16, 32, 80 and 96; they add up to 224 and give 56.
    auto average = [&](int x, int y) {
        uint32_t result = 0;
        for (int c = 0; c < 4; c++) {
            uint32_t sum = 0;
            for (int j = 0; j < 2; j++) {
                for (int i = 0; i < 2; i++) {
                    sum += (texels[(2 * y + j) * 4 + 2 * x + i] >> (8 * c)) & 0xFF;
                }
            }
            result |= (sum / 4) << (8 * c);
        }
        return result;
    };
    // The averages are listed row by row, as the pixels are read back, and must match exactly.
    EXPECT_EQ(pixels, (std::vector<uint32_t>{average(0, 0), average(1, 0), average(0, 1), average(1, 1)}));
}

}  // namespace
}  // namespace shader_library_vulkan_test
}  // namespace renderer_shaders_tests
