/*
 * Turns calls on a command list into log entries instead of GPU work: an override passes its own
 * name and its arguments, in order, to record, with the log handed to the Recorded base at
 * construction. Some arguments are converted first: pushedWords reads the bytes of pushed
 * constants, arrayOf takes a pointer with its count, and optionalRecord takes a pointer to a
 * single struct. The methods don't check call order, so the sequence of entries is what shows how
 * the list was used.
 */
#include <algorithm>
#include <cstring>

#include "support/recording_render_objects.h"

namespace test_support {

using namespace vantle;

namespace {

// Pushed constants as their 32-bit words, "[w0, w1, ...]" (a last partial word padded with
// zero bytes); "data" when the size is 0 (the whole range, whose length the list does not
// know) and "null" without data.
Raw pushedWords(const void* data, uint32_t byteSize) {
    // Checked before the size, so null data with a size of 0 gives "null" and not "data"; it also
    // keeps memcpy from reading through a null pointer.
    if (data == nullptr) {
        return Raw{"null"};
    }
    // With a size of 0 the loop would not run and the result would be "[]", which reads as an
    // empty push; "data" says that bytes were given but not how many.
    if (byteSize == 0) {
        return Raw{"data"};
    }
    std::string text = "[";
    // Each pass covers four bytes, so a size of 6 gives two words, from offsets 0 and 4. Reading
    // starts at data itself: byteOffset is not applied here, and the callers log it as an argument
    // of its own.
    for (uint32_t offset = 0; offset < byteSize; offset += 4) {
        // Cleared on each pass, because a short last copy overwrites only part of the word. On a
        // little-endian host, a tail of the two bytes 01 02 gives 0x0201, logged as 513.
        uint32_t word = 0;
        // The minimum stops the last copy at the end of the caller's data: at offset 4 of 6 it
        // copies 2 bytes. memcpy also lets data have any alignment.
        std::memcpy(&word, static_cast<const uint8_t*>(data) + offset, std::min<uint32_t>(4, byteSize - offset));
        // Words are logged as unsigned decimal whatever type was pushed, so a float of 1.0 shows
        // as 1065353216 and an int of -1 as 4294967295.
        text += (offset == 0 ? "" : ", ") + std::to_string(word);
    }
    return Raw{text + "]"};
}

}  // namespace

// The log comes in by value and is moved on to the base, so a caller that passes a copy keeps its
// own pointer and can read the entries after the list is gone.
RecordingCommandList::RecordingCommandList(std::shared_ptr<RenderCallLog> log)
    : Recorded(std::move(log), "commandList") {}

void RecordingCommandList::begin() {
    record("begin");
}

void RecordingCommandList::end() {
    record("end");
}

void RecordingCommandList::barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers,
                                    uint32_t bufferBarrierCount, const RenderTextureBarrier* textureBarriers,
                                    uint32_t textureBarrierCount) {
    record("barriers", stages, arrayOf(bufferBarriers, bufferBarrierCount),
           arrayOf(textureBarriers, textureBarrierCount));
}

void RecordingCommandList::dispatch(uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) {
    record("dispatch", groupCountX, groupCountY, groupCountZ);
}

void RecordingCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                     RenderBufferReference shaderBindingTable,
                                     const RenderShaderBindingGroupsInfo& shaderBindingGroups) {
    record("traceRays", width, height, depth, shaderBindingTable, shaderBindingGroups);
}

void RecordingCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                                         uint32_t startInstance) {
    record("drawInstanced", vertexCountPerInstance, instanceCount, startVertex, startInstance);
}

void RecordingCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                                uint32_t startIndex, int32_t baseVertex, uint32_t startInstance) {
    record("drawIndexedInstanced", indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance);
}

void RecordingCommandList::setPipeline(const RenderPipeline* pipeline) {
    record("setPipeline", pipeline);
}

void RecordingCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    record("setComputePipelineLayout", pipelineLayout);
}

// Compute, graphics and raytracing constants are formatted alike and differ only in the entry's
// name. The words become text during the call, so the caller may reuse its memory afterwards.
void RecordingCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                                   uint32_t byteSize) {
    record("setComputePushConstants", rangeIndex, pushedWords(data, byteSize), byteOffset, byteSize);
}

void RecordingCommandList::setComputeDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    record("setComputeDescriptorSet", descriptorSet, setIndex);
}

void RecordingCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    record("setGraphicsPipelineLayout", pipelineLayout);
}

void RecordingCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                                    uint32_t byteSize) {
    record("setGraphicsPushConstants", rangeIndex, pushedWords(data, byteSize), byteOffset, byteSize);
}

void RecordingCommandList::setGraphicsDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    record("setGraphicsDescriptorSet", descriptorSet, setIndex);
}

