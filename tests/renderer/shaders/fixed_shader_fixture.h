#pragma once
// Fixed shaders run on the machine's Vulkan driver (lavapipe in the test runs) through
// pipelines built straight from the descriptor-set classes: each pipeline's layout comes from
// its classes' descriptions (fixed_pipelines.h), its sets are the same classes made with the
// device, and graphics pipelines draw FullScreenVS's triangle.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fixed_pipelines.h"
#include "support/depth_word_codec.h"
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

// A buffer read through a formatted (typed) view.
struct FormattedBuffer {
    std::unique_ptr<vantle::RenderBuffer> buffer;
    std::unique_ptr<vantle::RenderBufferFormattedView> view;
};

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
    explicit FixedShaderTest(DeviceScope scope = DeviceScope::test) : VulkanGpuTest(scope) {}

    void SetUp() override;
    void TearDown() override;

    FixedSamplers samplers() const {
        return {nearestSamplers_, linearSamplers_, videoSampler_.get()};
    }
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
                              std::initializer_list<vantle::RenderTexture*> textures,
                              vantle::RenderTextureLayout layout);

    // A render target of `format` (a depth target for D32_FLOAT).
    std::unique_ptr<vantle::RenderTexture> target(uint32_t width, uint32_t height,
                                                  vantle::RenderFormat format = vantle::RenderFormat::R8G8B8A8_UNORM,
                                                  uint32_t samples = 1);
    // Draws `objects` into `colour` (and `depth`) after moving `inputs` to shader reads.
    void draw(const FixedPipelineObjects& objects, vantle::RenderTexture& colour, vantle::RenderTexture* depth,
              std::initializer_list<vantle::RenderTexture*> inputs, const void* pushConstants);
    // Fills every sample of a 4-sample RGBA8 colour and D32 depth target with its own value.
    void drawPerSample(vantle::RenderTexture& colour, vantle::RenderTexture& depth,
                       const std::array<test_support::Color, 4>& colours, const std::array<float, 4>& depths);

    // Runs `objects` over groupsX x groupsY groups after moving `inputs` to shader reads and
    // `outputs` to general (storage) use.
    void dispatch(const FixedPipelineObjects& objects, uint32_t groupsX, uint32_t groupsY,
                  std::initializer_list<vantle::RenderTexture*> inputs,
                  std::initializer_list<vantle::RenderTexture*> outputs, const void* pushConstants);
    // A storage buffer holding `bytes` bytes from `data`; `flags` add to storage and shader writes.
    std::unique_ptr<vantle::RenderBuffer> bufferOf(const void* data, size_t bytes, uint32_t flags = 0);
    std::unique_ptr<vantle::RenderBuffer> bufferOf(const std::vector<uint32_t>& words) {
        return bufferOf(words.data(), words.size() * 4);
    }
    // A formatted buffer of `bytes` bytes from `data` (at least one element is made), readable
    // and writable by shaders through a view of `format`.
    FormattedBuffer formattedBuffer(const void* data, size_t bytes, vantle::RenderFormat format);
    template <typename T>
    FormattedBuffer formattedBuffer(const std::vector<T>& values, vantle::RenderFormat format) {
        return formattedBuffer(values.data(), values.size() * sizeof(T), format);
    }
    // A structured buffer of `values`, bound with element stride sizeof(T).
    template <typename T>
    std::unique_ptr<vantle::RenderBuffer> structuredBuffer(const std::vector<T>& values) {
        return bufferOf(values.data(), values.size() * sizeof(T));
    }
    static void bindFormatted(const FixedPipelineObjects& objects, uint32_t set, uint32_t index,
                              const FormattedBuffer& buffer) {
        objects.sets[set]->descriptorSet->setBuffer(index, buffer.buffer.get(), 0, nullptr, buffer.view.get());
    }
    static void bindStructured(const FixedPipelineObjects& objects, uint32_t set, uint32_t index,
                               const vantle::RenderBuffer& buffer, uint32_t stride) {
        vantle::RenderBufferStructuredView view{stride, 0};
        objects.sets[set]->descriptorSet->setBuffer(index, &buffer, 0, &view, nullptr);
    }

    // The first `count` elements of a buffer, copied back after a read barrier.
    template <typename T>
    std::vector<T> elementsOf(vantle::RenderBuffer& buffer, size_t count) {
        auto readback = readbackBuffer(count * sizeof(T));
        run([&](vantle::RenderCommandList& list) {
            recordBufferReadback(list, buffer, *readback);
        });
        return contents<T>(*readback, count);
    }
    std::vector<uint32_t> wordsOf(vantle::RenderBuffer& buffer, size_t count) {
        return elementsOf<uint32_t>(buffer, count);
    }

private:
    static void recordBufferReadback(vantle::RenderCommandList& list, vantle::RenderBuffer& buffer,
                                     vantle::RenderBuffer& readback);

    Ulvo::SamplerSet nearestSamplers_;
    Ulvo::SamplerSet linearSamplers_;
    std::unique_ptr<vantle::RenderSampler> videoSampler_;  // the program's own
};

}  // namespace renderer_shaders_tests
