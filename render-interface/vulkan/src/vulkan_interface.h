#pragma once
// The Vulkan backend's RenderInterface: the opened loader, the instance and the names of the
// physical devices found when it was created.
#include <optional>
#include <string>
#include <vector>

#include "vantle/render_interface.h"
#include "vulkan_api.h"
#include "vulkan_loader.h"

namespace vantle {

class VulkanInterface final : public RenderInterface {
public:
    explicit VulkanInterface(const std::string& loaderFileName);
    ~VulkanInterface() override;

    VulkanInterface(const VulkanInterface&) = delete;
    VulkanInterface& operator=(const VulkanInterface&) = delete;

    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override {
        return deviceNames;
    }
    const RenderInterfaceCapabilities& getCapabilities() const override {
        return capabilities;
    }

    bool isValid() const {
        return instance != VK_NULL_HANDLE;
    }
    // Valid while isValid().
    const VulkanFunctions& functions() const {
        return loader_->functions();
    }

    // Written during construction only.
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo{VK_STRUCTURE_TYPE_APPLICATION_INFO};  // the device reads the API version
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;

private:
    bool createInstance();
    void collectDeviceNames();

    // Closed after the destructor has destroyed the instance.
    std::optional<VulkanLoader> loader_;
};

}  // namespace vantle
