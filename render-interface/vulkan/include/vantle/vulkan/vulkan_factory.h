#pragma once
// The Vulkan backend's entry. It opens the system's Vulkan loader itself; no Vulkan types
// appear here.
#include <memory>
#include <string>

#include "vantle/render_interface.h"

namespace vantle {

// The file name of the system loader opened by CreateVulkanInterface().
inline constexpr const char* VulkanLoaderFileName = "libvulkan.so.1";

// An interface on a Vulkan 1.2 instance with this platform's surface extensions, or null when
// the loader cannot be opened, a required instance extension is missing or the instance
// cannot be created (each reported in one line on standard error).
std::unique_ptr<RenderInterface> CreateVulkanInterface();

// The same with another loader library (tests use a stand-in driver).
std::unique_ptr<RenderInterface> CreateVulkanInterface(const std::string& loaderFileName);

}  // namespace vantle
