// The workload's draw data going to the GPU through the real buffer uploader on the recording
// backend: which array goes to which buffer with which flags and views, incremental uploads, the
// second submission of the transforms, and the sizing of the vertex passes' output buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/recording_render_backend.h"
#include "support/recording_render_objects.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/render_worker.h"
#include "ulvo/workload.h"

namespace workload_upload_test {

namespace {

using test_support::RecordingBuffer;
using Ulvo::DrawDataBufferIndex;
using Ulvo::OutputBufferIndex;
using Ulvo::Workload;
using Strings = std::vector<std::string>;

// Grows the array by count elements and fills just the new ones with bytes that step by 13 from
// the seed: seed 1 gives 1, 14, 27 and so on. Elements already there keep their values, which the
// incremental tests rely on.
template <typename T>
void appendPattern(std::vector<T>& array, size_t count, uint8_t seed) {
    const size_t first = array.size();
    array.resize(first + count);
    // The pointer is taken after the resize, because growing the vector may move its storage.
    auto* bytes = reinterpret_cast<uint8_t*>(array.data() + first);
    for (size_t i = 0; i < count * sizeof(T); ++i) {
        // The cast wraps modulo 256. As 13 is odd, 256 consecutive bytes are all different, so
        // data that lands at a shifted offset does not compare equal.
        bytes[i] = static_cast<uint8_t>(seed + i * 13);
    }
}

template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& array) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(array.data());
    return std::vector<uint8_t>(bytes, bytes + array.size() * sizeof(T));
}

// Reads back the upload side of the pair, which the uploader's thread writes, so wait() has to
// come first. The buffer is usually larger than the array; size limits the copy to the bytes that
// were sent.
std::vector<uint8_t> uploadedBytes(Ulvo::DrawDataBuffer& buffer, size_t size) {
    const auto* mapped = static_cast<const uint8_t*>(buffer.uploadBuffer->map(0, nullptr));
    return std::vector<uint8_t>(mapped, mapped + size);
}

// The cast to a reference throws std::bad_cast for a buffer of another backend. The pointer is
// dereferenced before that, so it must not be null.
const RecordingBuffer& recorded(const std::unique_ptr<vantle::RenderBuffer>& buffer) {
    return dynamic_cast<const RecordingBuffer&>(*buffer);
}

// Something in every uploaded array: three vertices, one triangle, two draw calls, ...
void fillDrawData(Workload& w) {
    Ulvo::DrawData& d = w.drawData;
    // Counts are array elements, not vertices: three vertices take 9 position values, 6 texture
    // coordinates and 12 normal or color bytes. The seed differs from array to array, so two
    // arrays swapped on the way to their buffers would be noticed.
    appendPattern(d.positions, 9, 1);
    appendPattern(d.velocities, 9, 2);
    appendPattern(d.texcoords, 6, 3);
    appendPattern(d.texcoordVelocities, 6, 4);
    appendPattern(d.normalColors, 12, 5);
    appendPattern(d.viewProjIndices, 3, 6);
    appendPattern(d.worldIndices, 3, 7);
    appendPattern(d.fogIndices, 3, 8);
    appendPattern(d.lightIndices, 3, 9);
    appendPattern(d.lightCounts, 3, 10);
    appendPattern(d.lookAtIndices, 3, 11);
    appendPattern(d.faceIndices, 3, 12);
    appendPattern(d.modifyPositions, 4, 13);
    appendPattern(d.rdpParams, 2, 14);
    appendPattern(d.renderParams, 2, 15);
    appendPattern(d.rdpTiles, 1, 16);
    appendPattern(d.rspViewports, 1, 17);
    appendPattern(d.rspFogs, 1, 18);
    appendPattern(d.rspLights, 2, 19);
    appendPattern(d.rspLookAts, 1, 20);
    appendPattern(d.trianglePositions, 8, 21);
    appendPattern(d.triangleTexcoords, 4, 22);
    appendPattern(d.triangleColors, 8, 23);
    // The transform arrays already hold one identity matrix each after reset, so they end up with
    // two and three matrices.
    appendPattern(d.viewProjTransforms, 1, 24);
    appendPattern(d.worldTransforms, 2, 25);
}

