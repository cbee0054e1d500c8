// Command lists: barriers, clears, copies and resolves.
#include <cstdio>
#include <vector>

#include "barrier_tracker.h"
#include "vulkan_buffer.h"
#include "vulkan_command_list.h"
#include "vulkan_device.h"
#include "vulkan_framebuffer.h"
#include "vulkan_texture.h"

namespace vantle {

namespace {

// Records barriers, clears, copies and resolves. Clears work on the attachments of the target
// framebuffer and so open its pass, while barriers and copies close an open one first. Copies and
// resolves take image layouts from the state remembered in each texture, so a barrier that brings
// both textures into fitting layouts has to be recorded before them. They also note COPY work,
// which the next barriers call hands to its batch.
const VulkanBuffer& vulkanBuffer(const RenderBuffer* buffer) {
    return static_cast<const VulkanBuffer&>(*buffer);
}
// The cast is unchecked and the pointer is dereferenced, so it must be a non-null texture of this
// backend.
const VulkanTexture& vulkanTexture(const RenderTexture* texture) {
    return static_cast<const VulkanTexture&>(*texture);
}

// The size of mip level 0, from which mipExtent works out the smaller levels.
VkExtent3D extentOf(const RenderTextureDesc& desc) {
    return {desc.width, desc.height, desc.depth};
}

// The clear rectangles: one per RenderRect, or the whole framebuffer without any.
const std::vector<VkClearRect>& clearRects(const RenderRect* rects, uint32_t rectCount,
                                           const VulkanFramebuffer& framebuffer) {
    // The caller gets a reference to this per-thread array, so the result holds only until the
    // next call on the same thread.
    thread_local std::vector<VkClearRect> converted;
    converted.clear();
    // An array with count 0 also means the whole framebuffer here, unlike setViewports, where it
    // means the first element.
    if (rects == nullptr || rectCount == 0) {
        converted.push_back({{{0, 0}, {framebuffer.width, framebuffer.height}}, 0, 1});
        return converted;
    }
    for (uint32_t i = 0; i < rectCount; i++) {
        converted.push_back({toVkRect(rects[i]), 0, 1});
    }
    return converted;
}

}  // namespace

void VulkanCommandList::barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarrierCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarrierCount) {
    // Returning before the pass is closed keeps an empty call from splitting it in two.
    if (bufferBarrierCount == 0 && textureBarrierCount == 0) {
        return;
    }
    // Inside a render pass Vulkan allows only barriers that the subpass declares as
    // self-dependencies, so the pass ends first. A later draw begins it again.
    endRenderPassIfActive();
    thread_local BarrierBatch batch;
    batch.start(stages, stageSupport(), recordedWork);
    for (uint32_t i = 0; i < bufferBarrierCount; i++) {
        auto* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        // The barrier covers the buffer's full described size. The remembered state lives in the
        // buffer and not in the list, so it carries over from one list to the next.
        batch.addBuffer(buffer->vk, buffer->desc.size, buffer->barrierState);
    }
    for (uint32_t i = 0; i < textureBarrierCount; i++) {
        auto* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        // The whole texture changes layout together, which is why one remembered layout per
        // texture is enough for the copies and resolves below.
        batch.addTexture(texture->vk, wholeTextureRange(texture->desc), textureBarriers[i].layout,
                         texture->barrierState);
    }
    // One command carries all the barriers, so they share a single pair of stage masks. No global
    // memory barriers are used.
    device.functions().vkCmdPipelineBarrier(
        vk, batch.sourceStages(), batch.destinationStages(), 0, 0, nullptr,
        static_cast<uint32_t>(batch.bufferBarriers().size()), batch.bufferBarriers().data(),
        static_cast<uint32_t>(batch.imageBarriers().size()), batch.imageBarriers().data());
}

void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colour, const RenderRect* rects,
                                   uint32_t rectCount) {
    // vkCmdClearAttachments is valid only inside a render pass, so the clear opens one where
    // needed.
    beginRenderPassIfNeeded();
    const std::vector<VkClearRect>& converted = clearRects(rects, rectCount, *targetFramebuffer);
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // This counts the colour attachments of the subpass, not all attachments of the framebuffer.
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color = {{colour.r, colour.g, colour.b, colour.a}};
    device.functions().vkCmdClearAttachments(vk, 1, &attachment, static_cast<uint32_t>(converted.size()),
                                             converted.data());
}

void VulkanCommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                   const RenderRect* rects, uint32_t rectCount) {
    beginRenderPassIfNeeded();
    const std::vector<VkClearRect>& converted = clearRects(rects, rectCount, *targetFramebuffer);
    VkClearAttachment attachment{};
    attachment.aspectMask =
        (clearDepth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) | (clearStencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
    // Both values are filled in, but only the aspects in the mask are written: with clearDepth
    // alone the stencil value is ignored.
    attachment.clearValue.depthStencil = {depthValue, stencilValue};
    device.functions().vkCmdClearAttachments(vk, 1, &attachment, static_cast<uint32_t>(converted.size()),
                                             converted.data());
}

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBufferReference,
                                         RenderBufferReference srcBufferReference, uint64_t byteSize) {
    // Vulkan does not allow copies inside a render pass.
    endRenderPassIfActive();
    noteWork(RenderBarrierStage::COPY);
    // Vulkan puts the source offset first, while this method takes the destination first. Source
    // offset 256, destination offset 0 and 64 bytes copy bytes 256 to 319 onto 0 to 63.
    VkBufferCopy region{srcBufferReference.offset, dstBufferReference.offset, byteSize};
    device.functions().vkCmdCopyBuffer(vk, vulkanBuffer(srcBufferReference.buffer).vk,
                                       vulkanBuffer(dstBufferReference.buffer).vk, 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    endRenderPassIfActive();
    noteWork(RenderBarrierStage::COPY);
    const VulkanBuffer& destination = vulkanBuffer(dstBuffer);
    // The destination's size sets the length, so the source must be at least as large.
    VkBufferCopy region{0, 0, destination.desc.size};
    device.functions().vkCmdCopyBuffer(vk, vulkanBuffer(srcBuffer).vk, destination.vk, 1, &region);
}

// Shared by the two texture-to-texture copies, which close the pass before calling it. Work is
// noted here, so those paths do not note it themselves.
void VulkanCommandList::copyImage(const VulkanTexture& destination, const VulkanTexture& source,
                                  const VkImageCopy* regions, uint32_t regionCount) {
    noteWork(RenderBarrierStage::COPY);
    device.functions().vkCmdCopyImage(vk, source.vk, currentVkLayout(source.barrierState), destination.vk,
                                      currentVkLayout(destination.barrierState), regionCount, regions);
}

void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    // Tested before the pass is closed, so a refused copy leaves the recording as it was.
    if (dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        std::fputs("[vantle] copies from a texture into a buffer are not supported by the Vulkan backend\n", stderr);
        return;
    }
    endRenderPassIfActive();
    const VulkanTexture& destination = vulkanTexture(dstLocation.texture);
    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE &&
        srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        // The source is a buffer here, laid out as its footprint describes. This path does not use
        // srcBox; the data lands at dstX, dstY and dstZ.
        noteWork(RenderBarrierStage::COPY);
        VkBufferImageCopy region = bufferToTextureCopy(srcLocation.placedFootprint, dstLocation.subresource,
                                                       destination.desc, dstX, dstY, dstZ);
        device.functions().vkCmdCopyBufferToImage(vk, vulkanBuffer(srcLocation.buffer).vk, destination.vk,
                                                  currentVkLayout(destination.barrierState), 1, &region);
        return;
    }
    // From here on the source location must name a texture.
    const VulkanTexture& source = vulkanTexture(srcLocation.texture);
    VkImageCopy region = textureRegionCopy(dstLocation.subresource, destination.desc, srcLocation.subresource,
                                           source.desc, dstX, dstY, dstZ, srcBox);
    copyImage(destination, source, &region, 1);
}

// Every mip level of the destination, each at its own size.
void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    endRenderPassIfActive();
    const VulkanTexture& destination = vulkanTexture(dstTexture);
    const VulkanTexture& source = vulkanTexture(srcTexture);
    thread_local std::vector<VkImageCopy> regions;
    regions.clear();
    // The destination decides how many levels are copied, so the source needs at least as many. A
    // 256 by 256 destination with three levels gives regions of 256, 128 and 64 pixels a side, all
    // recorded as one copy.
    for (uint32_t mip = 0; mip < destination.desc.mipLevels; mip++) {
        VkImageCopy region{};
        // The last two numbers are the first array layer and the layer count, so layer 0 is
        // copied.
        region.srcSubresource = {transferAspect(source.desc), mip, 0, 1};
        region.dstSubresource = {transferAspect(destination.desc), mip, 0, 1};
        region.extent = mipExtent(extentOf(destination.desc), mip);
        regions.push_back(region);
    }
    copyImage(destination, source, regions.data(), static_cast<uint32_t>(regions.size()));
}

void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    // The null rectangle selects the whole of each level, placed at the destination's origin.
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

// Vulkan's own resolve, whatever the mode. Without a rectangle every mip level of the
// destination is resolved at its own size.
void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect,
                                             RenderResolveMode) {
    // Vulkan counts resolves as transfer work, so they are noted as copies for later barriers.
    noteWork(RenderBarrierStage::COPY);
    const VulkanTexture& destination = vulkanTexture(dstTexture);
    const VulkanTexture& source = vulkanTexture(srcTexture);
    thread_local std::vector<VkImageResolve> regions;
    regions.clear();
    for (uint32_t mip = 0; mip < destination.desc.mipLevels; mip++) {
        VkImageResolve region{};
        region.srcSubresource = {transferAspect(source.desc), mip, 0, 1};
        region.dstSubresource = {transferAspect(destination.desc), mip, 0, 1};
        region.dstOffset = {static_cast<int32_t>(dstX), static_cast<int32_t>(dstY), 0};
        if (srcRect != nullptr) {
            // The rectangle gives the corner in the source and the size; dstX and dstY alone place
            // it in the destination.
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            VkRect2D rect = toVkRect(*srcRect);
            region.extent = {rect.extent.width, rect.extent.height, destination.desc.depth};
        } else {
            // For a 64 by 32 destination, level 2 is resolved at 16 by 8.
            region.extent = mipExtent(extentOf(destination.desc), mip);
        }
        regions.push_back(region);
    }
    // Vulkan requires a multisampled source and a destination with one sample per pixel.
    device.functions().vkCmdResolveImage(vk, source.vk, currentVkLayout(source.barrierState), destination.vk,
                                         currentVkLayout(destination.barrierState),
                                         static_cast<uint32_t>(regions.size()), regions.data());
}

}  // namespace vantle
