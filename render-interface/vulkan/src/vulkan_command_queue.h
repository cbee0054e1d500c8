#pragma once
// Command queues of the Vulkan backend: cheap handles onto the few native queues the device
// made (at most four per family). Each is bound to the least-used native queue of its family,
// and every submission and present on one native queue runs under that queue's lock, so queue
// objects sharing a native queue may submit from different threads.
#include <span>

#include "vantle/render_interface.h"
#include "vulkan_api.h"
#include "vulkan_queue.h"

namespace vantle {

class VulkanDevice;

// The index of the native queue with the fewest bound command queues; the first on a tie.
uint32_t leastUsedQueue(std::span<const VulkanQueue> queues);

class VulkanCommandQueue final : public RenderCommandQueue {
public:
    // Binds to a native queue of the family for `type` (direct for 1 and for unknown values,
    // compute for 2, copy for 3). Queues are created and destroyed by one thread at a time.
    VulkanCommandQueue(VulkanDevice& device, RenderCommandListType type);
    ~VulkanCommandQueue() override;

    VulkanCommandQueue(const VulkanCommandQueue&) = delete;
    VulkanCommandQueue& operator=(const VulkanCommandQueue&) = delete;

    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& swapChainDesc) override;
    // One vkQueueSubmit; wait semaphores are waited on at the colour-attachment-output stage.
    // Prints "vkQueueSubmit failed with error code 0x...." on failure.
    void executeCommandLists(RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    // Waits without time-out and resets the fence. A fence that no submission will signal
    // returns at once. Prints "vkWaitForFences failed with error code 0x...." on failure and
    // then leaves the fence as it is.
    void waitForCommandFence(RenderCommandFence* fence) override;

    VulkanQueue* queue = nullptr;  // borrowed from the device
    VulkanDevice& device;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;  // within the family's list
    RenderCommandListType type;
};

}  // namespace vantle
