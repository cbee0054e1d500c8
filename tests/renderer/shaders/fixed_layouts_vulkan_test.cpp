// Every fixed pipeline, its layout and its sets created on the driver from the descriptor-set
// classes, with the texture arrays bounded where the device has no descriptor indexing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixed_shader_fixture.h"
#include "ulvo/raster_descriptor_sets.h"

namespace renderer_shaders_tests {
namespace fixed_layouts_vulkan_test {
namespace {

using vantle::RenderFormat;

class FixedLayouts : public FixedShaderTest {};

// The state each pipeline is created with by the shader library: its colour format and, for
// the depth writers, a depth target.
GraphicsState stateFor(const std::string& shader) {
    GraphicsState state;
    if (shader == "ComposePS") {
        state.colorFormat = RenderFormat::R32G32B32A32_FLOAT;
        state.alphaBlend = true;
    } else if (shader.starts_with("VideoInterface")) {
        state.colorFormat = RenderFormat::B8G8R8A8_UNORM;
    } else if (shader == "FbChangesDrawDepthPS" || shader.starts_with("RtCopyColorToDepth")) {
        state.depthFormat = RenderFormat::D32_FLOAT;
    } else if (shader == "PostProcessPS" || shader == "RaytracingDebugPS") {
        state.alphaBlend = true;
    }
    return state;
}

TEST_F(FixedLayouts, EveryPipelineLayoutAndSetIsCreatedWithoutAFailureLine) {
    testing::internal::CaptureStderr();
    std::vector<FixedPipelineObjects> built;
    for (const FixedPipeline& pipeline : fixedPipelines()) {
        built.push_back(build(pipeline.shader, stateFor(pipeline.shader)));
    }
    std::string failures = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failures, "");
    ASSERT_EQ(built.size(), fixedPipelines().size());
    for (size_t i = 0; i < built.size(); i++) {
        SCOPED_TRACE(fixedPipelines()[i].shader);
        EXPECT_NE(built[i].pipeline, nullptr);
        EXPECT_NE(built[i].layout, nullptr);
        for (const auto& set : built[i].sets) {
            EXPECT_NE(set->descriptorSet, nullptr);
        }
    }
}

TEST_F(FixedLayouts, WithoutDescriptorIndexingTheTextureArrayIsBoundedAndEveryEntryCanBeWritten) {
    if (renderDevice().getCapabilities().descriptorIndexing) {
        GTEST_SKIP() << "this device has descriptor indexing; the array stays boundless there";
    }
    uint32_t pixel = 0xFF00FF00;
    auto texture = filledTexture(1, 1, RenderFormat::R8G8B8A8_UNORM, &pixel);
    testing::internal::CaptureStderr();
    Ulvo::TextureCacheDescriptorSet set(300, false, &renderDevice());
    for (uint32_t i = 0; i < Ulvo::TextureCacheDescriptorSet::boundedTextureCount; i++) {
        set.descriptorSet->setTexture(set.gTextures + i, texture.get(), vantle::RenderTextureLayout::SHADER_READ,
                                      nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(set.descriptorSetDesc.lastRangeIsBoundless);
    EXPECT_EQ(set.textureCount, 300u);

    // One past the bounded array is refused by the set, not written out of bounds.
    testing::internal::CaptureStderr();
    set.descriptorSet->setTexture(Ulvo::TextureCacheDescriptorSet::boundedTextureCount, texture.get(),
                                  vantle::RenderTextureLayout::SHADER_READ, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace fixed_layouts_vulkan_test
}  // namespace renderer_shaders_tests
