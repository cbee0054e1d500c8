/*
 * Owns a Vulkan buffer with its memory, and the typed views made on it. Creation failures are
 * reported and not returned, so the later methods test the handle or allocation before using it. A
 * view reaches the device through its buffer, so the buffer must outlive its views.
 */
#include "vulkan_buffer.h"

#include "resource_descriptions.h"
#include "vantle/common/native_failure.h"
#include "vulkan_device.h"
#include "vulkan_formats.h"
#include "vulkan_pool.h"

namespace vantle {

VulkanBuffer::VulkanBuffer(VulkanDevice& device, VulkanPool* pool, const RenderBufferDesc& desc)
    : device(device), pool(pool), desc(desc) {
    VkBufferCreateInfo bufferInfo = bufferCreateInfo(desc, device.getCapabilities().bufferDeviceAddress);
    MemoryAllocationCreateInfo memoryInfo = bufferAllocationInfo(desc);
    // bufferAllocationInfo names no pool, so it is filled in here.
    if (pool != nullptr) {
        memoryInfo.pool = pool->vk;
    }
    // An alignment of 1 adds no constraint. Shader binding tables need more because Vulkan
    // requires the region addresses passed to trace calls to be multiples of the group base
    // alignment.
    uint64_t minAlignment = 1;
    if ((desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) != 0 &&
        device.rtPipelineProperties.shaderGroupBaseAlignment != 0) {
        minAlignment = device.rtPipelineProperties.shaderGroupBaseAlignment;
    }
    VkResult result =
        device.allocator->createBuffer(bufferInfo, memoryInfo, minAlignment, &vk, &allocation, &allocationInfo);
    if (result != VK_SUCCESS) {
        reportFailedCall("vmaCreateBuffer", static_cast<uint32_t>(result));
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) {
        device.allocator->destroyBuffer(vk, allocation);
    }
}

// Ignores the subresource and range arguments. A missing allocation is reported like a failed
// mapping, and both return null.
void* VulkanBuffer::map(uint32_t, const RenderRange*) {
    void* data = nullptr;
    VkResult result =
        allocation != nullptr ? device.allocator->mapMemory(allocation, &data) : VK_ERROR_MEMORY_MAP_FAILED;
    if (result != VK_SUCCESS) {
        reportFailedCall("vmaMapMemory", static_cast<uint32_t>(result));
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const RenderRange*) {
    if (allocation != nullptr) {
        device.allocator->unmapMemory(allocation);
    }
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(*this, format);
}

// Valid for buffers that bufferUsage gave the device-address bit; gives 0 when there is no buffer.
uint64_t VulkanBuffer::getDeviceAddress() const {
    if (vk == VK_NULL_HANDLE) {
        return 0;
    }
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = vk;
    return device.functions().vkGetBufferDeviceAddress(device.device, &info);
}

// The view spans the whole buffer, which needs the FORMATTED flag for its texel-buffer usage.
VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer& buffer, RenderFormat format) : buffer(buffer) {
    VkBufferViewCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    info.buffer = buffer.vk;
    info.format = toVkFormat(format);
    info.offset = 0;
    info.range = buffer.desc.size;
    VulkanDevice& device = buffer.device;
    VkResult result = device.functions().vkCreateBufferView(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateBufferView", static_cast<uint32_t>(result));
        // Keeps the destructor from destroying a view that was never made.
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        buffer.device.functions().vkDestroyBufferView(buffer.device.device, vk, nullptr);
    }
}

}  // namespace vantle
