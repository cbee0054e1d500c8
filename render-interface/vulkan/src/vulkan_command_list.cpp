#include "vulkan_command_list.h"

#include "vantle/common/native_failure.h"
#include "vulkan_command_queue.h"
#include "vulkan_device.h"
#include "vulkan_not_built.h"

namespace vantle {

VulkanCommandList::VulkanCommandList(VulkanCommandQueue& commandQueue) : commandQueue(commandQueue) {
    VulkanDevice& device = commandQueue.device;
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = commandQueue.familyIndex;
    VkResult result = device.functions().vkCreateCommandPool(device.device, &poolInfo, nullptr, &commandPool);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateCommandPool", static_cast<uint32_t>(result));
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
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandList::~VulkanCommandList() {
    // Destroying the pool frees its command buffer.
    if (commandPool != VK_NULL_HANDLE) {
        VulkanDevice& device = commandQueue.device;
        device.functions().vkDestroyCommandPool(device.device, commandPool, nullptr);
    }
}

void VulkanCommandList::begin() { operationNotBuilt("vantle::VulkanCommandList::begin"); }

void VulkanCommandList::end() { operationNotBuilt("vantle::VulkanCommandList::end"); }

void VulkanCommandList::barriers(uint32_t, const RenderBufferBarrier*, uint32_t, const RenderTextureBarrier*,
                                 uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::barriers");
}

void VulkanCommandList::dispatch(uint32_t, uint32_t, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::dispatch");
}

void VulkanCommandList::traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference,
                                  const RenderShaderBindingGroupsInfo&) {
    operationNotBuilt("vantle::VulkanCommandList::traceRays");
}

void VulkanCommandList::drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::drawInstanced");
}

void VulkanCommandList::drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::drawIndexedInstanced");
}

void VulkanCommandList::setPipeline(const RenderPipeline*) {
    operationNotBuilt("vantle::VulkanCommandList::setPipeline");
}

void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout*) {
    operationNotBuilt("vantle::VulkanCommandList::setComputePipelineLayout");
}

void VulkanCommandList::setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::setComputePushConstants");
}

void VulkanCommandList::setComputeDescriptorSet(const RenderDescriptorSet*, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::setComputeDescriptorSet");
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout*) {
    operationNotBuilt("vantle::VulkanCommandList::setGraphicsPipelineLayout");
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::setGraphicsPushConstants");
}

void VulkanCommandList::setGraphicsDescriptorSet(const RenderDescriptorSet*, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::setGraphicsDescriptorSet");
}

void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::setGraphicsRootDescriptor");
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout*) {
    operationNotBuilt("vantle::VulkanCommandList::setRaytracingPipelineLayout");
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::setRaytracingPushConstants");
}

void VulkanCommandList::setRaytracingDescriptorSet(const RenderDescriptorSet*, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::setRaytracingDescriptorSet");
}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView*) {
    operationNotBuilt("vantle::VulkanCommandList::setIndexBuffer");
}

void VulkanCommandList::setVertexBuffers(uint32_t, const RenderVertexBufferView*, uint32_t, const RenderInputSlot*) {
    operationNotBuilt("vantle::VulkanCommandList::setVertexBuffers");
}

void VulkanCommandList::setViewports(const RenderViewport*, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::setViewports");
}

void VulkanCommandList::setScissors(const RenderRect*, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::setScissors");
}

void VulkanCommandList::setFramebuffer(const RenderFramebuffer*) {
    operationNotBuilt("vantle::VulkanCommandList::setFramebuffer");
}

void VulkanCommandList::setDepthBias(float, float, float) {
    operationNotBuilt("vantle::VulkanCommandList::setDepthBias");
}

void VulkanCommandList::clearColor(uint32_t, RenderColor, const RenderRect*, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::clearColor");
}

void VulkanCommandList::clearDepth(bool, bool, float, uint32_t, const RenderRect*, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::clearDepth");
}

void VulkanCommandList::copyBufferRegion(RenderBufferReference, RenderBufferReference, uint64_t) {
    operationNotBuilt("vantle::VulkanCommandList::copyBufferRegion");
}

void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation&, const RenderTextureCopyLocation&, uint32_t,
                                          uint32_t, uint32_t, const RenderBox*) {
    operationNotBuilt("vantle::VulkanCommandList::copyTextureRegion");
}

void VulkanCommandList::copyBuffer(const RenderBuffer*, const RenderBuffer*) {
    operationNotBuilt("vantle::VulkanCommandList::copyBuffer");
}

void VulkanCommandList::copyTexture(const RenderTexture*, const RenderTexture*) {
    operationNotBuilt("vantle::VulkanCommandList::copyTexture");
}

void VulkanCommandList::resolveTexture(const RenderTexture*, const RenderTexture*) {
    operationNotBuilt("vantle::VulkanCommandList::resolveTexture");
}

void VulkanCommandList::resolveTextureRegion(const RenderTexture*, uint32_t, uint32_t, const RenderTexture*,
                                             const RenderRect*, RenderResolveMode) {
    operationNotBuilt("vantle::VulkanCommandList::resolveTextureRegion");
}

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                                           const RenderBottomLevelASBuildInfo&) {
    operationNotBuilt("vantle::VulkanCommandList::buildBottomLevelAS");
}

void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                                        RenderBufferReference, const RenderTopLevelASBuildInfo&) {
    operationNotBuilt("vantle::VulkanCommandList::buildTopLevelAS");
}

void VulkanCommandList::discardTexture(const RenderTexture*) {
    operationNotBuilt("vantle::VulkanCommandList::discardTexture");
}

void VulkanCommandList::resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::resetQueryPool");
}

void VulkanCommandList::writeTimestamp(const RenderQueryPool*, uint32_t) {
    operationNotBuilt("vantle::VulkanCommandList::writeTimestamp");
}

}  // namespace vantle
