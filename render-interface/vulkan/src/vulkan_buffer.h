#pragma once
// Buffers of the Vulkan backend and the formatted views made over them. A buffer's memory
// comes from the device's allocator, in one of its pools when created through a pool.
#include "barrier_tracker.h"
#include "memory_type_choice.h"
#include "vantle/render_interface.h"
#include "vulkan_api.h"
#include "vulkan_memory_allocator.h"

namespace vantle {

class VulkanDevice;
class VulkanPool;

class VulkanBuffer final : public RenderBuffer {
public:
    // On failure prints "vmaCreateBuffer failed with error code 0x...." and keeps a null handle.
    VulkanBuffer(VulkanDevice& device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;

    VulkanBuffer(const VulkanBuffer&) = delete;
    VulkanBuffer& operator=(const VulkanBuffer&) = delete;

    // Maps nest; the subresource and ranges are not used. Null, after the failure line, when
    // the memory cannot be mapped.
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    // Names are not kept by this backend.
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override;

    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice& device;
    VulkanPool* pool = nullptr;
    MemoryAllocation* allocation = nullptr;
    MemoryAllocationInfo allocationInfo;
    RenderBufferDesc desc;
    // The stages of the last barrier on the buffer (its layout is not used); kept by the barrier
    // tracker.
    BarrierState barrierState;
};

class VulkanBufferFormattedView final : public RenderBufferFormattedView {
public:
    // A view of the whole buffer (its described size) in `format`.
    VulkanBufferFormattedView(VulkanBuffer& buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;

    VulkanBufferFormattedView(const VulkanBufferFormattedView&) = delete;
    VulkanBufferFormattedView& operator=(const VulkanBufferFormattedView&) = delete;

    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer& buffer;
};

}  // namespace vantle
