// The stand-in Vulkan loader (see fake_vulkan_driver.h): the instance, physical devices, the
// device and memory. Dispatchable handles are addresses of the driver's own records; the other
// objects, the recorded commands included, are in fake_vulkan_objects.cpp.
#include <algorithm>
#include <cstring>

#include "fake_vulkan_internal.h"

namespace fake_vulkan {
namespace driver {

// The configuration is the input set by a test, and the state is the record of what the backend
// did with it. Physical device handles point into config.devices, so that vector must not be
// changed while such handles are in use.
Config config;
State state;
// Points into config.devices and is set by a successful CreateDevice. DestroyDevice leaves it
// alone; fakeVulkanConfigure clears it.
const Device* createdDevice = nullptr;

namespace {
// Starts at 1 because 0 is VK_NULL_HANDLE, which the destroy functions treat as no object.
uint64_t next_handle = 1;
}  // namespace

uint64_t newHandle() {
    return next_handle++;
}

}  // namespace driver

namespace {

using driver::config;
using driver::Entry;
using driver::newHandleOf;
using driver::state;

// These objects lend nothing but their addresses, and their values are never read. Each successful
// creation hands out the same address, so handles cannot tell two instances or devices apart; the
// live counters in the state do that.
int instance_object;
int device_object;
int queue_object;

// The physical device handle of device i is the address of its record in the configuration.
VkPhysicalDevice handleOf(Device& device) {
    return reinterpret_cast<VkPhysicalDevice>(&device);
}
Device& deviceOf(VkPhysicalDevice handle) {
    return *reinterpret_cast<Device*>(handle);
}

// The usual Vulkan two-call protocol. With a null array it reports how many items there are;
// otherwise the count is the capacity on entry and the number written on return. With 3 available
// and a capacity of 2, it fills two items, sets the count to 2 and returns VK_INCOMPLETE. The
// callback fills one item at a time, so the same code serves extensions, devices and queue
// families.
template <typename T, typename Fill>
VkResult enumerate(uint32_t* count, T* items, size_t available, Fill fill) {
    if (items == nullptr) {
        *count = static_cast<uint32_t>(available);
        return VK_SUCCESS;
    }
    uint32_t written = std::min<uint32_t>(*count, static_cast<uint32_t>(available));
    for (uint32_t i = 0; i < written; i++) {
        fill(items[i], i);
    }
    *count = written;
    return written < available ? VK_INCOMPLETE : VK_SUCCESS;
}

// Clearing the whole target first supplies the terminator, and copying at most size - 1 bytes
// preserves it. A name that is too long is cut off, not rejected.
void copyName(char* target, size_t size, const std::string& name) {
    std::memset(target, 0, size);
    std::memcpy(target, name.data(), std::min(name.size(), size - 1));
}

VkResult extensionsOf(const std::vector<std::string>& names, uint32_t* count, VkExtensionProperties* items) {
    return enumerate(count, items, names.size(), [&](VkExtensionProperties& item, uint32_t i) {
        copyName(item.extensionName, sizeof(item.extensionName), names[i]);
        item.specVersion = 1;
    });
}

// The layer name is ignored: the configured list is returned for any layer.
VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char*, uint32_t* count,
                                                                    VkExtensionProperties* items) {
    return extensionsOf(config.instanceExtensions, count, items);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks*,
                                              VkInstance* instance) {
    // The request is recorded before the configured result is looked at, so a test can inspect it
    // even when creation is set to fail. Extension names pile up over repeated calls, while the
    // application fields below are overwritten by each call that supplies them.
    for (uint32_t i = 0; i < info->enabledExtensionCount; i++) {
        state.enabledInstanceExtensions.emplace_back(info->ppEnabledExtensionNames[i]);
    }
    if (const VkApplicationInfo* app = info->pApplicationInfo) {
        // Vulkan allows both names to be null. They are recorded as empty strings, since a string
        // must not be built from a null pointer.
        state.applicationName = app->pApplicationName ? app->pApplicationName : "";
        state.engineName = app->pEngineName ? app->pEngineName : "";
        state.applicationVersion = app->applicationVersion;
        state.engineVersion = app->engineVersion;
        state.apiVersion = app->apiVersion;
    }
    if (config.createInstanceResult != VK_SUCCESS) {
        return config.createInstanceResult;
    }
    *instance = reinterpret_cast<VkInstance>(&instance_object);
    // Counted after the failure exit, so a failed creation needs no matching destroy.
    state.liveInstances++;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance, const VkAllocationCallbacks*) {
    state.liveInstances--;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t* count, VkPhysicalDevice* items) {
    return enumerate(count, items, config.devices.size(), [](VkPhysicalDevice& item, uint32_t i) {
        item = handleOf(config.devices[i]);
    });
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice handle,
                                                       VkPhysicalDeviceProperties* properties) {
    const Device& device = deviceOf(handle);
    *properties = {};
    // Each device reports API version 1.2. Limits that are not filled in below stay zero from the
    // reset above, so code that reads another limit sees 0.
    properties->apiVersion = VK_API_VERSION_1_2;
    properties->driverVersion = device.driverVersion;
    properties->vendorID = device.vendorID;
    properties->deviceType = device.type;
    copyName(properties->deviceName, sizeof(properties->deviceName), device.name);
    properties->limits.maxImageDimension2D = device.maxImageDimension2D;
    properties->limits.framebufferColorSampleCounts = device.colorSampleCounts;
    properties->limits.framebufferDepthSampleCounts = device.depthSampleCounts;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties2(VkPhysicalDevice handle,
                                                        VkPhysicalDeviceProperties2* properties) {
    // Fills the embedded core structure. The reset in there touches that part alone, so the
    // caller's pNext chain survives for the loop below.
    GetPhysicalDeviceProperties(handle, &properties->properties);
    // Each extension structure begins with sType and pNext, so the chain can be walked through the
    // common base type and cast once sType is known. Structures of other types are passed over and
    // keep what the caller put in them.
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next != nullptr; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT) {
            reinterpret_cast<VkPhysicalDeviceSampleLocationsPropertiesEXT*>(next)->sampleLocationSampleCounts =
                deviceOf(handle).sampleLocationSampleCounts;
        }
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR) {
            auto* raytracing = reinterpret_cast<VkPhysicalDeviceRayTracingPipelinePropertiesKHR*>(next);
            raytracing->shaderGroupHandleSize = deviceOf(handle).shaderGroupHandleSize;
            raytracing->shaderGroupHandleAlignment = deviceOf(handle).shaderGroupHandleAlignment;
            raytracing->shaderGroupBaseAlignment = deviceOf(handle).shaderGroupBaseAlignment;
        }
    }
}