// Fixture that joins a real uploader and workload to a device whose calls land in a text log.
// Tests fill the arrays, update the ranges, clear the log, upload, and then compare the log and
// the mapped upload buffers with what they expect.
class WorkloadUploadTest : public ::testing::Test {
protected:
    explicit WorkloadUploadTest(test_support::RecordingBackendSettings settings = {})
        : interface_(test_support::CreateRecordingInterface(log_, std::move(settings))),
          device_(interface_->createDevice("")),
          worker_(device_.get(), "Framebuffer Graphics", vantle::RenderCommandListType::DIRECT),
          uploader_(std::make_unique<Ulvo::BufferUploader>(device_.get())),
          workload_(std::make_unique<Workload>()) {
        workload_->reset();
    }

    // The uploader's batch, waited for and recorded on the worker's list.
    void waitAndRecord() {
        // The batch has to be finished before its copies are recorded, and the copies have to
        // stand between the two sets of barriers. The list is not executed here: the tests look at
        // the recorded calls.
        uploader_->wait();
        uploader_->commandListBeforeBarriers(worker_);
        uploader_->commandListCopyResources(worker_);
        uploader_->commandListAfterBarriers(worker_);
    }

    // The flags of the device-local buffers created, in creation order.
    Strings createdDeviceBufferFlags() const {
        Strings flags;
        // Each pair also creates an upload buffer, logged with heapType=2. Matching heapType=1
        // leaves those out, so there is one entry for each pair that was created or replaced.
        const std::regex deviceBuffer(R"(createBuffer\(\{size=\d+, heapType=1, flags=(0x[0-9a-f]+))");
        for (const std::string& call : log_->callsStartingWith("device#1.createBuffer")) {
            std::smatch match;
            if (std::regex_search(call, match, deviceBuffer)) {
                flags.push_back(match[1]);
            }
        }
        return flags;
    }

    Strings copies() const {
        Strings lines;
        for (const std::string& call : log_->callsStartingWith("commandList#1.copyBufferRegion")) {
            // Cutting off the object and method name leaves the argument list, the same text that
            // copyOf builds.
            lines.push_back(call.substr(std::string("commandList#1.copyBufferRegion").size()));
        }
        return lines;
    }

    // "(<device buffer>, offset) <- (<upload buffer>, offset), bytes" in the log's words.
    static std::string copyOf(const Ulvo::DrawDataBuffer& buffer, uint64_t offset, uint64_t bytes) {
        // One offset serves both sides, since an array's bytes lie at the same place in the upload
        // buffer and in the device buffer.
        const std::string at = ", offset=" + std::to_string(offset) + "}";
        return "({buffer=" + test_support::objectName(buffer.gpuBuffer.get()) + at +
               ", {buffer=" + test_support::objectName(buffer.uploadBuffer.get()) + at + ", " + std::to_string(bytes) +
               ")";
    }

    Ulvo::DrawDataBuffer& buffer(DrawDataBufferIndex index) {
        return workload_->drawData.buffer(index);
    }

    // The log is declared first because the interface's initializer already passes it on. The
    // members below follow in order of dependence: the worker and the uploader are built from the
    // raw device pointer, so they must be destroyed before the device.
    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    Ulvo::RenderWorker worker_;
    std::unique_ptr<Ulvo::BufferUploader> uploader_;
    // Declared last and so destroyed first, which releases the workload's buffers while the device
    // that made them still exists.
    std::unique_ptr<Workload> workload_;
};

