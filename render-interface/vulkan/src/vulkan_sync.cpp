/*
 * Ties one native Vulkan fence or semaphore to the lifetime of its wrapper; the destructor goes
 * back through the same device reference, so the device must outlive both.
 */
#include "vulkan_sync.h"

#include "vantle/common/native_failure.h"
#include "vulkan_device.h"

namespace vantle {

VulkanCommandFence::VulkanCommandFence(VulkanDevice& device) : device(device) {
    // Zero flags make the fence start unsignalled, in step with `submitted` starting false.
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkResult result = device.functions().vkCreateFence(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateFence", static_cast<uint32_t>(result));
        // Vulkan does not define the output handle after a failed call, so it is reset for the
        // destructor's null test.
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkDestroyFence(device.device, vk, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice& device) : device(device) {
    // With no type structure chained, Vulkan makes a binary semaphore.
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkResult result = device.functions().vkCreateSemaphore(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateSemaphore", static_cast<uint32_t>(result));
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkDestroySemaphore(device.device, vk, nullptr);
    }
}

}  // namespace vantle
