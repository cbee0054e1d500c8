#pragma once
// The Vulkan backend's ray-tracing objects. A device that offers no ray tracing (Mesa's
// software driver, say) still answers their creation: with an object without a handle and one
// line on standard error, so nothing calls an entry point the device never resolved.
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "vantle/render_interface.h"
#include "vulkan_api.h"
#include "vulkan_pipeline.h"

namespace vantle {

class VulkanDevice;

class VulkanAccelerationStructure final : public RenderAccelerationStructure {
public:
    VulkanAccelerationStructure(VulkanDevice& device, RenderAccelerationStructureType type)
        : device(device), type(type) {}

    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice& device;
    RenderAccelerationStructureType type;
};

// The program index getProgram gives a name the pipeline does not hold: it names no group.
inline constexpr uint32_t NoShaderGroup = std::numeric_limits<uint32_t>::max();

class VulkanRaytracingPipeline final : public VulkanPipeline {
public:
    explicit VulkanRaytracingPipeline(VulkanDevice& device) : VulkanPipeline(device, RenderPipelineType::RAYTRACING) {}

    // The group of a ray-generation or miss symbol's export name or of a hit group's name;
    // NoShaderGroup for any other name, which the map does not gain.
    RenderPipelineProgram getProgram(const std::string& name) const override;

    std::unordered_map<std::string, uint32_t> programMap;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;
};

}  // namespace vantle
