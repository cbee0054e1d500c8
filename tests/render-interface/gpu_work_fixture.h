#pragma once
// GPU work recorded through the render interface on lavapipe: command lists submitted and
// waited for, shaders from the embedded test shaders, textures uploaded with buffer-to-texture
// copies and read back with a native copy into a read-back buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "lavapipe_fixture.h"
#include "vulkan_buffer.h"
#include "vulkan_command_list.h"
#include "vulkan_texture.h"

namespace render_interface_tests {

class GpuWorkTest : public LavapipeTest {
protected:
    // Records with a fresh list of a direct queue, submits it and waits for it.
    void run(const std::function<void(vantle::RenderCommandList&)>& record) {
        auto queue = renderDevice().createCommandQueue(vantle::RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        auto fence = renderDevice().createCommandFence();
        list->begin();
        record(*list);
        list->end();
        vantle::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    std::unique_ptr<vantle::RenderShader> shader(std::span<const uint32_t> words) {
        return renderDevice().createShader(words.data(), words.size_bytes(), "main", vantle::RenderShaderFormat::SPIRV);
    }

    std::unique_ptr<vantle::RenderBuffer> storageBuffer(uint64_t size) {
        return renderDevice().createBuffer({size, vantle::RenderHeapType::DEFAULT,
                                            vantle::RenderBufferFlag::STORAGE | vantle::RenderBufferFlag::UNORDERED_ACCESS,
                                            false});
    }

    std::unique_ptr<vantle::RenderBuffer> readbackBuffer(uint64_t size) {
        return renderDevice().createBuffer({size, vantle::RenderHeapType::READBACK, 0, false});
    }

    std::unique_ptr<vantle::RenderBuffer> uploadBuffer(const void* data, uint64_t size, uint32_t flags = 0) {
        auto buffer = renderDevice().createBuffer(vantle::RenderBufferDesc::UploadBuffer(size, flags));
        std::memcpy(buffer->map(0, nullptr), data, size);
        buffer->unmap(0, nullptr);
        return buffer;
    }

    template <typename T>
    std::vector<T> contents(vantle::RenderBuffer& buffer, size_t count) {
        std::vector<T> values(count);
        const void* mapped = buffer.map(0, nullptr);
        std::memcpy(values.data(), mapped, count * sizeof(T));
        buffer.unmap(0, nullptr);
        return values;
    }

    static vantle::RenderTextureDesc rgbaTexture(uint32_t width, uint32_t height, uint32_t flags = 0,
                                                 uint32_t samples = 1) {
        vantle::RenderTextureDesc desc;
        desc.dimension = vantle::RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.multisampling.sampleCount = samples;
        desc.format = vantle::RenderFormat::R8G8B8A8_UNORM;
        desc.flags = flags;
        return desc;
    }

    // Records the upload of RGBA8 pixels (width x height, tightly packed) from `source`.
    static void recordUpload(vantle::RenderCommandList& list, vantle::RenderTexture& texture,
                             const vantle::RenderBuffer& source, uint32_t width, uint32_t height) {
        vantle::RenderTextureBarrier toCopy{&texture, vantle::RenderTextureLayout::COPY_DEST};
        list.barriers(vantle::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        vantle::RenderTextureCopyLocation destination;
        destination.texture = &texture;
        destination.type = vantle::RenderTextureCopyType::SUBRESOURCE;
        destination.subresource = {0, 0};
        vantle::RenderTextureCopyLocation from;
        from.buffer = &source;
        from.type = vantle::RenderTextureCopyType::PLACED_FOOTPRINT;
        from.placedFootprint = {vantle::RenderFormat::R8G8B8A8_UNORM, width, height, 1, width, 0};
        list.copyTextureRegion(destination, from, 0, 0, 0, nullptr);
    }

    // Records the copy of an RGBA8 texture into `destination` (4 bytes per pixel, packed): a
    // barrier to COPY_SOURCE through the list, then the native copy.
    void recordReadback(vantle::RenderCommandList& list, vantle::RenderTexture& texture, vantle::RenderBuffer& destination) {
        vantle::RenderTextureBarrier toCopy{&texture, vantle::RenderTextureLayout::COPY_SOURCE};
        list.barriers(vantle::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        auto& vulkanTexture = static_cast<vantle::VulkanTexture&>(texture);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {vulkanTexture.desc.width, vulkanTexture.desc.height, 1};
        native().vkCmdCopyImageToBuffer(static_cast<vantle::VulkanCommandList&>(list).vk, vulkanTexture.vk,
                                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                        static_cast<vantle::VulkanBuffer&>(destination).vk, 1, &region);
    }

    // The pixels of an RGBA8 texture, one u32 each (R in the lowest byte).
    std::vector<uint32_t> readPixels(vantle::RenderTexture& texture) {
        const vantle::RenderTextureDesc& desc = static_cast<vantle::VulkanTexture&>(texture).desc;
        size_t count = size_t{desc.width} * desc.height;
        auto readback = readbackBuffer(count * 4);
        run([&](vantle::RenderCommandList& list) { recordReadback(list, texture, *readback); });
        return contents<uint32_t>(*readback, count);
    }
};

// RGBA8 pixels as read back: R in the lowest byte.
inline constexpr uint32_t red = 0xFF0000FF;
inline constexpr uint32_t green = 0xFF00FF00;
inline constexpr uint32_t blue = 0xFFFF0000;
inline constexpr uint32_t black = 0xFF000000;

}  // namespace render_interface_tests
