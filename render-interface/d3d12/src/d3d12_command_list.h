/*
 * Declares the recording operations of one command list together with the state it carries between
 * calls. A recording runs from begin() to end(). Within it, a layout must be set before the push
 * constants, descriptor sets or root descriptors that are looked up through it, and a graphics
 * pipeline before a draw. The ray-tracing setters forward to the compute ones, so each kind
 * replaces what the other bound. The cached bindings hold for one recording, as end() returns them
 * to their starting values.
 */
#pragma once
// A Direct3D 12 graphics command list with its own allocator, recording for one queue. It turns
// the interface's barriers into resource states (kept in the buffers and textures), binds
// descriptor sets as root tables, caches the topology and stencil reference, and applies the
// sample positions of multisampled depth targets with custom sample locations.
#include <memory>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12CommandQueue;
class D3D12Framebuffer;
class D3D12GraphicsPipeline;
class D3D12PipelineLayout;
class D3D12Texture;

class D3D12CommandList final : public RenderCommandList {
public:
    // A queue type other than DIRECT, COMPUTE or COPY creates nothing; a failed allocator or
    // list creation prints the call's line and leaves the list without native objects. The
    // list is created closed.
    explicit D3D12CommandList(D3D12CommandQueue& queue);

    // Has to be paired with end(), since D3D12 does not reset a list that is still open.
    void begin() override;
    // A list can be executed only after this call has closed it.
    void end() override;
    // The stages, together with a buffer's access or a texture's layout, choose the target state;
    // the state before is not passed in but read from the resource.
    void barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarrierCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarrierCount) override;
    void dispatch(uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) override;
    // Prints a notice on the first call of the run and records nothing, as do the two acceleration
    // structure builds.
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroups) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                 uint32_t byteSize) override;
    void setComputeDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                  uint32_t byteSize) override;
    void setGraphicsDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    // rootDescriptorIndex counts within the layout's rootDescriptors; the record found there names
    // the actual root parameter.
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                    uint32_t byteSize) override;
    void setRaytracingDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* indexBufferView) override;
    // inputSlots may be null, which gives every view stride 0; otherwise it must hold viewCount
    // records.
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* vertexBufferViews, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* rects, uint32_t count) override;
    // Null unbinds the targets, after which clearColor() and clearDepth() do nothing.
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float constantFactor, float clamp, float slopeFactor) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colour, const RenderRect* rects, uint32_t rectCount) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const RenderRect* rects, uint32_t rectCount) override;
    void copyBufferRegion(RenderBufferReference dstBufferReference, RenderBufferReference srcBufferReference,
                          uint64_t byteSize) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBufferReference,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBufferReference, RenderBufferReference instancesBufferReference,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t firstQuery, uint32_t queryCount) override;
    // Also records the copy into the pool's readback buffer, so no separate resolve call is
    // needed; the value can be read once the GPU has executed the list.
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

    // Binds the device's CBV/SRV/UAV and sampler heaps, once per recording.
    void checkDescriptorHeaps();

    ComPtr<ID3D12GraphicsCommandList> commandList;
    ComPtr<ID3D12GraphicsCommandList1> commandList1;  // sample positions and region resolves
    // Holds the memory of the recorded commands, so it must stay alive while the GPU may still be
    // executing them.
    ComPtr<ID3D12CommandAllocator> allocator;
    // Not owned. Its type and device are read again during recording, so the queue must outlive
    // those calls.
    D3D12CommandQueue* queue;
    // Not owned; draws and clears read it again, so it must live until it is replaced or the
    // recording ends.
    const D3D12Framebuffer* framebuffer = nullptr;
    // True once the bound framebuffer's positions have been dealt with, even if it has no depth
    // target.
    bool framebufferPositionsApplied = false;
    const D3D12PipelineLayout* computePipelineLayout = nullptr;
    const D3D12PipelineLayout* graphicsPipelineLayout = nullptr;
    // Supplies prepareDraw() with topology and stencil reference; null until a graphics pipeline
    // is set in the current recording.
    const D3D12GraphicsPipeline* graphicsPipeline = nullptr;
    bool heapsBound = false;
    // Starts at 0, Direct3D's undefined topology, so the first draw with a defined one sends it.
    uint32_t topologyCache = 0;
    // Starts at 0, the reference a freshly reset list has, so a pipeline that uses 0 needs no call
    // at first.
    uint32_t stencilReferenceCache = 0;
    // True while the list has positions other than the standard pattern, which spares lists
    // without custom positions the native reset.
    bool customPositionsActive = false;

private:
    bool recordsForCopyQueue() const;
    void recordBufferBarrier(uint32_t stages, const RenderBufferBarrier& barrier);
    // True when the barrier was recorded on its own rather than batched.
    bool recordTextureBarrier(uint32_t stages, const RenderTextureBarrier& barrier);
    void setSamplePositions(const D3D12Texture& texture);
    void resetSamplePositions();
    void resetSamplePositionsWhenActive();
    void checkFramebufferSamplePositions();
    void prepareDraw();
    void pushConstants(const D3D12PipelineLayout* layout, bool compute, uint32_t rangeIndex, const void* data,
                       uint32_t byteOffset, uint32_t byteSize);
    void setDescriptorSet(const D3D12PipelineLayout* layout, const RenderDescriptorSet* descriptorSet,
                          uint32_t setIndex, bool compute);
};

}  // namespace vantle
