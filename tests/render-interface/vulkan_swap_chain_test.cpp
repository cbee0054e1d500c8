// The swap chain of the Vulkan backend: its choices from what the surface reports, and the
// swap chain itself on a window under X11 (Xvfb in the test script; skipped without a display).
// The frames and the hidden window both backends share are in backend_swap_chain_test.cpp.
#include "vulkan_swap_chain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "lavapipe_fixture.h"
#include "platform/window.h"
#include "swap_chain_choices.h"
#include "vulkan_command_list.h"
#include "vulkan_command_queue.h"

namespace render_interface_tests {
namespace vulkan_swap_chain_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Only the fields set here matter to the tests below; the rest stay zero. The image counts come
// from the caller, while the extent range is fixed at 1 x 1 to 4096 x 2048 for the extent check.
VkSurfaceCapabilitiesKHR surface(uint32_t minImages, uint32_t maxImages) {
    VkSurfaceCapabilitiesKHR capabilities{};
    capabilities.minImageCount = minImages;
    capabilities.maxImageCount = maxImages;
    capabilities.minImageExtent = {1, 1};
    capabilities.maxImageExtent = {4096, 2048};
    return capabilities;
}

TEST(SwapChainChoices, TextureCountIsClampedToTheSurfaceRange) {
    struct Case {
        uint32_t minImages, maxImages, requested, count;
    };
    // Each row is minimum, maximum, request and expected count. With a range of 2 to 8, a request
    // of 3 is kept, 1 is raised to 2 and 10 is lowered to 8.
    const Case cases[] = {{2, 0, 3, 2}, {2, 8, 3, 3}, {2, 8, 1, 2}, {2, 8, 10, 8}, {3, 0, 1, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(vantle::clampTextureCount(c.requested, surface(c.minImages, c.maxImages)), c.count)
            << c.minImages << ".." << c.maxImages << " asked " << c.requested;
    }
}

TEST(SwapChainChoices, CompositeAlphaFormatPresentModeAndExtent) {
    // Opaque wins when the surface offers both modes, and inherit is taken only when opaque is
    // missing. A surface with neither gives no value, so a caller has to handle an empty result.
    EXPECT_EQ(vantle::chooseCompositeAlpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
              VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
    EXPECT_EQ(vantle::chooseCompositeAlpha(VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR), VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
    EXPECT_EQ(vantle::chooseCompositeAlpha(VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR), std::nullopt);

    // Two entries share the UNORM format and differ only in colour space, which shows that order
    // decides between them. The sRGB entry in front shows that a related format does not count as
    // a match.
    const VkSurfaceFormatKHR formats[] = {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                          {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
                                          {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    std::optional<VkSurfaceFormatKHR> chosen = vantle::chooseSurfaceFormat(formats, VK_FORMAT_B8G8R8A8_UNORM);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->colorSpace, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT);  // the first match, whatever its space
    EXPECT_FALSE(vantle::chooseSurfaceFormat(formats, VK_FORMAT_R8G8B8A8_UNORM).has_value());

    // The arguments are whether vsync is wanted and whether immediate mode is supported. Only
    // vsync off with support gives IMMEDIATE; otherwise it is FIFO, the mode Vulkan requires of
    // every surface that can present.
    EXPECT_EQ(vantle::requiredPresentMode(true, true), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(vantle::requiredPresentMode(false, true), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(vantle::requiredPresentMode(false, false), VK_PRESENT_MODE_FIFO_KHR);

    // Each side is clamped by itself: 8000 falls to the maximum width of 4096, and a height of 0
    // rises to 1. The image counts passed to the helper play no part.
    VkExtent2D extent = vantle::clampExtent(8000, 0, surface(2, 3));
    EXPECT_EQ(extent.width, 4096u);
    EXPECT_EQ(extent.height, 1u);
}

TEST(SwapChainChoices, PresentWaitsKeepAtMostTheFrameLatencyInFlight) {
    // The id to wait for is the last present id minus the latency plus one: 9 with a latency of 2
    // gives 9 - 2 + 1 = 8. Ids start at 1, so a result of 0 means there is nothing to wait for
    // yet.
    EXPECT_EQ(vantle::presentIdToWaitFor(1, 2), std::nullopt);  // after the first present
    EXPECT_EQ(vantle::presentIdToWaitFor(2, 2), 1u);            // after the second
    EXPECT_EQ(vantle::presentIdToWaitFor(9, 2), 8u);
    EXPECT_EQ(vantle::presentIdToWaitFor(1, 1), 1u);
    EXPECT_EQ(vantle::presentIdToWaitFor(5, 3), 3u);
    EXPECT_EQ(vantle::presentIdToWaitFor(0, 1), std::nullopt);
    // With a latency of 0 the same sum would give 101, an id not yet presented, so no wait is
    // asked for.
    EXPECT_EQ(vantle::presentIdToWaitFor(100, 0), std::nullopt);
}

TEST(SwapChainChoices, RefreshRateRoundsTheCycleDuration) {
    // Durations are in nanoseconds. 1000000000 / 16666667 is just under 60, so cutting off the
    // fraction would report 59; hence the rounding. A duration of 0 gives a rate of 0 instead of a
    // division by zero.
    EXPECT_EQ(vantle::refreshRateFromDuration(16666667), 60u);
    EXPECT_EQ(vantle::refreshRateFromDuration(6944444), 144u);
    EXPECT_EQ(vantle::refreshRateFromDuration(16949153), 59u);
    EXPECT_EQ(vantle::refreshRateFromDuration(16683350), 60u);  // 59.94 Hz
    EXPECT_EQ(vantle::refreshRateFromDuration(0), 0u);
}

// A 640 x 480 window, the device and a direct queue.
class VulkanSwapChainOnAWindow : public LavapipeTest {
protected:
    // The display is checked first, so a machine without one skips before any window or device is
    // made. GoogleTest still calls TearDown after a skip here, with the members empty.
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "no X11 display";
        }
        window_ = platform::Window::create("swap chain test", 640, 480);
        ASSERT_NE(window_, nullptr);
        LavapipeTest::SetUp();
        queue_ = renderDevice().createCommandQueue(vantle::RenderCommandListType::DIRECT);
    }

    void TearDown() override {
        // The queue is null when SetUp stopped early. Otherwise its work must finish before the
        // objects it may still use are destroyed.
        if (queue_) {
            waitIdle();
        }
        // Teardown runs against the order of creation: swap chain, queue, device, then the window.
        // The window goes last because the surface was made from its handles.
        swapChain_.reset();
        queue_.reset();
        LavapipeTest::TearDown();
        window_.reset();
    }

    vantle::RenderSwapChainDesc description(vantle::RenderFormat format = vantle::RenderFormat::B8G8R8A8_UNORM) const {
        vantle::RenderSwapChainDesc desc;
        platform::NativeWindow native = window_->native();
        desc.windowHandle = {native.display, native.window};
        desc.format = format;
        desc.textureCount = 3;
        desc.maxFrameLatency = 2;
        return desc;
    }

    // The fixture keeps ownership, so the reference is good only until the next call or TearDown.
    // On a second call the new swap chain is created before the old one is destroyed.
    vantle::VulkanSwapChain& createSwapChain(const vantle::RenderSwapChainDesc& desc) {
        swapChain_ = queue_->createSwapChain(desc);
        return static_cast<vantle::VulkanSwapChain&>(*swapChain_);
    }

    void waitIdle() {
        native().vkQueueWaitIdle(static_cast<vantle::VulkanCommandQueue&>(*queue_).queue->queue);
    }

    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<vantle::RenderCommandQueue> queue_;
    std::unique_ptr<vantle::RenderSwapChain> swapChain_;
};

TEST_F(VulkanSwapChainOnAWindow, TheFirstResizeMakesAB8G8R8A8SwapChainAtTheWindowSize) {
    vantle::VulkanSwapChain& swapChain = createSwapChain(description());
    // Creation alone makes no images: the object starts empty and asks for a resize, and the first
    // resize builds the Vulkan swap chain.
    EXPECT_TRUE(swapChain.needsResize());
    EXPECT_TRUE(swapChain.isEmpty());
    EXPECT_EQ(swapChain.getTextureCount(), 3u);  // lavapipe's surface allows three

    ASSERT_TRUE(swapChain.resize());
    EXPECT_EQ(swapChain.surfaceFormat.format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_NE(swapChain.vk, VK_NULL_HANDLE);
    EXPECT_EQ(swapChain.getWidth(), 640u);
    EXPECT_EQ(swapChain.getHeight(), 480u);
    EXPECT_FALSE(swapChain.isEmpty());
    EXPECT_FALSE(swapChain.needsResize());
    EXPECT_TRUE(swapChain.isVsyncEnabled());
    EXPECT_EQ(swapChain.getWindow(), description().windowHandle);
    // Vulkan may create more images than were asked for, so this is a lower bound, and the loop
    // goes by the actual count.
    ASSERT_GE(swapChain.getTextureCount(), 3u);
    ASSERT_EQ(swapChain.textures.size(), swapChain.getTextureCount());
    for (uint32_t i = 0; i < swapChain.getTextureCount(); i++) {
        auto& texture = static_cast<vantle::VulkanTexture&>(*swapChain.getTexture(i));
        // The images belong to the Vulkan swap chain and go away with it, so the texture must not
        // destroy them.
        EXPECT_FALSE(texture.ownsImage);
        EXPECT_NE(texture.vk, VK_NULL_HANDLE);
        EXPECT_NE(texture.imageView, VK_NULL_HANDLE);
        EXPECT_EQ(texture.desc.format, vantle::RenderFormat::B8G8R8A8_UNORM);
        EXPECT_EQ(texture.desc.width, 640u);
        EXPECT_EQ(texture.desc.flags, vantle::RenderTextureFlag::RENDER_TARGET);
    }
    // Without display timing there is no cycle duration to work from, and the rate is reported as
    // 0. With it the value depends on the display, so nothing is checked.
    if (!renderDevice().getCapabilities().displayTiming) {
        EXPECT_EQ(swapChain.getRefreshRate(), 0u);
    }
}

TEST_F(VulkanSwapChainOnAWindow, ANewWindowSizeOrPresentModeNeedsAResize) {
    vantle::VulkanSwapChain& swapChain = createSwapChain(description());
    ASSERT_TRUE(swapChain.resize());
    window_->set_client_size(320, 200);
    // Nobody tells the swap chain about the new size; it has to notice it from the window. The
    // resize must then remake the textures too, as the height check on the first one shows.
    EXPECT_TRUE(swapChain.needsResize());
    ASSERT_TRUE(swapChain.resize());
    EXPECT_EQ(swapChain.getWidth(), 320u);
    EXPECT_EQ(swapChain.getHeight(), 200u);
    EXPECT_EQ(static_cast<vantle::VulkanTexture&>(*swapChain.getTexture(0)).desc.height, 200u);

    swapChain.setVsyncEnabled(false);
    // Immediate mode is optional for a surface, so both outcomes are accepted. Vsync reports the
    // mode in use, not the one requested, and changes only at the resize.
    if (swapChain.immediateSupported) {
        EXPECT_TRUE(swapChain.needsResize());
        EXPECT_TRUE(swapChain.isVsyncEnabled());  // until the resize
        ASSERT_TRUE(swapChain.resize());
        EXPECT_EQ(swapChain.presentMode, VK_PRESENT_MODE_IMMEDIATE_KHR);
        EXPECT_FALSE(swapChain.isVsyncEnabled());
        swapChain.setVsyncEnabled(true);
        EXPECT_TRUE(swapChain.needsResize());
    } else {
        // Without immediate mode the request still resolves to FIFO, which is already in use, so
        // there is nothing to rebuild.
        EXPECT_FALSE(swapChain.needsResize());
        EXPECT_TRUE(swapChain.isVsyncEnabled());
    }
}

TEST_F(VulkanSwapChainOnAWindow, AFormatTheSurfaceDoesNotOfferGivesItsLineAndNoSwapChain) {
    CaptureStderr();
    // The message comes while the swap chain is being created, so only that call is captured. An
    // object is returned all the same, and the failure shows in resize and isEmpty.
    vantle::VulkanSwapChain& swapChain = createSwapChain(description(vantle::RenderFormat::R32_FLOAT));
    EXPECT_EQ(GetCapturedStderr(), "No compatible surface formats were found.\n");
    EXPECT_FALSE(swapChain.resize());
    EXPECT_TRUE(swapChain.isEmpty());
    EXPECT_TRUE(swapChain.needsResize());
    EXPECT_EQ(swapChain.getRefreshRate(), 0u);
}

TEST_F(VulkanSwapChainOnAWindow, NoWindowGivesItsLineAndNoSwapChain) {
    // Two ways to lack a window: no handles at all, and a valid display with window 0. The rest of
    // the description stays valid, so the handle alone causes the failure.
    for (vantle::RenderWindow window :
         {vantle::RenderWindow{}, vantle::RenderWindow{description().windowHandle.display, 0}}) {
        SCOPED_TRACE(window.window);
        vantle::RenderSwapChainDesc desc = description();
        desc.windowHandle = window;
        CaptureStderr();
        vantle::VulkanSwapChain& swapChain = createSwapChain(desc);
        EXPECT_EQ(GetCapturedStderr(), "A swap chain needs a window: no surface was created.\n");
        EXPECT_FALSE(swapChain.resize());
        EXPECT_TRUE(swapChain.isEmpty());
        uint32_t index = 0;
        // With no swap chain there is no image to acquire, and the call reports that by returning
        // false.
        EXPECT_FALSE(swapChain.acquireTexture(nullptr, &index));
    }
}

}  // namespace
}  // namespace vulkan_swap_chain_test
}  // namespace render_interface_tests
