/*
 * Presents rendered images to a native window through a Vulkan swap chain. The constructor only
 * makes the surface and picks its settings; the swap chain and its textures come from resize,
 * which must succeed before acquireTexture or present can do anything. A frame then acquires an
 * image index, renders to that texture and presents the same index. A vsync change or a new window
 * size shows up in needsResize and takes effect at the next resize. A null swap chain handle makes
 * the frame calls return early instead of reaching the driver.
 */
#include "vulkan_swap_chain.h"

#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/window.h"
#include "swap_chain_choices.h"
#include "vantle/common/native_failure.h"
#include "vulkan_command_queue.h"
#include "vulkan_device.h"
#include "vulkan_enumerate.h"
#include "vulkan_formats.h"
#include "vulkan_interface.h"
#include "vulkan_surface.h"
#include "vulkan_sync.h"

namespace vantle {

namespace {

// Textures can be rendered to, sampled and used as copy destinations; other uses, such as storage
// access or being a copy source, would need their bit added here.
constexpr VkImageUsageFlags SwapChainImageUsage =
    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
// In nanoseconds, so 100 ms: the longest that wait blocks for one present.
constexpr uint64_t PresentWaitTimeoutNs = 100000000;

// Reused by present so that its capacity survives between frames; being per thread, it needs no
// lock when several swap chains present at once.
thread_local std::vector<VkSemaphore> presentWaitScratch;

platform::WindowSize clientSize(const RenderWindow& window) {
    return platform::native_client_size({window.display, window.window});
}

}  // namespace

VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue& commandQueue, const RenderSwapChainDesc& desc)
    : desc(desc), commandQueue(commandQueue) {
    surface = createWindowSurface(commandQueue.device.renderInterface, desc.windowHandle);
    if (surface == VK_NULL_HANDLE) {
        return;
    }
    // Stays false after the early return above, which is how resize knows to refuse a swap chain
    // without a surface.
    usable_ = chooseSurfaceSettings();
}

// Vulkan requires this order: views go before the images they refer to, and the surface must
// outlive the swap chain made on it.
VulkanSwapChain::~VulkanSwapChain() {
    destroyImageViews();
    destroySwapChain(vk);
    if (surface != VK_NULL_HANDLE) {
        const VulkanInterface& renderInterface = commandQueue.device.renderInterface;
        renderInterface.functions().vkDestroySurfaceKHR(renderInterface.instance, surface, nullptr);
    }
    textures.clear();
}

// Runs once, from the constructor, and stores what each later resize reuses: alpha mode, texture
// count, surface format and whether immediate presentation exists. A false result leaves the
// object unusable for good.
bool VulkanSwapChain::chooseSurfaceSettings() {
    VulkanDevice& device = commandQueue.device;
    const VulkanFunctions& vk = device.functions();
    VkBool32 presentSupported = VK_FALSE;
    // Present support belongs to the pair of queue family and surface, so it can only be asked
    // once the surface exists.
    VkResult result = vk.vkGetPhysicalDeviceSurfaceSupportKHR(device.physicalDevice, commandQueue.familyIndex, surface,
                                                              &presentSupported);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkGetPhysicalDeviceSurfaceSupportKHR", static_cast<uint32_t>(result));
        return false;
    }
    if (!presentSupported) {
        std::fputs("Command queue does not support present.\n", stderr);
        return false;
    }
    VkSurfaceCapabilitiesKHR capabilities{};
    vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device.physicalDevice, surface, &capabilities);
    std::optional<VkCompositeAlphaFlagBitsKHR> alpha = chooseCompositeAlpha(capabilities.supportedCompositeAlpha);
    if (!alpha) {
        std::fputs("No known supported alpha compositing mode\n", stderr);
        return false;
    }
    compositeAlpha = *alpha;
    // Written back to the description, because resize uses this count as the minimum it asks for.
    desc.textureCount = clampTextureCount(desc.textureCount, capabilities);

    std::vector<VkSurfaceFormatKHR> formats =
        enumerateVulkan<VkSurfaceFormatKHR>([&](uint32_t* count, VkSurfaceFormatKHR* items) {
            return vk.vkGetPhysicalDeviceSurfaceFormatsKHR(device.physicalDevice, surface, count, items);
        });
    std::vector<VkPresentModeKHR> modes =
        enumerateVulkan<VkPresentModeKHR>([&](uint32_t* count, VkPresentModeKHR* items) {
            return vk.vkGetPhysicalDeviceSurfacePresentModesKHR(device.physicalDevice, surface, count, items);
        });
    for (VkPresentModeKHR mode : modes) {
        immediateSupported = immediateSupported || mode == VK_PRESENT_MODE_IMMEDIATE_KHR;
    }
    std::optional<VkSurfaceFormatKHR> format = chooseSurfaceFormat(formats, toVkFormat(desc.format));
    if (!format) {
        std::fputs("No compatible surface formats were found.\n", stderr);
        return false;
    }
    surfaceFormat = *format;
    return true;
}

