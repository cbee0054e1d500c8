/*
 * Settles a swap chain's image count, alpha mode, format, present mode and extent within what the
 * surface reports, and does the arithmetic for frame pacing and refresh rate. The functions share
 * no state and can be called in any order. An empty optional means no supported choice or, from
 * presentIdToWaitFor, nothing to wait for.
 */
#include "swap_chain_choices.h"

#include <algorithm>

namespace vantle {

uint32_t clampTextureCount(uint32_t requested, const VkSurfaceCapabilitiesKHR& capabilities) {
    // Also keeps the bounds in the order std::clamp needs.
    uint32_t maximum = std::max(capabilities.minImageCount, capabilities.maxImageCount);
    return std::clamp(requested, capabilities.minImageCount, maximum);
}

std::optional<VkCompositeAlphaFlagBitsKHR> chooseCompositeAlpha(VkCompositeAlphaFlagsKHR supported) {
    if ((supported & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0) {
        return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    }
    if ((supported & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) != 0) {
        return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    }
    return std::nullopt;
}

std::optional<VkSurfaceFormatKHR> chooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats, VkFormat format) {
    for (const VkSurfaceFormatKHR& candidate : formats) {
        if (candidate.format == format) {
            return candidate;
        }
    }
    return std::nullopt;
}

VkPresentModeKHR requiredPresentMode(bool vsyncEnabled, bool immediateSupported) {
    // FIFO is the fallback because Vulkan requires surfaces to support it.
    return vsyncEnabled || !immediateSupported ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

VkExtent2D clampExtent(uint32_t width, uint32_t height, const VkSurfaceCapabilitiesKHR& capabilities) {
    // std::clamp needs min <= max; a surface reporting an inverted range gets its minimum.
    auto clampOne = [](uint32_t value, uint32_t low, uint32_t high) {
        return std::max(low, std::min(value, high));
    };
    return {clampOne(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
            clampOne(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

std::optional<uint64_t> presentIdToWaitFor(uint64_t presentCount, uint32_t maxFrameLatency) {
    if (maxFrameLatency == 0 || presentCount < maxFrameLatency) {
        return std::nullopt;
    }
    // With 5 presents and a latency of 2 this gives 4. The check above keeps the result at 1 or
    // more.
    return presentCount - (maxFrameLatency - 1);
}

uint32_t refreshRateFromDuration(uint64_t refreshDurationNs) {
    if (refreshDurationNs == 0) {
        return 0;
    }
    // Adding half the divisor rounds: 16666667 ns gives 60, where plain division would give 59.
    return static_cast<uint32_t>((1000000000ull + refreshDurationNs / 2) / refreshDurationNs);
}

}  // namespace vantle