// Checks one submission from three sides: the order and flags of the buffers created, the views
// made on each, and the bytes in each upload buffer. Nothing is recorded on the command list, so
// waiting for the uploader is enough.
TEST_F(WorkloadUploadTest, TheTwentyThreeArraysGoToTheirBuffersInOrderWithFlagsAndViews) {
    fillDrawData(*workload_);
    workload_->updateUploadRanges();
    log_->clear();
    workload_->uploadDrawData(worker_, *uploader_);
    uploader_->wait();

    const Ulvo::DrawData& d = workload_->drawData;
    // What one array should lead to. The formats are the numbers the log prints, in the order the
    // views are created.
    struct Row {
        DrawDataBufferIndex buffer;
        uint32_t flags;
        Strings formats;
        std::vector<uint8_t> bytes;
    };
    using B = DrawDataBufferIndex;
    // The order of the rows is itself checked, as the expected creation order. STORAGE is 0x4 and
    // FORMATTED is 0x10, so 0x14 is a buffer with both; rows with the 0x10 bit are the ones that
    // list formats. NormalColors gets two views over the same bytes.
    const std::vector<Row> rows = {
        {B::Positions, 0x10, {"34"}, bytesOf(d.positions)},
        {B::Velocities, 0x10, {"34"}, bytesOf(d.velocities)},
        {B::Texcoords, 0x10, {"34"}, bytesOf(d.texcoords)},
        {B::TexcoordVelocities, 0x10, {"34"}, bytesOf(d.texcoordVelocities)},
        {B::NormalColors, 0x14, {"51", "53"}, bytesOf(d.normalColors)},
        {B::ViewProjIndices, 0x14, {"46"}, bytesOf(d.viewProjIndices)},
        {B::WorldIndices, 0x14, {"46"}, bytesOf(d.worldIndices)},
        {B::FogIndices, 0x14, {"46"}, bytesOf(d.fogIndices)},
        {B::LightIndices, 0x14, {"46"}, bytesOf(d.lightIndices)},
        {B::LightCounts, 0x14, {"51"}, bytesOf(d.lightCounts)},
        {B::LookAtIndices, 0x14, {"46"}, bytesOf(d.lookAtIndices)},
        {B::FaceIndices, 0x6, {}, bytesOf(d.faceIndices)},
        {B::ModifyPositions, 0x10, {"35"}, bytesOf(d.modifyPositions)},
        {B::RdpParams, 0x4, {}, bytesOf(d.rdpParams)},
        {B::RenderParams, 0x4, {}, bytesOf(d.renderParams)},
        {B::RdpTiles, 0x4, {}, bytesOf(d.rdpTiles)},
        {B::RspViewports, 0x4, {}, bytesOf(d.rspViewports)},
        {B::RspFogs, 0x4, {}, bytesOf(d.rspFogs)},
        {B::RspLights, 0x4, {}, bytesOf(d.rspLights)},
        {B::RspLookAts, 0x4, {}, bytesOf(d.rspLookAts)},
        {B::TrianglePositions, 0x1, {}, bytesOf(d.trianglePositions)},
        {B::TriangleTexcoords, 0x1, {}, bytesOf(d.triangleTexcoords)},
        {B::TriangleColors, 0x1, {}, bytesOf(d.triangleColors)},
    };
    Strings expectedOrder;
    for (const Row& row : rows) {
        char hex[16];
        // Written in the log's own form, lower case without leading zeros, so that it can be
        // compared with the text the regular expression captured.
        std::snprintf(hex, sizeof(hex), "0x%x", row.flags);
        expectedOrder.push_back(hex);
    }
    EXPECT_EQ(createdDeviceBufferFlags(), expectedOrder);

    for (const Row& row : rows) {
        const auto index = static_cast<uint32_t>(row.buffer);
        Ulvo::DrawDataBuffer& destination = buffer(row.buffer);
        // Fatal, because the lines below dereference the buffer.
        ASSERT_NE(destination.gpuBuffer, nullptr) << index;
        EXPECT_EQ(recorded(destination.gpuBuffer).desc.flags, row.flags) << index;
        Strings formats;
        const std::regex view(R"(createBufferFormattedView\((\d+),)");
        const std::string bufferName = test_support::objectName(destination.gpuBuffer.get());
        // The dot ends the name: without it the calls of buffer#20 would also count for buffer#2,
        // and this test creates more than forty buffers.
        for (const std::string& call : log_->callsStartingWith(bufferName + ".")) {
            std::smatch match;
            if (std::regex_search(call, match, view)) {
                formats.push_back(match[1]);
            }
        }
        EXPECT_EQ(formats, row.formats) << index;
        EXPECT_EQ(destination.formattedViews.size(), row.formats.size()) << index;
        EXPECT_EQ(uploadedBytes(destination, row.bytes.size()), row.bytes) << index;
    }
    // The transforms go in the second submission; GPU tiles and the world-space matrices are the
    // workload thread's.
    for (B untouched : {B::GpuTiles, B::WorldTransforms, B::ViewProjTransforms, B::PrevWorldMats, B::InvTWorldMats}) {
        // These slots must still be empty after the first submission, although fillDrawData put
        // data into both transform arrays.
        EXPECT_EQ(buffer(untouched).gpuBuffer, nullptr) << static_cast<uint32_t>(untouched);
    }
    // Two more slots, reached by their position in the array, that this submission must leave
    // empty.
    EXPECT_EQ(workload_->drawData.buffers[14].gpuBuffer, nullptr);
    EXPECT_EQ(workload_->drawData.buffers[15].gpuBuffer, nullptr);
}

