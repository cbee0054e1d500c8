#pragma once
// The presentation surface of a native window.
#include "vantle/render_records.h"
#include "vulkan_api.h"

namespace vantle {

class VulkanInterface;

// An Xlib surface on the window's display and window id. Prints
// "vkCreateXlibSurfaceKHR failed with error code 0x...." and gives a null handle on failure.
VkSurfaceKHR createWindowSurface(const VulkanInterface& renderInterface, const RenderWindow& window);

}  // namespace vantle
