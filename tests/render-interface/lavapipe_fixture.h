#pragma once
// Tests of the Vulkan backend on the machine's own driver (Mesa's lavapipe in the test runs):
// the GPU fixture of tests/support on the Vulkan backend's steps, and the few native calls the
// tests record with themselves (to check resources without the command lists). Tests of
// behaviour both backends share use test_support::BackendGpuTest instead.
#include <gtest/gtest.h>

#include "support/gpu_work.h"
#include "vulkan_device.h"

namespace render_interface_tests {

// Entry points only the tests call, resolved through the device.
struct NativeCalls {
    PFN_vkBeginCommandBuffer vkBeginCommandBuffer = nullptr;
    PFN_vkEndCommandBuffer vkEndCommandBuffer = nullptr;
    PFN_vkCmdCopyBuffer vkCmdCopyBuffer = nullptr;
    PFN_vkCmdPipelineBarrier vkCmdPipelineBarrier = nullptr;
    PFN_vkCmdClearColorImage vkCmdClearColorImage = nullptr;
    PFN_vkQueueWaitIdle vkQueueWaitIdle = nullptr;
    PFN_vkGetFenceStatus vkGetFenceStatus = nullptr;
};

class LavapipeTest : public test_support::GpuTest {
protected:
    LavapipeTest() : GpuTest(test_support::vulkanGpuSteps()) {}

    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const vantle::VulkanFunctions& vk = device().functions();
        auto resolve = [&](const char* name) {
            return vk.vkGetDeviceProcAddr(device().device, name);
        };
        native_.vkBeginCommandBuffer = reinterpret_cast<PFN_vkBeginCommandBuffer>(resolve("vkBeginCommandBuffer"));
        native_.vkEndCommandBuffer = reinterpret_cast<PFN_vkEndCommandBuffer>(resolve("vkEndCommandBuffer"));
        native_.vkCmdCopyBuffer = reinterpret_cast<PFN_vkCmdCopyBuffer>(resolve("vkCmdCopyBuffer"));
        native_.vkCmdPipelineBarrier = reinterpret_cast<PFN_vkCmdPipelineBarrier>(resolve("vkCmdPipelineBarrier"));
        native_.vkCmdClearColorImage = reinterpret_cast<PFN_vkCmdClearColorImage>(resolve("vkCmdClearColorImage"));
        native_.vkQueueWaitIdle = reinterpret_cast<PFN_vkQueueWaitIdle>(resolve("vkQueueWaitIdle"));
        native_.vkGetFenceStatus = reinterpret_cast<PFN_vkGetFenceStatus>(resolve("vkGetFenceStatus"));
    }

    vantle::VulkanDevice& device() {
        return static_cast<vantle::VulkanDevice&>(renderDevice());
    }
    const NativeCalls& native() const {
        return native_;
    }

    // Starts recording a one-time command buffer.
    void beginRecording(VkCommandBuffer commandBuffer) const {
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        ASSERT_EQ(native_.vkBeginCommandBuffer(commandBuffer, &begin), VK_SUCCESS);
    }

private:
    NativeCalls native_;
};

}  // namespace render_interface_tests
