/*
 * Creates a Vulkan sampler from a render-interface description and destroys it with the object. A
 * description that fails validation never reaches the driver, and either failure leaves the handle
 * null.
 */
#include "vulkan_sampler.h"

#include <cstdio>

#include "resource_descriptions.h"
#include "vantle/common/native_failure.h"
#include "vulkan_device.h"

namespace vantle {

VulkanSampler::VulkanSampler(VulkanDevice& device, const RenderSamplerDesc& desc) : device(device) {
    VkSamplerCreateInfo info = samplerCreateInfo(desc);
    if (!samplerCreateInfoValid(info)) {
        std::fprintf(stderr,
                     "vkCreateSampler was not called: the sampler description holds a filter, mipmap mode, address "
                     "mode, comparison function or border colour outside its enumeration.\n");
        return;
    }
    VkResult result = device.functions().vkCreateSampler(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateSampler", static_cast<uint32_t>(result));
        // The output handle means nothing after a failed call, so it is reset for the destructor's
        // null test.
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkDestroySampler(device.device, vk, nullptr);
    }
}

}  // namespace vantle
