#pragma once
// The choices a swap chain makes from what the surface reports, as pure functions.
#include <cstdint>
#include <optional>
#include <span>

#include "vulkan_api.h"

namespace vantle {

// The requested count clamped to the surface's range; a surface without a maximum (0) gives
// exactly its minimum when more is requested.
uint32_t clampTextureCount(uint32_t requested, const VkSurfaceCapabilitiesKHR& capabilities);

// Opaque when the surface supports it, else inherit; nothing when it supports neither.
std::optional<VkCompositeAlphaFlagBitsKHR> chooseCompositeAlpha(VkCompositeAlphaFlagsKHR supported);

// The first reported format equal to `format`, whatever its colour space.
std::optional<VkSurfaceFormatKHR> chooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats, VkFormat format);

// FIFO when vertical sync is asked for or the surface cannot present immediately.
VkPresentModeKHR requiredPresentMode(bool vsyncEnabled, bool immediateSupported);

// The window's size clamped to the surface's image extent range.
VkExtent2D clampExtent(uint32_t width, uint32_t height, const VkSurfaceCapabilitiesKHR& capabilities);

// The present to wait for before the next frame, with `presentCount` presents made and at
// most `maxFrameLatency` frames in flight: none until that many presents were made (or with a
// latency of 0), then the present maxFrameLatency - 1 before the last one.
std::optional<uint64_t> presentIdToWaitFor(uint64_t presentCount, uint32_t maxFrameLatency);

// Hertz from a refresh duration in nanoseconds, rounded to the nearest integer; 0 for 0.
uint32_t refreshRateFromDuration(uint64_t refreshDurationNs);

}  // namespace vantle
