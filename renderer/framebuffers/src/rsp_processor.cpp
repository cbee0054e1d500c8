/*
 * Runs compute passes that turn a workload's vertex arrays into processed and world-space output
 * buffers. Each processor works in two steps: updateDrawData picks the vertices not yet processed,
 * advances the outputs' usedBytes cursors and rebinds the descriptor sets, then recordCommandList
 * records the passes from the counts kept in the object. The steps go in pairs, with the same
 * output buffers, since the cursors move before anything is recorded. RSPProcessor also applies
 * position modifications after its main pass.
 */
#include "ulvo/rsp_processor.h"

#include <cassert>
#include <initializer_list>
#include <iterator>

namespace Ulvo {

namespace {

using vantle::RenderBarrierStage;
using vantle::RenderBufferAccess;
using vantle::RenderBufferBarrier;

// Has to equal the thread count declared in the shaders: a larger value here would dispatch too
// few groups and leave vertices unprocessed.
constexpr uint32_t groupSize = 64;  // threads per group of every vertex pass

// Bytes per element of each output range.
constexpr uint64_t positionStride = 16;  // float4
// The strides serve twice, to turn byte cursors into vertex numbers and to describe the structured
// views, so they have to match the shaders' element types.
constexpr uint64_t texcoordStride = 8;   // float2
constexpr uint64_t colorStride = 16;     // float4
constexpr uint64_t worldStride = 16;     // float4

// Bytes per element of each table.
constexpr uint32_t viewportStride = 24;
constexpr uint32_t fogStride = 8;
constexpr uint32_t lightStride = 48;
constexpr uint32_t lookAtStride = 24;
constexpr uint32_t matrixStride = 64;
// Stops the build if a struct's size drifts from its stride, which would make the shader read each
// element after the first from the wrong offset.
static_assert(sizeof(RSPViewport) == viewportStride && sizeof(RSPFog) == fogStride && sizeof(RSPLight) == lightStride &&
              sizeof(RSPLookAt) == lookAtStride && sizeof(RSPMatrix) == matrixStride);

// Rounds up so that a partial group still runs: 64 vertices take 1 group, 65 take 2 and 0 take
// none. The shader gets the exact count among its constants.
uint32_t groupsFor(uint32_t count) {
    return (count + groupSize - 1) / groupSize;
}

const DrawDataBuffer& drawBuffer(const WorkloadDrawBuffers& buffers, DrawDataBufferIndex index) {
    return buffers[static_cast<size_t>(index)];
}

const OutputBuffer& outputBuffer(const WorkloadOutputBuffers& buffers, OutputBufferIndex index) {
    return buffers[static_cast<size_t>(index)];
}

OutputBuffer& outputBuffer(WorkloadOutputBuffers& buffers, OutputBufferIndex index) {
    return buffers[static_cast<size_t>(index)];
}

// The buffer's formatted view number `viewIndex`, or none when it has fewer views.
const vantle::RenderBufferFormattedView* formattedView(const DrawDataBuffer& buffer, size_t viewIndex) {
    // With no view the binding is still written, with a null view, instead of indexing past the
    // end.
    return viewIndex < buffer.formattedViews.size() ? buffer.formattedViews[viewIndex].get() : nullptr;
}

// A per-vertex array (or the modify array) through one of its formatted views, whole.
void writeFormatted(vantle::RenderDescriptorSet& set, uint32_t descriptor, const DrawDataBuffer& buffer,
                    size_t viewIndex = 0) {
    set.setBuffer(descriptor, buffer.gpuBuffer.get(), 0, nullptr, formattedView(buffer, viewIndex));
}

// A table or an output range as structured elements of `stride` bytes from element 0, whole.
void writeStructured(vantle::RenderDescriptorSet& set, uint32_t descriptor, const vantle::RenderBuffer* buffer,
                     uint32_t stride) {
    const vantle::RenderBufferStructuredView view{stride, 0};
    set.setBuffer(descriptor, buffer, 0, &view, nullptr);
}

// The vertices an update processes from `cursorBytes` on: none when the cursor is at or past the
// vertex count (a cursor a caller forgot to reset never wraps into a huge count) or when one of
// the outputs has no buffer (its creation failed: there is nothing to write into).
uint32_t verticesAfter(uint64_t cursorBytes, uint64_t stride, uint32_t totalVertices,
                       std::initializer_list<const OutputBuffer*> outputs) {
    // One missing output cancels the whole pass, because the shader writes them all together. As
    // the count is then 0, the cursors stay put and the same vertices come up again at the next
    // update.
    for (const OutputBuffer* output : outputs) {
        if (output->buffer == nullptr) {
            return 0;
        }
    }
    // A cursor of 160 bytes at stride 16 means 10 vertices are done; out of 25, 15 remain.
    const uint64_t start = cursorBytes / stride;
    return start < totalVertices ? static_cast<uint32_t>(totalVertices - start) : 0u;
}

void recordBarriers(vantle::RenderCommandList& list, uint32_t stages, RenderBufferAccess access,
                    std::initializer_list<const OutputBuffer*> outputs) {
    // A fixed array avoids allocating for each pass. It bounds a pass to three outputs, so one
    // with more needs a larger array; the assertion checks this in debug builds only.
    RenderBufferBarrier barriers[3];
    assert(outputs.size() <= std::size(barriers));
    uint32_t count = 0;
    for (const OutputBuffer* output : outputs) {
        barriers[count++] = {output->buffer.get(), access};
    }
    list.barriers(stages, barriers, count, nullptr, 0);
}

// Barriers making `outputs` writable by compute, the pass itself over `groups` groups, then
// barriers making them readable at `readStages`.
void recordPass(vantle::RenderCommandList& list, const ShaderRecord& record, const void* constants,
                uint32_t constantBytes, const vantle::RenderDescriptorSet& set, uint32_t groups,
                std::initializer_list<const OutputBuffer*> outputs, uint32_t readStages) {
    // The opening barrier also orders this pass after earlier work on the same buffers. That
    // matters when the modify pass writes positions the process pass has just produced.
    recordBarriers(list, RenderBarrierStage::COMPUTE, RenderBufferAccess::WRITE, outputs);
    list.setPipeline(record.pipeline.get());
    list.setComputePipelineLayout(record.pipelineLayout.get());
    list.setComputePushConstants(0, constants, 0, constantBytes);
    list.setComputeDescriptorSet(&set, 0);
    list.dispatch(groups, 1, 1);
    recordBarriers(list, readStages, RenderBufferAccess::READ, outputs);
}

}  // namespace

// The sets are created once and rewritten by each update, so an update costs descriptor writes but
// no set allocation.
RSPProcessor::RSPProcessor(vantle::RenderDevice& device)
    : processSet(std::make_unique<RSPProcessDescriptorSet>(&device)),
      modifySet(std::make_unique<RSPModifyDescriptorSet>(&device)) {}

RSPProcessor::~RSPProcessor() {
    modifySet.reset();
    processSet.reset();
}

// Prepares one batch and records nothing. If recordCommandList is not called before the next
// update, this batch is lost, because the cursors have already moved past it.
void RSPProcessor::updateDrawData(const RSPDrawDataRefs& refs) {
    using B = DrawDataBufferIndex;
    WorkloadOutputBuffers& outputs = refs.outputBuffers;
    OutputBuffer& positions = outputBuffer(outputs, OutputBufferIndex::ProcessedPositions);
    OutputBuffer& texcoords = outputBuffer(outputs, OutputBufferIndex::ProcessedTexcoords);
    OutputBuffer& colors = outputBuffer(outputs, OutputBufferIndex::ProcessedColors);
    const auto totalVertices = static_cast<uint32_t>(refs.drawData.worldIndices.size());

    // Taken before the cursor advances, so it is the first new vertex. The positions' cursor
    // speaks for all three outputs, which relies on them being advanced and reset together.
    vertexStart = static_cast<uint32_t>(positions.usedBytes / positionStride);
    vertexCount = verticesAfter(positions.usedBytes, positionStride, totalVertices, {&positions, &texcoords, &colors});
    prevFrameWeight = refs.prevFrameWeight;
    curFrameWeight = refs.curFrameWeight;
    // Each cursor moves by the same number of vertices at its own stride: 15 vertices add 240, 120
    // and 240 bytes. A further update with no new vertices therefore finds a count of 0.
    positions.usedBytes += vertexCount * positionStride;
    texcoords.usedBytes += vertexCount * texcoordStride;
    colors.usedBytes += vertexCount * colorStride;

    // Every binding, every update: the workload may have replaced any of its buffers.
    const WorkloadDrawBuffers& in = refs.drawBuffers;
    vantle::RenderDescriptorSet& p = *processSet->descriptorSet;
    const RSPProcessDescriptorSet& s = *processSet;
    writeFormatted(p, s.srcPos, drawBuffer(in, B::Positions));
    writeFormatted(p, s.srcVel, drawBuffer(in, B::Velocities));
    writeFormatted(p, s.srcTc, drawBuffer(in, B::Texcoords));
    writeFormatted(p, s.srcTcVel, drawBuffer(in, B::TexcoordVelocities));
    writeFormatted(p, s.srcCol, drawBuffer(in, B::NormalColors));
    // The same buffer as srcCol: colours and normals share their bytes, and the view decides how
    // the shader reads them.
    writeFormatted(p, s.srcNorm, drawBuffer(in, B::NormalColors), 1);  // the signed view
    writeFormatted(p, s.srcViewProjIndices, drawBuffer(in, B::ViewProjIndices));
    writeFormatted(p, s.srcWorldIndices, drawBuffer(in, B::WorldIndices));
    writeFormatted(p, s.srcFogIndices, drawBuffer(in, B::FogIndices));
    writeFormatted(p, s.srcLightIndices, drawBuffer(in, B::LightIndices));
    writeFormatted(p, s.srcLightCounts, drawBuffer(in, B::LightCounts));
    writeFormatted(p, s.srcLookAtIndices, drawBuffer(in, B::LookAtIndices));
    writeStructured(p, s.rspViewportVector, drawBuffer(in, B::RspViewports).gpuBuffer.get(), viewportStride);
    writeStructured(p, s.rspFogVector, drawBuffer(in, B::RspFogs).gpuBuffer.get(), fogStride);
    writeStructured(p, s.rspLightVector, drawBuffer(in, B::RspLights).gpuBuffer.get(), lightStride);
    writeStructured(p, s.rspLookAtVector, drawBuffer(in, B::RspLookAts).gpuBuffer.get(), lookAtStride);
    writeStructured(p, s.viewProjTransforms, drawBuffer(in, B::ViewProjTransforms).gpuBuffer.get(), matrixStride);
    writeStructured(p, s.worldTransforms, drawBuffer(in, B::WorldTransforms).gpuBuffer.get(), matrixStride);
    // The outputs are bound whole, not from the first new vertex; vertexStart in the constants
    // tells the shader where to begin.
    writeStructured(p, s.dstPos, positions.buffer.get(), positionStride);
    writeStructured(p, s.dstTc, texcoords.buffer.get(), texcoordStride);
    writeStructured(p, s.dstCol, colors.buffer.get(), colorStride);

    // Whole pairs of the whole array: the modifications apply to every vertex, old or new.
    modifyCount = positions.buffer != nullptr ? static_cast<uint32_t>(refs.drawData.modifyPositions.size() / 2) : 0u;
    vantle::RenderDescriptorSet& m = *modifySet->descriptorSet;
    writeFormatted(m, modifySet->srcModifyPos, drawBuffer(in, B::ModifyPositions));
    // The same buffer as dstPos, so the modifications edit processed positions in place. Only
    // whole pairs count: 7 entries in modifyPositions give 3 modifications.
    writeStructured(m, modifySet->screenPos, positions.buffer.get(), positionStride);
}

// Uses the counts and sets left by the last updateDrawData and changes neither. outputBuffers has
// to be the collection given to that update, since the barriers are built from it while the shader
// writes to the buffers bound then.
void RSPProcessor::recordCommandList(RenderWorker& worker, const ShaderLibrary& shaderLibrary,
                                     const WorkloadOutputBuffers& outputBuffers) const {
    vantle::RenderCommandList& list = *worker.commandList;
    const OutputBuffer& positions = outputBuffer(outputBuffers, OutputBufferIndex::ProcessedPositions);
    if (vertexCount != 0) {
        const OutputBuffer& texcoords = outputBuffer(outputBuffers, OutputBufferIndex::ProcessedTexcoords);
        const OutputBuffer& colors = outputBuffer(outputBuffers, OutputBufferIndex::ProcessedColors);
        // The object itself is the constant block: its first sizeof(RSPProcessCB) bytes are
        // pushed. vertexStart, vertexCount and the frame weights therefore have to stay at its
        // start in the shader's layout, and a virtual method or a field placed before them would
        // break the pass.
        recordPass(list, shaderLibrary.rspProcess, this, sizeof(RSPProcessCB), *processSet->descriptorSet,
                   groupsFor(vertexCount), {&positions, &texcoords, &colors}, RenderBarrierStage::GRAPHICS);
    }
    // Follows the process pass, which would otherwise overwrite the modified positions. It has its
    // own test because modifications may exist when no vertex is new.
    if (modifyCount != 0) {
        // Pushes the block directly from modifyCount, so RSPModifyCB has to begin with that count.
        recordPass(list, shaderLibrary.rspModify, &modifyCount, sizeof(RSPModifyCB), *modifySet->descriptorSet,
                   groupsFor(modifyCount), {&positions}, RenderBarrierStage::GRAPHICS);
    }
}

// Has its own set and constants, so it can be updated and recorded independently of RSPProcessor.
RSPWorldProcessor::RSPWorldProcessor(vantle::RenderDevice& device)
    : worldSet(std::make_unique<RSPWorldDescriptorSet>(&device)) {}

RSPWorldProcessor::~RSPWorldProcessor() = default;

// Follows the same scheme as RSPProcessor::updateDrawData, but counts progress on the world
// outputs. The two processors can thus be at different vertices of one workload, and running one
// does not use up the other's.
void RSPWorldProcessor::updateDrawData(const RSPDrawDataRefs& refs) {
    using B = DrawDataBufferIndex;
    WorkloadOutputBuffers& outputs = refs.outputBuffers;
    OutputBuffer& positions = outputBuffer(outputs, OutputBufferIndex::WorldPositions);
    OutputBuffer& normals = outputBuffer(outputs, OutputBufferIndex::WorldNormals);
    OutputBuffer& velocities = outputBuffer(outputs, OutputBufferIndex::WorldVelocities);
    const auto totalVertices = static_cast<uint32_t>(refs.drawData.worldIndices.size());

    vertexStart = static_cast<uint32_t>(positions.usedBytes / worldStride);
    vertexCount = verticesAfter(positions.usedBytes, worldStride, totalVertices, {&positions, &normals, &velocities});
    prevFrameWeight = refs.prevFrameWeight;
    curFrameWeight = refs.curFrameWeight;
    // One stride serves all three outputs, each holding 16 bytes per vertex.
    for (OutputBuffer* output : {&positions, &normals, &velocities}) {
        output->usedBytes += vertexCount * worldStride;
    }

    const WorkloadDrawBuffers& in = refs.drawBuffers;
    vantle::RenderDescriptorSet& w = *worldSet->descriptorSet;
    const RSPWorldDescriptorSet& s = *worldSet;
    writeFormatted(w, s.srcPos, drawBuffer(in, B::Positions));
    writeFormatted(w, s.srcVel, drawBuffer(in, B::Velocities));
    writeFormatted(w, s.srcNorm, drawBuffer(in, B::NormalColors), 1);  // the signed view
    // One index per vertex serves all the matrix tables below, so they have to be parallel arrays
    // with the same numbering.
    writeFormatted(w, s.srcIndices, drawBuffer(in, B::WorldIndices));
    writeStructured(w, s.worldMats, drawBuffer(in, B::WorldTransforms).gpuBuffer.get(), matrixStride);
    writeStructured(w, s.invTWorldMats, drawBuffer(in, B::InvTWorldMats).gpuBuffer.get(), matrixStride);
    writeStructured(w, s.prevWorldMats, drawBuffer(in, B::PrevWorldMats).gpuBuffer.get(), matrixStride);
    writeStructured(w, s.dstPos, positions.buffer.get(), worldStride);
    writeStructured(w, s.dstNorm, normals.buffer.get(), worldStride);
    writeStructured(w, s.dstVel, velocities.buffer.get(), worldStride);
}

// Needs an updateDrawData on the same output buffers first. Like RSPProcessor, it pushes its own
// leading bytes as constants, so the same rule on field order holds for this class.
void RSPWorldProcessor::recordCommandList(RenderWorker& worker, const ShaderLibrary& shaderLibrary,
                                          const WorkloadOutputBuffers& outputBuffers) const {
    // Nothing new, or an output without a buffer: returning here also keeps null buffers out of
    // the barriers.
    if (vertexCount == 0) {
        return;
    }
    const OutputBuffer& positions = outputBuffer(outputBuffers, OutputBufferIndex::WorldPositions);
    const OutputBuffer& normals = outputBuffer(outputBuffers, OutputBufferIndex::WorldNormals);
    const OutputBuffer& velocities = outputBuffer(outputBuffers, OutputBufferIndex::WorldVelocities);
    // Read next by compute work (acceleration structures, smooth normals), not by draws.
    recordPass(*worker.commandList, shaderLibrary.rspWorld, this, sizeof(RSPWorldCB), *worldSet->descriptorSet,
               groupsFor(vertexCount), {&positions, &normals, &velocities}, RenderBarrierStage::COMPUTE);
}

}  // namespace Ulvo
