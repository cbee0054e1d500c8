#pragma once
// Tests of the Vulkan backend on the stand-in loader (fake_vulkan_driver.h): the fixture opens
// the stand-in library itself, so its configuration stays in place while the backend opens and
// closes the same library.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fake_vulkan_driver.h"
#include "platform/dynamic_library.h"
#include "test_paths.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace render_interface_tests {

class FakeDriverTest : public ::testing::Test {
public:
    static constexpr const char* driverPath = FAKE_VULKAN_DRIVER_PATH;

    std::unique_ptr<vantle::RenderInterface> createInterface() const {
        return vantle::CreateVulkanInterface(driverPath);
    }

protected:
    void SetUp() override {
        library_ = platform::DynamicLibrary::open(driverPath);
        ASSERT_TRUE(library_.has_value()) << driverPath;
        configure_ = reinterpret_cast<fake_vulkan::ConfigureFunction>(library_->symbol("fakeVulkanConfigure"));
        state_ = reinterpret_cast<fake_vulkan::StateFunction>(library_->symbol("fakeVulkanState"));
        ASSERT_NE(configure_, nullptr);
        ASSERT_NE(state_, nullptr);
    }

    void install(const fake_vulkan::Config& config) {
        configure_(config);
    }

    // Installs a system with these devices and the instance extensions this platform needs.
    void installDevices(std::vector<fake_vulkan::Device> devices) {
        fake_vulkan::Config config;
        config.devices = std::move(devices);
        install(config);
    }

    const fake_vulkan::State& driver() const {
        return *state_();
    }

    static fake_vulkan::Device device(const std::string& name, VkPhysicalDeviceType type) {
        fake_vulkan::Device device;
        device.name = name;
        device.type = type;
        return device;
    }

private:
    std::optional<platform::DynamicLibrary> library_;
    fake_vulkan::ConfigureFunction configure_ = nullptr;
    fake_vulkan::StateFunction state_ = nullptr;
};

}  // namespace render_interface_tests
