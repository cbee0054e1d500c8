// Command lists: their lifetime, the render pass they open lazily, the pipeline state they
// bind, draws, dispatches and queries. Barriers, clears, copies and resolves are in
// vulkan_command_list_transfers.cpp, the ray-tracing builds and traceRays in vulkan_raytracing.cpp.
#include "vulkan_command_list.h"

#include <atomic>
#include <cassert>
#include <vector>

#include "vantle/common/native_failure.h"
#include "vulkan_buffer.h"
#include "vulkan_command_queue.h"
#include "vulkan_descriptor_set.h"
#include "vulkan_device.h"
#include "vulkan_framebuffer.h"
#include "vulkan_pipeline.h"
#include "vulkan_query_pool.h"

namespace vantle {

// Records draws, dispatches, state and queries into one primary command buffer, allocated from a
// pool the list itself owns. Recording runs from begin to end. In between, the layout and
// framebuffer setters only store pointers, which the push-constant, descriptor and draw methods
// read back, so a setter has to come before the calls that depend on it. Draws open the render
// pass through beginRenderPassIfNeeded, with activeRenderPass telling whether one is open. The
// stages of the recorded work gather in recordedWork, where the barriers find them.
VulkanCommandList::VulkanCommandList(VulkanCommandQueue& commandQueue)
    : commandQueue(commandQueue), device(commandQueue.device) {
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets begin reset this one buffer on its own; without the flag only the whole pool could be
    // reset.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // Buffers from this pool can be submitted only to queues of this family.
    poolInfo.queueFamilyIndex = commandQueue.familyIndex;
    VkResult result = device.functions().vkCreateCommandPool(device.device, &poolInfo, nullptr, &commandPool);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateCommandPool", static_cast<uint32_t>(result));
        // The destructor tests this handle, so it must be null after a failure. Without a pool no
        // buffer can be allocated, so vk stays null as well.
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo bufferInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    bufferInfo.commandPool = commandPool;
    bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    bufferInfo.commandBufferCount = 1;
    result = device.functions().vkAllocateCommandBuffers(device.device, &bufferInfo, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkAllocateCommandBuffers", static_cast<uint32_t>(result));
        // The pool is kept here and still destroyed by the destructor.
        vk = VK_NULL_HANDLE;
    }
}

// Each handle is tested by itself because the constructor can fail after either step. The buffer
// goes before the pool it came from, and the GPU must have finished with it by then.
VulkanCommandList::~VulkanCommandList() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkFreeCommandBuffers(device.device, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        device.functions().vkDestroyCommandPool(device.device, commandPool, nullptr);
    }
}

// Starts a fresh recording over the old one. Vulkan requires that the buffer is no longer pending
// on a queue when it is reset.
void VulkanCommandList::begin() {
    device.functions().vkResetCommandBuffer(vk, 0);
    activeRenderPass = VK_NULL_HANDLE;  // a reset buffer has no pass open
    // One counter serves all lists, so each recording gets a number of its own: the first is 1,
    // the next 2. Relaxed order is enough, as only the uniqueness of the number matters and no
    // other data is published through it.
    static std::atomic<uint64_t> recordings{0};
    recordedWork = {recordings.fetch_add(1, std::memory_order_relaxed) + 1, 0};
    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    // Each recording is submitted once and must be recorded again before another submission.
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult result = device.functions().vkBeginCommandBuffer(vk, &info);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkBeginCommandBuffer", static_cast<uint32_t>(result));
    }
}

void VulkanCommandList::end() {
    // Vulkan does not allow a command buffer to be ended inside a render pass.
    endRenderPassIfActive();
    VkResult result = device.functions().vkEndCommandBuffer(vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkEndCommandBuffer", static_cast<uint32_t>(result));
        return;
    }
    // Bindings do not carry over into the next recording, which must set its layouts and
    // framebuffer again. The pointers are not owned, so dropping them frees nothing.
    targetFramebuffer = nullptr;
    computePipelineLayout = nullptr;
    graphicsPipelineLayout = nullptr;
    raytracingPipelineLayout = nullptr;
}

// Several draws in a row share one pass: the first begins it and the others return at the test.
void VulkanCommandList::beginRenderPassIfNeeded() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        return;
    }
    assert(targetFramebuffer != nullptr && "a draw or clear needs a framebuffer");
    // No clear values are passed, which suits passes whose attachments are not cleared on load;
    // clearColor and clearDepth record their clears as commands inside the pass.
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    info.renderPass = targetFramebuffer->renderPass;
    info.framebuffer = targetFramebuffer->vk;
    info.renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}};
    // Inline means the pass's commands are recorded in this buffer itself and not in secondary
    // ones.
    device.functions().vkCmdBeginRenderPass(vk, &info, VK_SUBPASS_CONTENTS_INLINE);
    activeRenderPass = targetFramebuffer->renderPass;
    noteWork(RenderBarrierStage::GRAPHICS);  // the pass's loads and stores, its draws and clears
}

