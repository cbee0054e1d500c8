#pragma once
// vantle: the renderer's only way to the GPU. Twenty abstract classes whose operations every
// backend implements; the renderer picks a backend once, through its factory, and from then on
// holds only pointers to these classes.
//
// Ownership: every operation whose name begins with `create` returns an owning pointer; the
// caller destroys the object and nothing else keeps it alive. Every other returned pointer or
// reference (a swap-chain texture, a capability or description record, the device names,
// mapped memory, query results) is borrowed from the object that returned it and stays valid
// until that object is destroyed or, for swap-chain textures, until the next
// RenderSwapChain::resize. Arguments are borrowed for the call; descriptor sets, framebuffers
// and recorded command lists refer to what was written into them without owning it.
//
// Creation tree (a child must be destroyed before its parent):
//   interface -> device -> queues, fences, semaphores, buffers, textures, pools, samplers,
//     shaders, pipeline layouts, pipelines, descriptor sets, framebuffers, query pools,
//     acceleration structures;
//   queue -> command lists and swap chains of its type; buffer -> formatted views;
//   texture -> texture views; pool -> buffers and textures placed in it.
//   A swap chain owns its textures; the caller never destroys them.
//
// Failures are reported, not thrown: a failed native call prints one line on standard error
// ("<call> failed with error code 0x<hex>.") and the object comes back without its native
// handle. Such an object must not be used for GPU work, but destroying it is safe. Only the
// factories and RenderInterface::createDevice return null.
//
// Threads: the device's create operations may run on several threads at once, except
// createCommandQueue and queue destruction, which come from one thread at a time. A command
// list, descriptor set, swap chain or query pool is used by one thread at a time.
// RenderCommandQueue::executeCommandLists and RenderSwapChain::present may run on several
// threads for queue objects that share a native queue (the backend serialises them).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantle/render_enums.h"
#include "vantle/render_format.h"
#include "vantle/render_records.h"

namespace vantle {

class RenderDevice;
class RenderCommandQueue;
class RenderCommandList;
class RenderCommandFence;
class RenderCommandSemaphore;
class RenderSwapChain;
class RenderFramebuffer;
class RenderPool;
class RenderBuffer;
class RenderBufferFormattedView;
class RenderTexture;
class RenderTextureView;
class RenderSampler;
class RenderShader;
class RenderPipeline;
class RenderPipelineLayout;
class RenderDescriptorSet;
class RenderQueryPool;
class RenderAccelerationStructure;

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // An empty name chooses the best device by the backend's own rule; a name that matches
    // no device falls back to that choice. Null when no device qualifies or creation failed
    // (the interface stays usable).
    virtual std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) = 0;
    // Names collected when the interface was created, in enumeration order (Vulkan: every
    // physical device of a known type; Direct3D 12: every adapter neither remote nor software).
    virtual const std::vector<std::string>& getDeviceNames() const = 0;
    // The shader format: SPIR-V on Vulkan, DXIL on Direct3D 12.
    virtual const RenderInterfaceCapabilities& getCapabilities() const = 0;
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) = 0;
    // entryPointName may be null.
    virtual std::unique_ptr<RenderShader> createShader(const void* bytecode, uint64_t byteCount,
                                                       const char* entryPointName, RenderShaderFormat shaderFormat) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& samplerDesc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) = 0;
    // previousPipeline: an earlier ray-tracing pipeline that Direct3D 12 extends when the
    // description asks for it, or null; Vulkan ignores it.
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                     const RenderPipeline* previousPipeline) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType commandListType) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& bufferDesc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& textureDesc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& poolDesc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& framebufferDesc) = 0;
    // A pool of queryCount timestamps.
    virtual std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) = 0;
    // Fills a bottom-level build record and its sizes.
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                           const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                           bool preferFastBuild, bool preferFastTrace) = 0;
    // Fills a top-level build record and its sizes.
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                        uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) = 0;
    // Lays out a shader binding table for a ray-tracing pipeline and copies its group handles.
    // descriptorSets is indexed by set number (entries may be null); Vulkan does not use it.
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                           const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                           RenderDescriptorSet* const* descriptorSets) = 0;
    virtual const RenderDeviceCapabilities& getCapabilities() const = 0;
    virtual const RenderDeviceDescription& getDescription() const = 0;
    // Mask of supported multisample counts for the format: bit n set means 2^n samples.
    virtual uint32_t getSampleCountsSupported(RenderFormat format) const = 0;
    // Both return false on every backend; the renderer never calls them.
    virtual bool reservedQueryA() const = 0;
    virtual bool reservedQueryB() const = 0;
};

