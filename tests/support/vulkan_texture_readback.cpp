/*
 * Carries out the tests' GPU steps that need the Vulkan backend's own handles, by casting the
 * abstract render objects down to their Vulkan types. Callers reach them through the one object
 * that `vulkanGpuSteps` returns, which inspects handles, records an image readback or submits
 * small pieces of work. The casts are unchecked, so the objects passed in must come from the
 * Vulkan backend. Steps that submit work wait for its fence before they return.
 */
#include "support/vulkan_texture_readback.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/gpu_backend.h"
#include "vantle/vulkan/vulkan_factory.h"
#include "vulkan_buffer.h"
#include "vulkan_command_list.h"
#include "vulkan_command_queue.h"
#include "vulkan_device.h"
#include "vulkan_pipeline.h"
#include "vulkan_swap_chain.h"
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
    // A copy region may name only one aspect, so a depth-stencil texture is reduced to its depth
    // bit; a colour texture leaves 0 here and takes the colour bit below.
    VkImageAspectFlags aspect = vulkanTexture.imageSubresourceRange.aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT;
    VkBufferImageCopy region{};
    region.imageSubresource = {aspect != 0 ? aspect : VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT}, mipLevel, 0, 1};
    // Each level halves the size but stops at 1: a 256x4 texture at level 3 gives 32x1, since 4 >>
    // 3 is 0 and Vulkan forbids a zero extent.
    region.imageExtent = {std::max(vulkanTexture.desc.width >> mipLevel, 1u),
                          std::max(vulkanTexture.desc.height >> mipLevel, 1u), 1};
    // No barrier is recorded here: the caller must have begun the list and moved this level to the
    // transfer-source layout.
    copy(static_cast<vantle::VulkanCommandList&>(list).vk, vulkanTexture.vk, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
         static_cast<vantle::VulkanBuffer&>(destination).vk, 1, &region);
}

namespace {

template <typename Function>
Function deviceFunction(vantle::VulkanDevice& device, const char* name) {
    return reinterpret_cast<Function>(device.functions().vkGetDeviceProcAddr(device.device, name));
}

// Clears with vkCmdClearColorImage in a command list of the queue.
class VulkanSwapChainFrames final : public SwapChainFrames {
public:
    explicit VulkanSwapChainFrames(vantle::RenderCommandQueue& queue)
        : queue_(queue), list_(queue.createCommandList()) {}

