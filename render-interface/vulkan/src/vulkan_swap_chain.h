#pragma once
// The swap chain of the Vulkan backend, on a window of the platform layer. It is made without
// a native swap chain: the first resize creates it at the window's client size. Vertical sync
// switches between FIFO and immediate presentation at the next resize; where the device offers
// present identifiers and waits, wait() paces frames to the description's frame latency.
// Driven by one thread; presents share the native queue's lock with submissions.
#include <memory>
#include <vector>

#include "vantle/render_interface.h"
#include "vulkan_api.h"
#include "vulkan_texture.h"

namespace vantle {

class VulkanCommandQueue;

class VulkanSwapChain final : public RenderSwapChain {
public:
    // Creates the surface and chooses composite alpha, texture count and surface format; on a
    // failure prints its line and stops (resize then fails).
    VulkanSwapChain(VulkanCommandQueue& commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;

    VulkanSwapChain(const VulkanSwapChain&) = delete;
    VulkanSwapChain& operator=(const VulkanSwapChain&) = delete;

    bool present(uint32_t textureIndex, RenderCommandSemaphore* const* waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override {
        return width;
    }
    uint32_t getHeight() const override {
        return height;
    }
    RenderTexture* getTexture(uint32_t textureIndex) override {
        return textures[textureIndex].get();
    }
    uint32_t getTextureCount() const override {
        return desc.textureCount;
    }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override {
        return desc.windowHandle;
    }
    bool isEmpty() const override;
    // 0 when the device does not offer display timing.
    uint32_t getRefreshRate() const override;

    // The texture count is the clamped request after construction and the number of native
    // images after each successful resize.
    RenderSwapChainDesc desc;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue& commandQueue;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;  // of the current swap chain or the last attempted resize
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    VkSurfaceFormatKHR surfaceFormat{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    uint64_t presentCount = 0;  // the identifier of the last present when present-wait is on
    bool immediateSupported = false;

private:
    bool chooseSurfaceSettings();
    void destroyImageViews();
    void destroySwapChain(VkSwapchainKHR swapChain);
    void wrapImages(const std::vector<VkImage>& images);
    bool presentWaitActive() const;

    // Construction went through to the choice of surface format.
    bool usable_ = false;
};

}  // namespace vantle