class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() = default;
    // A list of the queue's own type, to be submitted on this queue.
    virtual std::unique_ptr<RenderCommandList> createCommandList() = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& swapChainDesc) = 0;
    // Submits the lists in order; the fence may be null.
    virtual void executeCommandLists(RenderCommandList* const* commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                     RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                                     RenderCommandFence* signalFence) = 0;
    // Blocks until the work submitted with this fence has completed; the fence can then be
    // used for the next submission. A fence that was never submitted never completes.
    virtual void waitForCommandFence(RenderCommandFence* fence) = 0;
};

// Recording between begin and end; begin resets the list, so a closed list may be submitted
// and, once its fence has been waited on, begun again.
class RenderCommandList {
public:
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    // stages: a RenderBarrierStage mask. Each resource's previous state comes from its own
    // last barrier.
    virtual void barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarrierCount,
                          const RenderTextureBarrier* textureBarriers, uint32_t textureBarrierCount) = 0;
    virtual void dispatch(uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                           const RenderShaderBindingGroupsInfo& shaderBindingGroups) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                               uint32_t startInstance) = 0;
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                      int32_t baseVertex, uint32_t startInstance) = 0;
    virtual void setPipeline(const RenderPipeline* pipeline) = 0;
    virtual void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    // byteSize 0 pushes the whole range.
    virtual void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                         uint32_t byteSize) = 0;
    virtual void setComputeDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                          uint32_t byteSize) = 0;
    virtual void setGraphicsDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    // Acts on Direct3D 12 only.
    virtual void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                            uint32_t byteSize) = 0;
    virtual void setRaytracingDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    // Null unbinds.
    virtual void setIndexBuffer(const RenderIndexBufferView* indexBufferView) = 0;
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* vertexBufferViews,
                                  uint32_t viewCount, const RenderInputSlot* inputSlots) = 0;
    virtual void setViewports(const RenderViewport* viewports, uint32_t count) = 0;
    virtual void setScissors(const RenderRect* rects, uint32_t count) = 0;
    // Null unbinds.
    virtual void setFramebuffer(const RenderFramebuffer* framebuffer) = 0;
    // Acts on Vulkan only.
    virtual void setDepthBias(float constantFactor, float clamp, float slopeFactor) = 0;
    // rects null (count 0): the whole attachment.
    virtual void clearColor(uint32_t attachmentIndex, RenderColor colour, const RenderRect* rects,
                            uint32_t rectCount) = 0;
    virtual void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                            const RenderRect* rects, uint32_t rectCount) = 0;
    virtual void copyBufferRegion(RenderBufferReference dstBufferReference, RenderBufferReference srcBufferReference,
                                  uint64_t byteSize) = 0;
    // srcBox null: the whole source.
    virtual void copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                   const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                   uint32_t dstZ, const RenderBox* srcBox) = 0;
    virtual void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                      const RenderTexture* srcTexture, const RenderRect* srcRect,
                                      RenderResolveMode resolveMode) = 0;
    virtual void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                    RenderBufferReference scratchBufferReference,
                                    const RenderBottomLevelASBuildInfo& buildInfo) = 0;
    virtual void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                 RenderBufferReference scratchBufferReference,
                                 RenderBufferReference instancesBufferReference,
                                 const RenderTopLevelASBuildInfo& buildInfo) = 0;
    // Acts on Direct3D 12 only.
    virtual void discardTexture(const RenderTexture* texture) = 0;
    virtual void resetQueryPool(const RenderQueryPool* queryPool, uint32_t firstQuery, uint32_t queryCount) = 0;
    virtual void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) = 0;
};

