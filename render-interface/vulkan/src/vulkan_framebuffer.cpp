/*
 * Turns a framebuffer description into a render pass and a VkFramebuffer, and also builds render
 * passes from bare formats. Each attachment adds one description and one image view, kept in the
 * same order with colour first and depth last, because both Vulkan objects address attachments by
 * that index. The render pass is created before the framebuffer, which needs its handle, and a
 * failed render pass ends the construction. The scratch vectors are thread-local, so they are
 * cleared before each use and keep their capacity between calls.
 */
#include "vulkan_framebuffer.h"

#include <algorithm>

#include "vantle/common/native_failure.h"
#include "vulkan_device.h"
#include "vulkan_formats.h"
#include "vulkan_texture.h"

namespace vantle {

namespace {

// The Vulkan flag for a sample count has the count as its value, for example 4 for
// VK_SAMPLE_COUNT_4_BIT, so a cast is enough as long as the count is a power of two from 1 to 64.
VkSampleCountFlagBits sampleCountOf(const VulkanTexture& texture) {
    return static_cast<VkSampleCountFlagBits>(texture.desc.multisampling.sampleCount);
}

VkAttachmentDescription colorAttachmentDescription(VkFormat format, VkSampleCountFlagBits samples) {
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = samples;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Loading needs a real initial layout, since VK_IMAGE_LAYOUT_UNDEFINED would let the driver
    // discard the contents. With equal initial and final layouts the pass makes no transition of
    // its own.
    attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    return attachment;
}

// A read-only depth attachment neither loads nor stores when the device can say so.
VkAttachmentDescription depthAttachmentDescription(VkFormat format, VkSampleCountFlagBits samples, bool readOnly,
                                                   bool loadStoreOpNone) {
    VkImageLayout layout =
        readOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // Both conditions matter: writable depth must still be stored, and the NONE load operation
    // needs the extension enabled. A read-only attachment without that support falls back to load
    // and store, and the store counts as a write for synchronization.
    bool untouched = readOnly && loadStoreOpNone;
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = samples;
    attachment.loadOp = untouched ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = untouched ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
    // Stencil follows depth so that a combined format keeps both parts; Vulkan ignores these two
    // fields for formats without stencil.
    attachment.stencilLoadOp = attachment.loadOp;
    attachment.stencilStoreOp = attachment.storeOp;
    attachment.initialLayout = layout;
    attachment.finalLayout = layout;
    return attachment;
}

// One graphics subpass: the first colorCount attachments as colour, the one after them (when
// there is one) as depth; no dependencies.
VkRenderPass createRenderPassFrom(VulkanDevice& device, const std::vector<VkAttachmentDescription>& attachments,
                                  uint32_t colorCount) {
    thread_local std::vector<VkAttachmentReference> colorReferences;
    colorReferences.clear();
    for (uint32_t i = 0; i < colorCount; i++) {
        // The reference's position in this array is the fragment shader's output location, so
        // output i writes attachment i.
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = colorCount;
    subpass.pColorAttachments = colorCount > 0 ? colorReferences.data() : nullptr;
    VkAttachmentReference depthReference{};
    // With colorCount 2 and three descriptions, index 2 is the depth attachment; with only two,
    // the depth pointer stays null. Taking the layout from the description keeps a read-only
    // attachment read-only inside the subpass as well.
    if (attachments.size() > colorCount) {
        depthReference = {colorCount, attachments[colorCount].initialLayout};
        subpass.pDepthStencilAttachment = &depthReference;
    }
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = static_cast<uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkResult result = device.functions().vkCreateRenderPass(device.device, &info, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateRenderPass", static_cast<uint32_t>(result));
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

}  // namespace

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice& device, const RenderFramebufferDesc& desc)
    : device(device), depthReadOnly(desc.depthAttachmentReadOnly) {
    thread_local std::vector<VkAttachmentDescription> attachments;
    thread_local std::vector<VkImageView> views;
    attachments.clear();
    views.clear();
    // Colour must be attached before depth: createRenderPassFrom treats the description right
    // after the colour ones as depth, and attachDepth takes the size from its texture only when no
    // colour attachment came first.
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        attachColor(desc, i, attachments, views);
    }
    if (desc.depthAttachment != nullptr || desc.depthAttachmentView != nullptr) {
        attachDepth(desc, attachments, views);
    }
    renderPass = createRenderPassFrom(device, attachments, static_cast<uint32_t>(colorAttachments.size()));
    if (renderPass != VK_NULL_HANDLE) {
        createFramebuffer(views);
    }
}

// The handles are tested because construction can stop after either creation step. The framebuffer
// refers to depthView's image view, so that view is released only after the framebuffer is gone.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkDestroyFramebuffer(device.device, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        device.functions().vkDestroyRenderPass(device.device, renderPass, nullptr);
    }
    depthView.reset();
}

