#pragma once
// The Vulkan surface of an X11 window, apart from the rest of the DXGI layer so that only one
// file sees Xlib's types and macros.
#include <vulkan/vulkan.h>

#include "vantle/render_interface.h"

namespace vantle::dxgi {

VkResult createWindowSurface(VkInstance instance, const RenderWindow& window, VkSurfaceKHR* surface);

}  // namespace vantle::dxgi
