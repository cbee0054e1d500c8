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

#include "driver_pass.h"
#include "ulvo/fixed_pass_groups.h"
#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/framebuffer_passes.h"

namespace korvel_bench {
namespace {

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
    // The target the scene drew, cleared to one colour: the pass converts every pixel alike.
    WriteBackPass() : target_(pass_.clearedImage(imageWidth, imageHeight, {0.25f, 0.5f, 0.75f, 1.0f})) {
        vantle::RenderDevice& device = pass_.device();
        ram_ = device.createBuffer({uint64_t{imageWidth} * imageHeight * 2, vantle::RenderHeapType::DEFAULT,
                                    vantle::RenderBufferFlag::STORAGE | vantle::RenderBufferFlag::FORMATTED |
                                        vantle::RenderBufferFlag::UNORDERED_ACCESS_WRITE,
                                    false});
        ramView_ = ram_->createBufferFormattedView(RenderFormat::R16_UINT);
        outputSet_ = std::make_unique<Ulvo::FbWriteBufferDescriptorSet>(&device);
        outputSet_->descriptorSet->setBuffer(outputSet_->gOutput, ram_.get(), 0, nullptr, ramView_.get());
        inputSet_ = std::make_unique<Ulvo::FbWriteTextureDescriptorSet>(&device);
        inputSet_->descriptorSet->setTexture(inputSet_->gInput, target_.get(), RenderTextureLayout::SHADER_READ,
                                             nullptr);
    }

    void run(Pass pass) {
        vantle::RenderCommandList& list = pass_.list();
        const Ulvo::ShaderLibrary& library = pass_.library();
        list.begin();
        if (pass == Pass::MagicSquare || pass == Pass::Noise) {
            Ulvo::FbCommonCB constants;
            constants.resolution[0] = imageWidth;
            constants.resolution[1] = imageHeight;
            constants.siz = sixteenBit;
            constants.ditherPattern = pass == Pass::Noise ? noise : magicSquare;
            constants.ditherRandomSeed = seed_++;
            list.setPipeline(library.fbWriteColor.pipeline.get());
            list.setComputePipelineLayout(library.fbWriteColor.pipelineLayout.get());
            list.setComputePushConstants(0, &constants, 0, sizeof(constants));
            list.setComputeDescriptorSet(outputSet_->descriptorSet.get(), 0);
            list.setComputeDescriptorSet(inputSet_->descriptorSet.get(), 1);
        } else {
            list.setPipeline(library.idle.pipeline.get());
            list.setComputePipelineLayout(library.idle.pipelineLayout.get());
        }
        if (pass == Pass::EmptyGroup) {
            list.dispatch(1, 1, 1);
        } else {
            list.dispatch(Ulvo::imagePassGroups(imageWidth), Ulvo::imagePassGroups(imageHeight), 1);
        }
        list.end();
        pass_.submitAndWait();
    }

private:
    DriverPass pass_;
    std::unique_ptr<vantle::RenderTexture> target_;
    std::unique_ptr<vantle::RenderBuffer> ram_;
    std::unique_ptr<vantle::RenderBufferFormattedView> ramView_;
    std::unique_ptr<Ulvo::FbWriteBufferDescriptorSet> outputSet_;
    std::unique_ptr<Ulvo::FbWriteTextureDescriptorSet> inputSet_;
    uint32_t seed_ = 1;
};

void BM_FramebufferWriteBack(benchmark::State& state, Pass pass) {
    WriteBackPass& writeBack = onePass<WriteBackPass>();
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