// Answers from the configured features of the device. Several Vulkan flags hang on one configured
// flag, so a test cannot switch them separately: descriptorIndexing drives three, and presentWait
// and raytracing drive two each, spread over two structures.
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures2(VkPhysicalDevice handle, VkPhysicalDeviceFeatures2* features) {
    const Features& reported = deviceOf(handle).features;
    features->features = {};
    // The one core feature that can be reported; the others stay false from the reset.
    features->features.geometryShader = reported.geometryShader;
    for (auto* next = static_cast<VkBaseOutStructure*>(features->pNext); next != nullptr; next = next->pNext) {
        switch (next->sType) {
            case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT:
                // Just this field is written. The other robustness2 fields keep the caller's
                // values, so the caller should zero the structure before the query.
                reinterpret_cast<VkPhysicalDeviceRobustness2FeaturesEXT*>(next)->nullDescriptor =
                    reported.nullDescriptor;
                break;
            case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES:
                reinterpret_cast<VkPhysicalDeviceBufferDeviceAddressFeatures*>(next)->bufferDeviceAddress =
                    reported.bufferDeviceAddress;
                break;
            case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES:
                reinterpret_cast<VkPhysicalDeviceScalarBlockLayoutFeatures*>(next)->scalarBlockLayout =
                    reported.scalarBlockLayout;
                break;
            case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES: {
                auto* indexing = reinterpret_cast<VkPhysicalDeviceDescriptorIndexingFeatures*>(next);
                indexing->descriptorBindingPartiallyBound = reported.descriptorIndexing;
                indexing->descriptorBindingVariableDescriptorCount = reported.descriptorIndexing;
                indexing->runtimeDescriptorArray = reported.descriptorIndexing;
                break;
            }
            case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR:
                reinterpret_cast<VkPhysicalDevicePresentIdFeaturesKHR*>(next)->presentId = reported.presentWait;
                break;
            case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR:
                reinterpret_cast<VkPhysicalDevicePresentWaitFeaturesKHR*>(next)->presentWait = reported.presentWait;
                break;
            case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR:
                reinterpret_cast<VkPhysicalDeviceAccelerationStructureFeaturesKHR*>(next)->accelerationStructure =
                    reported.raytracing;
                break;
            case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR:
                reinterpret_cast<VkPhysicalDeviceRayTracingPipelineFeaturesKHR*>(next)->rayTracingPipeline =
                    reported.raytracing;
                break;
            default:
                break;
        }
    }
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice handle, uint32_t* count,
                                                                  VkQueueFamilyProperties* items) {
    const Device& device = deviceOf(handle);
    // The Vulkan function returns nothing, so the VK_INCOMPLETE result is dropped. A caller with
    // too small an array can tell only from the count.
    enumerate(count, items, device.queueFamilies.size(), [&](VkQueueFamilyProperties& item, uint32_t i) {
        item = device.queueFamilies[i];
    });
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(VkPhysicalDevice handle,
                                                             VkPhysicalDeviceMemoryProperties* memory) {
    const Device& device = deviceOf(handle);
    *memory = {};
    // The lists are copied into fixed arrays without a length check, so a configured device may
    // have at most 16 heaps and 32 memory types.
    memory->memoryHeapCount = static_cast<uint32_t>(device.heaps.size());
    std::copy(device.heaps.begin(), device.heaps.end(), memory->memoryHeaps);
    memory->memoryTypeCount = static_cast<uint32_t>(device.memoryTypes.size());
    std::copy(device.memoryTypes.begin(), device.memoryTypes.end(), memory->memoryTypes);
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice handle, const char*, uint32_t* count,
                                                                  VkExtensionProperties* items) {
    return extensionsOf(deviceOf(handle).extensions, count, items);
}

// Records what was asked for, then succeeds or fails as the physical device is configured. Nothing
// is validated against the reported extensions, features or queue families; a test has to compare
// the recorded request itself.
VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice handle, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks*, VkDevice* device) {
    const Device& physical = deviceOf(handle);
    DeviceCreation creation;
    creation.physicalDeviceName = physical.name;
    for (uint32_t i = 0; i < info->queueCreateInfoCount; i++) {
        const VkDeviceQueueCreateInfo& queue = info->pQueueCreateInfos[i];
        creation.queues.emplace_back(queue.queueFamilyIndex, queue.queueCount);
        // The priorities of all queue requests go into one flat list. Families with 1 and 2 queues
        // give three entries, and the counts in creation.queues tell where each family's part
        // begins.
        creation.priorities.insert(creation.priorities.end(), queue.pQueuePriorities,
                                   queue.pQueuePriorities + queue.queueCount);
    }
    for (uint32_t i = 0; i < info->enabledExtensionCount; i++) {
        creation.extensions.emplace_back(info->ppEnabledExtensionNames[i]);
    }
    for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next != nullptr; next = next->pNext) {
        // Keeps the structure types in chain order but not their contents, so a test can see which
        // feature structures were passed but not which of their flags were set.
        creation.featureChain.push_back(next->sType);
    }
    // Whether the pointer was given is kept apart from its content, because with a null pointer
    // the geometry shader flag is false as well.
    creation.coreFeaturesGiven = info->pEnabledFeatures != nullptr;
    creation.geometryShaderEnabled = info->pEnabledFeatures != nullptr && info->pEnabledFeatures->geometryShader;
    // Stored before the result is checked, so failed attempts are listed too. When a backend tries
    // several times, each try has its own entry.
    state.deviceCreations.push_back(creation);
    if (physical.createDeviceResult != VK_SUCCESS) {
        return physical.createDeviceResult;
    }
    *device = reinterpret_cast<VkDevice>(&device_object);
    // Set on success only, so after a failed attempt it still refers to the device created before,
    // or to none.
    driver::createdDevice = &physical;
    state.liveDevices++;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice, const VkAllocationCallbacks*) {
    state.liveDevices--;
}

