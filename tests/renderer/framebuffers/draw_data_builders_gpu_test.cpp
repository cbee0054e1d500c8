// The per-frame draw data reaches the workload's device-local buffers on the software Vulkan
// driver: the builders upload through their own uploaders, and the copies recorded into the
// frame's command list land the frame's camera, world, tile and look-at arrays where the shaders
// read them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "draw_data_builders_fixture.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace draw_data_builders_gpu_test {

namespace {

using draw_data_builders_test::addCamera;
using draw_data_builders_test::addProjection;
using draw_data_builders_test::fullScreenRect;
using draw_data_builders_test::translationRecord;
using interpolation_test::SyntheticWorkload;
using interpolation_test::translated;
using Ulvo::DrawDataBufferIndex;

// Each test gets its own Vulkan device, worker and set of builders. The test body fills and
// uploads through the builders, and recordAndReadBack then plays the recording step and brings the
// device-local bytes back to the CPU for comparison.
class DrawDataBuildersGpuTest : public ::testing::Test {
protected:
    // Each object is created from the one before it. A failed ASSERT here ends the setup and skips
    // the test body, while TearDown still runs and resets whatever pointers were filled.
    void SetUp() override {
        interface_ = vantle::CreateVulkanInterface();
        ASSERT_NE(interface_, nullptr);
        device_ = interface_->createDevice("");
        ASSERT_NE(device_, nullptr);
        worker_ = std::make_unique<Ulvo::RenderWorker>(device_.get(), "Workload Graphics",
                                                       vantle::RenderCommandListType::DIRECT);
        builders_ = std::make_unique<Ulvo::DrawDataBuilders>();
        builders_->setup(*worker_);
    }

    // Released in the reverse order of creation: the builders were set up on the worker, the
    // worker was made from the device, and the device came from the interface.
    void TearDown() override {
        builders_.reset();
        worker_.reset();
        device_.reset();
        interface_.reset();
    }

    // Records every builder's copies into one command list as the recording step does, then
    // reads back the first `sizes[i]` bytes of each buffer.
    std::vector<std::vector<uint8_t>> recordAndReadBack(const std::vector<Ulvo::BufferPair*>& buffers,
                                                        const std::vector<size_t>& sizes) {
        Ulvo::BufferUploader* uploaders[] = {builders_->viewProjectionBuilder.uploader(),
                                             builders_->worldTransformBuilder.uploader(),
                                             builders_->tileBuilder.uploader(), builders_->lookAtBuilder.uploader()};
        std::vector<std::unique_ptr<vantle::RenderBuffer>> readbacks;
        vantle::RenderCommandList& list = *worker_->commandList;
        list.begin();
        for (Ulvo::BufferUploader* uploader : uploaders) {
            // The uploader's thread has to be done with its jobs before the copies that depend on
            // them are recorded.
            uploader->wait();
            // The three calls keep this order: the first barriers prepare the buffers for the
            // copy, the copy is recorded, and the last barriers follow it.
            uploader->commandListBeforeBarriers(*worker_);
            uploader->commandListCopyResources(*worker_);
            uploader->commandListAfterBarriers(*worker_);
        }
        for (size_t i = 0; i < buffers.size(); ++i) {
            // The readback buffers stay in this vector until the values are copied out, because
            // the command list refers to them while it executes.
            readbacks.push_back(device_->createBuffer({sizes[i], vantle::RenderHeapType::READBACK, 0, false}));
            // The uploader's last barriers left the device buffer ready for its later use, so it
            // is moved to a copy source here, and the new readback buffer to a copy destination.
            vantle::RenderBufferBarrier toRead[] = {{buffers[i]->gpuBuffer.get(), vantle::RenderBufferAccess::READ},
                                                    {readbacks.back().get(), vantle::RenderBufferAccess::WRITE}};
            list.barriers(vantle::RenderBarrierStage::COPY, toRead, 2, nullptr, 0);
            list.copyBufferRegion({readbacks.back().get(), 0}, {buffers[i]->gpuBuffer.get(), 0}, sizes[i]);
        }
        list.end();
        worker_->execute();
        // Mapping before the worker has finished could show memory the copies have not reached
        // yet.
        worker_->wait();
        std::vector<std::vector<uint8_t>> values;
        for (size_t i = 0; i < readbacks.size(); ++i) {
            values.emplace_back(sizes[i]);
            std::memcpy(values.back().data(), readbacks[i]->map(0, nullptr), sizes[i]);
            readbacks[i]->unmap(0, nullptr);
        }
        return values;
    }

    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<Ulvo::RenderWorker> worker_;
    std::unique_ptr<Ulvo::DrawDataBuilders> builders_;
};

// Views the elements as raw bytes, padding included, so it suits plain data without pointers. An
// empty vector gives an empty result.
template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
    const auto* first = reinterpret_cast<const uint8_t*>(values.data());
    return std::vector<uint8_t>(first, first + values.size() * sizeof(T));
}

