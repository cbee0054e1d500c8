// Native handles of the Vulkan backend's objects for callers outside the backend.
#include "vantle/vulkan/vulkan_native.h"

#include "vulkan_command_list.h"
#include "vulkan_command_queue.h"
#include "vulkan_descriptor_set.h"
#include "vulkan_device.h"
#include "vulkan_framebuffer.h"
#include "vulkan_interface.h"
#include "vulkan_swap_chain.h"

namespace vantle {

namespace {

// Gives null both for a device of another backend, where the dynamic_cast fails, and for a Vulkan
// device whose isValid is false, so one test is enough for the functions below before they touch a
// handle.
VulkanDevice* asVulkanDevice(RenderDevice& device) {
    auto* vulkanDevice = dynamic_cast<VulkanDevice*>(&device);
    return vulkanDevice != nullptr && vulkanDevice->isValid() ? vulkanDevice : nullptr;
}

}  // namespace

std::optional<VulkanNativeDevice> vulkanNativeDevice(RenderDevice& device) {
    VulkanDevice* vulkanDevice = asVulkanDevice(device);
    if (vulkanDevice == nullptr) {
        return std::nullopt;
    }
    VulkanNativeDevice native;
    // The handles are copied, not handed over: the device and its interface go on owning them, so
    // the caller must neither destroy them nor use them after the device is gone.
    native.instance = vulkanDevice->renderInterface.instance;
    native.physicalDevice = vulkanDevice->physicalDevice;
    native.device = vulkanDevice->device;
    native.getInstanceProcAddr = vulkanDevice->functions().vkGetInstanceProcAddr;
    return native;
}

std::optional<VulkanNativeSwapChain> vulkanNativeSwapChain(RenderSwapChain& swapChain) {
    auto* vulkanSwapChain = dynamic_cast<VulkanSwapChain*>(&swapChain);
    if (vulkanSwapChain == nullptr) {
        return std::nullopt;
    }
    VulkanCommandQueue& queue = vulkanSwapChain->commandQueue;
    VulkanNativeSwapChain native;
    native.format = vulkanSwapChain->surfaceFormat.format;
    native.queueFamily = queue.familyIndex;
    // A command queue with no native queue gives a null handle. Vulkan needs submissions to one
    // VkQueue serialised, and the lock for that sits in the VulkanQueue, not in this handle.
    native.queue = queue.queue != nullptr ? queue.queue->queue : VK_NULL_HANDLE;
    native.commandQueue = &queue;
    return native;
}

VkCommandBuffer vulkanCommandBufferOutsideRenderPass(RenderCommandList& commandList) {
    auto* list = dynamic_cast<VulkanCommandList*>(&commandList);
    if (list == nullptr) {
        return VK_NULL_HANDLE;
    }
    // Vulkan forbids commands such as copies and dispatches inside a render pass, so an open one
    // is ended before the buffer is handed out.
    list->endRenderPassIfActive();
    return list->vk;
}

VkCommandBuffer vulkanCommandBufferInRenderPass(RenderCommandList& commandList) {
    auto* list = dynamic_cast<VulkanCommandList*>(&commandList);
    // Without a target framebuffer there is no pass to begin, so this test has to come before
    // beginRenderPassIfNeeded.
    if (list == nullptr || list->targetFramebuffer == nullptr) {
        return VK_NULL_HANDLE;
    }
    list->beginRenderPassIfNeeded();
    return list->vk;
}

VkDescriptorPool createDescriptorPool(RenderDevice& device, VkDescriptorType type, uint32_t count) {
    VulkanDevice* vulkanDevice = asVulkanDevice(device);
    if (vulkanDevice == nullptr) {
        return VK_NULL_HANDLE;
    }
    return createDescriptorPool(*vulkanDevice, {{type, count}}, false);
}

VkRenderPass createRenderPass(RenderDevice& device, const VkFormat* colorFormats, uint32_t colorFormatCount,
                              VkFormat depthFormat, VkSampleCountFlagBits sampleCount) {
    VulkanDevice* vulkanDevice = asVulkanDevice(device);
    if (vulkanDevice == nullptr) {
        return VK_NULL_HANDLE;
    }
    // The argument's type picks the backend's overload; passing `device` instead would make this
    // function call itself.
    return createRenderPass(*vulkanDevice, colorFormats, colorFormatCount, depthFormat, sampleCount);
}

void destroyDescriptorPool(RenderDevice& device, VkDescriptorPool pool) {
    VulkanDevice* vulkanDevice = asVulkanDevice(device);
    // A null pool is ignored, so the result of a failed creation can be passed in. Sets allocated
    // from the pool go with it.
    if (vulkanDevice != nullptr && pool != VK_NULL_HANDLE) {
        vulkanDevice->functions().vkDestroyDescriptorPool(vulkanDevice->device, pool, nullptr);
    }
}

void destroyRenderPass(RenderDevice& device, VkRenderPass renderPass) {
    VulkanDevice* vulkanDevice = asVulkanDevice(device);
    if (vulkanDevice != nullptr && renderPass != VK_NULL_HANDLE) {
        vulkanDevice->functions().vkDestroyRenderPass(vulkanDevice->device, renderPass, nullptr);
    }
}

}  // namespace vantle
