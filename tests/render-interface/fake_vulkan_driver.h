#pragma once
// A stand-in for the system Vulkan loader, built as a shared library the Vulkan backend opens
// instead of the real one. It exports vkGetInstanceProcAddr and answers from a configuration
// the test installs: instance extensions, physical devices with their extensions, features,
// queue families and memory. It keeps what the backend asked for, so tests can check the
// instance and device the backend would have created on such a system, the descriptor sets it
// made and wrote, the ray-tracing structures it handed over, and the commands it recorded.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

namespace fake_vulkan {

// The optional features a device reports (anything not listed is reported as absent).
struct Features {
    bool geometryShader = false;
    bool nullDescriptor = false;
    bool bufferDeviceAddress = false;
    bool scalarBlockLayout = false;
    bool descriptorIndexing = false;  // partially bound, variable count and runtime arrays
    bool presentWait = false;         // present id and present wait
    bool raytracing = false;          // acceleration structures and ray-tracing pipelines
};

struct Device {
    std::string name;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    uint32_t vendorID = 0x10DE;
    uint32_t driverVersion = 0x12345678;
    std::vector<std::string> extensions = {"VK_KHR_swapchain"};
    Features features;
    std::vector<VkQueueFamilyProperties> queueFamilies = {
        {VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1, 64, {1, 1, 1}}};
    std::vector<VkMemoryHeap> heaps = {{0x100000000ull, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}};
    std::vector<VkMemoryType> memoryTypes = {{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0}};
    uint32_t maxImageDimension2D = 16384;
    VkSampleCountFlags colorSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    VkSampleCountFlags depthSampleCounts = VK_SAMPLE_COUNT_1_BIT;
    VkSampleCountFlags sampleLocationSampleCounts = 0;
    VkResult createDeviceResult = VK_SUCCESS;
    // Ray tracing (with Features::raytracing): the pipeline properties reported, the sizes every
    // build-size query answers and the results of the creations.
    uint32_t shaderGroupHandleSize = 32;
    uint32_t shaderGroupHandleAlignment = 32;
    uint32_t shaderGroupBaseAlignment = 64;
    VkDeviceSize accelerationStructureSize = 1000;
    VkDeviceSize buildScratchSize = 300;
    VkResult createAccelerationStructureResult = VK_SUCCESS;
    VkResult createRayTracingPipelinesResult = VK_SUCCESS;
    VkResult getShaderGroupHandlesResult = VK_SUCCESS;
};

// The device address of buffer handle h is BufferAddressBase + h x BufferAddressSpacing.
inline constexpr VkDeviceAddress BufferAddressBase = 0x100000000ull;
inline constexpr VkDeviceAddress BufferAddressSpacing = 0x10000;

// Byte j of the handle of shader group g is (g + 1) x 16 + j: every group's handle differs.
inline uint8_t shaderGroupHandleByte(uint32_t group, uint32_t byte) {
    return static_cast<uint8_t>((group + 1) * 16 + byte);
}

struct Config {
    std::vector<std::string> instanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
    VkResult createInstanceResult = VK_SUCCESS;
    std::vector<Device> devices;
};

// One vkCreateDevice call as the driver saw it.
struct DeviceCreation {
    std::string physicalDeviceName;
    std::vector<std::pair<uint32_t, uint32_t>> queues;  // family index, queue count
    std::vector<float> priorities;                      // of every queue, family by family
    std::vector<std::string> extensions;
    std::vector<VkStructureType> featureChain;  // the pNext records, in order
    bool coreFeaturesGiven = false;
    bool geometryShaderEnabled = false;
};

// One vkCreateBuffer call.
struct BufferCreation {
    VkDeviceSize size = 0;
    VkBufferUsageFlags usage = 0;
};

// One vkAllocateMemory call.
struct MemoryAllocation {
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
};

// One vkCreateDescriptorSetLayout call.
struct DescriptorSetLayoutCreation {
    VkDescriptorSetLayoutCreateFlags flags = 0;
    std::vector<VkDescriptorSetLayoutBinding> bindings;  // immutable-sampler pointers cleared
    std::vector<VkDescriptorBindingFlags> bindingFlags;  // empty when none were chained
};

// One vkCreateDescriptorPool call.
struct DescriptorPoolCreation {
    VkDescriptorPoolCreateFlags flags = 0;
    uint32_t maxSets = 0;
    std::vector<VkDescriptorPoolSize> sizes;
};

// One descriptor of a vkUpdateDescriptorSets call.
struct DescriptorWrite {
    uint32_t binding = 0;
    uint32_t arrayElement = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
    VkDescriptorBufferInfo buffer{};  // when the write carries buffer information
    // The structures of a chained VkWriteDescriptorSetAccelerationStructureKHR.
    std::vector<VkAccelerationStructureKHR> accelerationStructures;
};

// One vkCreateAccelerationStructureKHR call.
struct AccelerationStructureCreation {
    VkAccelerationStructureCreateFlagsKHR createFlags = 0;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    VkAccelerationStructureTypeKHR type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR;
    VkDeviceAddress deviceAddress = 0;
};

// A VkAccelerationStructureBuildGeometryInfoKHR as the driver saw it, its geometries copied.
struct BuildGeometry {
    VkAccelerationStructureTypeKHR type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR;
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    VkBuildAccelerationStructureModeKHR mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_MAX_ENUM_KHR;
    VkAccelerationStructureKHR source = VK_NULL_HANDLE;
    VkAccelerationStructureKHR destination = VK_NULL_HANDLE;
    bool geometryPointersGiven = false;  // ppGeometries, which the backend never uses
    std::vector<VkAccelerationStructureGeometryKHR> geometries;
    VkDeviceAddress scratchAddress = 0;
};

// One vkGetAccelerationStructureBuildSizesKHR call.
struct BuildSizesQuery {
    VkAccelerationStructureBuildTypeKHR buildType = VK_ACCELERATION_STRUCTURE_BUILD_TYPE_MAX_ENUM_KHR;
    BuildGeometry info;
    std::vector<uint32_t> maxPrimitiveCounts;  // one per geometry
};

// One vkCmdBuildAccelerationStructuresKHR call, one entry per build info.
struct AccelerationStructureBuild {
    BuildGeometry info;
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;  // one per geometry
};

// One shader stage of a pipeline creation.
struct ShaderStage {
    VkShaderStageFlagBits stage{};
    VkShaderModule module = VK_NULL_HANDLE;
    std::string entryPoint;
    std::vector<VkSpecializationMapEntry> specializationEntries;  // empty without specialization
    std::vector<uint32_t> specializationData;
};

// One vkCreateRayTracingPipelinesKHR call (of one pipeline).
struct RayTracingPipelineCreation {
    VkPipelineCreateFlags flags = 0;
    bool deferredOperationGiven = false;
    bool cacheGiven = false;
    std::vector<ShaderStage> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;  // pNext and capture handles cleared
    uint32_t maxRecursionDepth = 0;
    bool libraryGiven = false;
    bool libraryInterfaceGiven = false;
    bool dynamicStateGiven = false;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline basePipeline = VK_NULL_HANDLE;
};

// One vkGetRayTracingShaderGroupHandlesKHR call.
struct ShaderGroupHandlesQuery {
    VkPipeline pipeline = VK_NULL_HANDLE;
    uint32_t firstGroup = 0;
    uint32_t groupCount = 0;
    size_t dataSize = 0;
};

// One vkCmdTraceRaysKHR call.
struct TraceRays {
    VkStridedDeviceAddressRegionKHR rayGen{};
    VkStridedDeviceAddressRegionKHR miss{};
    VkStridedDeviceAddressRegionKHR hit{};
    VkStridedDeviceAddressRegionKHR callable{};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
};

// One vkCmdPipelineBarrier call.
struct PipelineBarrier {
    VkPipelineStageFlags sourceStages = 0;
    VkPipelineStageFlags destinationStages = 0;
    std::vector<VkBufferMemoryBarrier> buffers;
    std::vector<VkImageMemoryBarrier> images;
};

// One vkCmdBindVertexBuffers call.
struct VertexBufferBinding {
    uint32_t firstBinding = 0;
    std::vector<VkBuffer> buffers;
    std::vector<VkDeviceSize> offsets;
};

// One vkCmdBindIndexBuffer call.
struct IndexBufferBinding {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkIndexType type = VK_INDEX_TYPE_MAX_ENUM;
};

// One VkSubmitInfo of a vkQueueSubmit call: its counts, and whether each array was given.
struct Submission {
    uint32_t waitCount = 0;
    bool waitArrayGiven = false;
    uint32_t commandBufferCount = 0;
    bool commandBufferArrayGiven = false;
    uint32_t signalCount = 0;
    bool signalArrayGiven = false;
};

struct State {
    std::vector<std::string> enabledInstanceExtensions;
    std::string applicationName;
    std::string engineName;
    uint32_t applicationVersion = 0;
    uint32_t engineVersion = 0;
    uint32_t apiVersion = 0;
    std::vector<DeviceCreation> deviceCreations;
    std::vector<std::pair<uint32_t, uint32_t>> queuesFetched;  // family index, queue index
    std::vector<BufferCreation> bufferCreations;
    std::vector<MemoryAllocation> memoryAllocations;
    std::vector<DescriptorSetLayoutCreation> descriptorSetLayouts;
    std::vector<DescriptorPoolCreation> descriptorPools;
    std::vector<std::vector<uint32_t>> variableDescriptorCounts;  // per vkAllocateDescriptorSets
    std::vector<DescriptorWrite> descriptorWrites;
    // Every vkCmd call in recording order, by name without the "vkCmd" prefix.
    std::vector<std::string> commands;
    std::vector<PipelineBarrier> barriers;
    std::vector<std::vector<VkViewport>> viewports;    // per vkCmdSetViewport
    std::vector<std::vector<VkRect2D>> scissors;       // per vkCmdSetScissor
    std::vector<std::vector<VkClearRect>> clearRects;  // per vkCmdClearAttachments
    std::vector<VertexBufferBinding> vertexBuffers;
    std::vector<IndexBufferBinding> indexBuffers;
    std::vector<Submission> submissions;
    std::vector<AccelerationStructureCreation> accelerationStructureCreations;
    std::vector<BuildSizesQuery> buildSizesQueries;
    std::vector<AccelerationStructureBuild> accelerationStructureBuilds;
    std::vector<RayTracingPipelineCreation> rayTracingPipelineCreations;
    std::vector<ShaderGroupHandlesQuery> shaderGroupHandlesQueries;
    std::vector<TraceRays> traceRays;
    int liveInstances = 0;
    int liveDevices = 0;
    int liveBuffers = 0;
    int liveMemory = 0;
    int boundBuffers = 0;
    int liveImages = 0;
    // Views, passes, framebuffers, command pools, semaphores, descriptor layouts and pools,
    // shader modules, pipeline layouts, pipelines and acceleration structures.
    int liveObjects = 0;
};

// Exported by the driver library: installs a configuration and clears the state.
using ConfigureFunction = void (*)(const Config& config);
// Exported by the driver library: what the backend has asked for since the last configure (a
// pointer, since a function of C linkage returns no C++ reference).
using StateFunction = const State* (*)();

}  // namespace fake_vulkan
