#pragma once
// Command lists of the Vulkan backend: one primary command buffer from a command pool of its
// own, for the queue family of the queue that made it.
//
// Render passes begin lazily: setFramebuffer only records the target, the first draw or clear
// after it begins the pass, and barriers (with at least one resource), copies, a new
// framebuffer and end close it. Dispatches, resolves and the ray-tracing operations leave an
// open pass open, so callers record a barrier before them after a draw or clear.
//
// Barriers name only the stages and layouts a resource goes to; the barrier tracker derives
// the rest from each resource's remembered state (barrier_tracker.h).
//
// Scratch arrays (barriers, rectangles, regions, vertex buffers, viewports) are per thread, so
// several threads record different lists at once without locks; one list is recorded by one
// thread at a time, and a resource is transitioned by one recording thread at a time.
#include "barrier_tracker.h"
#include "command_conversions.h"
#include "vantle/render_interface.h"
#include "vulkan_api.h"

namespace vantle {

class VulkanCommandQueue;
class VulkanDevice;
class VulkanFramebuffer;
class VulkanPipelineLayout;
class VulkanTexture;

class VulkanCommandList final : public RenderCommandList {
public:
    // On failure prints "vkCreateCommandPool failed with error code 0x...." or
    // "vkAllocateCommandBuffers failed with error code 0x...." and keeps null handles.
    explicit VulkanCommandList(VulkanCommandQueue& commandQueue);
    ~VulkanCommandList() override;

    VulkanCommandList(const VulkanCommandList&) = delete;
    VulkanCommandList& operator=(const VulkanCommandList&) = delete;

    // Prints "vkBeginCommandBuffer failed with error code 0x...." on failure.
    void begin() override;
    // Closes an open render pass; on success forgets the framebuffer and the layouts, on failure
    // prints "vkEndCommandBuffer failed with error code 0x...." and keeps them.
    void end() override;
    void barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarrierCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarrierCount) override;
    void dispatch(uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) override;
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
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                    uint32_t byteSize) override;
    void setRaytracingDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* indexBufferView) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* vertexBufferViews, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    // With an array: count elements, or the first one when count is 0. Without an array
    // nothing is recorded.
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* rects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float constantFactor, float clamp, float slopeFactor) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colour, const RenderRect* rects, uint32_t rectCount) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const RenderRect* rects, uint32_t rectCount) override;
    void copyBufferRegion(RenderBufferReference dstBufferReference, RenderBufferReference srcBufferReference,
                          uint64_t byteSize) override;
    // Buffer to texture and texture to texture; a copy into a buffer is not supported by this
    // backend (one line on standard error, nothing recorded).
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    // The ray-tracing operations arrive with ray tracing; until then they end the program.
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBufferReference,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBufferReference, RenderBufferReference instancesBufferReference,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t firstQuery, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

    // A draw or clear needs the target framebuffer's pass; the caller has set a framebuffer.
    // Also used by callers recording native work of their own (vulkan_native.h).
    void beginRenderPassIfNeeded();
    void endRenderPassIfActive();

    VkCommandBuffer vk = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;  // owned
    VulkanCommandQueue& commandQueue;
    VulkanDevice& device;
    // Recording state; kept across operations until end.
    const VulkanFramebuffer* targetFramebuffer = nullptr;
    const VulkanPipelineLayout* computePipelineLayout = nullptr;
    const VulkanPipelineLayout* graphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout* raytracingPipelineLayout = nullptr;
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;  // the pass begun and not yet ended
    RecordedWork recordedWork;                       // this recording and the stages of its work, for the barriers

private:
    // Adds `stages` (a RenderBarrierStage mask) to the work recorded so far.
    void noteWork(uint32_t stages) {
        recordedWork.stages |= stages;
    }
    StageSupport stageSupport() const;
    const VulkanPipelineLayout* layoutOf(PipelineBindKind kind) const;
    void pushConstants(PipelineBindKind kind, uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                       uint32_t byteSize);
    void bindDescriptorSet(PipelineBindKind kind, const RenderDescriptorSet* descriptorSet, uint32_t setIndex);
    void copyImage(const VulkanTexture& destination, const VulkanTexture& source, const VkImageCopy* regions,
                   uint32_t regionCount);
};

}  // namespace vantle