void VulkanCommandList::endRenderPassIfActive() {
    if (activeRenderPass == VK_NULL_HANDLE) {
        return;
    }
    device.functions().vkCmdEndRenderPass(vk);
    // The target framebuffer stays set, so a later draw begins a new pass on it.
    activeRenderPass = VK_NULL_HANDLE;
}

// Vulkan forbids barriers that name the stages of a feature the device has not enabled, so
// barriers hands this answer to its batch.
StageSupport VulkanCommandList::stageSupport() const {
    const RenderDeviceCapabilities& capabilities = device.getCapabilities();
    return {capabilities.geometryShader, capabilities.raytracing};
}

void VulkanCommandList::dispatch(uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) {
    // Work is added up over the recording; a later barriers call passes the mask on to its batch.
    noteWork(RenderBarrierStage::COMPUTE);
    device.functions().vkCmdDispatch(vk, groupCountX, groupCountY, groupCountZ);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                                      uint32_t startInstance) {
    // The draw notes no work of its own, because beginning the pass already adds GRAPHICS. A
    // barrier closes the pass, so the next draw begins one and notes it again.
    beginRenderPassIfNeeded();
    device.functions().vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertex, startInstance);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndex, int32_t baseVertex, uint32_t startInstance) {
    beginRenderPassIfNeeded();
    // baseVertex is signed and is added to each index after it is read: index 5 with a base of -2
    // fetches vertex 3.
    device.functions().vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndex, baseVertex,
                                        startInstance);
}

// Only the binding is recorded. The layout is not taken from the pipeline, so the caller sets it
// separately for the same kind.
void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    PipelineBindKind kind;
    switch (vulkanPipeline->type) {
        case RenderPipelineType::COMPUTE:
            kind = PipelineBindKind::COMPUTE;
            break;
        case RenderPipelineType::GRAPHICS:
            kind = PipelineBindKind::GRAPHICS;
            break;
        case RenderPipelineType::RAYTRACING:
            kind = PipelineBindKind::RAYTRACING;
            break;
        // For another type nothing is recorded and the earlier binding stays; kind would have no
        // value here.
        default:
            return;
    }
    // Each bind point holds its own pipeline, so binding a compute pipeline leaves the graphics
    // one in place.
    device.functions().vkCmdBindPipeline(vk, toVkBindPoint(kind), vulkanPipeline->vk);
}

// Gives null until the setter for that kind has been called in this recording, since a successful
// end clears all three.
const VulkanPipelineLayout* VulkanCommandList::layoutOf(PipelineBindKind kind) const {
    switch (kind) {
        case PipelineBindKind::COMPUTE:
            return computePipelineLayout;
        case PipelineBindKind::GRAPHICS:
            return graphicsPipelineLayout;
        case PipelineBindKind::RAYTRACING:
            return raytracingPipelineLayout;
    }
    return nullptr;
}

// Shared by the three public setters. The layout for kind must already be set, and rangeIndex must
// name one of its ranges, because stages, offset and size are worked out from that range.
void VulkanCommandList::pushConstants(PipelineBindKind kind, uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                      uint32_t byteSize) {
    const VulkanPipelineLayout* layout = layoutOf(kind);
    PushConstantRegion region = pushConstantRegion(layout->pushConstantRanges[rangeIndex], kind, byteOffset, byteSize);
    device.functions().vkCmdPushConstants(vk, layout->vk, region.stages, region.offset, region.size, data);
}

void VulkanCommandList::bindDescriptorSet(PipelineBindKind kind, const RenderDescriptorSet* descriptorSet,
                                          uint32_t setIndex) {
    VkDescriptorSet set = static_cast<const VulkanDescriptorSet*>(descriptorSet)->vk;
    // Binds exactly one set at setIndex, without dynamic offsets. The layout is the one stored for
    // kind, so it must be set first.
    device.functions().vkCmdBindDescriptorSets(vk, toVkBindPoint(kind), layoutOf(kind)->vk, setIndex, 1, &set, 0,
                                               nullptr);
}

// Nothing is recorded here. The list keeps a plain pointer, so the layout must stay alive while
// later calls use it.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    computePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                                uint32_t byteSize) {
    pushConstants(PipelineBindKind::COMPUTE, rangeIndex, data, byteOffset, byteSize);
}

void VulkanCommandList::setComputeDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(PipelineBindKind::COMPUTE, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    graphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                                 uint32_t byteSize) {
    pushConstants(PipelineBindKind::GRAPHICS, rangeIndex, data, byteOffset, byteSize);
}

