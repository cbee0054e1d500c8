#pragma once
// The native Vulkan handles behind the backend's objects, for a library that records Vulkan
// work of its own into the backend's command lists: the inspector's user-interface renderer,
// which comes with its own pipeline. Only such a user includes this header: it brings in the
// Vulkan declarations (without prototypes; entry points come from getInstanceProcAddr).
//
// Every function answers "nothing" (an empty optional, a null handle) for an object of another
// backend, so a caller can tell a Vulkan device apart without knowing the backend's classes.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>

#include "vantle/render_interface.h"

namespace vantle {

struct VulkanNativeDevice {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    // Resolves instance- and device-level entry points through `instance`.
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
};

// The handles of a valid Vulkan device; nothing for another backend's device.
std::optional<VulkanNativeDevice> vulkanNativeDevice(RenderDevice& device);

struct VulkanNativeSwapChain {
    VkFormat format = VK_FORMAT_UNDEFINED;  // of its textures
    uint32_t queueFamily = 0;               // of the queue it presents on
    VkQueue queue = VK_NULL_HANDLE;
    // The backend's queue object it was created from: lists made by it submit on `queue`
    // under the backend's lock for that native queue.
    RenderCommandQueue* commandQueue = nullptr;
};

// What a swap chain of the Vulkan backend presents with; nothing for another backend's.
std::optional<VulkanNativeSwapChain> vulkanNativeSwapChain(RenderSwapChain& swapChain);

// The command buffer of a list being recorded, with no render pass open (an open one is ended
// first): for copies and barriers of the caller's own. Null for another backend's list.
VkCommandBuffer vulkanCommandBufferOutsideRenderPass(RenderCommandList& commandList);

// The command buffer of a list being recorded, inside the render pass of the framebuffer set on
// it (begun now when none is open). Null for another backend's list or when no framebuffer is
// set. Whatever the caller binds replaces the list's own bindings: set the pipeline, layout and
// descriptor sets again before drawing through the list afterwards.
VkCommandBuffer vulkanCommandBufferInRenderPass(RenderCommandList& commandList);

// A descriptor pool for one set with `count` descriptors of `type`, and a render pass for
// colour attachments of the given formats, an optional depth attachment (VK_FORMAT_UNDEFINED
// for none) and a sample count, compatible with every framebuffer of the backend with the same
// formats and sample count. Null after printing the failed call's line, or for another
// backend's device. The caller destroys them with the two functions below before the device.
VkDescriptorPool createDescriptorPool(RenderDevice& device, VkDescriptorType type, uint32_t count);
VkRenderPass createRenderPass(RenderDevice& device, const VkFormat* colorFormats, uint32_t colorFormatCount,
                              VkFormat depthFormat, VkSampleCountFlagBits sampleCount);
void destroyDescriptorPool(RenderDevice& device, VkDescriptorPool pool);
void destroyRenderPass(RenderDevice& device, VkRenderPass renderPass);

}  // namespace vantle
