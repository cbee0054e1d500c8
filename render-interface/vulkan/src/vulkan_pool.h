#pragma once
// Pools of the Vulkan backend: a set of device-memory blocks of one memory type, chosen by
// heap type, that buffers and textures created through the pool are placed in.
#include "vantle/render_interface.h"
#include "vulkan_memory_allocator.h"

namespace vantle {

class VulkanDevice;

class VulkanPool final : public RenderPool {
public:
    // On failure prints "vmaFindMemoryTypeIndex failed with error code 0x...." or
    // "vmaCreatePool failed with error code 0x...." and keeps no pool.
    VulkanPool(VulkanDevice& device, const RenderPoolDesc& desc);
    ~VulkanPool() override;

    VulkanPool(const VulkanPool&) = delete;
    VulkanPool& operator=(const VulkanPool&) = delete;

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& bufferDesc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& textureDesc) override;

    MemoryPool* vk = nullptr;
    VulkanDevice& device;
};

}  // namespace vantle
