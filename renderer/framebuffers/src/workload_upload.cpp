// The workload's draw data made visible to the GPU: the arrays go to typed buffers through the
// buffer uploader, and the buffers the GPU vertex passes write are sized here.
#include <cassert>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "ulvo/workload.h"

namespace Ulvo {
namespace {

using vantle::RenderBufferFlag;
using vantle::RenderFormat;

// One array's upload: its unsent element range into its buffer. The stride is the element's
// size; an empty array passes no data, so it never forces a new buffer once one exists.
template <typename T>
BufferUploadJob makeJob(const std::vector<T>& array, const UploadRange& range, uint32_t flags,
                        std::vector<RenderFormat> formats, DrawDataBuffer& destination) {
    // The range counts elements, not bytes, and may end at most at the array's size. A range left
    // over from a longer array would make the upload read past the vector's storage.
    assert(range.end <= array.size());
    BufferUploadJob job;
    // The job borrows the vector's storage and doesn't copy it, so the array must not grow or be
    // reassigned between building the job and submitting it.
    job.data = array.empty() ? nullptr : reinterpret_cast<const uint8_t*>(array.data());
    job.begin = range.start;
    job.end = range.end;
    // The stride turns element indices into byte offsets: with 64-byte elements, a range of 2 to 5
    // covers bytes 128 to 320.
    job.stride = sizeof(T);
    job.bufferFlags = flags;
    job.formats = std::move(formats);
    job.destination = &destination;
    return job;
}

// Strides come from sizeof, so padding in the matrix type would shift every matrix after the first
// in a buffer. Sixteen 4-byte floats make exactly 64.
static_assert(sizeof(float4x4) == 64);

// In the job tables below, a job whose flags include FORMATTED lists at least one format, and the
// others pass an empty list. Keep the two in step when changing a job.
constexpr uint32_t formattedFlags = RenderBufferFlag::FORMATTED;
constexpr uint32_t storageFormattedFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED;
constexpr uint32_t storageFlags = RenderBufferFlag::STORAGE;
constexpr uint32_t vertexFlags = RenderBufferFlag::VERTEX;
// Every output buffer is a structured buffer the vertex passes write.
constexpr uint32_t outputBufferFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS_WRITE;

}  // namespace

// Builds one job per array and hands them all to the uploader in a single call. The matrix arrays
// are not among them; uploadTransforms sends those separately.
void Workload::uploadDrawData(RenderWorker& worker, BufferUploader& uploader) {
    DrawData& d = drawData;
    // The acceleration structure flag is added only on devices that report raytracing, as the
    // buffer usage has no meaning on others.
    const bool raytracing = worker.device->getCapabilities().raytracing;
    const uint32_t faceIndexFlags = RenderBufferFlag::INDEX | RenderBufferFlag::STORAGE |
                                    (raytracing ? RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT : 0u);
    using A = UploadArray;
    using B = DrawDataBufferIndex;
    const auto range = [&d](A array) -> const UploadRange& {
        return d.uploadRange(array);
    };
    // Each row names its array three times, as data, range and destination, and the compiler can't
    // catch a mismatch between them. The formats describe single components, while the stride
    // covers the whole element.
    const BufferUploadJob jobs[] = {
        makeJob(d.positions, range(A::Positions), formattedFlags, {RenderFormat::R32_FLOAT}, d.buffer(B::Positions)),
        makeJob(d.velocities, range(A::Velocities), formattedFlags, {RenderFormat::R32_FLOAT}, d.buffer(B::Velocities)),
        makeJob(d.texcoords, range(A::Texcoords), formattedFlags, {RenderFormat::R32_FLOAT}, d.buffer(B::Texcoords)),
        makeJob(d.texcoordVelocities, range(A::TexcoordVelocities), formattedFlags, {RenderFormat::R32_FLOAT},
                d.buffer(B::TexcoordVelocities)),
        // Read twice: as unsigned colour bytes and as signed normal bytes.
        makeJob(d.normalColors, range(A::NormalColors), storageFormattedFlags,
                {RenderFormat::R8_UINT, RenderFormat::R8_SINT}, d.buffer(B::NormalColors)),
        makeJob(d.viewProjIndices, range(A::ViewProjIndices), storageFormattedFlags, {RenderFormat::R16_UINT},
                d.buffer(B::ViewProjIndices)),
        makeJob(d.worldIndices, range(A::WorldIndices), storageFormattedFlags, {RenderFormat::R16_UINT},
                d.buffer(B::WorldIndices)),
        makeJob(d.fogIndices, range(A::FogIndices), storageFormattedFlags, {RenderFormat::R16_UINT},
                d.buffer(B::FogIndices)),
        makeJob(d.lightIndices, range(A::LightIndices), storageFormattedFlags, {RenderFormat::R16_UINT},
                d.buffer(B::LightIndices)),
        makeJob(d.lightCounts, range(A::LightCounts), storageFormattedFlags, {RenderFormat::R8_UINT},
                d.buffer(B::LightCounts)),
        makeJob(d.lookAtIndices, range(A::LookAtIndices), storageFormattedFlags, {RenderFormat::R16_UINT},
                d.buffer(B::LookAtIndices)),
        makeJob(d.faceIndices, range(A::FaceIndices), faceIndexFlags, {}, d.buffer(B::FaceIndices)),
        makeJob(d.modifyPositions, range(A::ModifyPositions), formattedFlags, {RenderFormat::R32_UINT},
                d.buffer(B::ModifyPositions)),
        makeJob(d.rdpParams, range(A::RdpParams), storageFlags, {}, d.buffer(B::RdpParams)),
        makeJob(d.renderParams, range(A::RenderParams), storageFlags, {}, d.buffer(B::RenderParams)),
        makeJob(d.rdpTiles, range(A::RdpTiles), storageFlags, {}, d.buffer(B::RdpTiles)),
        makeJob(d.rspViewports, range(A::RspViewports), storageFlags, {}, d.buffer(B::RspViewports)),
        makeJob(d.rspFogs, range(A::RspFogs), storageFlags, {}, d.buffer(B::RspFogs)),
        makeJob(d.rspLights, range(A::RspLights), storageFlags, {}, d.buffer(B::RspLights)),
        makeJob(d.rspLookAts, range(A::RspLookAts), storageFlags, {}, d.buffer(B::RspLookAts)),
        makeJob(d.trianglePositions, range(A::TrianglePositions), vertexFlags, {}, d.buffer(B::TrianglePositions)),
        makeJob(d.triangleTexcoords, range(A::TriangleTexcoords), vertexFlags, {}, d.buffer(B::TriangleTexcoords)),
        makeJob(d.triangleColors, range(A::TriangleColors), vertexFlags, {}, d.buffer(B::TriangleColors)),
    };
    // Adding or removing a job stops the build here until the count is changed too.
    static_assert(std::size(jobs) == 23);
    uploader.submit(worker, jobs);
}

void Workload::uploadTransforms(RenderWorker& worker, BufferUploader& uploader) {
    DrawData& d = drawData;
    const BufferUploadJob jobs[] = {
        makeJob(d.viewProjTransforms, d.uploadRange(UploadArray::ViewProjTransforms), storageFlags, {},
                d.buffer(DrawDataBufferIndex::ViewProjTransforms)),
        makeJob(d.worldTransforms, d.uploadRange(UploadArray::WorldTransforms), storageFlags, {},
                d.buffer(DrawDataBufferIndex::WorldTransforms)),
    };
    uploader.submit(worker, jobs);
}

// Grows one output buffer and never shrinks it. Old contents are not copied across, and the flags
// matter only when a buffer is created. Nothing is returned, so a failure shows only as a null
// buffer with zero capacity.
void Workload::ensureOutputBuffer(vantle::RenderDevice& device, OutputBuffer& output, uint64_t size, uint32_t flags) {
    // A size of zero also returns here, so an output that has never been needed keeps its null
    // buffer.
    if (output.capacity >= size) {
        return;
    }
    // Half again the need, rounded up to 256 bytes: a workload that grows a little each frame
    // does not re-create its buffers every frame.
    const uint64_t capacity = (size * 3 / 2 + 255) / 256 * 256;
    // For example, 100 vertices of 16 bytes need 1600 bytes. Half again is 2400, which rounds up
    // to 2560, so the buffer lasts until the workload passes 160 vertices.
    std::unique_ptr<vantle::RenderBuffer> created =
        device.createBuffer({capacity, vantle::RenderHeapType::DEFAULT, flags | outputBufferFlags, false});
    if (created == nullptr) {
        // The vertex passes must not write into a buffer smaller than they think: the old one goes
        // too, and the next frame tries again.
        if (!outputBufferFailureReported) {
            // The flag belongs to the workload and not to one output, so a failure that repeats
            // each frame, or hits several buffers, prints one message.
            outputBufferFailureReported = true;
            std::fprintf(stderr, "Workload output buffer of %llu bytes could not be created.\n",
                         static_cast<unsigned long long>(capacity));
        }
        output.buffer.reset();
        // Zero capacity lets the next call with a nonzero size get past the early return and try
        // again.
        output.capacity = 0;
        output.usedBytes = 0;
        return;
    }
    // The old buffer is destroyed only once its replacement exists.
    output.buffer = std::move(created);
    output.capacity = capacity;
    // The new buffer holds no results yet, whatever the old one contained.
    output.usedBytes = 0;
}

void Workload::ensureOutputBuffers(vantle::RenderDevice& device) {
    // The vertex count is the length of worldIndices, so that array must be filled first. It is
    // held in 64 bits so that the byte sizes below can't wrap.
    const uint64_t vertexCount = static_cast<uint32_t>(drawData.worldIndices.size());
    const uint32_t worldPositionFlags =
        device.getCapabilities().raytracing ? RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT : 0u;
    // Sizes are in bytes. The flags are those an output needs beyond the shared ones that
    // ensureOutputBuffer adds.
    const struct {
        OutputBufferIndex index;
        uint64_t size;
        uint32_t flags;
    } outputs[] = {
        {OutputBufferIndex::ProcessedPositions, 16 * vertexCount, RenderBufferFlag::VERTEX},
        {OutputBufferIndex::ProcessedTexcoords, 8 * vertexCount, RenderBufferFlag::VERTEX},
        {OutputBufferIndex::ProcessedColors, 16 * vertexCount, RenderBufferFlag::VERTEX},
        {OutputBufferIndex::WorldPositions, 16 * vertexCount, worldPositionFlags},
        {OutputBufferIndex::WorldNormals, 16 * vertexCount, 0u},
        {OutputBufferIndex::WorldVelocities, 16 * vertexCount, 0u},
        {OutputBufferIndex::TestedFaceIndices, 4 * static_cast<uint64_t>(testedIndexCount),
         RenderBufferFlag::INDEX | RenderBufferFlag::STORAGE},
    };
    // Each output is handled on its own: if one can't be created, the rest are still sized.
    for (const auto& output : outputs) {
        ensureOutputBuffer(device, drawData.outputBuffer(output.index), output.size, output.flags);
    }
}

}  // namespace Ulvo
