// Render workers on the software Vulkan driver: a batch recorded in an execution scope has run
// on the GPU when the scope ends, on a worker of the direct type and one of the copy type
// created side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ulvo/render_worker.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace render_worker_gpu_test {

namespace {

// Gives each test its own interface and device.
class RenderWorkerGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        interface_ = vantle::CreateVulkanInterface();
        // Stops here on failure, so createDevice is not called through a null pointer.
        ASSERT_NE(interface_, nullptr);
        device_ = interface_->createDevice("");
        ASSERT_NE(device_, nullptr);
    }

    void TearDown() override {
        // The device goes before the interface that created it.
        device_.reset();
        interface_.reset();
    }

    std::unique_ptr<vantle::RenderBuffer> buffer(uint64_t size, vantle::RenderHeapType heap) {
        return device_->createBuffer({size, heap, 0, false});
    }

    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
};

// One seed gives the same bytes on each run, so a failure can be repeated; the cast keeps the low
// 8 bits of each 32-bit draw.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

// The bytes travel from an upload buffer through a device-local one to a readback buffer, so they
// arrive intact only if both copies ran, and in that order.
TEST_F(RenderWorkerGpuTest, ACopyInAnExecutionScopeHasFinishedWhenTheScopeEnds) {
    constexpr uint64_t size = 256 * 1024;
    Ulvo::RenderWorker direct(device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT);
    Ulvo::RenderWorker copy(device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY);
    // Goes up with each batch, 104 to 109 over three rounds of two workers, so the data of an
    // earlier batch cannot pass for the current one.
    uint32_t seed = 104;
    // Each worker runs several batches, so its list and fence are reused after a wait.
    for (int round = 0; round < 3; round++) {
        for (Ulvo::RenderWorker* worker : {&direct, &copy}) {
            SCOPED_TRACE(worker->name);
            const std::vector<uint8_t> bytes = randomBytes(size, seed++);
            auto source = buffer(size, vantle::RenderHeapType::UPLOAD);
            std::memcpy(source->map(0, nullptr), bytes.data(), size);
            source->unmap(0, nullptr);
            auto deviceLocal = buffer(size, vantle::RenderHeapType::DEFAULT);
            auto readback = buffer(size, vantle::RenderHeapType::READBACK);
            {
                // The inner braces end this object's life, and with it the batch, before the
                // result is read. The buffers are declared outside them because the GPU uses them
                // until then.
                Ulvo::RenderWorkerExecution execution(*worker);
                vantle::RenderCommandList& list = *worker->commandList;
                vantle::RenderBufferBarrier toWrite[] = {{deviceLocal.get(), vantle::RenderBufferAccess::WRITE}};
                list.barriers(vantle::RenderBarrierStage::COPY, toWrite, 1, nullptr, 0);
                list.copyBufferRegion({deviceLocal.get(), 0}, {source.get(), 0}, size);
                // Orders the two copies: the second reads what the first wrote, and without this
                // barrier it could read the device-local buffer too early.
                vantle::RenderBufferBarrier toRead[] = {{deviceLocal.get(), vantle::RenderBufferAccess::READ},
                                                        {readback.get(), vantle::RenderBufferAccess::WRITE}};
                list.barriers(vantle::RenderBarrierStage::COPY, toRead, 2, nullptr, 0);
                list.copyBufferRegion({readback.get(), 0}, {deviceLocal.get(), 0}, size);
            }
            // Nothing else waits between the scope's end and this read, so a scope that returned
            // before the GPU was done could show up as a mismatch.
            std::vector<uint8_t> result(size);
            std::memcpy(result.data(), readback->map(0, nullptr), size);
            readback->unmap(0, nullptr);
            EXPECT_TRUE(result == bytes) << "round " << round;
        }
    }
}

}  // namespace

}  // namespace render_worker_gpu_test