// Rebuilds the swap chain at the window's current size. The caller must make sure the GPU has
// finished with the old textures: their views and the old swap chain are destroyed here without
// waiting.
bool VulkanSwapChain::resize() {
    platform::WindowSize size = clientSize(desc.windowHandle);
    width = size.width;
    height = size.height;
    // The zero size is already stored at this point, so isEmpty reports true for a window without
    // area even though the previous swap chain is still held.
    if (width == 0 || height == 0 || !usable_) {
        return false;
    }
    destroyImageViews();

    VulkanDevice& device = commandQueue.device;
    const VulkanFunctions& functions = device.functions();
    VkSurfaceCapabilitiesKHR capabilities{};
    functions.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device.physicalDevice, surface, &capabilities);
    // The surface may not allow the window's exact size; the clamped extent replaces width and
    // height so that the textures describe the real images.
    VkExtent2D extent = clampExtent(width, height, capabilities);
    width = extent.width;
    height = extent.height;

    createInfo.surface = surface;
    createInfo.minImageCount = desc.textureCount;
    createInfo.imageFormat = surfaceFormat.format;
    createInfo.imageColorSpace = surfaceFormat.colorSpace;
    createInfo.imageExtent = extent;
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage = SwapChainImageUsage;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.queueFamilyIndexCount = 0;
    createInfo.pQueueFamilyIndices = nullptr;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = compositeAlpha;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // Null on the first call. Later it lets the driver hand over resources from the old swap
    // chain, which this only retires: it still has to be destroyed below.
    createInfo.oldSwapchain = vk;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult result = functions.vkCreateSwapchainKHR(device.device, &createInfo, nullptr, &created);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateSwapchainKHR", static_cast<uint32_t>(result));
        return false;
    }
    // Recorded only once creation succeeded, so needsResize keeps asking for a resize while the
    // required mode is not in force.
    presentMode = requiredPresentMode;
    destroySwapChain(vk);
    vk = created;

    std::vector<VkImage> images;
    uint32_t imageCount = 0;
    functions.vkGetSwapchainImagesKHR(device.device, vk, &imageCount, nullptr);
    // The driver may make more images than the minimum but should not make fewer. Asked for 3 and
    // given 4, the code goes on with 4 textures and the next resize asks for at least 4.
    if (imageCount < desc.textureCount) {
        destroySwapChain(vk);
        vk = VK_NULL_HANDLE;
        std::fputs("Image count differs from the texture count.\n", stderr);
        return false;
    }
    desc.textureCount = imageCount;
    images.resize(imageCount);
    result = functions.vkGetSwapchainImagesKHR(device.device, vk, &imageCount, images.data());
    if (result != VK_SUCCESS) {
        destroySwapChain(vk);
        vk = VK_NULL_HANDLE;
        reportFailedCall("vkGetSwapchainImagesKHR", static_cast<uint32_t>(result));
        return false;
    }
    wrapImages(images);
    return true;
}