// The ranges are updated for the whole workload, yet uploadTransforms may touch just the two
// matrix arrays: exactly two device buffers appear, and the copies come in the order view
// projection, then world.
TEST_F(WorkloadUploadTest, TheSecondSubmissionSendsViewProjectionThenWorldTransforms) {
    fillDrawData(*workload_);
    workload_->updateUploadRanges();
    log_->clear();
    workload_->uploadTransforms(worker_, *uploader_);
    waitAndRecord();

    EXPECT_EQ(createdDeviceBufferFlags(), (Strings{"0x4", "0x4"}));
    Ulvo::DrawDataBuffer& viewProj = buffer(DrawDataBufferIndex::ViewProjTransforms);
    Ulvo::DrawDataBuffer& world = buffer(DrawDataBufferIndex::WorldTransforms);
    EXPECT_TRUE(viewProj.formattedViews.empty() && world.formattedViews.empty());
    // The default identity and one more matrix; the identity and two more.
    EXPECT_EQ(copies(), (Strings{copyOf(viewProj, 0, 2 * 64), copyOf(world, 0, 3 * 64)}));
    EXPECT_EQ(uploadedBytes(viewProj, 128), bytesOf(workload_->drawData.viewProjTransforms));
    EXPECT_EQ(uploadedBytes(world, 192), bytesOf(workload_->drawData.worldTransforms));
}

// Follows the positions through three uploads: 9 values at first, 3 more that still fit, then 100
// more that do not. Committing after an upload marks its data as sent, so the next update covers
// what was appended since.
TEST_F(WorkloadUploadTest, AnUploadAfterCommitSendsOnlyWhatWasAppended) {
    fillDrawData(*workload_);
    workload_->updateUploadRanges();
    workload_->uploadDrawData(worker_, *uploader_);
    waitAndRecord();
    workload_->commitUploadRanges();

    Ulvo::DrawData& d = workload_->drawData;
    // The first 9 values fill 36 bytes, so these 3 must be copied as 12 bytes at offset 36. The
    // face indices likewise had 3 values of 4 bytes and continue at offset 12.
    appendPattern(d.positions, 3, 40);
    appendPattern(d.faceIndices, 3, 41);
    workload_->updateUploadRanges();
    log_->clear();
    workload_->uploadDrawData(worker_, *uploader_);
    waitAndRecord();
    // The first upload needed 36 bytes and got the 256-byte minimum, which has room for the 48
    // bytes needed now.
    EXPECT_TRUE(createdDeviceBufferFlags().empty());
    EXPECT_EQ(copies(), (Strings{copyOf(buffer(DrawDataBufferIndex::Positions), 36, 12),
                                 copyOf(buffer(DrawDataBufferIndex::FaceIndices), 12, 12)}));
    // The whole array is compared: the first 36 bytes must have survived from the earlier upload
    // beside the 12 new ones.
    EXPECT_EQ(uploadedBytes(buffer(DrawDataBufferIndex::Positions), 48), bytesOf(d.positions));

    // An array that outgrows its buffer is sent whole into the new one.
    workload_->commitUploadRanges();
    // This makes 112 values or 448 bytes, more than the 256 bytes the buffer holds.
    appendPattern(d.positions, 100, 42);
    workload_->updateUploadRanges();
    log_->clear();
    workload_->uploadDrawData(worker_, *uploader_);
    waitAndRecord();
    EXPECT_EQ(createdDeviceBufferFlags(), (Strings{"0x10"}));
    // The copy starts at 0 instead of at the first new value, offset 48, since the new buffer
    // holds none of the earlier data.
    EXPECT_EQ(copies(), (Strings{copyOf(buffer(DrawDataBufferIndex::Positions), 0, 112 * 4)}));
    EXPECT_EQ(uploadedBytes(buffer(DrawDataBufferIndex::Positions), 112 * 4), bytesOf(d.positions));
}