// The same queue handle comes back for any family and index. Which queues were fetched, and in
// what order, can be seen from the recorded pairs.
VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice, uint32_t family, uint32_t index, VkQueue* queue) {
    state.queuesFetched.emplace_back(family, index);
    *queue = reinterpret_cast<VkQueue>(&queue_object);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice, const VkBufferCreateInfo* info, const VkAllocationCallbacks*,
                                            VkBuffer* buffer) {
    // The size and usage are kept in creation order. GetBufferMemoryRequirements2 reads the newest
    // entry, so this list also feeds later answers.
    state.bufferCreations.push_back({info->size, info->usage});
    *buffer = newHandleOf<VkBuffer>();
    state.liveBuffers++;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyBuffer(VkDevice, VkBuffer buffer, const VkAllocationCallbacks*) {
    // Destroying a null handle is allowed in Vulkan and does nothing, so it must not lower the
    // count of live buffers.
    if (buffer != VK_NULL_HANDLE) {
        state.liveBuffers--;
    }
}

// Sizes round up to 256 bytes, any memory type will do, no dedicated allocation is asked for.
VKAPI_ATTR void VKAPI_CALL GetBufferMemoryRequirements2(VkDevice, const VkBufferMemoryRequirementsInfo2*,
                                                        VkMemoryRequirements2* requirements) {
    // The answer describes the most recently created buffer, whichever buffer the request names.
    // The query therefore has to follow its own CreateBuffer before another buffer is created, and
    // at least one must exist.
    const BufferCreation& last = state.bufferCreations.back();
    // Adding 255 and clearing the low eight bits rounds up to a multiple of 256: 300 becomes 555
    // and then 512, while 256 becomes 511 and then 256 again.
    requirements->memoryRequirements.size = (last.size + 255) & ~VkDeviceSize{255};
    requirements->memoryRequirements.alignment = 256;
    // All 32 bits are set, so the backend's choice of memory type depends on property flags alone.
    requirements->memoryRequirements.memoryTypeBits = 0xFFFFFFFF;
}

// Hands out a number and records the request; no memory stands behind the handle. The type index
// is stored as given and not compared with the device's memory types.
VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks*,
                                              VkDeviceMemory* memory) {
    state.memoryAllocations.push_back({info->allocationSize, info->memoryTypeIndex});
    *memory = newHandleOf<VkDeviceMemory>();
    state.liveMemory++;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*) {
    if (memory != VK_NULL_HANDLE) {
        state.liveMemory--;
    }
}

