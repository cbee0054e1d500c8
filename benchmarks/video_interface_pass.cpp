// The present's video-interface pass on the machine's Vulkan driver (lavapipe: on the CPU): a
// 1280 x 720 swap-chain-format target cleared and drawn from a 428 x 240 image (the size the
// windowed test host's scene is rendered at) through the shader library's linear record with
// the sampler the program gives it (linear, border, without anisotropy) and the VI's gamma of
// 1/2.2, as every windowed frame draws it. Beside it the same pass through the nearest record,
// the clear alone, and the cheapest program that covers the window at all: the shader library's
// texture copy (one texel fetched and written a pixel, no filter, no gamma) over a target of its
// own format, which is what any full-window pass costs on this driver before its own work. Each
// iteration records the pass, submits it and waits for it; the processor time is the whole
// process's (the driver's rasteriser threads do the drawing).
#include <benchmark/benchmark.h>

#include <memory>

#include "driver_pass.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/target_formats.h"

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

// How the pass is drawn: through the linear or the nearest record, or not at all — the floor,
// the target cleared alone (as the clear-and-present window does); or the texture copy over the
// window instead.
enum class Drawn {
    Linear,
    Nearest,
    ClearOnly,
    TexelCopy
};

// The push constants of the texture copy: the texel read is TEXCOORD0 x uvScale + uvScroll.
struct TextureCopyConstants {
    float uvScroll[2];
    float uvScale[2];
};

class VideoInterfacePass {
public:
    VideoInterfacePass() : image_(pass_.clearedImage(imageWidth, imageHeight, {0.25f, 0.5f, 0.75f, 1.0f})) {
        target_ = pass_.device().createTexture(vantle::RenderTextureDesc::Texture2D(
            windowWidth, windowHeight, RenderFormat::B8G8R8A8_UNORM, vantle::RenderTextureFlag::RENDER_TARGET));
        framebuffer_ = pass_.framebufferOver(*target_);
        copyTarget_ = pass_.device().createTexture(vantle::RenderTextureDesc::Texture2D(
            windowWidth, windowHeight, Ulvo::targetColorFormat(pass_.library().usesHDR),
            vantle::RenderTextureFlag::RENDER_TARGET));
        copyFramebuffer_ = pass_.framebufferOver(*copyTarget_);
        copySet_ = std::make_unique<Ulvo::TextureCopyDescriptorSet>(&pass_.device());
        copySet_->descriptorSet->setTexture(copySet_->gInput, image_.get(), RenderTextureLayout::SHADER_READ, nullptr);
        const Ulvo::ShaderLibrary& library = pass_.library();
        linearSet_ = setFor(library.videoInterfaceSampler.get());
        nearestSet_ = setFor(library.nearestSamplers.borderBorder.get());
    }

    // Clears the target and, unless `drawn` is the clear alone, draws the image over it.
    void draw(Drawn drawn) {
        vantle::RenderCommandList& list = pass_.list();
        list.begin();
        vantle::RenderTexture* target = drawn == Drawn::TexelCopy ? copyTarget_.get() : target_.get();
        vantle::RenderTextureBarrier toWrite{target, RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(drawn == Drawn::TexelCopy ? copyFramebuffer_.get() : framebuffer_.get());
        list.clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        if (drawn != Drawn::ClearOnly) {
            const vantle::RenderViewport viewport{0, 0, float(windowWidth), float(windowHeight), 0, 1};
            const vantle::RenderRect scissor{0, 0, int32_t(windowWidth), int32_t(windowHeight)};
            list.setViewports(&viewport, 1);
            list.setScissors(&scissor, 1);
        }
        if (drawn == Drawn::TexelCopy) {
            const Ulvo::ShaderRecord& copy = pass_.library().textureCopy;
            const TextureCopyConstants constants{{0.0f, 0.0f}, {float(imageWidth), float(imageHeight)}};
            list.setPipeline(copy.pipeline.get());
            list.setGraphicsPipelineLayout(copy.pipelineLayout.get());
            list.setGraphicsDescriptorSet(copySet_->descriptorSet.get(), 0);
            list.setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            list.drawInstanced(3, 1, 0, 0);
        } else if (drawn != Drawn::ClearOnly) {
            const VideoInterfaceConstants constants{
                {float(imageWidth), float(imageHeight)}, {float(imageWidth), float(imageHeight)}, viGamma};
            const Ulvo::ShaderRecord* record = drawn == Drawn::Nearest ? &pass_.library().videoInterfaceNearest
                                                                       : &pass_.library().videoInterfaceLinear;
            const Ulvo::VideoInterfaceDescriptorSet& set = drawn == Drawn::Nearest ? *nearestSet_ : *linearSet_;
            list.setPipeline(record->pipeline.get());
            list.setGraphicsPipelineLayout(record->pipelineLayout.get());
            list.setGraphicsDescriptorSet(set.descriptorSet.get(), 0);
            list.setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            list.drawInstanced(3, 1, 0, 0);
        }
        list.end();
        pass_.submitAndWait();
    }

private:
    std::unique_ptr<Ulvo::VideoInterfaceDescriptorSet> setFor(const vantle::RenderSampler* sampler) {
        auto set = std::make_unique<Ulvo::VideoInterfaceDescriptorSet>(sampler, &pass_.device());
        set->descriptorSet->setTexture(set->gInput, image_.get(), RenderTextureLayout::SHADER_READ, nullptr);
        return set;
    }

    DriverPass pass_;
    // The scene's image, cleared to one colour: the driver's filtering takes as long whatever
    // the texels hold.
    std::unique_ptr<vantle::RenderTexture> image_;
    std::unique_ptr<vantle::RenderTexture> target_;
    std::unique_ptr<vantle::RenderFramebuffer> framebuffer_;
    std::unique_ptr<Ulvo::VideoInterfaceDescriptorSet> linearSet_;
    std::unique_ptr<Ulvo::VideoInterfaceDescriptorSet> nearestSet_;
    // The texture copy's target, in the format the library built it for, and its set.
    std::unique_ptr<vantle::RenderTexture> copyTarget_;
    std::unique_ptr<vantle::RenderFramebuffer> copyFramebuffer_;
    std::unique_ptr<Ulvo::TextureCopyDescriptorSet> copySet_;
};

void BM_VideoInterfacePass(benchmark::State& state, Drawn drawn) {
    VideoInterfacePass& pass = onePass<VideoInterfacePass>();
    for (auto _ : state) {
        pass.draw(drawn);
    }
}
BENCHMARK_CAPTURE(BM_VideoInterfacePass, linear, Drawn::Linear)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_VideoInterfacePass, nearest, Drawn::Nearest)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_VideoInterfacePass, clear_only, Drawn::ClearOnly)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_VideoInterfacePass, texel_copy, Drawn::TexelCopy)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace korvel_bench
