// What both backends' interfaces and devices promise alike, run on each backend over the
// machine's Vulkan driver: device names and the choice by name, queues of the three list
// types, pools, and single-sample support of common formats.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/gpu_work.h"

namespace render_interface_tests {
namespace backend_device_test {
namespace {

using test_support::BackendGpuTest;

using BackendDevice = BackendGpuTest;

TEST_P(BackendDevice, TheDeviceIsOneOfTheNamedDevicesAndAnUnknownNameFallsBackToTheAutomaticChoice) {
    const std::vector<std::string>& names = renderInterface().getDeviceNames();
    ASSERT_FALSE(names.empty());
    const std::string& chosen = renderDevice().getDescription().name;
    EXPECT_NE(std::find(names.begin(), names.end(), chosen), names.end()) << chosen;

    std::unique_ptr<vantle::RenderDevice> byName = renderInterface().createDevice(chosen);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->getDescription().name, chosen);
    std::unique_ptr<vantle::RenderDevice> unknown = renderInterface().createDevice("No such device");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->getDescription().name, chosen);
}

TEST_P(BackendDevice, QueuesOfEachListTypeAndPoolsOfEachHeapTypeAreCreated) {
    for (auto type : {vantle::RenderCommandListType::DIRECT, vantle::RenderCommandListType::COMPUTE,
                      vantle::RenderCommandListType::COPY}) {
        EXPECT_NE(renderDevice().createCommandQueue(type), nullptr) << static_cast<uint32_t>(type);
    }
    for (auto heapType :
         {vantle::RenderHeapType::DEFAULT, vantle::RenderHeapType::UPLOAD, vantle::RenderHeapType::READBACK}) {
        vantle::RenderPoolDesc desc;
        desc.heapType = heapType;
        EXPECT_NE(renderDevice().createPool(desc), nullptr) << static_cast<uint32_t>(heapType);
    }
}

// A value outside the formats differs: Vulkan answers the device's colour limits without
// looking at the format, Direct3D 12 nothing.
TEST_P(BackendDevice, ColourAndDepthFormatsSupportOneSample) {
    for (auto format : {vantle::RenderFormat::R8G8B8A8_UNORM, vantle::RenderFormat::B8G8R8A8_UNORM,
                        vantle::RenderFormat::D32_FLOAT, vantle::RenderFormat::D16_UNORM}) {
        EXPECT_EQ(renderDevice().getSampleCountsSupported(format) & 1u, 1u) << static_cast<uint32_t>(format);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendDevice,
                         ::testing::Values(&test_support::vulkanGpuSteps(), &test_support::d3d12GpuSteps()),
                         test_support::backendTestName);

}  // namespace
}  // namespace backend_device_test
}  // namespace render_interface_tests
