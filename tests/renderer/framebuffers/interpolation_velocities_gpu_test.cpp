// Velocities found by frame interpolation matching reach the workload's device-local velocity
// buffers on the software Vulkan driver, through the workload thread's buffer uploader.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "interpolation_fixture.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace interpolation_velocities_gpu_test {

namespace {

using interpolation_test::groupWithId;
using interpolation_test::SyntheticWorkload;
using interpolation_test::translated;
using Ulvo::float2;
using Ulvo::float3;

// Owns a Vulkan device, a worker and an uploader, which the test uses in place of the workload
// thread. The assertions in SetUp end it at the first null pointer, and the test body is then not
// run.
class InterpolationVelocitiesGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        interface_ = vantle::CreateVulkanInterface();
        ASSERT_NE(interface_, nullptr);
        device_ = interface_->createDevice("");
        ASSERT_NE(device_, nullptr);
        worker_ = std::make_unique<Ulvo::RenderWorker>(device_.get(), "Workload Graphics",
                                                       vantle::RenderCommandListType::DIRECT);
        uploader_ = std::make_unique<Ulvo::BufferUploader>(device_.get());
    }

    void TearDown() override {
        // Releases in the reverse order of creation, because the uploader and the worker were made
        // from the device and the device from the interface. After a SetUp that stopped early,
        // resetting the pointers still null does nothing.
        uploader_.reset();
        worker_.reset();
        device_.reset();
        interface_.reset();
    }

    // Records the uploader's copies as the workload thread does, then reads back the first
    // `count` floats of each buffer.
    std::vector<std::vector<float>> recordAndReadBack(const std::vector<Ulvo::BufferPair*>& buffers, size_t count) {
        const uint64_t size = count * sizeof(float);
        std::vector<std::unique_ptr<vantle::RenderBuffer>> readbacks;
        vantle::RenderCommandList& list = *worker_->commandList;
        list.begin();
        // The upload copies go into the same list ahead of the readback copies, so one execution
        // fills the velocity buffers and then reads them.
        uploader_->commandListBeforeBarriers(*worker_);
        uploader_->commandListCopyResources(*worker_);
        uploader_->commandListAfterBarriers(*worker_);
        for (Ulvo::BufferPair* buffer : buffers) {
            // Each readback buffer stays owned by the vector until the function returns, as the
            // GPU writes to it after this loop has ended.
            readbacks.push_back(device_->createBuffer({size, vantle::RenderHeapType::READBACK, 0, false}));
            vantle::RenderBufferBarrier toRead[] = {{buffer->gpuBuffer.get(), vantle::RenderBufferAccess::READ},
                                                    {readbacks.back().get(), vantle::RenderBufferAccess::WRITE}};
            list.barriers(vantle::RenderBarrierStage::COPY, toRead, 2, nullptr, 0);
            list.copyBufferRegion({readbacks.back().get(), 0}, {buffer->gpuBuffer.get(), 0}, size);
        }
        list.end();
        worker_->execute();
        // The readbacks may be mapped only after this wait, since until then the copies may still
        // be running.
        worker_->wait();
        std::vector<std::vector<float>> values;
        for (auto& readback : readbacks) {
            // Adds a vector of `count` zeroed floats, not the value `count`, so the memcpy has
            // room for its `size` bytes.
            values.emplace_back(count);
            std::memcpy(values.back().data(), readback->map(0, nullptr), size);
            readback->unmap(0, nullptr);
        }
        return values;
    }

    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<Ulvo::RenderWorker> worker_;
    std::unique_ptr<Ulvo::BufferUploader> uploader_;
};

TEST_F(InterpolationVelocitiesGpuTest, MatchedVertexAndTextureCoordinateVelocitiesReachTheGpu) {
    std::array<Ulvo::Workload, 4> workloads;
    // Both slots get the same group id and settings, so the two workloads differ only in positions
    // and texture coordinates.
    const auto fill = [&](uint32_t slot, const std::vector<float3>& positions, const std::vector<float2>& texcoords) {
        SyntheticWorkload w(workloads[slot]);
        Ulvo::TransformGroup group = groupWithId(21);
        group.ordering = 0;
        group.vertex = 1;
        group.texcoord = 1;
        w.world(translated(0.0f), w.group(group), positions, texcoords);
    };
    fill(1, {{0, 0, 0}, {1, 1, 1}}, {{4, 4}, {8, 8}});
    fill(2, {{0, 0, 2}, {1, 3, 1}}, {{5, 4}, {8, 2}});

    std::array<Ulvo::InterpolationState, 2> states;
    const uint32_t previousSlot[] = {1};
    const uint32_t currentSlot[] = {2};
    states[0].build(workloads, previousSlot);
    states[1].build(workloads, currentSlot);
    // Slot 2 is matched against slot 1, so both states must be built first.
    const Ulvo::InterpolationMatchResult result = states[1].match(*worker_, workloads, states[0], *uploader_);
    ASSERT_TRUE(result.velocitiesUploaded);
    uploader_->wait();

    // The velocities are read from the current workload, slot 2.
    Ulvo::DrawData& d = workloads[2].drawData;
    const auto values = recordAndReadBack(
        {&d.buffer(Ulvo::DrawDataBufferIndex::Velocities), &d.buffer(Ulvo::DrawDataBufferIndex::TexcoordVelocities)},
        4);
    // The first vertex moves from (0, 0, 0) to (0, 0, 2). The fourth float is the second vertex's
    // x, 1 - 1 = 0; its y change lies past the four floats read.
    EXPECT_EQ(values[0], (std::vector<float>{0, 0, 2, 0}));
    // Two floats per vertex: (5, 4) - (4, 4) = (1, 0), then (8, 2) - (8, 8) = (0, -6).
    EXPECT_EQ(values[1], (std::vector<float>{1, 0, 0, -6}));
}

}  // namespace

}  // namespace interpolation_velocities_gpu_test
