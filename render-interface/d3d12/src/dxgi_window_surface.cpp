#include "dxgi_window_surface.h"

// After the project's headers: Xlib defines short macro names.
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace vantle::dxgi {

VkResult createWindowSurface(VkInstance instance, const RenderWindow& window, VkSurfaceKHR* surface) {
    VkXlibSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    info.dpy = static_cast<Display*>(window.display);
    info.window = static_cast<Window>(window.window);
    return vkCreateXlibSurfaceKHR(instance, &info, nullptr, surface);
}

}  // namespace vantle::dxgi
