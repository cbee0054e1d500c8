#pragma once
// The Vulkan backend's ray-tracing objects, made through the acceleration-structure and
// ray-tracing-pipeline extensions. Their entry points exist only on a device that offers ray
// tracing; on any other (Mesa's software driver, say) every ray-tracing operation prints one
// line and does nothing else: creation gives an object without a handle, so nothing calls an
// entry point the device never resolved.
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "vantle/render_interface.h"
#include "vulkan_api.h"
#include "vulkan_pipeline.h"

namespace vantle {

class VulkanDevice;

// The device address of a buffer reference: the buffer's address plus the offset; 0 for a
// reference without a buffer.
VkDeviceAddress referenceAddress(const RenderBufferReference& reference);

// True when the device offers ray tracing; otherwise prints that `callName` is not available.
bool raytracingAvailable(const VulkanDevice& device, const char* callName);

class VulkanAccelerationStructure final : public RenderAccelerationStructure {
public:
    // On failure prints "vkCreateAccelerationStructureKHR failed with error code 0x...." and
    // keeps a null handle; on a device without ray tracing prints that the call is not
    // available.
    VulkanAccelerationStructure(VulkanDevice& device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;

    VulkanAccelerationStructure(const VulkanAccelerationStructure&) = delete;
    VulkanAccelerationStructure& operator=(const VulkanAccelerationStructure&) = delete;

    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice& device;
    RenderAccelerationStructureType type;
};

// The program index getProgram gives a name the pipeline does not hold: it names no group.
inline constexpr uint32_t NoShaderGroup = std::numeric_limits<uint32_t>::max();

class VulkanRaytracingPipeline final : public VulkanPipeline {
public:
    // Stages and groups as raytracingShaderGroups lays them out (raytracing_records.h); each
    // symbol with specialization constants gets its own specialization. On failure prints
    // "vkCreateRayTracingPipelinesKHR failed with error code 0x...." and keeps a null handle
    // and a group count of 0; on a device without ray tracing prints that the call is not
    // available and has no programs either. The payload and attribute sizes and the state-update flag are
    // Direct3D 12's.
    VulkanRaytracingPipeline(VulkanDevice& device, const RenderRaytracingPipelineDesc& desc);
    ~VulkanRaytracingPipeline() override;

    VulkanRaytracingPipeline(const VulkanRaytracingPipeline&) = delete;
    VulkanRaytracingPipeline& operator=(const VulkanRaytracingPipeline&) = delete;

    // The group of a ray-generation, miss or callable symbol's export name or of a hit group's
    // name; NoShaderGroup for any other name, which the map does not gain.
    RenderPipelineProgram getProgram(const std::string& name) const override;

    std::unordered_map<std::string, uint32_t> programMap;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;
};

}  // namespace vantle
