/*
 * Creates a timestamp query pool and keeps one converted result for each query. The results array
 * gets its length only once creation has succeeded, and that length then sets how many queries are
 * read.
 */
#include "vulkan_query_pool.h"

#include "vantle/common/native_failure.h"
#include "vulkan_device.h"

namespace vantle {

uint64_t timestampNanoseconds(uint64_t ticks, float timestampPeriod) {
    // With a period of 2.5 the factor is 163840, so 1000 ticks give 163840000 >> 16 = 2500. At a
    // period of 1, a 64-bit product would already overflow from 2^48 ticks.
    auto factor = static_cast<uint64_t>(timestampPeriod * 65536.0f);
    return static_cast<uint64_t>((static_cast<unsigned __int128>(ticks) * factor) >> 16);
}

VulkanQueryPool::VulkanQueryPool(VulkanDevice& device, uint32_t queryCount) : device(device) {
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = queryCount;
    VkResult result = device.functions().vkCreateQueryPool(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateQueryPool", static_cast<uint32_t>(result));
        vk = VK_NULL_HANDLE;
        return;
    }
    results.assign(queryCount, 0);
}

VulkanQueryPool::~VulkanQueryPool() {
    // Needs no test, as Vulkan ignores a null handle here.
    device.functions().vkDestroyQueryPool(device.device, vk, nullptr);
}

void VulkanQueryPool::queryResults() {
    if (vk == VK_NULL_HANDLE) {
        return;  // creation failed: there are no results to read
    }
    // Read into scratch first, so a failed read leaves the last results as they were.
    thread_local std::vector<uint64_t> ticks;
    ticks.assign(results.size(), 0);
    VkResult result =
        device.functions().vkGetQueryPoolResults(device.device, vk, 0, getCount(), ticks.size() * sizeof(uint64_t),
                                                 ticks.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
    // VK_NOT_READY is not an error code in Vulkan, yet it differs from VK_SUCCESS and so takes
    // this path too.
    if (result != VK_SUCCESS) {
        reportFailedCall("vkGetQueryPoolResults", static_cast<uint32_t>(result));
        return;
    }
    float period = device.physicalDeviceProperties.limits.timestampPeriod;
    for (size_t i = 0; i < results.size(); i++) {
        results[i] = timestampNanoseconds(ticks[i], period);
    }
}

}  // namespace vantle
