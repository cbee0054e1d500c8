#pragma once
// Fixed shaders run on the machine's Vulkan driver (lavapipe in the test runs) through
// pipelines built straight from the descriptor-set classes: each pipeline's layout comes from
// its classes' descriptions (fixed_pipelines.h), its sets are the same classes made with the
// device, and graphics pipelines draw FullScreenVS's triangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fixed_pipelines.h"
#include "support/gpu_work.h"
#include "ulvo/sampler_set.h"

namespace renderer_shaders_tests {

// Fixed state of a graphics pipeline beyond the full-screen triangle and one colour target.
struct GraphicsState {
    vantle::RenderFormat colorFormat = vantle::RenderFormat::R8G8B8A8_UNORM;
    // D32_FLOAT: depth test and write on with function always.
    vantle::RenderFormat depthFormat = vantle::RenderFormat::UNKNOWN;
    uint32_t sampleCount = 1;
    bool alphaBlend = false;
};

// Sets a graphics description's target, blend (replace or alpha), depth and sample state.
void applyGraphicsState(vantle::RenderGraphicsPipelineDesc& desc, const GraphicsState& state);

// One pipeline with its layout and a created set per set class.
struct FixedPipelineObjects {
    std::unique_ptr<vantle::RenderPipelineLayout> layout;
    std::unique_ptr<vantle::RenderPipeline> pipeline;
    std::vector<std::unique_ptr<vantle::RenderDescriptorSetBase>> sets;
    uint32_t pushConstantSize = 0;
    bool graphics = false;
};

// The words of an embedded module; fails the test when there is none of that name.
std::span<const uint32_t> embeddedModule(const std::string& name);

class FixedShaderTest : public test_support::VulkanGpuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    FixedSamplers samplers() const { return {nearestSamplers_, linearSamplers_}; }
    SetTarget setTarget(vantle::RenderDevice* device);

    // The pipeline of an embedded module as its table entry describes it.
    FixedPipelineObjects build(const std::string& shader, const GraphicsState& state = {});

    // Records one full-screen draw into `framebuffer` (already in its write layouts).
    static void recordDraw(vantle::RenderCommandList& list, const FixedPipelineObjects& objects,
                           const vantle::RenderFramebuffer& framebuffer, uint32_t width, uint32_t height,
                           const void* pushConstants);
    // Records a dispatch of groupsX x groupsY groups.
    static void recordDispatch(vantle::RenderCommandList& list, const FixedPipelineObjects& objects, uint32_t groupsX,
                               uint32_t groupsY, const void* pushConstants);

    // A texture of the given size and format filled with `texels` (tightly packed).
    std::unique_ptr<vantle::RenderTexture> filledTexture(uint32_t width, uint32_t height, vantle::RenderFormat format,
                                                         const void* texels, uint32_t flags = 0);
    // A framebuffer over one colour target and an optional depth target.
    std::unique_ptr<vantle::RenderFramebuffer> framebufferOf(const vantle::RenderTexture& colour,
                                                             const vantle::RenderTexture* depth = nullptr);
    // Records barriers moving textures to a layout.
    static void recordLayouts(vantle::RenderCommandList& list, uint32_t stages,
                              std::initializer_list<vantle::RenderTexture*> textures, vantle::RenderTextureLayout layout);

private:
    Ulvo::SamplerSet nearestSamplers_;
    Ulvo::SamplerSet linearSamplers_;
};

}  // namespace renderer_shaders_tests
