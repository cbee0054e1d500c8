#pragma once
// The signal processor's vertex work on the GPU. While display lists are decoded the workload
// collects, per loaded vertex, its raw attributes and the indices of the transforms, viewport,
// fog, lights and look-at that were current; these processors turn them into what the
// rasteriser draws:
// - RSPProcessor: the process pass (screen positions, texture coordinates and colours: output
//   ranges 0 to 2), then the modify pass (the display list's direct vertex writes, on range 0);
// - RSPWorldProcessor: the world pass (world positions, normals and velocities: ranges 3 to 5).
// Each vertex is placed between the previous game frame (weight 0) and the current one
// (weight 1) by its velocity.
//
// One update, one recording: updateDrawData takes the counts and weights of one update and
// rewrites every binding of the object's descriptor sets; recordCommandList records the passes
// of that update into a worker's command list that is recording, after the draw-data upload
// barriers. A second update before recording replaces the first.
//
// The output ranges' usedBytes are processed-so-far cursors: an update processes the vertices
// from range 0's (or range 3's) cursor up to the draw data's vertex count and moves the
// cursors past them. A caller that resets the cursors processes every vertex; one that does
// not processes only what was appended since its previous update. The modify pass always
// applies the whole modify array.
//
// Threads: each processor is used by one thread only. Its descriptor sets are rewritten by
// every update, so the caller updates only once the command list that used them last has
// finished on the GPU.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ulvo/render_worker.h"
#include "ulvo/rsp_descriptor_sets.h"
#include "ulvo/rsp_passes.h"
#include "ulvo/shader_library.h"
#include "ulvo/workload.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// The workload's draw-data buffers and output ranges, as DrawData holds them.
using WorkloadDrawBuffers = std::array<DrawDataBuffer, static_cast<size_t>(DrawDataBufferIndex::Count)>;
using WorkloadOutputBuffers = std::array<OutputBuffer, static_cast<size_t>(OutputBufferIndex::Count)>;

// What one update reads, built on the caller's stack.
struct RSPDrawDataRefs {
    RenderWorker& worker;  // the caller's; not read by the updates
    const DrawData& drawData;
    const WorkloadDrawBuffers& drawBuffers;
    WorkloadOutputBuffers& outputBuffers;  // the cursors move
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};

// The process and modify passes. The first four fields are, byte for byte, the process pass's
// push constants (RSPProcessCB) and modifyCount the modify pass's (RSPModifyCB): they are
// pushed straight from the object.
class RSPProcessor {
public:
    // Creates the process set, then the modify set, on the device.
    explicit RSPProcessor(vantle::RenderDevice& device);
    RSPProcessor(const RSPProcessor&) = delete;
    RSPProcessor& operator=(const RSPProcessor&) = delete;
    // Destroys the modify set, then the process set.
    ~RSPProcessor();

    // vertexStart = range 0's cursor / 16; vertexCount = the vertices after it (0 when the
    // cursor is at or past the vertex count, or when an output range 0 to 2 has no buffer);
    // ranges 0, 1 and 2 advance by 16, 8 and 16 bytes per vertex; the weights are copied;
    // modifyCount = the whole pairs of the modify array (0 without a range 0 buffer); every
    // binding of both sets is written.
    void updateDrawData(const RSPDrawDataRefs& refs);
    // Records the process pass when vertexCount is not 0, then the modify pass when modifyCount
    // is not 0, into the worker's command list, with the shader library's pipelines.
    void recordCommandList(RenderWorker& worker, const ShaderLibrary& shaderLibrary,
                           const WorkloadOutputBuffers& outputBuffers) const;

    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
    uint32_t modifyCount = 0;  // pairs of words
    std::unique_ptr<RSPProcessDescriptorSet> processSet;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet;
};

// The world pass. The first four fields are, byte for byte, its push constants (RSPWorldCB).
class RSPWorldProcessor {
public:
    // Creates the world set on the device.
    explicit RSPWorldProcessor(vantle::RenderDevice& device);
    RSPWorldProcessor(const RSPWorldProcessor&) = delete;
    RSPWorldProcessor& operator=(const RSPWorldProcessor&) = delete;
    ~RSPWorldProcessor();

    // As RSPProcessor::updateDrawData with range 3's cursor; ranges 3, 4 and 5 advance by 16
    // bytes per vertex (vertexCount 0 when one of them has no buffer).
    void updateDrawData(const RSPDrawDataRefs& refs);
    // Records the world pass when vertexCount is not 0; its outputs end readable by compute.
    void recordCommandList(RenderWorker& worker, const ShaderLibrary& shaderLibrary,
                           const WorkloadOutputBuffers& outputBuffers) const;

    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
    std::unique_ptr<RSPWorldDescriptorSet> worldSet;
};

// The passes push the objects' first bytes: the fields must sit where the blocks have them.
// libstdc++'s unique_ptr (a [[no_unique_address]] deleter) makes the classes standard-layout to
// GCC but not to Clang; the leading fields are laid out in declaration order either way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(RSPProcessor, vertexStart) == offsetof(RSPProcessCB, vertexStart) &&
              offsetof(RSPProcessor, vertexCount) == offsetof(RSPProcessCB, vertexCount) &&
              offsetof(RSPProcessor, prevFrameWeight) == offsetof(RSPProcessCB, prevFrameWeight) &&
              offsetof(RSPProcessor, curFrameWeight) == offsetof(RSPProcessCB, curFrameWeight) &&
              offsetof(RSPProcessor, modifyCount) == sizeof(RSPProcessCB) && sizeof(RSPModifyCB) == 4);
static_assert(offsetof(RSPWorldProcessor, vertexStart) == offsetof(RSPWorldCB, vertexStart) &&
              offsetof(RSPWorldProcessor, vertexCount) == offsetof(RSPWorldCB, vertexCount) &&
              offsetof(RSPWorldProcessor, prevFrameWeight) == offsetof(RSPWorldCB, prevFrameWeight) &&
              offsetof(RSPWorldProcessor, curFrameWeight) == offsetof(RSPWorldCB, curFrameWeight) &&
              sizeof(RSPWorldCB) == 16);
#pragma GCC diagnostic pop

}  // namespace Ulvo
