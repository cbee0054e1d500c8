/*
 * Brings up a logical Vulkan device and then acts as the factory for the backend's objects. The
 * constructor runs in a fixed order: physical device, extensions, properties and features, queue
 * families, logical device, queues, allocator, capabilities. Later steps read members that earlier
 * ones filled, so the order cannot be changed freely. Choosing the device, checking the extensions
 * and creating the logical device can each fail, which reports the reason and ends construction
 * early. Command queues later bind to the native queues stored here by family.
 */
#include "vulkan_device.h"

#include <algorithm>
#include <cstdio>

#include "device_features.h"
#include "device_selection.h"
#include "vantle/common/native_failure.h"
#include "vulkan_buffer.h"
#include "vulkan_command_queue.h"
#include "vulkan_descriptor_set.h"
#include "vulkan_enumerate.h"
#include "vulkan_framebuffer.h"
#include "vulkan_interface.h"
#include "vulkan_memory_allocator.h"
#include "vulkan_pipeline.h"
#include "vulkan_pool.h"
#include "vulkan_query_pool.h"
#include "vulkan_raytracing.h"
#include "vulkan_sampler.h"
#include "vulkan_strings.h"
#include "vulkan_sync.h"
#include "vulkan_texture.h"

namespace vantle {

namespace {

// The buffer bound where a draw has no vertex buffer, on devices without null descriptors.
constexpr RenderBufferDesc PlaceholderBufferDesc{16, RenderHeapType::DEFAULT, RenderBufferFlag::VERTEX, false};

// Shared by all families in createLogicalDevice, which never asks for more than MaxQueuesPerFamily
// queues. If that constant grows, the added entries are 0.0 until they are listed here.
constexpr float queue_priorities[MaxQueuesPerFamily] = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

VulkanDevice::VulkanDevice(VulkanInterface& renderInterface, const std::string& preferredDeviceName)
    : renderInterface(renderInterface), functions_(renderInterface.functions()) {
    // A constructor cannot return a failure, so it simply stops, with no queues fetched and no
    // allocator made. The destructor tests the device handle for such cases.
    if (!choosePhysicalDevice(preferredDeviceName)) {
        return;
    }
    std::vector<VkExtensionProperties> offered =
        enumerateVulkan<VkExtensionProperties>([&](uint32_t* count, VkExtensionProperties* items) {
            return functions_.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, count, items);
        });
    std::vector<std::string> offeredNames;
    for (const VkExtensionProperties& extension : offered) {
        offeredNames.push_back(fixedString(extension.extensionName));
    }
    ExtensionCheck extensions = checkExtensions(RequiredDeviceExtensions, OptionalDeviceExtensions, offeredNames);
    // Only a missing required extension stops here. Missing optional ones are carried in the check
    // result and switch off single capabilities later.
    if (!extensions.complete()) {
        reportMissingExtensions(extensions, "Unable to create device. Required extensions are missing.\n");
        return;
    }
    // Must come before createAllocator and fillCapabilities, which both read limits from this
    // structure.
    functions_.vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);
    // Kept as a local for the rest of construction: it supplies the chain for vkCreateDevice and
    // then tells the capabilities what is available.
    DeviceFeatureChain features(functions_, physicalDevice, extensions);
    queryExtensionProperties(extensions);
    chooseQueueFamilies();
    if (!createLogicalDevice(extensions, features)) {
        return;
    }
    fetchQueues();
    // Needs the logical device, and must precede fillCapabilities, which reads the memory
    // properties back from the allocator.
    createAllocator(features.bufferDeviceAddress());
    fillCapabilities(extensions, features);
    loadStoreOpNoneSupported = extensions.hasOptional("VK_EXT_load_store_op_none");
    // The flag was set in createLogicalDevice. The buffer comes last because it is created on this
    // device, once the allocator exists.
    if (!nullDescriptorSupported) {
        placeholderBuffer = std::make_unique<VulkanBuffer>(*this, nullptr, PlaceholderBufferDesc);
    }
}

VulkanDevice::~VulkanDevice() {
    // Vulkan wants everything created from a device destroyed before the device itself. The buffer
    // goes first, then the allocator, then the device; objects returned by the create methods must
    // be gone before this runs.
    placeholderBuffer.reset();
    allocator.reset();
    if (device != VK_NULL_HANDLE) {
        functions_.vkDestroyDevice(device, nullptr);
    }
}