// Compares texture objects, not views, so a texture attached through any of its views is found.
bool VulkanFramebuffer::contains(const VulkanTexture* texture) const {
    return texture == depthAttachment ||
           std::find(colorAttachments.begin(), colorAttachments.end(), texture) != colorAttachments.end();
}

void VulkanFramebuffer::attachColor(const RenderFramebufferDesc& desc, uint32_t index,
                                    std::vector<VkAttachmentDescription>& attachments,
                                    std::vector<VkImageView>& views) {
    const VulkanTexture* texture = nullptr;
    VkImageView view = VK_NULL_HANDLE;
    RenderFormat format = RenderFormat::UNKNOWN;
    // The view array may be absent or hold null for single entries; each such entry falls back to
    // the texture at the same index and its own view. A given view also decides the format, which
    // may differ from the texture's.
    const RenderTextureView* givenView =
        desc.colorAttachmentViews != nullptr ? desc.colorAttachmentViews[index] : nullptr;
    if (givenView != nullptr) {
        const auto* textureView = static_cast<const VulkanTextureView*>(givenView);
        texture = &textureView->texture;
        view = textureView->vk;
        format = textureView->desc.format;
    } else {
        texture = static_cast<const VulkanTexture*>(desc.colorAttachments[index]);
        view = texture->imageView;
        format = texture->desc.format;
    }
    // Tested before the push below, so only the first colour attachment sets the size.
    if (colorAttachments.empty()) {
        width = texture->desc.width;
        height = texture->desc.height;
    }
    colorAttachments.push_back(texture);
    views.push_back(view);
    attachments.push_back(colorAttachmentDescription(toVkFormat(format), sampleCountOf(*texture)));
}

void VulkanFramebuffer::attachDepth(const RenderFramebufferDesc& desc,
                                    std::vector<VkAttachmentDescription>& attachments,
                                    std::vector<VkImageView>& views) {
    RenderTextureViewDesc viewDesc;
    VulkanTexture* texture = nullptr;
    VkImageView view = VK_NULL_HANDLE;
    if (desc.depthAttachmentView != nullptr) {
        const auto* textureView = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
        texture = &textureView->texture;
        view = textureView->vk;
        viewDesc = textureView->desc;
    } else {
        // The framebuffer only reads the texture; a view it makes of it is its own object.
        texture = const_cast<VulkanTexture*>(static_cast<const VulkanTexture*>(desc.depthAttachment));
        view = texture->imageView;
        viewDesc.format = texture->desc.format;
        // The cast carries the number over unchanged, so the texture and view dimension enums must
        // agree in their values.
        viewDesc.dimension = static_cast<RenderTextureViewDimension>(texture->desc.dimension);
    }
    // Texture views name the depth aspect only; the attachment of a combined format is both,
    // so that its stencil can be loaded, stored, tested and cleared.
    if (viewDesc.format == RenderFormat::D32_FLOAT_S8_UINT) {
        // This also replaces a view the caller supplied: its description is reused, but the new
        // view covers both aspects. The member keeps it alive as long as the framebuffer.
        depthView = std::make_unique<VulkanTextureView>(*texture, viewDesc,
                                                        VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
        view = depthView->vk;
    }
    depthAttachment = texture;
    if (colorAttachments.empty()) {
        width = texture->desc.width;
        height = texture->desc.height;
    }
    views.push_back(view);
    attachments.push_back(depthAttachmentDescription(toVkFormat(viewDesc.format), sampleCountOf(*texture),
                                                     depthReadOnly, device.loadStoreOpNoneSupported));
}

// The views must match the render pass's attachments in number and order. On failure only the
// framebuffer handle is null; the render pass stays and is destroyed with the object.
void VulkanFramebuffer::createFramebuffer(const std::vector<VkImageView>& views) {
    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = renderPass;
    info.attachmentCount = static_cast<uint32_t>(views.size());
    info.pAttachments = views.data();
    info.width = width;
    info.height = height;
    info.layers = 1;
    VkResult result = device.functions().vkCreateFramebuffer(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateFramebuffer", static_cast<uint32_t>(result));
        vk = VK_NULL_HANDLE;
    }
}

VkRenderPass createRenderPass(VulkanDevice& device, const VkFormat* colorFormats, uint32_t colorFormatCount,
                              VkFormat depthFormat, VkSampleCountFlagBits sampleCount) {
    thread_local std::vector<VkAttachmentDescription> attachments;
    attachments.clear();
    for (uint32_t i = 0; i < colorFormatCount; i++) {
        attachments.push_back(colorAttachmentDescription(colorFormats[i], sampleCount));
    }
    if (depthFormat != VK_FORMAT_UNDEFINED) {
        // Load and store operations and layouts play no part in render pass compatibility, so the
        // writable variant also fits framebuffers whose depth is read-only.
        attachments.push_back(depthAttachmentDescription(depthFormat, sampleCount, false, false));
    }
    return createRenderPassFrom(device, attachments, colorFormatCount);
}

}  // namespace vantle
