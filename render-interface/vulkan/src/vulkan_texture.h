#pragma once
// Textures of the Vulkan backend and the views made over them. A texture either owns its
// image (created from a description, with memory from the device's allocator and a view of
// the whole texture) or wraps an image it does not own, such as a swap-chain image.
#include "barrier_tracker.h"
#include "vantle/render_interface.h"
#include "vulkan_api.h"
#include "vulkan_memory_allocator.h"

namespace vantle {

class VulkanDevice;
class VulkanPool;

class VulkanTexture final : public RenderTexture {
public:
    // On failure prints "vmaCreateImage failed with error code 0x...." and keeps a null image
    // and no view.
    VulkanTexture(VulkanDevice& device, VulkanPool* pool, const RenderTextureDesc& desc);
    // Wraps `image` without owning it: no memory and no view. The creator fills in the
    // description, format and subresource range and makes the view.
    VulkanTexture(VulkanDevice& device, VkImage image);
    ~VulkanTexture() override;

    VulkanTexture(const VulkanTexture&) = delete;
    VulkanTexture& operator=(const VulkanTexture&) = delete;

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& viewDesc) override;
    // Names are not kept by this backend.
    void setName(const std::string&) override {}

    // Makes the texture's own view over its whole subresource range in its format.
    void createImageView(VkImageViewType viewType);
    void destroyImageView();

    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;  // owned
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange{};
    VulkanDevice& device;
    VulkanPool* pool = nullptr;
    MemoryAllocation* allocation = nullptr;
    MemoryAllocationInfo allocationInfo;
    // The current layout and the stages of the last barrier; kept by the barrier tracker.
    BarrierState barrierState;
    bool ownsImage = false;
    RenderTextureDesc desc;
};

class VulkanTextureView final : public RenderTextureView {
public:
    // The mips and layers the description asks for, clamped to the texture's; prints
    // "vkCreateImageView failed with error code 0x...." and keeps a null handle on failure.
    // The aspect is the texture's (depth for depth targets, never stencil) unless one is given:
    // a framebuffer attaches a combined depth-stencil texture through a view of both.
    VulkanTextureView(VulkanTexture& texture, const RenderTextureViewDesc& desc, VkImageAspectFlags aspectMask = 0);
    ~VulkanTextureView() override;

    VulkanTextureView(const VulkanTextureView&) = delete;
    VulkanTextureView& operator=(const VulkanTextureView&) = delete;

    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture& texture;
    RenderTextureViewDesc desc;
};

}  // namespace vantle
