/*
 * Asks the driver which optional features it has, then links the same records again as the chain
 * for device creation. The constructor hangs the offered records behind core_ and has the driver
 * fill them in; the yes-or-no methods read those answers, and linkEnableChain uses them to pick
 * records. Both chains run through the records' own pNext members, so linking the second one takes
 * the first apart.
 */
#include "device_features.h"

#include <initializer_list>

namespace vantle {

namespace {

// Links the records given (null entries skipped) one after the other; returns the first.
void* linkInOrder(std::initializer_list<void*> records) {
    void* head = nullptr;
    VkBaseOutStructure* tail = nullptr;
    for (void* record : records) {
        if (record == nullptr) {
            continue;
        }
        // The cast relies on each Vulkan feature record starting with sType and pNext, as
        // VkBaseOutStructure does.
        auto* structure = static_cast<VkBaseOutStructure*>(record);
        // Clearing the link drops whatever an earlier chain left there, so the last record taken
        // ends the new chain.
        structure->pNext = nullptr;
        if (tail != nullptr) {
            tail->pNext = structure;
        } else {
            head = structure;
        }
        tail = structure;
    }
    return head;
}

}  // namespace

DeviceFeatureChain::DeviceFeatureChain(const VulkanFunctions& vk, VkPhysicalDevice physicalDevice,
                                       const ExtensionCheck& extensions) {
    portabilitySubsetOffered_ = extensions.hasOptional("VK_KHR_portability_subset");
    // presentWait() needs a feature from each of the two records, so they are queried together or
    // not at all.
    bool presentWaitOffered =
        extensions.hasOptional("VK_KHR_present_id") && extensions.hasOptional("VK_KHR_present_wait");
    bool raytracingOffered = extensions.hasOptional("VK_KHR_ray_tracing_pipeline") &&
                             extensions.hasOptional("VK_KHR_acceleration_structure");
    auto when = [](bool offered, void* record) {
        return offered ? record : nullptr;
    };
    core_.pNext = linkInOrder({
        when(extensions.hasOptional("VK_EXT_descriptor_indexing"), &descriptorIndexing_),
        when(extensions.hasOptional("VK_EXT_scalar_block_layout"), &scalarBlockLayout_),
        when(presentWaitOffered, &presentId_),
        when(presentWaitOffered, &presentWait_),
        when(extensions.hasOptional("VK_EXT_robustness2"), &robustness2_),
        when(extensions.hasOptional("VK_KHR_buffer_device_address"), &bufferDeviceAddress_),
        when(portabilitySubsetOffered_, &portabilitySubset_),
        when(raytracingOffered, &rayTracingPipeline_),
        when(raytracingOffered, &accelerationStructure_),
    });
    // One call fills core_ and every record linked behind it, so the linking has to come first.
    vk.vkGetPhysicalDeviceFeatures2(physicalDevice, &core_);
}

void* DeviceFeatureChain::linkEnableChain() {
    auto when = [](bool enabled, void* record) {
        return enabled ? record : nullptr;
    };
    // The portability subset goes by the offer alone, because Vulkan requires that extension to be
    // enabled wherever it is offered. The other records go by reported features: a device
    // reporting accelerationStructure without rayTracingPipeline gets neither ray-tracing record.
    // Only links are rewritten, so a repeated call gives the same chain.
    return linkInOrder({
        when(portabilitySubsetOffered_, &portabilitySubset_),
        when(bufferDeviceAddress(), &bufferDeviceAddress_),
        when(nullDescriptor(), &robustness2_),
        when(presentWait(), &presentWait_),
        when(presentWait(), &presentId_),
        when(scalarBlockLayout(), &scalarBlockLayout_),
        when(descriptorIndexing(), &descriptorIndexing_),
        when(raytracing(), &accelerationStructure_),
        when(raytracing(), &rayTracingPipeline_),
    });
}

// Records that were not queried stay all false, so each answer below is false for them.

bool DeviceFeatureChain::raytracing() const {
    return accelerationStructure_.accelerationStructure && rayTracingPipeline_.rayTracingPipeline;
}

bool DeviceFeatureChain::descriptorIndexing() const {
    // Partially bound and variable-count bindings are what a boundless last range is built on;
    // runtimeDescriptorArray lets shaders declare arrays without a size.
    return descriptorIndexing_.descriptorBindingPartiallyBound &&
           descriptorIndexing_.descriptorBindingVariableDescriptorCount && descriptorIndexing_.runtimeDescriptorArray;
}

bool DeviceFeatureChain::scalarBlockLayout() const {
    return scalarBlockLayout_.scalarBlockLayout;
}

bool DeviceFeatureChain::presentWait() const {
    return presentId_.presentId && presentWait_.presentWait;
}

bool DeviceFeatureChain::nullDescriptor() const {
    // This one feature decides for the whole record: without it, the other robustness 2 features
    // are not enabled either, even if reported.
    return robustness2_.nullDescriptor;
}

bool DeviceFeatureChain::bufferDeviceAddress() const {
    return bufferDeviceAddress_.bufferDeviceAddress;
}

}  // namespace vantle
