#pragma once
// Samplers of the Vulkan backend.
#include "vantle/render_interface.h"
#include "vulkan_api.h"

namespace vantle {

class VulkanDevice;

class VulkanSampler final : public RenderSampler {
public:
    // On failure prints "vkCreateSampler failed with error code 0x...." and keeps a null handle.
    VulkanSampler(VulkanDevice& device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;

    VulkanSampler(const VulkanSampler&) = delete;
    VulkanSampler& operator=(const VulkanSampler&) = delete;

    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice& device;
};

}  // namespace vantle