bool VulkanDevice::choosePhysicalDevice(const std::string& preferredDeviceName) {
    VkInstance instance = renderInterface.instance;
    std::vector<VkPhysicalDevice> devices =
        enumerateVulkan<VkPhysicalDevice>([&](uint32_t* count, VkPhysicalDevice* items) {
            return functions_.vkEnumeratePhysicalDevices(instance, count, items);
        });
    if (devices.empty()) {
        std::fputs("Unable to find devices that support Vulkan.\n", stderr);
        return false;
    }
    std::vector<PhysicalDeviceSummary> summaries;
    // The properties, the summaries and the device list share one order, so the chosen index is
    // valid in all three.
    std::vector<VkPhysicalDeviceProperties> properties(devices.size());
    for (size_t i = 0; i < devices.size(); i++) {
        functions_.vkGetPhysicalDeviceProperties(devices[i], &properties[i]);
        summaries.push_back({fixedString(properties[i].deviceName), properties[i].deviceType});
    }
    std::optional<uint32_t> chosen = chooseDevice(summaries, preferredDeviceName);
    // Devices exist here, but the selection accepted none of them, hence a different message from
    // the one for an empty list.
    if (!chosen) {
        std::fputs("Unable to find a device with the required features.\n", stderr);
        return false;
    }
    physicalDevice = devices[*chosen];
    description.name = summaries[*chosen].name;
    description.type = toRenderDeviceType(properties[*chosen].deviceType);
    description.vendor = properties[*chosen].vendorID;
    description.driverVersion = properties[*chosen].driverVersion;
    return true;
}

void VulkanDevice::queryExtensionProperties(const ExtensionCheck& extensions) {
    bool raytracingOffered = extensions.hasOptional("VK_KHR_ray_tracing_pipeline") &&
                             extensions.hasOptional("VK_KHR_acceleration_structure");
    bool sampleLocationsOffered = extensions.hasOptional("VK_EXT_sample_locations");
    if (!raytracingOffered && !sampleLocationsOffered) {
        return;
    }
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // Holds the address of the pNext field to fill next, so either structure can be left out. With
    // both offered the chain is properties, ray tracing, sample locations; with only the second,
    // properties points straight at the sample locations.
    void** next = &properties.pNext;
    if (raytracingOffered) {
        *next = &rtPipelineProperties;
        next = &rtPipelineProperties.pNext;
    }
    if (sampleLocationsOffered) {
        *next = &sampleLocationProperties;
    }
    functions_.vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
    // Both structures are members that outlive this query. Unlinking them keeps a later use of one
    // from dragging the other along.
    rtPipelineProperties.pNext = nullptr;
    sampleLocationProperties.pNext = nullptr;
}

void VulkanDevice::chooseQueueFamilies() {
    std::vector<VkQueueFamilyProperties> families =
        enumerateVulkan<VkQueueFamilyProperties>([&](uint32_t* count, VkQueueFamilyProperties* items) {
            functions_.vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, count, items);
        });
    // The qualifier is needed: the plain name would find this member function instead of the free
    // function that makes the choice.
    QueueFamilyChoice choice = vantle::chooseQueueFamilies(families);
    directFamilyIndex = choice.direct;
    computeFamilyIndex = choice.compute;
    copyFamilyIndex = choice.copy;
    // There is a list for every native family, so a Vulkan family index can be used directly.
    // Families that are not chosen keep an empty list, which createLogicalDevice skips.
    queueFamilies.resize(families.size());
    // Two roles may name the same family; resizing it again to the same size changes nothing. With
    // a limit of 4, a family offering 16 queues gets 4 entries and one offering a single queue
    // gets 1.
    for (uint32_t family : {choice.direct, choice.compute, choice.copy}) {
        // Guards against an index outside the reported families, for which no queues are set up.
        if (family < families.size()) {
            queueFamilies[family].resize(std::min(families[family].queueCount, MaxQueuesPerFamily));
        }
    }
}

