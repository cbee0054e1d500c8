// The one file of the backend that sees Xlib's types: the surface create record names them.
// Nothing is called in Xlib here; the window layer owns the display connection.
#include "vulkan_surface.h"

#include <cstdio>

#include "vantle/common/native_failure.h"
#include "vulkan_interface.h"

// After the project's headers: Xlib defines short macro names.
#include <X11/Xlib.h>

#define VK_USE_PLATFORM_XLIB_KHR
#include <vulkan/vulkan_xlib.h>

namespace vantle {

VkSurfaceKHR createWindowSurface(const VulkanInterface& renderInterface, const RenderWindow& window) {
    // Drivers accept a surface on no window and crash on its first use: refuse it here.
    if (window.display == nullptr || window.window == 0) {
        std::fputs("A swap chain needs a window: no surface was created.\n", stderr);
        return VK_NULL_HANDLE;
    }
    auto createSurface = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
        renderInterface.functions().vkGetInstanceProcAddr(renderInterface.instance, "vkCreateXlibSurfaceKHR"));
    VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    info.dpy = static_cast<Display*>(window.display);
    info.window = static_cast<::Window>(window.window);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkResult result = createSurface != nullptr ? createSurface(renderInterface.instance, &info, nullptr, &surface)
                                               : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateXlibSurfaceKHR", static_cast<uint32_t>(result));
        return VK_NULL_HANDLE;
    }
    return surface;
}

}  // namespace vantle