// Empty ranges still create buffers the first time, but they record neither copies nor barriers,
// and a repeated upload leaves the existing buffers in place.
TEST_F(WorkloadUploadTest, AnEmptyWorkloadSendsEmptyRangesAndReplacesNoBuffer) {
    // Ranges never updated: all 23 are {0, 0}. A fresh slot gets the smallest buffer of each.
    log_->clear();
    workload_->uploadDrawData(worker_, *uploader_);
    waitAndRecord();
    EXPECT_EQ(createdDeviceBufferFlags().size(), 23u);
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(buffer(DrawDataBufferIndex::Positions).allocatedSize, 256u);

    // Kept as a plain pointer to compare identity: a replacement would have another address while
    // the old buffer still existed.
    const vantle::RenderBuffer* before = buffer(DrawDataBufferIndex::RspLights).gpuBuffer.get();
    log_->clear();
    workload_->uploadDrawData(worker_, *uploader_);
    waitAndRecord();
    EXPECT_TRUE(log_->callsStartingWith("device#1.createBuffer").empty());
    // Not a single call on the worker's list, so barriers are left out as well when there is
    // nothing to copy.
    EXPECT_TRUE(log_->callsStartingWith("commandList#1").empty());
    EXPECT_EQ(buffer(DrawDataBufferIndex::RspLights).gpuBuffer.get(), before);

    // Reset emptied arrays (with capacity kept) count as empty too.
    fillDrawData(*workload_);
    workload_->reset();
    log_->clear();
    workload_->uploadDrawData(worker_, *uploader_);
    waitAndRecord();
    EXPECT_TRUE(log_->callsStartingWith("device#1.createBuffer").empty());
    EXPECT_TRUE(log_->callsStartingWith("commandList#1").empty());
}

// A request is multiplied by 1.5 and rounded up to 256 bytes: 1,000 becomes 1,500 and then 1,536.
// The complete log is compared, which also shows that an output buffer has no upload buffer beside
// it.
TEST_F(WorkloadUploadTest, OutputBuffersGrowToHalfAgainTheNeedInMultiplesOf256Bytes) {
    Ulvo::OutputBuffer& output = workload_->drawData.outputBuffer(OutputBufferIndex::ProcessedPositions);
    log_->clear();
    workload_->ensureOutputBuffer(*device_, output, 1000, vantle::RenderBufferFlag::VERTEX);
    EXPECT_EQ(output.capacity, 1536u);
    EXPECT_EQ(log_->calls(),
              (Strings{"device#1.createBuffer({size=1536, heapType=1, flags=0x205, committed=false}, buffer#1)"}));

    // Set by hand to see when the count survives: it must stay while the buffer is kept and go
    // back to 0 when the buffer is replaced.
    output.usedBytes = 160;
    log_->clear();
    // Exactly the current capacity, the largest request that needs no new buffer.
    workload_->ensureOutputBuffer(*device_, output, 1536, vantle::RenderBufferFlag::VERTEX);
    EXPECT_TRUE(log_->calls().empty());
    EXPECT_EQ(output.usedBytes, 160u);

    // One byte more forces growth: 1.5 times 1,537 is just above 2,304, which is 9 x 256, so the
    // result is the next multiple, 2,560.
    workload_->ensureOutputBuffer(*device_, output, 1537, vantle::RenderBufferFlag::VERTEX);
    EXPECT_EQ(output.capacity, 2560u);
    EXPECT_EQ(output.usedBytes, 0u);
    // The old buffer goes only once its replacement exists.
    EXPECT_EQ(log_->calls(),
              (Strings{"device#1.createBuffer({size=2560, heapType=1, flags=0x205, committed=false}, buffer#2)",
                       "buffer#1.destroy()"}));
}

// The number of world indices serves as the vertex count. For 100 vertices, 16 bytes each make
// 1,600, then 2,400, rounded up to 2,560; 8 bytes each make 800, then 1,200, rounded up to 1,280.
// The last buffer depends on the tested indices: 30 of 4 bytes are 120, which ends at the 256-byte
// minimum.
TEST_F(WorkloadUploadTest, EnsureOutputBuffersSizesTheSevenForVerticesAndTestedIndices) {
    workload_->drawData.worldIndices.resize(100);
    workload_->testedIndexCount = 30;
    workload_->ensureOutputBuffers(*device_);
    const uint64_t expectedCapacities[] = {2560, 1280, 2560, 2560, 2560, 2560, 256};
    const uint32_t expectedFlags[] = {0x205, 0x205, 0x205, 0x204, 0x204, 0x204, 0x206};
    for (size_t i = 0; i < 7; ++i) {
        const Ulvo::OutputBuffer& output = workload_->drawData.outputBuffers[i];
        EXPECT_EQ(output.capacity, expectedCapacities[i]) << i;
        ASSERT_NE(output.buffer, nullptr) << i;
        EXPECT_EQ(recorded(output.buffer).desc.flags, expectedFlags[i]) << i;
    }

    // Sizes that already fit, and a size of 0, create nothing.
    workload_->drawData.worldIndices.resize(10);
    // A count of 0 must not be taken as a reason to create or replace the index output.
    workload_->testedIndexCount = 0;
    log_->clear();
    workload_->ensureOutputBuffers(*device_);
    EXPECT_TRUE(log_->callsStartingWith("device#1.createBuffer").empty());
}

