// Command queues of the Vulkan backend: binding to native queues on the stand-in driver, and a
// command list's recording submitted on lavapipe. The submission and fence tests both backends
// share are in backend_queue_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "fake_driver_fixture.h"
#include "lavapipe_fixture.h"
#include "vulkan_command_list.h"
#include "vulkan_command_queue.h"

namespace render_interface_tests {
namespace vulkan_queue_test {
namespace {

using vantle::RenderCommandListType;
using vantle::VulkanCommandQueue;

// These tests check which native queue family and index a new command queue receives, and that one
// command list can be submitted repeatedly. The binding tests install a made-up device with three
// queue families, create queues through the interface and read the chosen indices from the Vulkan
// objects. Queues count as users of a native queue while they live, so the order of creation and
// destruction decides the expected numbers. The submission test instead records straight into the
// list's native command buffer and hands the list to its queue.
class VulkanQueueBinding : public FakeDriverTest {
protected:
    void SetUp() override {
        FakeDriverTest::SetUp();
        fake_vulkan::Device physical = device("Radeon", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
        // A family's index is its position here: 0 does everything and has four queues, 1 only
        // transfers and has two, 2 computes and transfers and has one. The tests depend on this
        // order and these counts.
        physical.queueFamilies = {
            {VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 4, 64, {1, 1, 1}},
            {VK_QUEUE_TRANSFER_BIT, 2, 64, {1, 1, 1}},
            {VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1, 64, {1, 1, 1}},
        };
        installDevices({physical});
        renderInterface_ = createInterface();
        // A fatal failure here returns before the null pointer is used, and GoogleTest then skips
        // the test body.
        ASSERT_NE(renderInterface_, nullptr);
        device_ = renderInterface_->createDevice("");
        ASSERT_NE(device_, nullptr);
    }

    void TearDown() override {
        // The device goes first, while the interface that created it still exists.
        device_.reset();
        renderInterface_.reset();
    }

    static const VulkanCommandQueue& vulkan(const std::unique_ptr<vantle::RenderCommandQueue>& queue) {
        // The cast is unchecked, so the pointer must be non-null and come from the Vulkan backend.
        return static_cast<const VulkanCommandQueue&>(*queue);
    }

    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
};

TEST_F(VulkanQueueBinding, EachNewQueueTakesTheLeastUsedNativeQueueOfItsFamily) {
    std::vector<std::unique_ptr<vantle::RenderCommandQueue>> queues;
    for (int i = 0; i < 6; i++) {
        queues.push_back(device_->createCommandQueue(RenderCommandListType::DIRECT));
    }
    std::vector<uint32_t> indices;
    for (const auto& queue : queues) {
        EXPECT_EQ(vulkan(queue).familyIndex, 0u);
        indices.push_back(vulkan(queue).queueIndex);
    }
    // Four queues fill indices 0 to 3 with one user each; the fifth and sixth find a tie and start
    // again at the lowest index.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3, 0, 1}));
    // Sharing an index means sharing the same native queue object, not an equal copy.
    EXPECT_EQ(vulkan(queues[4]).queue, vulkan(queues[0]).queue);
    EXPECT_NE(vulkan(queues[0]).queue->submissionLock, nullptr);

    // The user counts go from 2, 2, 1, 1 to 2, 1, 1, 1. The replacement takes index 1, the lowest
    // of the tied ones, and while it lives the next queue moves on to index 2.
    queues[1].reset();
    auto replacement = device_->createCommandQueue(RenderCommandListType::DIRECT);
    EXPECT_EQ(vulkan(replacement).queueIndex, 1u);
    auto next = device_->createCommandQueue(RenderCommandListType::DIRECT);
    EXPECT_EQ(vulkan(next).queueIndex, 2u);
}

TEST_F(VulkanQueueBinding, ComputeAndCopyQueuesUseTheirFamiliesAndUnknownTypesTheDirectOne) {
    auto compute = device_->createCommandQueue(RenderCommandListType::COMPUTE);
    auto copy = device_->createCommandQueue(RenderCommandListType::COPY);
    auto secondCopy = device_->createCommandQueue(RenderCommandListType::COPY);
    auto unknown = device_->createCommandQueue(static_cast<RenderCommandListType>(9));
    EXPECT_EQ(vulkan(compute).familyIndex, 2u);
    EXPECT_EQ(vulkan(copy).familyIndex, 1u);
    // The first copy queue is still alive and holds index 0, so the second gets the family's other
    // queue.
    EXPECT_EQ(vulkan(secondCopy).queueIndex, 1u);
    EXPECT_EQ(vulkan(unknown).familyIndex, 0u);
    // The fallback affects only the family; the queue still reports the type it was asked for.
    EXPECT_EQ(vulkan(unknown).type, static_cast<RenderCommandListType>(9));
}

class VulkanSubmission : public LavapipeTest {};

TEST_F(VulkanSubmission, ACommandListHasItsOwnPoolAndBufferAndItsRecordingIsSubmitted) {
    auto queue = renderDevice().createCommandQueue(RenderCommandListType::COPY);
    auto list = queue->createCommandList();
    auto& vulkanList = static_cast<vantle::VulkanCommandList&>(*list);
    EXPECT_NE(vulkanList.commandPool, VK_NULL_HANDLE);
    ASSERT_NE(vulkanList.vk, VK_NULL_HANDLE);
    // Comparing addresses shows that the list refers to the very queue that created it.
    EXPECT_EQ(&vulkanList.commandQueue, queue.get());
    auto fence = renderDevice().createCommandFence();
    vantle::RenderCommandList* lists[] = {list.get()};
    for (int round = 0; round < 2; round++) {  // the same list recorded again after its wait
        beginRecording(vulkanList.vk);
        // Vulkan accepts a command buffer for submission only once its recording has ended, so a
        // failure here stops the test.
        ASSERT_EQ(native().vkEndCommandBuffer(vulkanList.vk), VK_SUCCESS);
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // Without the wait, the second round could begin a command buffer that is still pending,
        // which Vulkan forbids. The same fence serves both rounds.
        queue->waitForCommandFence(fence.get());
    }
}

}  // namespace
}  // namespace vulkan_queue_test
}  // namespace render_interface_tests