// Counts calls without looking at the buffer, the memory or the offset.
VKAPI_ATTR VkResult VKAPI_CALL BindBufferMemory(VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize) {
    state.boundBuffers++;
    return VK_SUCCESS;
}

// Declared ahead because the two depend on each other: GetDeviceProcAddr calls lookup, and the
// table that lookup searches contains GetDeviceProcAddr.
PFN_vkVoidFunction lookup(const char* name);

// The device is ignored and the same tables are searched as for the instance, so a name resolves
// to the same function by either route.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char* name) {
    return lookup(name);
}

// Builds the exported name from the function's own name, so CreateBuffer is found as
// vkCreateBuffer and the two cannot drift apart. The cast erases the signature, as Vulkan's lookup
// functions do; callers cast back to the matching type.
#define FAKE_ENTRY(name) \
    { "vk" #name, reinterpret_cast<PFN_vkVoidFunction>(&name) }
const Entry entries[] = {
    FAKE_ENTRY(EnumerateInstanceExtensionProperties),
    FAKE_ENTRY(CreateInstance),
    FAKE_ENTRY(DestroyInstance),
    FAKE_ENTRY(EnumeratePhysicalDevices),
    FAKE_ENTRY(GetPhysicalDeviceProperties),
    FAKE_ENTRY(GetPhysicalDeviceProperties2),
    FAKE_ENTRY(GetPhysicalDeviceFeatures2),
    FAKE_ENTRY(GetPhysicalDeviceQueueFamilyProperties),
    FAKE_ENTRY(GetPhysicalDeviceMemoryProperties),
    FAKE_ENTRY(EnumerateDeviceExtensionProperties),
    FAKE_ENTRY(CreateDevice),
    FAKE_ENTRY(DestroyDevice),
    FAKE_ENTRY(GetDeviceQueue),
    FAKE_ENTRY(GetDeviceProcAddr),
    FAKE_ENTRY(CreateBuffer),
    FAKE_ENTRY(DestroyBuffer),
    FAKE_ENTRY(GetBufferMemoryRequirements2),
    FAKE_ENTRY(AllocateMemory),
    FAKE_ENTRY(FreeMemory),
    FAKE_ENTRY(BindBufferMemory),
};
#undef FAKE_ENTRY

// Searches this table first and then the two from the other parts of the driver, so the first
// match wins if a name occurs twice. An unknown name gives null, which is how a caller learns that
// a function is not offered. A new entry point has to be added to one of the tables to be found.
PFN_vkVoidFunction lookup(const char* name) {
    for (const Entry& entry : entries) {
        if (entry.name == name) {
            return entry.function;
        }
    }
    for (std::span<const Entry> more : {driver::objectEntries(), driver::raytracingEntries()}) {
        for (const Entry& entry : more) {
            if (entry.name == name) {
                return entry.function;
            }
        }
    }
    return nullptr;
}

}  // namespace
}  // namespace fake_vulkan

extern "C" {

// C linkage and default visibility keep the plain name findable in the shared library. The
// instance is ignored, so functions needed before an instance exists resolve through the same call
// as the rest.
__attribute__((visibility("default"))) VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL
vkGetInstanceProcAddr(VkInstance, const char* name) {
    return fake_vulkan::lookup(name);
}

// Starts a fresh scenario: the configuration is copied, the record emptied and handle numbering
// restarted, so results do not depend on earlier tests. Call it before the backend creates
// anything, since physical device handles from the previous configuration must not be used
// afterwards.
__attribute__((visibility("default"))) void fakeVulkanConfigure(const fake_vulkan::Config& config) {
    fake_vulkan::driver::config = config;
    fake_vulkan::driver::state = {};
    // The copy above may have replaced the device records this pointed to, so it has to be cleared
    // along with the state.
    fake_vulkan::driver::createdDevice = nullptr;
    fake_vulkan::driver::next_handle = 1;
}

// Returns the address of the live record, not a snapshot. The pointer stays the same while the
// library is loaded, but its contents change with each driver call that records something and are
// emptied by fakeVulkanConfigure.
__attribute__((visibility("default"))) const fake_vulkan::State* fakeVulkanState() {
    return &fake_vulkan::driver::state;
}
}
