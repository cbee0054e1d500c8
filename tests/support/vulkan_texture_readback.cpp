#include "support/vulkan_texture_readback.h"

#include <algorithm>

#include "support/gpu_backend.h"
#include "vantle/vulkan/vulkan_factory.h"
#include "vulkan_buffer.h"
#include "vulkan_command_list.h"
#include "vulkan_device.h"
#include "vulkan_sync.h"
#include "vulkan_texture.h"

namespace test_support {

const vantle::RenderTextureDesc& vulkanTextureDesc(const vantle::RenderTexture& texture) {
    return static_cast<const vantle::VulkanTexture&>(texture).desc;
}

void recordVulkanTextureToBufferCopy(vantle::RenderCommandList& list, const vantle::RenderTexture& texture,
                                     vantle::RenderBuffer& destination, uint32_t mipLevel) {
    const auto& vulkanTexture = static_cast<const vantle::VulkanTexture&>(texture);
    vantle::VulkanDevice& device = vulkanTexture.device;
    auto copy = reinterpret_cast<PFN_vkCmdCopyImageToBuffer>(
        device.functions().vkGetDeviceProcAddr(device.device, "vkCmdCopyImageToBuffer"));
    VkImageAspectFlags aspect = vulkanTexture.imageSubresourceRange.aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT;
    VkBufferImageCopy region{};
    region.imageSubresource = {aspect != 0 ? aspect : VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT}, mipLevel, 0, 1};
    region.imageExtent = {std::max(vulkanTexture.desc.width >> mipLevel, 1u),
                          std::max(vulkanTexture.desc.height >> mipLevel, 1u), 1};
    copy(static_cast<vantle::VulkanCommandList&>(list).vk, vulkanTexture.vk, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
         static_cast<vantle::VulkanBuffer&>(destination).vk, 1, &region);
}

namespace {

class VulkanGpuSteps final : public NativeGpuSteps {
public:
    GpuBackend backend() const override { return GpuBackend::Vulkan; }
    std::unique_ptr<vantle::RenderInterface> createInterface() const override { return vantle::CreateVulkanInterface(); }
    const vantle::RenderTextureDesc& textureDesc(const vantle::RenderTexture& texture) const override {
        return vulkanTextureDesc(texture);
    }
    void recordTextureToBufferCopy(vantle::RenderCommandList& list, const vantle::RenderTexture& texture,
                                   vantle::RenderBuffer& destination, uint32_t mipLevel) const override {
        recordVulkanTextureToBufferCopy(list, texture, destination, mipLevel);
    }
    void copyBufferAndWait(vantle::RenderDevice& device, vantle::RenderBuffer& destination,
                           vantle::RenderBuffer& source) const override {
        std::unique_ptr<vantle::RenderCommandQueue> queue = device.createCommandQueue(vantle::RenderCommandListType::COPY);
        std::unique_ptr<vantle::RenderCommandList> list = queue->createCommandList();
        std::unique_ptr<vantle::RenderCommandFence> fence = device.createCommandFence();
        list->begin();
        list->copyBuffer(&destination, &source);
        list->end();
        vantle::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }
    bool hasNativeObject(const vantle::RenderBuffer& buffer) const override {
        return static_cast<const vantle::VulkanBuffer&>(buffer).vk != VK_NULL_HANDLE;
    }
    bool hasNativeObject(const vantle::RenderTexture& texture) const override {
        return static_cast<const vantle::VulkanTexture&>(texture).imageView != VK_NULL_HANDLE;
    }
    bool hasNativeObject(const vantle::RenderBufferFormattedView& view) const override {
        return static_cast<const vantle::VulkanBufferFormattedView&>(view).vk != VK_NULL_HANDLE;
    }
    bool fenceSettled(const vantle::RenderCommandFence& fence) const override {
        const auto& vulkanFence = static_cast<const vantle::VulkanCommandFence&>(fence);
        auto status = reinterpret_cast<PFN_vkGetFenceStatus>(
            vulkanFence.device.functions().vkGetDeviceProcAddr(vulkanFence.device.device, "vkGetFenceStatus"));
        return !vulkanFence.submitted.load() && status(vulkanFence.device.device, vulkanFence.vk) == VK_NOT_READY;
    }
    std::string tebibyteBufferFailureLine() const override {
        return "vmaCreateBuffer failed with error code 0xFFFFFFFE.\n";
    }
};

}  // namespace

const NativeGpuSteps& vulkanGpuSteps() {
    static const VulkanGpuSteps steps;
    return steps;
}

}  // namespace test_support
