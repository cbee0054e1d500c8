// The buffer uploader on the software Vulkan driver: bytes reach the device-local buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ulvo/buffer_uploader.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace buffer_uploader_gpu_test {

namespace {

using Ulvo::BufferPair;
using Ulvo::BufferUploadJob;

// Runs the uploader against a real Vulkan device, so the barriers and copies are executed and the
// result is read from GPU memory.
class BufferUploaderGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        interface_ = vantle::CreateVulkanInterface();
        // A fatal failure in SetUp skips the test body, so tests need not check for a missing
        // driver or device.
        ASSERT_NE(interface_, nullptr);
        device_ = interface_->createDevice("");
        ASSERT_NE(device_, nullptr);
        worker_ = std::make_unique<Ulvo::RenderWorker>(device_.get(), "Workload Graphics",
                                                       vantle::RenderCommandListType::DIRECT);
        uploader_ = std::make_unique<Ulvo::BufferUploader>(device_.get());
    }

    void TearDown() override {
        // Released in the reverse of creation order: the uploader and the worker were built from
        // the raw device pointer.
        uploader_.reset();
        worker_.reset();
        device_.reset();
        interface_.reset();
    }

    // One batch as a renderer thread runs it, then the GPU buffer's first `size` bytes read back.
    std::vector<uint8_t> uploadAndReadBack(const BufferUploadJob& job, uint64_t size) {
        uploader_->submit(*worker_, {&job, 1});
        uploader_->wait();
        // Device-local memory is not read directly; its content is copied into this buffer, which
        // the CPU can map.
        auto readback = device_->createBuffer({size, vantle::RenderHeapType::READBACK, 0, false});
        vantle::RenderCommandList& list = *worker_->commandList;
        list.begin();
        uploader_->commandListBeforeBarriers(*worker_);
        uploader_->commandListCopyResources(*worker_);
        uploader_->commandListAfterBarriers(*worker_);
        // The uploader's closing barriers prepared the destination for its normal use. The extra
        // copy needs it readable in the copy stage, and the readback buffer writable.
        vantle::RenderBufferBarrier toRead[] = {{job.destination->gpuBuffer.get(), vantle::RenderBufferAccess::READ},
                                                {readback.get(), vantle::RenderBufferAccess::WRITE}};
        list.barriers(vantle::RenderBarrierStage::COPY, toRead, 2, nullptr, 0);
        list.copyBufferRegion({readback.get(), 0}, {job.destination->gpuBuffer.get(), 0}, size);
        list.end();
        worker_->execute();
        // The GPU must have finished before the buffer is mapped, or old bytes could be read.
        worker_->wait();
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), readback->map(0, nullptr), size);
        readback->unmap(0, nullptr);
        return bytes;
    }

    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<Ulvo::RenderWorker> worker_;
    std::unique_ptr<Ulvo::BufferUploader> uploader_;
};

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

TEST_F(BufferUploaderGpuTest, AMebibyteOfRandomBytesReachesTheDeviceLocalBuffer) {
    constexpr uint64_t size = 1 << 20;
    std::vector<uint8_t> bytes = randomBytes(size, 80);
    BufferPair pair;
    BufferUploadJob job;
    job.data = bytes.data();
    job.begin = 0;
    // The range counts elements of 16 bytes, so the mebibyte is 65,536 of them.
    job.end = size / 16;
    job.stride = 16;
    job.bufferFlags = vantle::RenderBufferFlag::STORAGE | vantle::RenderBufferFlag::FORMATTED;
    job.formats = {vantle::RenderFormat::R32_FLOAT};
    job.destination = &pair;
    EXPECT_EQ(uploadAndReadBack(job, size), bytes);
    // Half again is 1,572,864 bytes, already a multiple of 256.
    EXPECT_EQ(pair.allocatedSize, size * 3 / 2);

    // A second batch over a range of an array that differs everywhere: only that range goes up.
    std::vector<uint8_t> changed = randomBytes(size, 81);
    job.data = changed.data();
    // Elements 1000 to 5096 are bytes 16,000 to 81,536. The rest must still show the first batch;
    // uploading the whole array would give the changed bytes everywhere.
    job.begin = 1000;
    job.end = 1000 + 4096;
    std::vector<uint8_t> expected = bytes;
    std::memcpy(expected.data() + 1000 * 16, changed.data() + 1000 * 16, 4096 * 16);
    EXPECT_EQ(uploadAndReadBack(job, size), expected);
}

}  // namespace

}  // namespace buffer_uploader_gpu_test