    // Records, submits and waits in one call; the wait is what lets the next call record into the
    // same list. Either semaphore may be null. A failed assertion returns from this function
    // alone, before the submit, leaving the fence unsignalled by it.
    void clearAndWait(vantle::RenderTexture& texture, const float colour[4], vantle::RenderCommandSemaphore* acquired,
                      vantle::RenderCommandSemaphore* drawn, vantle::RenderCommandFence& fence) override {
        auto& vulkanTexture = static_cast<vantle::VulkanTexture&>(texture);
        vantle::VulkanDevice& device = vulkanTexture.device;
        VkCommandBuffer commands = static_cast<vantle::VulkanCommandList&>(*list_).vk;
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        ASSERT_EQ(deviceFunction<PFN_vkBeginCommandBuffer>(device, "vkBeginCommandBuffer")(commands, &begin),
                  VK_SUCCESS);
        auto barrierCall = deviceFunction<PFN_vkCmdPipelineBarrier>(device, "vkCmdPipelineBarrier");
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // An undefined old layout fits an image in any state and lets its contents be dropped,
        // which costs nothing as the clear overwrites them.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = vulkanTexture.vk;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // The layout change is ordered after colour-attachment output, so a wait on `acquired`
        // holds it back only if that wait covers this stage.
        barrierCall(commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                    nullptr, 0, nullptr, 1, &barrier);
        VkClearColorValue clearColour{{colour[0], colour[1], colour[2], colour[3]}};
        deviceFunction<PFN_vkCmdClearColorImage>(device, "vkCmdClearColorImage")(
            commands, vulkanTexture.vk, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clearColour, 1,
            &barrier.subresourceRange);
        // Only the accesses and layouts change; image, queue families and range carry over from
        // the first barrier. Visibility to presentation comes from the semaphore signal, hence no
        // destination access.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = 0;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        barrierCall(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                    nullptr, 1, &barrier);
        ASSERT_EQ(deviceFunction<PFN_vkEndCommandBuffer>(device, "vkEndCommandBuffer")(commands), VK_SUCCESS);

        vantle::RenderCommandList* lists[] = {list_.get()};
        // Each semaphore parameter serves as an array of one; a null one goes with count 0, so the
        // array counts as empty.
        queue_.executeCommandLists(lists, 1, &acquired, acquired != nullptr ? 1 : 0, &drawn, drawn != nullptr ? 1 : 0,
                                   &fence);
        queue_.waitForCommandFence(&fence);
    }

private:
    vantle::RenderCommandQueue& queue_;
    std::unique_ptr<vantle::RenderCommandList> list_;
};

class VulkanGpuSteps final : public NativeGpuSteps {
public:
    GpuBackend backend() const override {
        return GpuBackend::Vulkan;
    }
    std::unique_ptr<vantle::RenderInterface> createInterface() const override {
        return vantle::CreateVulkanInterface();
    }
    const vantle::RenderTextureDesc& textureDesc(const vantle::RenderTexture& texture) const override {
        return vulkanTextureDesc(texture);
    }
    void recordTextureToBufferCopy(vantle::RenderCommandList& list, const vantle::RenderTexture& texture,
                                   vantle::RenderBuffer& destination, uint32_t mipLevel) const override {
        recordVulkanTextureToBufferCopy(list, texture, destination, mipLevel);
    }
    void copyBufferAndWait(vantle::RenderDevice& device, vantle::RenderBuffer& destination,
                           vantle::RenderBuffer& source) const override {
        std::unique_ptr<vantle::RenderCommandQueue> queue =
            device.createCommandQueue(vantle::RenderCommandListType::COPY);
        std::unique_ptr<vantle::RenderCommandList> list = queue->createCommandList();
        std::unique_ptr<vantle::RenderCommandFence> fence = device.createCommandFence();
        list->begin();
        list->copyBuffer(&destination, &source);
        list->end();
        vantle::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // The queue, list and fence are locals, so the copy must have finished before they are
        // destroyed on return.
        queue->waitForCommandFence(fence.get());
    }
    bool hasNativeObject(const vantle::RenderBuffer& buffer) const override {
        return static_cast<const vantle::VulkanBuffer&>(buffer).vk != VK_NULL_HANDLE;
    }
    // Looks at the view rather than the image, so a texture without a view counts as having no
    // native object.
    bool hasNativeObject(const vantle::RenderTexture& texture) const override {
        return static_cast<const vantle::VulkanTexture&>(texture).imageView != VK_NULL_HANDLE;
    }
    bool hasNativeObject(const vantle::RenderBufferFormattedView& view) const override {
        return static_cast<const vantle::VulkanBufferFormattedView&>(view).vk != VK_NULL_HANDLE;
    }
    bool hasNativeObject(const vantle::RenderPipelineLayout& layout) const override {
        return static_cast<const vantle::VulkanPipelineLayout&>(layout).vk != VK_NULL_HANDLE;
    }
    // Settled means that no submission is marked as pending and the native fence is unsignalled,
    // which Vulkan reports as VK_NOT_READY. A fence still signalled (VK_SUCCESS) or a failed query
    // gives false.
    bool fenceSettled(const vantle::RenderCommandFence& fence) const override {
        const auto& vulkanFence = static_cast<const vantle::VulkanCommandFence&>(fence);
        auto status = reinterpret_cast<PFN_vkGetFenceStatus>(
            vulkanFence.device.functions().vkGetDeviceProcAddr(vulkanFence.device.device, "vkGetFenceStatus"));
        return !vulkanFence.submitted.load() && status(vulkanFence.device.device, vulkanFence.vk) == VK_NOT_READY;
    }
    std::unique_ptr<SwapChainFrames> swapChainFrames(vantle::RenderDevice&,
                                                     vantle::RenderCommandQueue& queue) const override {
        return std::make_unique<VulkanSwapChainFrames>(queue);
    }
    const void* nativeSwapChain(const vantle::RenderSwapChain& swapChain) const override {
        return static_cast<const vantle::VulkanSwapChain&>(swapChain).vk;
    }
    // Waits for all work submitted to the native queue, with or without a fence. No other thread
    // may submit to that queue meanwhile.
    void waitForQueueIdle(vantle::RenderCommandQueue& queue) const override {
        auto& vulkanQueue = static_cast<vantle::VulkanCommandQueue&>(queue);
        vantle::VulkanDevice& device = vulkanQueue.device;
        deviceFunction<PFN_vkQueueWaitIdle>(device, "vkQueueWaitIdle")(vulkanQueue.queue->queue);
    }
    // 0xFFFFFFFE is -2 as an unsigned 32-bit value, Vulkan's out-of-device-memory result. The
    // newline is part of the line.
    std::string tebibyteBufferFailureLine() const override {
        return "vmaCreateBuffer failed with error code 0xFFFFFFFE.\n";
    }
};

}  // namespace

// The object is built on the first call and shared by later ones; having no state of its own, it
// can serve any device.
const NativeGpuSteps& vulkanGpuSteps() {
    static const VulkanGpuSteps steps;
    return steps;
}

}  // namespace test_support