TEST_F(DrawDataBuildersGpuTest, AnInterpolatedFramesMatricesTilesAndLookAtsReachTheDeviceBuffers) {
    Ulvo::WorkloadQueue queue;  // never set up: only its ring is used
    std::array<Ulvo::InterpolationState, 2> states;

    // Slot 0 plays the previous frame, with its camera and its model both at the origin. states[1]
    // describes it and is handed to the builders as the previous state below.
    SyntheticWorkload before(queue.workload(0));
    const uint32_t previousCamera = addCamera(before, translated(0.0f), Ulvo::identityMatrix4());
    const uint32_t previousModel = before.world(translated(0.0f, 0.0f, 0.0f));
    const uint32_t slot0[] = {0};
    states[1].build(queue.workloads(), slot0);

    SyntheticWorkload now(queue.workload(1));
    const uint32_t camera = addCamera(now, translated(8.0f), Ulvo::identityMatrix4());
    const uint32_t model = now.world(translated(0.0f, 4.0f, 0.0f));
    now.pair(0x100000);
    addProjection(now, Ulvo::ProjectionType::Perspective, camera, fullScreenRect());
    Ulvo::RDPTile tile;
    tile.uls = 8.0f;
    const uint32_t tileIndex = now.tile(tile);
    const uint32_t lookAt = now.lookAt({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const uint32_t slot1[] = {1};
    states[0].build(queue.workloads(), slot1);
    // The matching results are written by hand instead of running a match, so the expected values
    // depend on the builders alone. They pair slot 1 with slot 0.
    Ulvo::WorkloadInterpolation& results = states[0].workloadData[1];
    results.valid = true;
    results.previousWorkloadIndex = 0;
    // Sized to the workload's transform count, because the records are indexed by transform.
    // Entries that are not assigned afterwards keep the default record.
    results.viewProjTransforms.resize(now.w.drawData.viewProjTransforms.size());
    results.viewProjTransforms[camera] = translationRecord(previousCamera);
    results.worldTransforms.resize(now.w.drawData.worldTransforms.size());
    results.worldTransforms[model] = translationRecord(previousModel);
    results.tiles.resize(1);
    results.tiles[tileIndex].matched = true;
    // The base is the tile's position at weight 0. With uls at 8 in the current frame, weight 0.5
    // gives 4 + (8 - 4) * 0.5 = 6.
    results.tiles[tileIndex].bases = {4.0f, 0.0f, 0.0f, 0.0f};
    results.lookAts.resize(1);
    results.lookAts[lookAt].matched = true;
    // The delta is current minus previous, so weight 0.5 takes half of it back from the current x:
    // 1 - 1 * 0.5 = 0.5.
    results.lookAts[lookAt].deltaX = {1.0f, 0.0f, 0.0f, 0.0f};

    Ulvo::DrawDataBuildParams params;
    params.worker = worker_.get();
    params.workloadQueue = &queue;
    params.currentState = &states[0];
    params.previousState = &states[1];
    // The displayed frame lies halfway between the two workloads and the frame before it at a
    // quarter. The model's y runs from 0 to 4, which gives 2 and 1.
    params.curFrameWeight = 0.5f;
    params.prevFrameWeight = 0.25f;
    // The first condition, an interpolated frame, selects both the camera and the world builder;
    // the last two select tiles and look-ats. The free camera stays off.
    const Ulvo::DrawDataBuilderRuns runs = builders_->buildAndUpload(params, {true, false, true, true});
    ASSERT_TRUE(runs.viewProjection && runs.worldTransforms && runs.tiles && runs.lookAts);

    Ulvo::DrawData& d = now.w.drawData;
    // The buffers and the expected arrays below are paired by index, so both lists must keep the
    // same order.
    const std::vector<Ulvo::BufferPair*> buffers = {
        &d.buffer(DrawDataBufferIndex::ViewProjTransforms), &d.buffer(DrawDataBufferIndex::WorldTransforms),
        &d.buffer(DrawDataBufferIndex::PrevWorldMats),      &d.buffer(DrawDataBufferIndex::InvTWorldMats),
        &d.buffer(DrawDataBufferIndex::RdpTiles),           &d.buffer(DrawDataBufferIndex::RspLookAts)};
    const std::vector<std::vector<uint8_t>> expected = {
        bytesOf(d.frameViewProjTransforms),  bytesOf(d.frameWorldTransforms), bytesOf(d.prevFrameWorldTransforms),
        bytesOf(d.frameInvTWorldTransforms), bytesOf(d.frameRdpTiles),        bytesOf(d.frameLookAts)};
    std::vector<size_t> sizes;
    for (const auto& bytes : expected) {
        sizes.push_back(bytes.size());
    }
    const std::vector<std::vector<uint8_t>> read = recordAndReadBack(buffers, sizes);

    for (size_t i = 0; i < buffers.size(); ++i) {
        SCOPED_TRACE(i);
        // Compares whole arrays byte for byte, so a wrong offset, a short copy or swapped buffers
        // would show up.
        EXPECT_EQ(read[i], expected[i]);
    }
    // And those are the frame's values, not the workload's own.
    EXPECT_EQ(d.frameViewProjTransforms[camera][3][0], 4.0f);
    // Row 3 of a matrix holds its translation, so [3][1] is the model's y. The workload's own
    // value is 4.
    EXPECT_EQ(d.frameWorldTransforms[model][3][1], 2.0f);
    EXPECT_EQ(d.prevFrameWorldTransforms[model][3][1], 1.0f);
    EXPECT_EQ(d.frameRdpTiles[tileIndex].uls, 6.0f);
    EXPECT_EQ(d.frameLookAts[lookAt].x.x, 0.5f);
}

}  // namespace

}  // namespace draw_data_builders_gpu_test