void RecordingCommandList::setGraphicsRootDescriptor(RenderBufferReference bufferReference,
                                                     uint32_t rootDescriptorIndex) {
    record("setGraphicsRootDescriptor", bufferReference, rootDescriptorIndex);
}

void RecordingCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    record("setRaytracingPipelineLayout", pipelineLayout);
}

void RecordingCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                                      uint32_t byteSize) {
    record("setRaytracingPushConstants", rangeIndex, pushedWords(data, byteSize), byteOffset, byteSize);
}

void RecordingCommandList::setRaytracingDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    record("setRaytracingDescriptorSet", descriptorSet, setIndex);
}

void RecordingCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    record("setIndexBuffer", optionalRecord(view));
}

// Logs each slot as index/stride/classification, for example "[0/16/0, 1/8/1]" for two slots.
// inputSlots has no count of its own: when it isn't null it must hold viewCount elements.
void RecordingCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                            const RenderInputSlot* inputSlots) {
    std::string slots = "null";
    // A null pointer stays "null", while a non-null one with a viewCount of 0 gives "[]", so the
    // two cases can be told apart.
    if (inputSlots != nullptr) {
        slots = "[";
        for (uint32_t i = 0; i < viewCount; i++) {
            slots += (i > 0 ? ", " : "") + std::to_string(inputSlots[i].index) + "/" +
                     std::to_string(inputSlots[i].stride) + "/" +
                     std::to_string(static_cast<uint32_t>(inputSlots[i].classification));
        }
        slots += "]";
    }
    record("setVertexBuffers", startSlot, arrayOf(views, viewCount), Raw{slots});
}

void RecordingCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    record("setViewports", arrayOf(viewports, count));
}

void RecordingCommandList::setScissors(const RenderRect* rects, uint32_t count) {
    record("setScissors", arrayOf(rects, count));
}

void RecordingCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    record("setFramebuffer", framebuffer);
}

void RecordingCommandList::setDepthBias(float constantFactor, float clamp, float slopeFactor) {
    record("setDepthBias", constantFactor, clamp, slopeFactor);
}

void RecordingCommandList::clearColor(uint32_t attachmentIndex, RenderColor colour, const RenderRect* rects,
                                      uint32_t rectCount) {
    record("clearColor", attachmentIndex, colour, arrayOf(rects, rectCount));
}

// Both flags and both values are logged whatever the flags say, so a depthValue passed with
// clearDepth false still appears and counts in a comparison.
void RecordingCommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                      const RenderRect* rects, uint32_t rectCount) {
    record("clearDepth", clearDepth, clearStencil, depthValue, stencilValue, arrayOf(rects, rectCount));
}

void RecordingCommandList::copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t byteSize) {
    record("copyBufferRegion", dst, src, byteSize);
}

void RecordingCommandList::copyTextureRegion(const RenderTextureCopyLocation& dst, const RenderTextureCopyLocation& src,
                                             uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) {
    record("copyTextureRegion", dst, src, dstX, dstY, dstZ, optionalRecord(srcBox));
}

void RecordingCommandList::copyBuffer(const RenderBuffer* dst, const RenderBuffer* src) {
    record("copyBuffer", dst, src);
}

void RecordingCommandList::copyTexture(const RenderTexture* dst, const RenderTexture* src) {
    record("copyTexture", dst, src);
}

void RecordingCommandList::resolveTexture(const RenderTexture* dst, const RenderTexture* src) {
    record("resolveTexture", dst, src);
}

void RecordingCommandList::resolveTextureRegion(const RenderTexture* dst, uint32_t dstX, uint32_t dstY,
                                                const RenderTexture* src, const RenderRect* srcRect,
                                                RenderResolveMode resolveMode) {
    record("resolveTextureRegion", dst, dstX, dstY, src, optionalRecord(srcRect), resolveMode);
}

// Only meshCount is taken from the build info, so builds with the same dst, scratch and mesh count
// log the same arguments even if other fields of it differ.
void RecordingCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dst, RenderBufferReference scratch,
                                              const RenderBottomLevelASBuildInfo& buildInfo) {
    record("buildBottomLevelAS", dst, scratch, buildInfo.meshCount);
}

// As with the bottom level, the build info is reduced to its count. instances is passed on as a
// buffer reference; the instance data in that buffer is not read here.
void RecordingCommandList::buildTopLevelAS(const RenderAccelerationStructure* dst, RenderBufferReference scratch,
                                           RenderBufferReference instances,
                                           const RenderTopLevelASBuildInfo& buildInfo) {
    record("buildTopLevelAS", dst, scratch, instances, buildInfo.instanceCount);
}

void RecordingCommandList::discardTexture(const RenderTexture* texture) {
    record("discardTexture", texture);
}

void RecordingCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t firstQuery, uint32_t queryCount) {
    record("resetQueryPool", queryPool, firstQuery, queryCount);
}

void RecordingCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    record("writeTimestamp", queryPool, queryIndex);
}

}  // namespace test_support
