#pragma once
// Tests of the Vulkan backend on the machine's own driver (Mesa's lavapipe in the test runs):
// a fixture with the interface and device, and the few native calls the tests record with
// themselves (to check resources without the command lists).
#include <gtest/gtest.h>

#include <memory>

#include "vantle/vulkan/vulkan_factory.h"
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

class LavapipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface_ = vantle::CreateVulkanInterface();
        ASSERT_NE(renderInterface_, nullptr);
        renderDevice_ = renderInterface_->createDevice("");
        ASSERT_NE(renderDevice_, nullptr);
        const vantle::VulkanFunctions& vk = device().functions();
        auto resolve = [&](const char* name) { return vk.vkGetDeviceProcAddr(device().device, name); };
        native_.vkBeginCommandBuffer = reinterpret_cast<PFN_vkBeginCommandBuffer>(resolve("vkBeginCommandBuffer"));
        native_.vkEndCommandBuffer = reinterpret_cast<PFN_vkEndCommandBuffer>(resolve("vkEndCommandBuffer"));
        native_.vkCmdCopyBuffer = reinterpret_cast<PFN_vkCmdCopyBuffer>(resolve("vkCmdCopyBuffer"));
        native_.vkCmdPipelineBarrier = reinterpret_cast<PFN_vkCmdPipelineBarrier>(resolve("vkCmdPipelineBarrier"));
        native_.vkCmdClearColorImage = reinterpret_cast<PFN_vkCmdClearColorImage>(resolve("vkCmdClearColorImage"));
        native_.vkQueueWaitIdle = reinterpret_cast<PFN_vkQueueWaitIdle>(resolve("vkQueueWaitIdle"));
        native_.vkGetFenceStatus = reinterpret_cast<PFN_vkGetFenceStatus>(resolve("vkGetFenceStatus"));
    }

    void TearDown() override {
        renderDevice_.reset();
        renderInterface_.reset();
    }

    vantle::RenderDevice& renderDevice() { return *renderDevice_; }
    vantle::VulkanDevice& device() { return static_cast<vantle::VulkanDevice&>(*renderDevice_); }
    const NativeCalls& native() const { return native_; }

    // Starts recording a one-time command buffer.
    void beginRecording(VkCommandBuffer commandBuffer) const {
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        ASSERT_EQ(native_.vkBeginCommandBuffer(commandBuffer, &begin), VK_SUCCESS);
    }

private:
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> renderDevice_;
    NativeCalls native_;
};

}  // namespace render_interface_tests
