/*
 * Binds each command queue to one native Vulkan queue and turns command lists, semaphores and a
 * fence into a single vkQueueSubmit. The constructor registers the object in the chosen native
 * queue's set and the destructor removes it; the size of that set is what leastUsedQueue compares.
 * A submission fills per-thread arrays first and holds the native queue's mutex only for the
 * driver call. The fence's submitted flag joins submission and waiting: executeCommandLists sets
 * it after success, and waitForCommandFence clears it once the wait has succeeded.
 */
#include "vulkan_command_queue.h"

#include <limits>
#include <mutex>
#include <vector>

#include "vantle/common/native_failure.h"
#include "vulkan_command_list.h"
#include "vulkan_device.h"
#include "vulkan_swap_chain.h"
#include "vulkan_sync.h"

namespace vantle {

namespace {

uint32_t familyFor(const VulkanDevice& device, RenderCommandListType type) {
    switch (type) {
        case RenderCommandListType::COMPUTE:
            return device.computeFamilyIndex;
        case RenderCommandListType::COPY:
            return device.copyFamilyIndex;
        default:
            return device.directFamilyIndex;
    }
}

// Reused on every submission of the thread, so submitting allocates nothing in steady state.
struct SubmissionScratch {
    std::vector<VkSemaphore> waitSemaphores;
    std::vector<VkPipelineStageFlags> waitStages;
    std::vector<VkSemaphore> signalSemaphores;
    std::vector<VkCommandBuffer> commandBuffers;
};

// One instance per thread lets the arrays be filled before the queue lock is taken.
thread_local SubmissionScratch submissionScratch;

// The array to hand the driver for `count` elements: none when there are none, so a reused
// array's leftover storage is never passed with a count of 0.
template <typename Element>
const Element* arrayOrNull(const std::vector<Element>& elements, uint32_t count) {
    return count > 0 ? elements.data() : nullptr;
}

// The casts are unchecked, so every pointer must be non-null and refer to a semaphore of this
// backend.
void collectSemaphores(RenderCommandSemaphore* const* semaphores, uint32_t count, std::vector<VkSemaphore>& out) {
    out.clear();
    for (uint32_t i = 0; i < count; i++) {
        out.push_back(static_cast<const VulkanCommandSemaphore*>(semaphores[i])->vk);
    }
}

}  // namespace

// With 2, 1 and 1 bound command queues the result is 1: index 2 does not replace it because the
// comparison is strict. An empty span also gives 0, so the result is a usable index only when
// there is at least one queue.
uint32_t leastUsedQueue(std::span<const VulkanQueue> queues) {
    uint32_t chosen = 0;
    for (uint32_t i = 1; i < queues.size(); i++) {
        if (queues[i].commandQueues.size() < queues[chosen].commandQueues.size()) {
            chosen = i;
        }
    }
    return chosen;
}

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice& device, RenderCommandListType type)
    : device(device), familyIndex(familyFor(device, type)), type(type) {
    std::vector<VulkanQueue>& family = device.queueFamilies[familyIndex];
    queueIndex = leastUsedQueue(family);
    // Points into the device's vector, so that vector must not be resized while a command queue
    // lives. The device sizes it during its own construction.
    queue = &family[queueIndex];
    // The first command queue bound here creates the mutex and later ones share it. The test
    // itself is unguarded, which is why creation must stay on one thread at a time.
    if (!queue->submissionLock) {
        queue->submissionLock = std::make_unique<std::mutex>();
    }
    queue->commandQueues.insert(this);
}

VulkanCommandQueue::~VulkanCommandQueue() {
    queue->commandQueues.erase(this);
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(*this);
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& swapChainDesc) {
    return std::make_unique<VulkanSwapChain>(*this, swapChainDesc);
}

void VulkanCommandQueue::executeCommandLists(RenderCommandList* const* commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore* const* signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    SubmissionScratch& scratch = submissionScratch;
    collectSemaphores(waitSemaphores, waitSemaphoreCount, scratch.waitSemaphores);
    // Vulkan reads the stage array in parallel with the wait semaphores, so it needs exactly one
    // entry for each.
    scratch.waitStages.assign(waitSemaphoreCount, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    collectSemaphores(signalSemaphores, signalSemaphoreCount, scratch.signalSemaphores);
    scratch.commandBuffers.clear();
    for (uint32_t i = 0; i < commandListCount; i++) {
        scratch.commandBuffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->vk);
    }

    // With no command lists the submission is still made, so its semaphores and fence are still
    // processed.
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = waitSemaphoreCount;
    submit.pWaitSemaphores = arrayOrNull(scratch.waitSemaphores, waitSemaphoreCount);
    submit.pWaitDstStageMask = arrayOrNull(scratch.waitStages, waitSemaphoreCount);
    submit.commandBufferCount = commandListCount;
    submit.pCommandBuffers = arrayOrNull(scratch.commandBuffers, commandListCount);
    submit.signalSemaphoreCount = signalSemaphoreCount;
    submit.pSignalSemaphores = arrayOrNull(scratch.signalSemaphores, signalSemaphoreCount);
    auto* fence = static_cast<VulkanCommandFence*>(signalFence);
    VkResult result;
    {
        // Vulkan requires access to a VkQueue to be externally synchronized, and several command
        // queues may hold this one.
        std::lock_guard lock(*queue->submissionLock);
        result =
            device.functions().vkQueueSubmit(queue->queue, 1, &submit, fence != nullptr ? fence->vk : VK_NULL_HANDLE);
    }
    // Returning here leaves the submitted flag unset, so a later wait does not block forever on a
    // fence that nothing will signal.
    if (result != VK_SUCCESS) {
        reportFailedCall("vkQueueSubmit", static_cast<uint32_t>(result));
        return;
    }
    // A fence object without a native handle was submitted as VK_NULL_HANDLE. Marking it would
    // make the wait pass a null handle to vkWaitForFences.
    if (fence != nullptr && fence->vk != VK_NULL_HANDLE) {
        fence->submitted.store(true, std::memory_order_release);
    }
}

// A successful wait uses up the signal: a second call without a new submission finds the flag
// cleared and returns at once. The fence pointer must not be null.
void VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* vulkanFence = static_cast<VulkanCommandFence*>(fence);
    if (!vulkanFence->submitted.load(std::memory_order_acquire)) {
        return;
    }
    VkResult result = device.functions().vkWaitForFences(device.device, 1, &vulkanFence->vk, VK_TRUE,
                                                         std::numeric_limits<uint64_t>::max());
    if (result != VK_SUCCESS) {
        reportFailedCall("vkWaitForFences", static_cast<uint32_t>(result));
        return;
    }
    // The fence must be unsignaled before it can go into another vkQueueSubmit, so it is reset
    // here and can be reused directly.
    vulkanFence->submitted.store(false, std::memory_order_release);
    device.functions().vkResetFences(device.device, 1, &vulkanFence->vk);
}

}  // namespace vantle
