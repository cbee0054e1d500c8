#pragma once
// Timestamp query pools of the Vulkan backend. Command lists reset and write the timestamps
// (RenderCommandList::resetQueryPool and writeTimestamp); queryResults reads them back and
// turns the device's ticks into nanoseconds.
#include <cstdint>
#include <vector>

#include "vantle/render_interface.h"
#include "vulkan_api.h"

namespace vantle {

class VulkanDevice;

// ticks x (period x 65536, truncated), shifted right by 16: nanoseconds in 16.16 fixed point,
// the product formed in 128 bits.
uint64_t timestampNanoseconds(uint64_t ticks, float timestampPeriod);

class VulkanQueryPool final : public RenderQueryPool {
public:
    // On failure prints "vkCreateQueryPool failed with error code 0x...." and has no results
    // (getCount is then 0).
    VulkanQueryPool(VulkanDevice& device, uint32_t queryCount);
    ~VulkanQueryPool() override;

    VulkanQueryPool(const VulkanQueryPool&) = delete;
    VulkanQueryPool& operator=(const VulkanQueryPool&) = delete;

    // Reads every query without waiting; on failure (results not available yet included)
    // prints "vkGetQueryPoolResults failed with error code 0x...." and keeps the last results.
    void queryResults() override;
    const uint64_t* getResults() const override {
        return results.data();
    }
    uint32_t getCount() const override {
        return static_cast<uint32_t>(results.size());
    }

    VulkanDevice& device;
    std::vector<uint64_t> results;  // zero at creation, nanoseconds after queryResults
    VkQueryPool vk = VK_NULL_HANDLE;
};

}  // namespace vantle
