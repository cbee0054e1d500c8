#pragma once
// One native queue of the device, in the list of its queue family. Command queue objects bind
// to the least-used native queue of their family and serialise submission and presentation
// on its lock.
#include <memory>
#include <mutex>
#include <unordered_set>

#include "vulkan_api.h"

namespace vantle {

class VulkanCommandQueue;

struct VulkanQueue {
    VkQueue queue = VK_NULL_HANDLE;
    std::unique_ptr<std::mutex> submissionLock;             // made when the first command queue binds here
    std::unordered_set<VulkanCommandQueue*> commandQueues;  // its size is the use count
};

}  // namespace vantle
