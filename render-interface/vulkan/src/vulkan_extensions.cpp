/*
 * Sorts the extension names a driver offers into required ones that are absent and optional ones
 * that can be used. The check comes first, and its result then feeds both the failure report and
 * the list of names passed to Vulkan at creation.
 */
#include "vulkan_extensions.h"

#include <algorithm>
#include <cstdio>

namespace vantle {

const ExtensionSet RequiredInstanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface"};

const ExtensionSet OptionalInstanceExtensions = {};

const ExtensionSet RequiredDeviceExtensions = {"VK_KHR_swapchain"};

const ExtensionSet OptionalDeviceExtensions = {
    "VK_EXT_descriptor_indexing",
    "VK_EXT_scalar_block_layout",
    "VK_EXT_robustness2",
    "VK_KHR_buffer_device_address",
    "VK_KHR_sampler_mirror_clamp_to_edge",
    "VK_KHR_acceleration_structure",
    "VK_KHR_ray_tracing_pipeline",
    "VK_KHR_pipeline_library",
    "VK_KHR_deferred_host_operations",
    "VK_EXT_sample_locations",
    "VK_EXT_load_store_op_none",
    "VK_KHR_present_id",
    "VK_KHR_present_wait",
    "VK_GOOGLE_display_timing",
    "VK_KHR_portability_subset",
};

ExtensionCheck checkExtensions(const ExtensionSet& required, const ExtensionSet& optional,
                               std::span<const std::string> offered) {
    // Starts from all required names and strikes out each offered one, so the rest is missing: an
    // offer of only VK_KHR_surface leaves VK_KHR_xlib_surface. Duplicate or unknown names in the
    // offer change nothing.
    ExtensionSet missing = required;
    ExtensionCheck check;
    for (const std::string& name : offered) {
        missing.erase(name);
        if (optional.contains(name)) {
            check.foundOptional.insert(name);
        }
    }
    check.missing.assign(missing.begin(), missing.end());
    // An unordered set has no dependable iteration order; sorting keeps the printed report stable.
    std::sort(check.missing.begin(), check.missing.end());
    return check;
}

void reportMissingExtensions(const ExtensionCheck& check, const char* conclusion) {
    for (const std::string& name : check.missing) {
        std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
    }
    std::fputs(conclusion, stderr);
}

// The caller must keep the check alive and unchanged until the Vulkan create call has read these
// pointers.
std::vector<const char*> enabledExtensionNames(const ExtensionSet& required, const ExtensionCheck& check) {
    std::vector<const char*> names;
    names.reserve(required.size() + check.foundOptional.size());
    for (const std::string& name : required) {
        names.push_back(name.c_str());
    }
    for (const std::string& name : check.foundOptional) {
        names.push_back(name.c_str());
    }
    return names;
}

}  // namespace vantle
