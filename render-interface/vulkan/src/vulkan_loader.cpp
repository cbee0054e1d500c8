/*
 * Loads the Vulkan loader library and fills the VulkanFunctions table in two passes over one list
 * of names, vulkan_functions.inc. open() resolves the global entries, and
 * resolveInstanceFunctions() fills the rest once an instance exists.
 */
#include "vulkan_loader.h"

#include "vantle/common/native_failure.h"

namespace vantle {

namespace {

// The system reports every failure to open the loader under the name of its loader
// initialisation call.
void reportLoaderFailure() {
    reportFailedCall("volkInitialize", static_cast<uint32_t>(VK_ERROR_INITIALIZATION_FAILED));
}

}  // namespace

std::optional<VulkanLoader> VulkanLoader::open(const std::string& fileName) {
    std::optional<platform::DynamicLibrary> library = platform::DynamicLibrary::open(fileName);
    auto getInstanceProcAddr =
        library ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(library->symbol("vkGetInstanceProcAddr")) : nullptr;
    if (getInstanceProcAddr == nullptr) {
        reportLoaderFailure();
        return std::nullopt;
    }
    VulkanLoader loader(std::move(*library));
    VulkanFunctions& vk = loader.functions_;
    vk.vkGetInstanceProcAddr = getInstanceProcAddr;
    bool complete = true;
// The list is included with the instance macro empty, so it expands to global entries alone.
// Vulkan resolves only global commands for a null instance. One missing name makes the whole open
// fail.
#define VANTLE_VK_GLOBAL(name)                                                          \
    vk.name = reinterpret_cast<PFN_##name>(getInstanceProcAddr(VK_NULL_HANDLE, #name)); \
    complete = complete && vk.name != nullptr;
#define VANTLE_VK_INSTANCE(name)
#include "vulkan_functions.inc"
#undef VANTLE_VK_GLOBAL
#undef VANTLE_VK_INSTANCE
    if (!complete) {
        // A library that exports vkGetInstanceProcAddr but is not a working loader.
        reportLoaderFailure();
        return std::nullopt;
    }
    return loader;
}

// Swaps the macro roles of open(), leaving the global entries untouched. `instance` must be a live
// handle.
void VulkanLoader::resolveInstanceFunctions(VkInstance instance) {
    VulkanFunctions& vk = functions_;
#define VANTLE_VK_GLOBAL(name)
#define VANTLE_VK_INSTANCE(name) vk.name = reinterpret_cast<PFN_##name>(vk.vkGetInstanceProcAddr(instance, #name));
#include "vulkan_functions.inc"
#undef VANTLE_VK_GLOBAL
#undef VANTLE_VK_INSTANCE
}

}  // namespace vantle
