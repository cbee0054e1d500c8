#pragma once
// The feature records a Vulkan device is asked about and created with. Each optional record
// is queried only when its extensions were offered and enabled only when the device reported
// what it needs; an enabled record passes on every feature it reported.
#include "vulkan_api.h"
#include "vulkan_extensions.h"
#include "vulkan_loader.h"

namespace vantle {

class DeviceFeatureChain {
public:
    // Queries the core features and the optional records through vkGetPhysicalDeviceFeatures2.
    DeviceFeatureChain(const VulkanFunctions& vk, VkPhysicalDevice physicalDevice, const ExtensionCheck& extensions);

    // The records link to each other by address, so the chain stays where it was built.
    DeviceFeatureChain(const DeviceFeatureChain&) = delete;
    DeviceFeatureChain& operator=(const DeviceFeatureChain&) = delete;

    // Every core feature exactly as reported.
    const VkPhysicalDeviceFeatures& coreFeatures() const {
        return core_.features;
    }

    // The records to enable, linked in the order portability subset, buffer device address,
    // robustness 2, present wait, present id, scalar block layout, descriptor indexing,
    // acceleration structure, ray-tracing pipeline; null when none qualifies.
    void* linkEnableChain();

    bool raytracing() const;
    bool descriptorIndexing() const;
    bool scalarBlockLayout() const;
    bool presentWait() const;
    bool nullDescriptor() const;
    bool bufferDeviceAddress() const;

private:
    bool portabilitySubsetOffered_ = false;
    VkPhysicalDeviceFeatures2 core_{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceDescriptorIndexingFeatures descriptorIndexing_{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlockLayout_{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDevicePresentIdFeaturesKHR presentId_{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWait_{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDeviceRobustness2FeaturesEXT robustness2_{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddress_{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDevicePortabilitySubsetFeaturesKHR portabilitySubset_{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rayTracingPipeline_{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructure_{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
};

}  // namespace vantle
