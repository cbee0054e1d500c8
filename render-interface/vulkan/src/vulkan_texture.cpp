/*
 * Builds images from descriptions and the views over them, and releases what each object owns. The
 * owning constructor derives the native image and allocation settings, creates the image, then
 * makes a default view; a wrapped image gets its view later through createImageView. Both the
 * texture's own view and separate view objects go through one helper, which turns a failure into a
 * null handle. View objects keep a reference to their texture, so the texture must outlive them.
 */
#include "vulkan_texture.h"

#include "resource_descriptions.h"
#include "vantle/common/native_failure.h"
#include "vulkan_device.h"
#include "vulkan_formats.h"
#include "vulkan_pool.h"

namespace vantle {

namespace {

VkImageView createView(VulkanDevice& device, VkImage image, VkImageViewType viewType, VkFormat format,
                       VkComponentMapping components, const VkImageSubresourceRange& range) {
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = image;
    info.viewType = viewType;
    info.format = format;
    info.components = components;
    info.subresourceRange = range;
    VkImageView view = VK_NULL_HANDLE;
    VkResult result = device.functions().vkCreateImageView(device.device, &info, nullptr, &view);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateImageView", static_cast<uint32_t>(result));
        return VK_NULL_HANDLE;
    }
    return view;
}

}  // namespace

VulkanTexture::VulkanTexture(VulkanDevice& device, VulkanPool* pool, const RenderTextureDesc& desc)
    : device(device), pool(pool), ownsImage(true), desc(desc) {
    VkImageCreateInfo imageInfo = imageCreateInfo(desc);
    MemoryAllocationCreateInfo memoryInfo = textureAllocationInfo(desc);
    if (pool != nullptr) {
        memoryInfo.pool = pool->vk;
    }
    // Format and range are stored first because createImageView reads them from the members.
    imageFormat = imageInfo.format;
    imageSubresourceRange = textureSubresourceRange(desc);
    VkResult result = device.allocator->createImage(imageInfo, memoryInfo, &vk, &allocation, &allocationInfo);
    if (result != VK_SUCCESS) {
        reportFailedCall("vmaCreateImage", static_cast<uint32_t>(result));
        return;
    }
    createImageView(defaultViewType(desc));
}

VulkanTexture::VulkanTexture(VulkanDevice& device, VkImage image) : vk(image), device(device) {}

VulkanTexture::~VulkanTexture() {
    // The view goes before the image it refers to, and also for wrapped images, whose view is
    // still owned here.
    destroyImageView();
    if (ownsImage && vk != VK_NULL_HANDLE) {
        device.allocator->destroyImage(vk, allocation);
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<VulkanTextureView>(*this, viewDesc);
}

void VulkanTexture::createImageView(VkImageViewType viewType) {
    // Zero is Vulkan's identity swizzle, so every channel maps to itself.
    VkComponentMapping identity{};
    // Overwrites the handle without destroying it, so an existing view must be released with
    // destroyImageView first.
    imageView = createView(device, vk, viewType, imageFormat, identity, imageSubresourceRange);
}

void VulkanTexture::destroyImageView() {
    if (imageView != VK_NULL_HANDLE) {
        device.functions().vkDestroyImageView(device.device, imageView, nullptr);
        imageView = VK_NULL_HANDLE;
    }
}

VulkanTextureView::VulkanTextureView(VulkanTexture& texture, const RenderTextureViewDesc& desc,
                                     VkImageAspectFlags aspectMask)
    : texture(texture), desc(desc) {
    TextureViewRange view = textureViewRange(texture.desc, desc);
    // Zero means no override and keeps the aspect textureViewRange chose; mips and layers stay as
    // computed either way.
    if (aspectMask != 0) {
        view.range.aspectMask = aspectMask;
    }
    // The format comes from the view's description, not the texture's imageFormat, so the two may
    // differ.
    vk = createView(texture.device, texture.vk, view.viewType, toVkFormat(desc.format),
                    componentMapping(desc.componentMapping), view.range);
}

VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        texture.device.functions().vkDestroyImageView(texture.device.device, vk, nullptr);
    }
}

}  // namespace vantle
