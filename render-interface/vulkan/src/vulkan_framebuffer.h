#pragma once
// Framebuffers of the Vulkan backend: colour and depth attachments as a render pass of one
// subpass and a VkFramebuffer. Attachments keep their layouts through the pass (colour
// attachments in COLOR_ATTACHMENT_OPTIMAL, the depth attachment in its write or read-only
// layout) and load and store their contents; callers move them there with barriers first.
#include <memory>
#include <vector>

#include "vantle/render_interface.h"
#include "vulkan_api.h"

namespace vantle {

class VulkanDevice;
class VulkanTexture;
class VulkanTextureView;

class VulkanFramebuffer final : public RenderFramebuffer {
public:
    // On failure prints "vkCreateRenderPass failed with error code 0x...." (and makes no
    // framebuffer) or "vkCreateFramebuffer failed with error code 0x...." and keeps null
    // handles.
    VulkanFramebuffer(VulkanDevice& device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;

    VulkanFramebuffer(const VulkanFramebuffer&) = delete;
    VulkanFramebuffer& operator=(const VulkanFramebuffer&) = delete;

    // From the first colour attachment's texture, or the depth texture without colour.
    uint32_t getWidth() const override {
        return width;
    }
    uint32_t getHeight() const override {
        return height;
    }

    // Whether the texture is one of the colour attachments or the depth attachment.
    bool contains(const VulkanTexture* texture) const;

    VulkanDevice& device;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    // A D32_FLOAT_S8_UINT depth attachment is attached through a view the framebuffer makes.
    std::unique_ptr<VulkanTextureView> depthView;
    bool depthReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

private:
    void attachColor(const RenderFramebufferDesc& desc, uint32_t index,
                     std::vector<VkAttachmentDescription>& attachments, std::vector<VkImageView>& views);
    void attachDepth(const RenderFramebufferDesc& desc, std::vector<VkAttachmentDescription>& attachments,
                     std::vector<VkImageView>& views);
    void createFramebuffer(const std::vector<VkImageView>& views);
};

// A render pass from formats alone, compatible with every framebuffer of the same formats and
// sample count: one loaded and stored colour attachment per format, then a loaded and stored
// depth attachment when depthFormat is not VK_FORMAT_UNDEFINED. Null after printing
// "vkCreateRenderPass failed with error code 0x...."; the caller owns the result.
VkRenderPass createRenderPass(VulkanDevice& device, const VkFormat* colorFormats, uint32_t colorFormatCount,
                              VkFormat depthFormat, VkSampleCountFlagBits sampleCount);

}  // namespace vantle
