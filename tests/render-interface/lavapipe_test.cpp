// The Vulkan backend on the machine's own driver. The tests run with Mesa's software driver
// (lavapipe) selected, so the device is a CPU device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "support/render_records_text.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace lavapipe_test {

namespace {

TEST(VulkanOnTheSoftwareDriver, CreatesTheInterfaceAndTheCpuDevice) {
    auto renderInterface = vantle::CreateVulkanInterface();
    ASSERT_NE(renderInterface, nullptr);
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, vantle::RenderShaderFormat::SPIRV);
    const std::vector<std::string>& names = renderInterface->getDeviceNames();
    ASSERT_FALSE(names.empty());

    auto device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    const vantle::RenderDeviceDescription& description = device->getDescription();
    const vantle::RenderDeviceCapabilities& capabilities = device->getCapabilities();
    std::printf("device: %s\ncapabilities: %s\n", test_support::describe(description).c_str(),
                test_support::describe(capabilities).c_str());

    EXPECT_EQ(description.type, vantle::RenderDeviceType::CPU);
    EXPECT_NE(std::find(names.begin(), names.end(), description.name), names.end());
    EXPECT_GT(description.dedicatedVideoMemory, 0u);
    EXPECT_TRUE(capabilities.resolveRegion);
    EXPECT_TRUE(capabilities.vulkanOnlyA);
    EXPECT_TRUE(capabilities.alwaysSupported);
    EXPECT_FALSE(capabilities.uma);  // a CPU device, not an integrated one
    EXPECT_GE(capabilities.maxTextureSize, 4096u);
    EXPECT_NE(device->getSampleCountsSupported(vantle::RenderFormat::B8G8R8A8_UNORM) & 1u, 0u);
    EXPECT_NE(device->getSampleCountsSupported(vantle::RenderFormat::D32_FLOAT) & 1u, 0u);

    // The same device again by its exact name.
    auto named = renderInterface->createDevice(description.name);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getDescription().name, description.name);
}

// The software driver offers no ray tracing: its objects come back without a handle, build
// infos empty and command lists without the work, each with one line, and nothing calls an
// entry point the device does not have.
TEST(VulkanOnTheSoftwareDriver, RaytracingObjectsComeBackEmptyWithOneLineEach) {
    auto renderInterface = vantle::CreateVulkanInterface();
    ASSERT_NE(renderInterface, nullptr);
    auto device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    ASSERT_FALSE(device->getCapabilities().raytracing);

    testing::internal::CaptureStderr();
    auto structure = device->createAccelerationStructure({vantle::RenderAccelerationStructureType::TOP_LEVEL});
    auto pipeline = device->createRaytracingPipeline(vantle::RenderRaytracingPipelineDesc{}, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[vantle] vkCreateAccelerationStructureKHR is not available: the device offers no ray tracing\n"
              "[vantle] vkCreateRayTracingPipelinesKHR is not available: the device offers no ray tracing\n");
    EXPECT_NE(structure, nullptr);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_TRUE(pipeline->isEmpty());

    auto queue = device->createCommandQueue(vantle::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();
    testing::internal::CaptureStderr();
    vantle::RenderTopLevelASBuildInfo topLevel;
    device->setTopLevelASBuildInfo(topLevel, nullptr, 0, false, true);
    list->buildTopLevelAS(structure.get(), {}, {}, topLevel);
    list->traceRays(8, 8, 1, {}, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[vantle] vkGetAccelerationStructureBuildSizesKHR is not available: the device offers no ray tracing\n"
              "[vantle] vkCmdBuildAccelerationStructuresKHR is not available: the device offers no ray tracing\n"
              "[vantle] vkCmdTraceRaysKHR is not available: the device offers no ray tracing\n");
    list->end();
    EXPECT_EQ(topLevel.accelerationStructureSize, 0u);
}

}  // namespace

}  // namespace lavapipe_test
