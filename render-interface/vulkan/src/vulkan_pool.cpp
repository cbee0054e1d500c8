/*
 * Picks a memory type for the description's heap type and has the device's allocator create a pool
 * of that type. If either step fails, vk stays null and the destructor has nothing to release.
 * Buffers and textures are constructed with a pointer to this pool, so it should outlive them.
 */
#include "vulkan_pool.h"

#include "resource_descriptions.h"
#include "vantle/common/native_failure.h"
#include "vulkan_buffer.h"
#include "vulkan_device.h"
#include "vulkan_texture.h"

namespace vantle {

VulkanPool::VulkanPool(VulkanDevice& device, const RenderPoolDesc& desc) : device(device) {
    uint32_t memoryType = 0;
    // All 32 mask bits are set, so no memory type is ruled out beforehand and the heap type's
    // allocation info decides.
    VkResult result = device.allocator->findMemoryTypeIndex(0xFFFFFFFF, poolAllocationInfo(desc.heapType), &memoryType);
    if (result != VK_SUCCESS) {
        reportFailedCall("vmaFindMemoryTypeIndex", static_cast<uint32_t>(result));
        return;
    }
    MemoryPoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = memoryType;
    poolInfo.flags = desc.useLinearAlgorithm ? MemoryPoolFlag::LINEAR_ALGORITHM : 0;
    poolInfo.blockSize = 0;
    poolInfo.minBlockCount = desc.minBlockCount;
    poolInfo.maxBlockCount = desc.maxBlockCount;
    result = device.allocator->createPool(poolInfo, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vmaCreatePool", static_cast<uint32_t>(result));
        vk = nullptr;
    }
}

VulkanPool::~VulkanPool() {
    if (vk != nullptr) {
        device.allocator->destroyPool(vk);
    }
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& bufferDesc) {
    return std::make_unique<VulkanBuffer>(device, this, bufferDesc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& textureDesc) {
    return std::make_unique<VulkanTexture>(device, this, textureDesc);
}

}  // namespace vantle
