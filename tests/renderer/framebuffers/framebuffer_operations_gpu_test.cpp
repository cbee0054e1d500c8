// Framebuffer operations on the software Vulkan driver with the renderer's shader library: a
// framebuffer's RAM copy reloaded into its render target, regions of it copied into tile copies,
// and a reinterpretation reading a tile copy that the same list filled, read back pixel by pixel.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/gpu_work.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/shader_library_passes.h"

namespace framebuffer_tests {
namespace framebuffer_operations_gpu_test {
namespace {

using Ulvo::FramebufferManager;
using Ulvo::FramebufferOperation;

constexpr uint32_t fbAddress = 0x100000;
constexpr uint32_t fbWidth = 16;
constexpr uint32_t fbHeight = 8;
// RGBA5551 words and the RGBA8 texels they decode to (R in the lowest byte).
constexpr uint16_t red5551 = 0xF801;
constexpr uint16_t green5551 = 0x07C1;
constexpr uint32_t opaqueRed = 0xFF0000FFu;
constexpr uint32_t opaqueGreen = 0xFF00FF00u;

// A 16-bit image whose left half is red and right half green, as console memory holds it: the
// console's big-endian bytes with every 32-bit word in host order.
std::vector<uint8_t> halvesImage() {
    std::vector<uint8_t> console;
    for (uint32_t y = 0; y < fbHeight; ++y) {
        for (uint32_t x = 0; x < fbWidth; ++x) {
            const uint16_t word = x < fbWidth / 2 ? red5551 : green5551;
            console.push_back(static_cast<uint8_t>(word >> 8));
            console.push_back(static_cast<uint8_t>(word));
        }
    }
    std::vector<uint8_t> host(console.size());
    for (size_t i = 0; i < console.size(); ++i) {
        host[i ^ 3] = console[i];
    }
    return host;
}

Ulvo::FramebufferLoadRegion loadRegion(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    Ulvo::FramebufferLoadRegion region;
    region.address = fbAddress;
    region.siz = 2;
    region.left = left;
    region.top = top;
    region.right = right;
    region.bottom = bottom;
    return region;
}

class FramebufferOperationsGpuTest : public test_support::VulkanGpuTest {
protected:
    void SetUp() override {
        VulkanGpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        worker_ = std::make_unique<Ulvo::RenderWorker>(&renderDevice(), "Workload Graphics",
                                                       vantle::RenderCommandListType::DIRECT);
        shaders_ = std::make_unique<Ulvo::ShaderLibrary>(false, true);
        shaders_->setupCommonShaders(renderInterface(), renderDevice());
        shaders_->setupMultisamplingShaders(renderInterface(), renderDevice(), vantle::RenderMultisampling());
        passes_ = std::make_unique<Ulvo::ShaderLibraryPasses>(*shaders_);
        manager_ = std::make_unique<FramebufferManager>();
        targets_ = std::make_unique<Ulvo::RenderTargetManager>();
    }

    void TearDown() override {
        targets_.reset();
        manager_.reset();
        pool_ = {};
        passes_.reset();
        shaders_.reset();
        worker_.reset();
        VulkanGpuTest::TearDown();
    }

    // Prepares and records the list on the worker and runs it to completion.
    void perform(const std::vector<FramebufferOperation>& operations) {
        Ulvo::RenderWorkerExecution execution(*worker_);
        manager_->performOperations(*worker_, pool_, &copies_, *passes_, nullptr, operations, *targets_, 0, 1,
                                    {2.0f, 2.0f}, &resized_);
    }

    // The texels of the tile copy's used area.
    std::vector<uint32_t> tilePixels(uint64_t id) {
        const Ulvo::TileCopy& tile = manager_->tileCopies().at(id);
        const std::vector<uint32_t> all = readPixels(*tile.texture);
        std::vector<uint32_t> used;
        for (uint32_t y = 0; y < tile.height; ++y) {
            for (uint32_t x = 0; x < tile.width; ++x) {
                used.push_back(all[y * tile.allocatedWidth + x]);
            }
        }
        return used;
    }

    std::unique_ptr<Ulvo::RenderWorker> worker_;
    std::unique_ptr<Ulvo::ShaderLibrary> shaders_;
    std::unique_ptr<Ulvo::ShaderLibraryPasses> passes_;
    std::unique_ptr<FramebufferManager> manager_;
    std::unique_ptr<Ulvo::RenderTargetManager> targets_;
    Ulvo::FramebufferChangePool pool_;
    Ulvo::RAMCopyList copies_;
    Ulvo::ResizedTargets resized_;
};

TEST_F(FramebufferOperationsGpuTest, TileCopiesOfTwoRegionsReadBackTheirColoursAndAReinterpretationOfOneToo) {
    manager_->get(fbAddress, 2, fbWidth, fbHeight).fmt = 0;
    const std::vector<uint8_t> image = halvesImage();
    copies_.add(0, fbAddress, image.data(), static_cast<uint32_t>(image.size()));

    // At scale 2: the red half's 8 x 8 pixels are 16 x 16, the green 8 x 4 rows are 16 x 8.
    perform({FramebufferManager::makeTileCopyOperation(1, loadRegion(0, 0, 8, 8)),
             FramebufferManager::makeReinterpretOperation(1, 2, 0, 3, 2, 0, 1, 1, 0, 0, UINT32_MAX, UINT32_MAX, 0, 0),
             FramebufferManager::makeTileCopyOperation(2, loadRegion(8, 2, 16, 6))});

    EXPECT_EQ(tilePixels(1), std::vector<uint32_t>(16 * 16, opaqueRed));
    EXPECT_EQ(tilePixels(2), std::vector<uint32_t>(16 * 8, opaqueGreen));
    // The dispatch ran after the copy that filled its source.
    EXPECT_EQ(tilePixels(3), std::vector<uint32_t>(16 * 16, opaqueRed));
}

}  // namespace
}  // namespace framebuffer_operations_gpu_test
}  // namespace framebuffer_tests