bool VulkanDevice::createLogicalDevice(const ExtensionCheck& extensions, DeviceFeatureChain& features) {
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    // Walks families rather than roles because Vulkan wants each family at most once among the
    // queue infos. A family serving both direct and compute work therefore gives one entry.
    for (uint32_t family = 0; family < queueFamilies.size(); family++) {
        if (queueFamilies[family].empty()) {
            continue;
        }
        VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = static_cast<uint32_t>(queueFamilies[family].size());
        queueInfo.pQueuePriorities = queue_priorities;
        queueInfos.push_back(queueInfo);
    }
    std::vector<const char*> enabled = enabledExtensionNames(RequiredDeviceExtensions, extensions);
    VkDeviceCreateInfo createInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    createInfo.pNext = features.linkEnableChain();
    createInfo.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    createInfo.ppEnabledExtensionNames = enabled.data();
    // Core features are passed here, so the pNext chain must not contain a
    // VkPhysicalDeviceFeatures2: Vulkan does not allow both together.
    createInfo.pEnabledFeatures = &features.coreFeatures();
    nullDescriptorSupported = features.nullDescriptor();
    VkResult result = functions_.vkCreateDevice(physicalDevice, &createInfo, nullptr, &device);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateDevice", static_cast<uint32_t>(result));
        // Makes the destructor skip vkDestroyDevice for a device that was never created.
        device = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// vkGetDeviceQueue accepts only families and indices requested at device creation. The same lists
// gave those counts, so they must keep their sizes between the two steps.
void VulkanDevice::fetchQueues() {
    for (uint32_t family = 0; family < queueFamilies.size(); family++) {
        for (uint32_t index = 0; index < queueFamilies[family].size(); index++) {
            functions_.vkGetDeviceQueue(device, family, index, &queueFamilies[family][index].queue);
        }
    }
}

void VulkanDevice::createAllocator(bool bufferDeviceAddress) {
    MemoryAllocatorSettings settings;
    settings.device = device;
    functions_.vkGetPhysicalDeviceMemoryProperties(physicalDevice, &settings.memory);
    // Flushed and invalidated ranges of non-coherent memory have to respect this size.
    settings.nonCoherentAtomSize = physicalDeviceProperties.limits.nonCoherentAtomSize;
    // Vulkan requires memory behind buffers with a device address to be allocated with a matching
    // flag, so the allocator must know of the feature.
    settings.bufferDeviceAddress = bufferDeviceAddress;
    allocator = std::make_unique<VulkanMemoryAllocator>(functions_, settings);
}

// Gathers plain facts into a report and leaves the decisions to deviceCapabilities. Some entries
// come from the queried features, others only from an extension being offered.
void VulkanDevice::fillCapabilities(const ExtensionCheck& extensions, const DeviceFeatureChain& features) {
    const VkPhysicalDeviceMemoryProperties& memory = allocator->memoryProperties();
    DeviceFeatureReport report;
    report.geometryShader = features.coreFeatures().geometryShader;
    report.raytracing = features.raytracing();
    // Without the extension the structure was never filled by the query, so 0, meaning no sample
    // counts, is reported instead.
    report.sampleLocationSampleCounts =
        extensions.hasOptional("VK_EXT_sample_locations") ? sampleLocationProperties.sampleLocationSampleCounts : 0;
    report.descriptorIndexing = features.descriptorIndexing();
    report.scalarBlockLayout = features.scalarBlockLayout();
    report.bufferDeviceAddress = features.bufferDeviceAddress();
    report.samplerMirrorClampToEdgeOffered = extensions.hasOptional("VK_KHR_sampler_mirror_clamp_to_edge");
    report.presentWait = features.presentWait();
    report.displayTimingOffered = extensions.hasOptional("VK_GOOGLE_display_timing");
    report.maxImageDimension2D = physicalDeviceProperties.limits.maxImageDimension2D;
    report.type = physicalDeviceProperties.deviceType;
    report.memory = summarizeMemory(memory);
    capabilities = deviceCapabilities(report);
    description.dedicatedVideoMemory = report.memory.largestDeviceLocalHeap;
}

// The result is a bit mask in which each bit's value is a sample count: 5 would mean 1 and 4
// samples. These are limits of the whole device, one mask for the listed depth formats and one for
// every other format.
uint32_t VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    switch (format) {
        case RenderFormat::D32_FLOAT:
        case RenderFormat::D32_FLOAT_S8_UINT:
        case RenderFormat::D16_UNORM:
            return limits.framebufferDepthSampleCounts;
        default:
            return limits.framebufferColorSampleCounts;
    }
}

// The set keeps a reference to this device for its writes and its destruction, so the device must
// outlive it.
std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<VulkanDescriptorSet>(*this, desc);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* bytecode, uint64_t byteCount,
                                                         const char* entryPointName, RenderShaderFormat shaderFormat) {
    return std::make_unique<VulkanShader>(*this, bytecode, byteCount, entryPointName, shaderFormat);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& samplerDesc) {
    return std::make_unique<VulkanSampler>(*this, samplerDesc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<VulkanComputePipeline>(*this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<VulkanGraphicsPipeline>(*this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline*) {
    return std::make_unique<VulkanRaytracingPipeline>(*this, desc);
}

// Creating a command queue also changes this device: the queue enters itself in queueFamilies and
// removes itself when destroyed, so it must be gone before the device is.
std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType commandListType) {
    return std::make_unique<VulkanCommandQueue>(*this, commandListType);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& bufferDesc) {
    return std::make_unique<VulkanBuffer>(*this, nullptr, bufferDesc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& textureDesc) {
    return std::make_unique<VulkanTexture>(*this, nullptr, textureDesc);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<VulkanAccelerationStructure>(*this, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& poolDesc) {
    return std::make_unique<VulkanPool>(*this, poolDesc);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<VulkanPipelineLayout>(*this, desc);
}

// VulkanCommandQueue casts fences and semaphores back to their Vulkan types without a check, so
// what it is given must come from this backend.
std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(*this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(*this);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& framebufferDesc) {
    return std::make_unique<VulkanFramebuffer>(*this, framebufferDesc);
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<VulkanQueryPool>(*this, queryCount);
}

}  // namespace vantle