// Replaces the textures with one per image, in the driver's order, so an index from acquireTexture
// selects the matching texture.
void VulkanSwapChain::wrapImages(const std::vector<VkImage>& images) {
    VulkanDevice& device = commandQueue.device;
    textures.clear();
    for (VkImage image : images) {
        auto texture = std::make_unique<VulkanTexture>(device, image);
        texture->desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture->desc.format = desc.format;
        texture->desc.width = width;
        texture->desc.height = height;
        texture->desc.depth = 1;
        texture->desc.mipLevels = 1;
        texture->desc.arraySize = 1;
        texture->desc.flags = RenderTextureFlag::RENDER_TARGET;
        texture->imageFormat = surfaceFormat.format;
        // Colour aspect, one mip level from level 0 and one array layer from layer 0. It is set
        // along with the format before the view is created.
        texture->imageSubresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        texture->createImageView(VK_IMAGE_VIEW_TYPE_2D);
        textures.push_back(std::move(texture));
    }
}

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore* const* waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    std::vector<VkSemaphore>& semaphores = presentWaitScratch;
    semaphores.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        // The cast is unchecked: the semaphores must come from this backend.
        semaphores.push_back(static_cast<const VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = waitSemaphoreCount;
    info.pWaitSemaphores = waitSemaphoreCount > 0 ? semaphores.data() : nullptr;
    info.swapchainCount = 1;
    info.pSwapchains = &vk;
    info.pImageIndices = &textureIndex;
    VkPresentIdKHR presentId{VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
    uint64_t identifier = 0;
    // The identifier is chained only when present waiting is active. It grows by one per present,
    // since Vulkan demands increasing identifiers, and presentCount keeps the latest for wait.
    if (presentWaitActive()) {
        identifier = ++presentCount;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &identifier;
        info.pNext = &presentId;
    }
    VulkanDevice& device = commandQueue.device;
    VkResult result;
    {
        // Vulkan requires callers to synchronise access to a queue, so the present is made under
        // that queue's submission lock.
        std::lock_guard lock(*commandQueue.queue->submissionLock);
        result = device.functions().vkQueuePresentKHR(commandQueue.queue->queue, &info);
    }
    // A suboptimal result still presented the image, so it counts as success; an out-of-date swap
    // chain gives false.
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

// Limits how far the CPU runs ahead by blocking on an earlier present, chosen from the present
// count and the maximum frame latency. Without an identifier to wait for it returns at once, and a
// timeout merely ends the wait.
void VulkanSwapChain::wait() {
    if (!presentWaitActive() || vk == VK_NULL_HANDLE) {
        return;
    }
    std::optional<uint64_t> identifier = presentIdToWaitFor(presentCount, desc.maxFrameLatency);
    if (identifier) {
        VulkanDevice& device = commandQueue.device;
        device.functions().vkWaitForPresentKHR(device.device, vk, *identifier, PresentWaitTimeoutNs);
    }
}

bool VulkanSwapChain::needsResize() const {
    if (vk == VK_NULL_HANDLE || requiredPresentMode != presentMode) {
        return true;
    }
    platform::WindowSize size = clientSize(desc.windowHandle);
    return size.width != width || size.height != height;
}

void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    // The qualifier is needed because the member of the same name hides the free function. Only
    // the requirement changes here; the live swap chain keeps its mode until resize.
    requiredPresentMode = vantle::requiredPresentMode(vsyncEnabled, immediateSupported);
}

bool VulkanSwapChain::isVsyncEnabled() const {
    // Answers for the mode in force, not the requested one. Both modes replace the image at
    // vertical blank, so neither tears.
    return presentMode == VK_PRESENT_MODE_FIFO_KHR || presentMode == VK_PRESENT_MODE_MAILBOX_KHR;
}

bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    VulkanDevice& device = commandQueue.device;
    VkSemaphore semaphore = static_cast<const VulkanCommandSemaphore*>(signalSemaphore)->vk;
    // Blocks without a time limit until an image is available. The image may still be in use when
    // the call returns, so rendering to it must wait on the semaphore.
    VkResult result = device.functions().vkAcquireNextImageKHR(device.device, vk, std::numeric_limits<uint64_t>::max(),
                                                               semaphore, VK_NULL_HANDLE, textureIndex);
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

bool VulkanSwapChain::isEmpty() const {
    return vk == VK_NULL_HANDLE || width == 0 || height == 0;
}

// Gives 0 when the rate is unknown: no display timing support, no swap chain or a failed query.
// The driver reports the duration of one refresh cycle in nanoseconds.
uint32_t VulkanSwapChain::getRefreshRate() const {
    VulkanDevice& device = commandQueue.device;
    if (!device.getCapabilities().displayTiming || vk == VK_NULL_HANDLE) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration{};
    VkResult result = device.functions().vkGetRefreshCycleDurationGOOGLE(device.device, vk, &duration);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkGetRefreshCycleDurationGOOGLE", static_cast<uint32_t>(result));
        return 0;
    }
    return refreshRateFromDuration(duration.refreshDuration);
}

// Drops only the views; the texture objects stay in the list until wrapImages or the destructor
// clears it.
void VulkanSwapChain::destroyImageViews() {
    for (auto& texture : textures) {
        texture->destroyImageView();
    }
}

// Accepts null, but does not reset the member, so callers that keep the object alive must
// overwrite vk themselves.
void VulkanSwapChain::destroySwapChain(VkSwapchainKHR swapChain) {
    if (swapChain != VK_NULL_HANDLE) {
        VulkanDevice& device = commandQueue.device;
        device.functions().vkDestroySwapchainKHR(device.device, swapChain, nullptr);
    }
}

// Shared by present and wait, so that waiting happens only under the condition that attaches
// identifiers.
bool VulkanSwapChain::presentWaitActive() const {
    // Present identifiers may only be given where the device enabled them.
    return desc.enablePresentWait && commandQueue.device.getCapabilities().presentWait;
}

}  // namespace vantle