// The same fixture on a device that reports raytracing, which changes the flags that some buffers
// are created with.
class RaytracingWorkloadUploadTest : public WorkloadUploadTest {
protected:
    // Static, because it is called to build the argument of the base class constructor, before the
    // fixture exists.
    static test_support::RecordingBackendSettings raytracing() {
        test_support::RecordingBackendSettings settings;
        settings.deviceCapabilities.raytracing = true;
        return settings;
    }
    RaytracingWorkloadUploadTest() : WorkloadUploadTest(raytracing()) {}
};

// Both buffers gain the bit 0x40 over the plain device: the face indices go from 0x6 to 0x46, and
// the world positions from 0x204 to 0x244.
TEST_F(RaytracingWorkloadUploadTest, FaceIndicesAndWorldPositionsFeedAccelerationStructures) {
    fillDrawData(*workload_);
    workload_->updateUploadRanges();
    workload_->uploadDrawData(worker_, *uploader_);
    uploader_->wait();
    EXPECT_EQ(recorded(buffer(DrawDataBufferIndex::FaceIndices).gpuBuffer).desc.flags, 0x46u);

    workload_->ensureOutputBuffers(*device_);
    const Ulvo::OutputBuffer& worldPositions = workload_->drawData.outputBuffer(OutputBufferIndex::WorldPositions);
    EXPECT_EQ(recorded(worldPositions.buffer).desc.flags, 0x244u);
}

// A device that hands out no buffer above 2,000 bytes, so a 1,536-byte output can be made and a
// 2,560-byte one cannot.
class FailingOutputBufferTest : public WorkloadUploadTest {
protected:
    static test_support::RecordingBackendSettings failingAbove2000Bytes() {
        test_support::RecordingBackendSettings settings;
        settings.largestNonNullBufferSize = 2000;
        return settings;
    }
    FailingOutputBufferTest() : WorkloadUploadTest(failingAbove2000Bytes()) {}
};

// Goes from a working buffer through two refusals to a working buffer again. After a refusal the
// old buffer is gone too, and capacity and used bytes are 0, so the output does not claim room it
// lacks.
TEST_F(FailingOutputBufferTest, AFailedCreationIsReportedOnceAndLeavesNoBuffer) {
    Ulvo::OutputBuffer& output = workload_->drawData.outputBuffer(OutputBufferIndex::WorldNormals);
    workload_->ensureOutputBuffer(*device_, output, 1000, 0);
    ASSERT_EQ(output.capacity, 1536u);
    output.usedBytes = 64;

    testing::internal::CaptureStderr();
    workload_->ensureOutputBuffer(*device_, output, 1537, 0);  // 2,560 bytes: refused
    EXPECT_EQ(output.buffer, nullptr);
    EXPECT_EQ(output.capacity, 0u);
    EXPECT_EQ(output.usedBytes, 0u);
    // 1.5 times 1,600 is 2,400, which rounds to the same 2,560 bytes that were refused before.
    workload_->ensureOutputBuffer(*device_, output, 1600, 0);  // refused again, not reported again
    EXPECT_EQ(output.capacity, 0u);
    // Comparing the whole captured text proves that the two refusals printed a single line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Workload output buffer of 2560 bytes could not be created.\n");

    // A later size the device can make gets a buffer again.
    workload_->ensureOutputBuffer(*device_, output, 500, 0);
    // 500 becomes 750 and then 768 bytes, well under the device's limit.
    EXPECT_EQ(output.capacity, 768u);
    EXPECT_NE(output.buffer, nullptr);
}

}  // namespace

}  // namespace workload_upload_test
