// The framebuffer renderer on the software Vulkan driver, which has no descriptor indexing: the
// texture set is the bounded array the raster layout declares, every element written, and a
// pair's fill reaches its render target.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framebuffer_renderer_fixture.h"
#include "support/gpu_work.h"

namespace framebuffer_renderer_tests {
namespace framebuffer_renderer_gpu_test {
namespace {

// Targets are 8 x 8 and, as `drawPair` gives the same width for framebuffer and target, one
// console pixel lands on one target pixel.
constexpr uint32_t size = 8;
// What the cleared colour target reads back as, so it is expected wherever the fill does not
// reach.
constexpr uint32_t opaqueBlack = 0xFF000000;
constexpr uint32_t opaqueRed = 0xFF0000FF;  // R in the low byte

class FramebufferRendererGpuTest : public test_support::VulkanGpuTest {
protected:
    void SetUp() override {
        VulkanGpuTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so without this
        // check the lines below would run on a device that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        worker_ = std::make_unique<Ulvo::RenderWorker>(&renderDevice(), "Workload Graphics",
                                                       vantle::RenderCommandListType::DIRECT);
        library_ = std::make_unique<Ulvo::ShaderLibrary>(false, true);
        library_->setupCommonShaders(renderInterface(), renderDevice());
        library_->setupMultisamplingShaders(renderInterface(), renderDevice(), {});
        cache_ = std::make_unique<Ulvo::RasterShaderCache>(1, 1);
        cache_->setup(&renderDevice(), vantle::RenderShaderFormat::SPIRV, *library_, {});
        // The draws take their pipelines from the uber shader, so its creation has to be finished
        // before a pair is prepared.
        cache_->getUber()->waitForPipelineCreation();
        renderer_ = std::make_unique<Ulvo::FramebufferRenderer>(*worker_, *library_);
        color_ = std::make_unique<Ulvo::RenderTarget>(0x100000, Ulvo::RenderTarget::usageColor,
                                                      vantle::RenderMultisampling{}, false);
        depth_ = std::make_unique<Ulvo::RenderTarget>(0x200000, Ulvo::RenderTarget::usageDepth,
                                                      vantle::RenderMultisampling{}, false);
        color_->setupColor(*worker_, size, size);
        depth_->setupDepth(*worker_, size, size);
        storage_ = std::make_unique<Ulvo::RenderFramebufferStorage>(&renderDevice());
    }

    // Members would otherwise be destroyed after this function, once the base class has torn the
    // device down. Users go before what they use: the framebuffer storage before its targets, the
    // worker last. If `SetUp` stopped early the pointers are null and resetting them does nothing.
    void TearDown() override {
        workload_.reset();
        storage_.reset();
        color_.reset();
        depth_.reset();
        renderer_.reset();
        cache_.reset();
        library_.reset();
        worker_.reset();
        VulkanGpuTest::TearDown();
    }

    // Clears the targets, then records pair 0 of the workload through the renderer and runs it.
    void drawPair() {
        Ulvo::FramebufferPairRequest request;
        request.worker = worker_.get();
        request.framebufferEntry = storage_->get(Ulvo::RenderFramebufferKey{}, color_.get(), depth_.get());
        request.workload = workload_.get();
        request.framebufferWidth = size;
        request.targetWidth = size;
        request.targetHeight = size;
        request.rasterShaderCache = cache_.get();
        request.drawCallBudget = 10;

        vantle::RenderCommandList& list = *worker_->commandList;
        // The clears go into the same command list ahead of the pair, so each run starts from a
        // known background whatever the previous one drew.
        list.begin();
        color_->clearColor(*worker_);
        depth_->clearDepth(*worker_);
        renderer_->createDummyTargets(*worker_, false, 1.0f, {});
        renderer_->prepareFramebufferPair(request);
        renderer_->uploadDrawData(*worker_, workload_->drawData);
        renderer_->recordUploads(*worker_, {}, nullptr, nullptr, workload_->drawData);
        renderer_->recordFramebufferPair(*worker_, 0);
        list.end();
        // Upload work has to be complete before the list that copies from it is executed.
        renderer_->waitForUploaders();
        worker_->execute();
        // The GPU must be done before the submission advances, the pixels are read back or the
        // next case records into the same list.
        worker_->wait();
        renderer_->advanceSubmission();
    }

    std::unique_ptr<Ulvo::RenderWorker> worker_;
    std::unique_ptr<Ulvo::ShaderLibrary> library_;
    std::unique_ptr<Ulvo::RasterShaderCache> cache_;
    std::unique_ptr<Ulvo::FramebufferRenderer> renderer_;
    std::unique_ptr<Ulvo::RenderTarget> color_;
    std::unique_ptr<Ulvo::RenderTarget> depth_;
    std::unique_ptr<Ulvo::RenderFramebufferStorage> storage_;
    // Its GPU buffers go before the device.
    std::unique_ptr<Ulvo::Workload> workload_ = std::make_unique<Ulvo::Workload>();
};

TEST_F(FramebufferRendererGpuTest, AFillOfRedTurnsItsAreaOfTheTargetRed) {
    // The bounded texture array is used only without descriptor indexing; on a device that has it,
    // the capacity check below would not test that path.
    ASSERT_FALSE(renderDevice().getCapabilities().descriptorIndexing);
    struct Case {
        const char* what;
        int32_t fillRight;
    };
    for (const Case& c : {Case{"whole target", 8}, Case{"left half", 4}}) {
        // The builder resets the workload, so both cases can share it. 0xF801 is 5-5-5-1 colour:
        // the top five bits are 31 for red, green and blue are 0 and the low alpha bit is 1, which
        // reads back as 0xFF0000FF.
        PairBuilder(*workload_, pixels(0, 0, 8, 8))
            .projection(Ulvo::ProjectionType::Rectangle)
            .call(fillCall(pixels(0, 0, c.fillRight, 8), 0xF801));
        drawPair();
        EXPECT_EQ(renderer_->textureSetCapacity(), Ulvo::TextureCacheDescriptorSet::boundedTextureCount) << c.what;
        const std::vector<uint32_t> drawn = readPixels(*color_->texture);
        // Rows are stored one after another. With `fillRight` 4, x 0 to 3 of each row turn red and
        // x 4 to 7 stay black, 32 pixels of each; red left over from the first case would fail
        // here.
        std::vector<uint32_t> expected(size * size, opaqueBlack);
        for (uint32_t y = 0; y < size; y++) {
            for (int32_t x = 0; x < c.fillRight; x++) {
                expected[y * size + x] = opaqueRed;
            }
        }
        EXPECT_EQ(drawn, expected) << c.what;
    }
}

}  // namespace
}  // namespace framebuffer_renderer_gpu_test
}  // namespace framebuffer_renderer_tests