// Submitted with RenderCommandQueue::executeCommandLists, waited on with
// RenderCommandQueue::waitForCommandFence.
class RenderCommandFence {
public:
    virtual ~RenderCommandFence() = default;
};

// A GPU-side signal between submissions and presents.
class RenderCommandSemaphore {
public:
    virtual ~RenderCommandSemaphore() = default;
};

// On Vulkan a new swap chain has no native swap chain and no textures until the first
// successful resize; needsResize is true until then.
class RenderSwapChain {
public:
    virtual ~RenderSwapChain() = default;
    // True when the image was queued for display.
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore* const* waitSemaphores,
                         uint32_t waitSemaphoreCount) = 0;
    // Frame-pacing wait before the next frame.
    virtual void wait() = 0;
    // Re-creates the textures at the window's client size; false when the client area has
    // zero width or height or creation failed.
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    // Borrowed until the next resize.
    virtual RenderTexture* getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    // True when a texture index was obtained; signalSemaphore is signalled when it is ready.
    virtual bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    // No native swap chain, or zero width or height.
    virtual bool isEmpty() const = 0;
    // Display refresh rate in hertz, 0 when it cannot be obtained.
    virtual uint32_t getRefreshRate() const = 0;
};

class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() = default;
    // From the attachments.
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
};

class RenderPool {
public:
    virtual ~RenderPool() = default;
    // Resources placed in the pool; they must be destroyed before it.
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& bufferDesc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& textureDesc) = 0;
};

class RenderBuffer {
public:
    virtual ~RenderBuffer() = default;
    // The CPU address of the buffer's memory; readRange may be null.
    virtual void* map(uint32_t subresource, const RenderRange* readRange) = 0;
    virtual void unmap(uint32_t subresource, const RenderRange* writtenRange) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string& name) = 0;
    virtual uint64_t getDeviceAddress() const = 0;
};

class RenderBufferFormattedView {
public:
    virtual ~RenderBufferFormattedView() = default;
};

class RenderTexture {
public:
    virtual ~RenderTexture() = default;
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& textureViewDesc) = 0;
    virtual void setName(const std::string& name) = 0;
};

class RenderTextureView {
public:
    virtual ~RenderTextureView() = default;
};

class RenderSampler {
public:
    virtual ~RenderSampler() = default;
};

class RenderShader {
public:
    virtual ~RenderShader() = default;
    // Does nothing on either backend.
    virtual void setName(const std::string& name) = 0;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
    virtual void setName(const std::string& name) = 0;
    // True when the pipeline came back without its native pipeline (its creation failed).
    virtual bool isEmpty() const = 0;
    // The program of a shader group of a ray-tracing pipeline; index 0 for other pipelines.
    virtual RenderPipelineProgram getProgram(const std::string& name) const = 0;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() = default;
};

// A flat array of descriptors addressed from 0 up across the ranges of its description.
// A null resource leaves the descriptor unchanged on Vulkan.
class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() = default;
    // bufferSize 0: the whole buffer.
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                           const RenderBufferStructuredView* structuredView,
                           const RenderBufferFormattedView* formattedView) = 0;
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                            const RenderTextureView* textureView) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
                                          const RenderAccelerationStructure* accelerationStructure) = 0;
};

// Timestamps.
class RenderQueryPool {
public:
    virtual ~RenderQueryPool() = default;
    // Reads the timestamps back and converts them to nanoseconds.
    virtual void queryResults() = 0;
    // Borrowed, getCount() values.
    virtual const uint64_t* getResults() const = 0;
    virtual uint32_t getCount() const = 0;
};

class RenderAccelerationStructure {
public:
    virtual ~RenderAccelerationStructure() = default;
};

}  // namespace vantle
