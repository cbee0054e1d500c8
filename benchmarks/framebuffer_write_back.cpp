// Render to RAM's colour write-back pass on the machine's Vulkan driver (lavapipe: on the CPU): a
// 320 x 240 colour target turned into the console's 16-bit RGBA5551 words with the magic-square
// dither, as every display list of a 320 x 240 game writes its framebuffer back, and with the
// noise dither (sixteen hash rounds a pixel). Beside it the same dispatch of the idle pass's empty
// program over as many groups (what the driver's compute threads cost without any work of the
// pixels) and the empty single group the idle thread dispatches. Each iteration records the
// pass, submits it and waits for it; the processor time is the whole process's (the driver's
// compute threads do the work).
#include <benchmark/benchmark.h>

#include <memory>

#include "ulvo/fixed_pass_groups.h"
#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/framebuffer_passes.h"
#include "ulvo/shader_library.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace korvel_bench {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureLayout;

constexpr uint32_t imageWidth = 320;
constexpr uint32_t imageHeight = 240;
constexpr uint32_t sixteenBit = 2;   // the pixel size code of RGBA5551
constexpr uint32_t magicSquare = 0;  // the dither patterns of FbCommonCB
constexpr uint32_t noise = 2;

enum class Pass {
    MagicSquare,
    Noise,
    EmptyGroups,  // the idle program over the write-back's groups
    EmptyGroup,   // the idle program, one group
};

class WriteBackPass {
public:
    WriteBackPass()
        : renderInterface_(vantle::CreateVulkanInterface()),
          device_(renderInterface_->createDevice("")),
          library_(false, false) {
        library_.setupCommonShaders(*renderInterface_, *device_);
        queue_ = device_->createCommandQueue(vantle::RenderCommandListType::DIRECT);
        list_ = queue_->createCommandList();
        fence_ = device_->createCommandFence();
        makeTarget();
        ram_ = device_->createBuffer({uint64_t{imageWidth} * imageHeight * 2, vantle::RenderHeapType::DEFAULT,
                                      vantle::RenderBufferFlag::STORAGE | vantle::RenderBufferFlag::FORMATTED |
                                          vantle::RenderBufferFlag::UNORDERED_ACCESS_WRITE,
                                      false});
        ramView_ = ram_->createBufferFormattedView(RenderFormat::R16_UINT);
        outputSet_ = std::make_unique<Ulvo::FbWriteBufferDescriptorSet>(device_.get());
        outputSet_->descriptorSet->setBuffer(outputSet_->gOutput, ram_.get(), 0, nullptr, ramView_.get());
        inputSet_ = std::make_unique<Ulvo::FbWriteTextureDescriptorSet>(device_.get());
        inputSet_->descriptorSet->setTexture(inputSet_->gInput, target_.get(), RenderTextureLayout::SHADER_READ,
                                             nullptr);
    }

    void run(Pass pass) {
        list_->begin();
        if (pass == Pass::MagicSquare || pass == Pass::Noise) {
            vantle::RenderTextureBarrier toRead{target_.get(), RenderTextureLayout::SHADER_READ};
            list_->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
            Ulvo::FbCommonCB constants;
            constants.resolution[0] = imageWidth;
            constants.resolution[1] = imageHeight;
            constants.siz = sixteenBit;
            constants.ditherPattern = pass == Pass::Noise ? noise : magicSquare;
            constants.ditherRandomSeed = seed_++;
            list_->setPipeline(library_.fbWriteColor.pipeline.get());
            list_->setComputePipelineLayout(library_.fbWriteColor.pipelineLayout.get());
            list_->setComputePushConstants(0, &constants, 0, sizeof(constants));
            list_->setComputeDescriptorSet(outputSet_->descriptorSet.get(), 0);
            list_->setComputeDescriptorSet(inputSet_->descriptorSet.get(), 1);
        } else {
            list_->setPipeline(library_.idle.pipeline.get());
            list_->setComputePipelineLayout(library_.idle.pipelineLayout.get());
        }
        if (pass == Pass::EmptyGroup) {
            list_->dispatch(1, 1, 1);
        } else {
            list_->dispatch(Ulvo::imagePassGroups(imageWidth), Ulvo::imagePassGroups(imageHeight), 1);
        }
        list_->end();
        submitAndWait();
    }

private:
    void submitAndWait() {
        vantle::RenderCommandList* lists[] = {list_.get()};
        queue_->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence_.get());
        queue_->waitForCommandFence(fence_.get());
    }

    // The target the scene drew, cleared to one colour: the pass converts every pixel alike.
    void makeTarget() {
        target_ = device_->createTexture(vantle::RenderTextureDesc::Texture2D(
            imageWidth, imageHeight, RenderFormat::R8G8B8A8_UNORM, vantle::RenderTextureFlag::RENDER_TARGET));
        const vantle::RenderTexture* attachments[] = {target_.get()};
        vantle::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        std::unique_ptr<vantle::RenderFramebuffer> framebuffer = device_->createFramebuffer(desc);
        list_->begin();
        vantle::RenderTextureBarrier toWrite{target_.get(), RenderTextureLayout::COLOR_WRITE};
        list_->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list_->setFramebuffer(framebuffer.get());
        list_->clearColor(0, {0.25f, 0.5f, 0.75f, 1.0f}, nullptr, 0);
        list_->end();
        submitAndWait();
    }

    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    Ulvo::ShaderLibrary library_;
    std::unique_ptr<vantle::RenderCommandQueue> queue_;
    std::unique_ptr<vantle::RenderCommandList> list_;
    std::unique_ptr<vantle::RenderCommandFence> fence_;
    std::unique_ptr<vantle::RenderTexture> target_;
    std::unique_ptr<vantle::RenderBuffer> ram_;
    std::unique_ptr<vantle::RenderBufferFormattedView> ramView_;
    std::unique_ptr<Ulvo::FbWriteBufferDescriptorSet> outputSet_;
    std::unique_ptr<Ulvo::FbWriteTextureDescriptorSet> inputSet_;
    uint32_t seed_ = 1;
};

WriteBackPass& writeBackPass() {
    static WriteBackPass pass;
    return pass;
}

void BM_FramebufferWriteBack(benchmark::State& state, Pass pass) {
    WriteBackPass& writeBack = writeBackPass();
    for (auto _ : state) {
        writeBack.run(pass);
    }
}
BENCHMARK_CAPTURE(BM_FramebufferWriteBack, magic_square, Pass::MagicSquare)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_FramebufferWriteBack, noise, Pass::Noise)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_FramebufferWriteBack, empty_groups, Pass::EmptyGroups)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_FramebufferWriteBack, empty_group, Pass::EmptyGroup)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace korvel_bench
