// The present's video-interface pass on the machine's Vulkan driver (lavapipe: on the CPU): a
// 1280 x 720 swap-chain-format target cleared and drawn from the 428 x 240 image the windowed
// test host's scene is rendered at, through the shader library's linear record with its
// sampler (linear, anisotropic, border) and the VI's gamma of 1/2.2, as every windowed frame
// draws it. Beside it the same pass through the nearest record and the clear alone. Each
// iteration records the pass, submits it and waits for it; the processor time is the whole
// process's (the driver's rasteriser threads do the drawing).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/shader_library.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace korvel_bench {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureLayout;

constexpr uint32_t imageWidth = 428;
constexpr uint32_t imageHeight = 240;
constexpr uint32_t windowWidth = 1280;
constexpr uint32_t windowHeight = 720;
constexpr float viGamma = 0.45454544f;  // the VI's gamma bit set

// The push constants of the video-interface records.
struct VideoInterfaceConstants {
    float videoResolution[2];
    float textureResolution[2];
    float gamma;
};

class VideoInterfacePass {
public:
    VideoInterfacePass()
        : renderInterface_(vantle::CreateVulkanInterface()),
          device_(renderInterface_->createDevice("")),
          library_(false, false) {
        library_.setupCommonShaders(*renderInterface_, *device_);
        queue_ = device_->createCommandQueue(vantle::RenderCommandListType::DIRECT);
        list_ = queue_->createCommandList();
        fence_ = device_->createCommandFence();
        makeImage();
        target_ = device_->createTexture(vantle::RenderTextureDesc::Texture2D(
            windowWidth, windowHeight, RenderFormat::B8G8R8A8_UNORM, vantle::RenderTextureFlag::RENDER_TARGET));
        const vantle::RenderTexture* attachments[] = {target_.get()};
        vantle::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffer_ = device_->createFramebuffer(framebufferDesc);
        linearSet_ = setFor(library_.linearSamplers.borderBorder.get());
        nearestSet_ = setFor(library_.nearestSamplers.borderBorder.get());
    }

    // Clears the target and, with a record, draws the image over it through that record.
    void draw(const Ulvo::ShaderRecord* record) {
        list_->begin();
        vantle::RenderTextureBarrier toWrite{target_.get(), RenderTextureLayout::COLOR_WRITE};
        list_->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list_->setFramebuffer(framebuffer_.get());
        list_->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        if (record != nullptr) {
            const vantle::RenderViewport viewport{0, 0, float(windowWidth), float(windowHeight), 0, 1};
            const vantle::RenderRect scissor{0, 0, int32_t(windowWidth), int32_t(windowHeight)};
            list_->setViewports(&viewport, 1);
            list_->setScissors(&scissor, 1);
            const VideoInterfaceConstants constants{
                {float(imageWidth), float(imageHeight)}, {float(imageWidth), float(imageHeight)}, viGamma};
            const Ulvo::VideoInterfaceDescriptorSet& set =
                record == &library_.videoInterfaceNearest ? *nearestSet_ : *linearSet_;
            list_->setPipeline(record->pipeline.get());
            list_->setGraphicsPipelineLayout(record->pipelineLayout.get());
            list_->setGraphicsDescriptorSet(set.descriptorSet.get(), 0);
            list_->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            list_->drawInstanced(3, 1, 0, 0);
        }
        list_->end();
        submitAndWait();
    }

    const Ulvo::ShaderLibrary& library() const {
        return library_;
    }

private:
    void submitAndWait() {
        vantle::RenderCommandList* lists[] = {list_.get()};
        queue_->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence_.get());
        queue_->waitForCommandFence(fence_.get());
    }

    std::unique_ptr<Ulvo::VideoInterfaceDescriptorSet> setFor(const vantle::RenderSampler* sampler) {
        auto set = std::make_unique<Ulvo::VideoInterfaceDescriptorSet>(sampler, device_.get());
        set->descriptorSet->setTexture(set->gInput, image_.get(), RenderTextureLayout::SHADER_READ, nullptr);
        return set;
    }

    // The scene's image: random texels, copied in and left readable by shaders.
    void makeImage() {
        std::mt19937 random(3);
        std::vector<uint32_t> texels(size_t{imageWidth} * imageHeight);
        for (uint32_t& texel : texels) {
            texel = random() | 0xFF000000u;
        }
        const uint64_t bytes = texels.size() * sizeof(uint32_t);
        auto source = device_->createBuffer(vantle::RenderBufferDesc::UploadBuffer(bytes));
        std::memcpy(source->map(0, nullptr), texels.data(), bytes);
        source->unmap(0, nullptr);
        image_ = device_->createTexture(
            vantle::RenderTextureDesc::Texture2D(imageWidth, imageHeight, RenderFormat::R8G8B8A8_UNORM));
        list_->begin();
        vantle::RenderTextureBarrier toCopy{image_.get(), RenderTextureLayout::COPY_DEST};
        list_->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        vantle::RenderTextureCopyLocation destination;
        destination.texture = image_.get();
        destination.type = vantle::RenderTextureCopyType::SUBRESOURCE;
        destination.subresource = {0, 0};
        vantle::RenderTextureCopyLocation from;
        from.buffer = source.get();
        from.type = vantle::RenderTextureCopyType::PLACED_FOOTPRINT;
        from.placedFootprint = {RenderFormat::R8G8B8A8_UNORM, imageWidth, imageHeight, 1, imageWidth, 0};
        list_->copyTextureRegion(destination, from, 0, 0, 0, nullptr);
        vantle::RenderTextureBarrier toRead{image_.get(), RenderTextureLayout::SHADER_READ};
        list_->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        list_->end();
        submitAndWait();
    }

    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    Ulvo::ShaderLibrary library_;
    std::unique_ptr<vantle::RenderCommandQueue> queue_;
    std::unique_ptr<vantle::RenderCommandList> list_;
    std::unique_ptr<vantle::RenderCommandFence> fence_;
    std::unique_ptr<vantle::RenderTexture> image_;
    std::unique_ptr<vantle::RenderTexture> target_;
    std::unique_ptr<vantle::RenderFramebuffer> framebuffer_;
    std::unique_ptr<Ulvo::VideoInterfaceDescriptorSet> linearSet_;
    std::unique_ptr<Ulvo::VideoInterfaceDescriptorSet> nearestSet_;
};

VideoInterfacePass& videoInterfacePass() {
    static VideoInterfacePass pass;
    return pass;
}

void BM_VideoInterfacePassLinear(benchmark::State& state) {
    VideoInterfacePass& pass = videoInterfacePass();
    for (auto _ : state) {
        pass.draw(&pass.library().videoInterfaceLinear);
    }
}
BENCHMARK(BM_VideoInterfacePassLinear)->MeasureProcessCPUTime()->UseRealTime();

void BM_VideoInterfacePassNearest(benchmark::State& state) {
    VideoInterfacePass& pass = videoInterfacePass();
    for (auto _ : state) {
        pass.draw(&pass.library().videoInterfaceNearest);
    }
}
BENCHMARK(BM_VideoInterfacePassNearest)->MeasureProcessCPUTime()->UseRealTime();

// The floor: the target cleared alone, as the clear-and-present window does.
void BM_VideoInterfaceClearOnly(benchmark::State& state) {
    VideoInterfacePass& pass = videoInterfacePass();
    for (auto _ : state) {
        pass.draw(nullptr);
    }
}
BENCHMARK(BM_VideoInterfaceClearOnly)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace korvel_bench
