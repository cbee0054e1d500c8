#pragma once
// Fences and semaphores of the Vulkan backend.
#include <atomic>

#include "vantle/render_interface.h"
#include "vulkan_api.h"

namespace vantle {

class VulkanDevice;

// CPU-waitable; unsignalled after creation and after each wait (RenderCommandQueue).
class VulkanCommandFence final : public RenderCommandFence {
public:
    // On failure prints "vkCreateFence failed with error code 0x...." and keeps a null handle.
    explicit VulkanCommandFence(VulkanDevice& device);
    ~VulkanCommandFence() override;

    VulkanCommandFence(const VulkanCommandFence&) = delete;
    VulkanCommandFence& operator=(const VulkanCommandFence&) = delete;

    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice& device;
    // Set by a successful submission with this fence, cleared by the wait that follows: a
    // wait on a fence no submission will signal returns at once instead of never.
    std::atomic<bool> submitted{false};
};

// A binary GPU-side signal between submissions and presents.
class VulkanCommandSemaphore final : public RenderCommandSemaphore {
public:
    // On failure prints "vkCreateSemaphore failed with error code 0x...." and keeps a null handle.
    explicit VulkanCommandSemaphore(VulkanDevice& device);
    ~VulkanCommandSemaphore() override;

    VulkanCommandSemaphore(const VulkanCommandSemaphore&) = delete;
    VulkanCommandSemaphore& operator=(const VulkanCommandSemaphore&) = delete;

    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice& device;
};

}  // namespace vantle
