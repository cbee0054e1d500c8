#pragma once
// The system Vulkan loader, opened at run time, and the table of entry points resolved from
// it: the global ones as soon as the loader is open, every instance- and device-level one
// through the instance once it exists. There is no per-device table.
#include <optional>
#include <string>

#include "platform/dynamic_library.h"
#include "vulkan_api.h"

namespace vantle {

struct VulkanFunctions {
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
#define VANTLE_VK_GLOBAL(name) PFN_##name name = nullptr;
#define VANTLE_VK_INSTANCE(name) PFN_##name name = nullptr;
#include "vulkan_functions.inc"
#undef VANTLE_VK_GLOBAL
#undef VANTLE_VK_INSTANCE
};

class VulkanLoader {
public:
    // Opens the loader library and takes vkGetInstanceProcAddr from it, then resolves the
    // global entry points. On failure prints the loader-failure line and gives nothing.
    static std::optional<VulkanLoader> open(const std::string& fileName);

    // Resolves every instance- and device-level entry point through the instance. Entry points
    // the loader does not offer stay null.
    void resolveInstanceFunctions(VkInstance instance);

    const VulkanFunctions& functions() const {
        return functions_;
    }

private:
    explicit VulkanLoader(platform::DynamicLibrary library) : library_(std::move(library)) {}

    platform::DynamicLibrary library_;
    VulkanFunctions functions_;
};

}  // namespace vantle