void VulkanCommandList::setGraphicsDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(PipelineBindKind::GRAPHICS, descriptorSet, setIndex);
}

// Root descriptors are Direct3D 12's.
void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    raytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                                   uint32_t byteSize) {
    pushConstants(PipelineBindKind::RAYTRACING, rangeIndex, data, byteOffset, byteSize);
}

void VulkanCommandList::setRaytracingDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(PipelineBindKind::RAYTRACING, descriptorSet, setIndex);
}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* indexBufferView) {
    // Without a view the index buffer bound earlier stays in use.
    if (indexBufferView == nullptr) {
        return;
    }
    const auto* buffer = static_cast<const VulkanBuffer*>(indexBufferView->buffer.buffer);
    device.functions().vkCmdBindIndexBuffer(vk, buffer != nullptr ? buffer->vk : VK_NULL_HANDLE,
                                            indexBufferView->buffer.offset, toVkIndexType(indexBufferView->format));
}

// Views fill consecutive bindings: startSlot 2 with three views sets bindings 2, 3 and 4. The
// input slots are not used.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* vertexBufferViews,
                                         uint32_t viewCount, const RenderInputSlot*) {
    if (vertexBufferViews == nullptr || viewCount == 0) {
        return;
    }
    // Kept between calls to reuse their storage, hence the clearing before each use.
    thread_local std::vector<VkBuffer> buffers;
    thread_local std::vector<VkDeviceSize> offsets;
    buffers.clear();
    offsets.clear();
    // Vulkan accepts a null vertex buffer only with the null descriptor feature; otherwise the
    // device's placeholder buffer is bound. A view without a buffer must still take its place, or
    // the views after it would move down one binding.
    VkBuffer absent = device.nullDescriptorSupported ? VK_NULL_HANDLE : device.placeholderBuffer->vk;
    for (uint32_t i = 0; i < viewCount; i++) {
        const auto* buffer = static_cast<const VulkanBuffer*>(vertexBufferViews[i].buffer.buffer);
        buffers.push_back(buffer != nullptr ? buffer->vk : absent);
        offsets.push_back(vertexBufferViews[i].buffer.offset);
    }
    device.functions().vkCmdBindVertexBuffers(vk, startSlot, viewCount, buffers.data(), offsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    // The loop and the command use this number and not count, since an array given with count 0
    // still sets one viewport.
    uint32_t recorded = recordedElementCount(viewports, count);
    if (recorded == 0) {
        return;
    }
    thread_local std::vector<VkViewport> converted;
    converted.clear();
    for (uint32_t i = 0; i < recorded; i++) {
        converted.push_back(toVkViewport(viewports[i]));
    }
    // Setting starts at viewport 0, so two elements replace viewports 0 and 1 and leave higher
    // ones as they were.
    device.functions().vkCmdSetViewport(vk, 0, recorded, converted.data());
}

void VulkanCommandList::setScissors(const RenderRect* rects, uint32_t count) {
    // Follows the same counting rule as setViewports, so equal counts set equal numbers of both.
    uint32_t recorded = recordedElementCount(rects, count);
    if (recorded == 0) {
        return;
    }
    thread_local std::vector<VkRect2D> converted;
    converted.clear();
    for (uint32_t i = 0; i < recorded; i++) {
        converted.push_back(toVkRect(rects[i]));
    }
    device.functions().vkCmdSetScissor(vk, 0, recorded, converted.data());
}

void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    // The old pass must end before the target changes. Otherwise beginRenderPassIfNeeded would
    // find it open and later draws would still go to the old framebuffer.
    endRenderPassIfActive();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

void VulkanCommandList::setDepthBias(float constantFactor, float clamp, float slopeFactor) {
    // Takes effect only with pipelines that declare depth bias as dynamic state.
    device.functions().vkCmdSetDepthBias(vk, constantFactor, clamp, slopeFactor);
}

// Discarding is Direct3D 12's.
void VulkanCommandList::discardTexture(const RenderTexture*) {}

// A query must be reset before a timestamp is written to it. Vulkan takes this command only
// outside a render pass, so record it before the first draw or after the pass has closed.
void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t firstQuery, uint32_t queryCount) {
    device.functions().vkCmdResetQueryPool(vk, static_cast<const VulkanQueryPool*>(queryPool)->vk, firstQuery,
                                           queryCount);
}

void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    // At the bottom of the pipe the time is taken once all earlier commands have finished, so two
    // timestamps around some work measure it to its completion.
    device.functions().vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                                           static_cast<const VulkanQueryPool*>(queryPool)->vk, queryIndex);
}

}  // namespace vantle
