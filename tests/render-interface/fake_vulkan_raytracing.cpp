// The stand-in driver's ray tracing: buffer device addresses, acceleration structures and their
// build sizes, ray-tracing pipelines and their group handles, and the recorded builds and
// traces. Sizes, addresses and handles are the ones fake_vulkan_driver.h promises.
#include <cstring>

#include "fake_vulkan_internal.h"

namespace fake_vulkan::driver {
namespace {

// Fakes the driver's ray-tracing calls by recording their arguments and answering from settings.
// The queries, creations, builds and traces copy what they were given into the shared `state`, and
// those that can fail do so before looking at the result set in `createdDevice`, so a refused call
// is recorded too. The `copied` overloads turn structs that point into the caller's arrays into
// values that can be read after the call. The table at the end pairs each function with its Vulkan
// name, and `raytracingEntries` hands it out for lookup.
BuildGeometry copied(const VkAccelerationStructureBuildGeometryInfoKHR& info) {
    BuildGeometry geometry;
    geometry.type = info.type;
    geometry.flags = info.flags;
    geometry.mode = info.mode;
    geometry.source = info.srcAccelerationStructure;
    geometry.destination = info.dstAccelerationStructure;
    // Notes only that the pointer-array form was used; geometries passed that way are not copied,
    // so the list below then stays empty.
    geometry.geometryPointersGiven = info.ppGeometries != nullptr;
    if (info.pGeometries != nullptr) {
        geometry.geometries.assign(info.pGeometries, info.pGeometries + info.geometryCount);
    }
    // The scratch data is a union; it is read here as a device address, not as a host pointer.
    geometry.scratchAddress = info.scratchData.deviceAddress;
    return geometry;
}

// Copies one shader stage with its entry point name and specialization constants. A null name
// becomes an empty string, because a string cannot be built from a null pointer.
ShaderStage copied(const VkPipelineShaderStageCreateInfo& info) {
    ShaderStage stage;
    stage.stage = info.stage;
    stage.module = info.module;
    stage.entryPoint = info.pName != nullptr ? info.pName : "";
    if (const VkSpecializationInfo* specialization = info.pSpecializationInfo) {
        stage.specializationEntries.assign(specialization->pMapEntries,
                                           specialization->pMapEntries + specialization->mapEntryCount);
        // The constants are kept as 32-bit words while the map entries keep their byte offsets: 12
        // bytes of data become three words, and an entry at offset 8 refers to word 2.
        const auto* data = static_cast<const uint32_t*>(specialization->pData);
        stage.specializationData.assign(data, data + specialization->dataSize / sizeof(uint32_t));
    }
    return stage;
}

// Derives the address from the handle's number alone, so the same buffer gets the same address
// each time, and buffers whose handles differ by 2 lie two spacings apart.
VKAPI_ATTR VkDeviceAddress VKAPI_CALL GetBufferDeviceAddress(VkDevice, const VkBufferDeviceAddressInfo* info) {
    return BufferAddressBase + reinterpret_cast<uint64_t>(info->buffer) * BufferAddressSpacing;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateAccelerationStructureKHR(VkDevice,
                                                              const VkAccelerationStructureCreateInfoKHR* info,
                                                              const VkAllocationCallbacks*,
                                                              VkAccelerationStructureKHR* structure) {
    state.accelerationStructureCreations.push_back(
        {info->createFlags, info->buffer, info->offset, info->size, info->type, info->deviceAddress});
    // A failure set by the test leaves the caller's handle unwritten.
    if (createdDevice->createAccelerationStructureResult != VK_SUCCESS) {
        return createdDevice->createAccelerationStructureResult;
    }
    return makeObject(structure);
}

VKAPI_ATTR void VKAPI_CALL DestroyAccelerationStructureKHR(VkDevice, VkAccelerationStructureKHR structure,
                                                           const VkAllocationCallbacks*) {
    destroyObject(structure);
}

VKAPI_ATTR void VKAPI_CALL GetAccelerationStructureBuildSizesKHR(
    VkDevice, VkAccelerationStructureBuildTypeKHR buildType, const VkAccelerationStructureBuildGeometryInfoKHR* info,
    const uint32_t* maxPrimitiveCounts, VkAccelerationStructureBuildSizesInfoKHR* sizes) {
    // The primitive counts hold one entry per geometry, so `geometryCount` also bounds this copy.
    state.buildSizesQueries.push_back(
        {buildType, copied(*info), {maxPrimitiveCounts, maxPrimitiveCounts + info->geometryCount}});
    // The sizes do not depend on the geometry asked about; a test sets them on the device and can
    // predict what the caller must allocate.
    sizes->accelerationStructureSize = createdDevice->accelerationStructureSize;
    sizes->buildScratchSize = createdDevice->buildScratchSize;
    sizes->updateScratchSize = 0;
}

VKAPI_ATTR void VKAPI_CALL CmdBuildAccelerationStructuresKHR(
    VkCommandBuffer, uint32_t infoCount, const VkAccelerationStructureBuildGeometryInfoKHR* infos,
    const VkAccelerationStructureBuildRangeInfoKHR* const* ranges) {
    // One command is recorded per call, however many builds it carries; the builds themselves are
    // listed one by one below.
    recordCommand("BuildAccelerationStructuresKHR");
    for (uint32_t i = 0; i < infoCount; i++) {
        // `ranges[i]` points to an array with one range for each geometry of `infos[i]`.
        state.accelerationStructureBuilds.push_back(
            {copied(infos[i]), {ranges[i], ranges[i] + infos[i].geometryCount}});
    }
}

// Records and creates the pipelines in order. With a failure set, the first one is recorded, its
// handle is nulled and the call returns, so for a count of 3 the second and third handles stay
// unwritten.
VKAPI_ATTR VkResult VKAPI_CALL CreateRayTracingPipelinesKHR(VkDevice, VkDeferredOperationKHR deferred,
                                                            VkPipelineCache cache, uint32_t count,
                                                            const VkRayTracingPipelineCreateInfoKHR* infos,
                                                            const VkAllocationCallbacks*, VkPipeline* pipelines) {
    for (uint32_t i = 0; i < count; i++) {
        const VkRayTracingPipelineCreateInfoKHR& info = infos[i];
        RayTracingPipelineCreation creation;
        creation.flags = info.flags;
        creation.deferredOperationGiven = deferred != VK_NULL_HANDLE;
        creation.cacheGiven = cache != VK_NULL_HANDLE;
        for (uint32_t s = 0; s < info.stageCount; s++) {
            creation.stages.push_back(copied(info.pStages[s]));
        }
        creation.groups.assign(info.pGroups, info.pGroups + info.groupCount);
        for (VkRayTracingShaderGroupCreateInfoKHR& group : creation.groups) {
            // These pointers lead to memory the caller need only keep during the call, so the
            // recorded copy must not hold on to them.
            group.pNext = nullptr;
            group.pShaderGroupCaptureReplayHandle = nullptr;
        }
        creation.maxRecursionDepth = info.maxPipelineRayRecursionDepth;
        creation.libraryGiven = info.pLibraryInfo != nullptr;
        creation.libraryInterfaceGiven = info.pLibraryInterface != nullptr;
        creation.dynamicStateGiven = info.pDynamicState != nullptr;
        creation.layout = info.layout;
        creation.basePipeline = info.basePipelineHandle;
        state.rayTracingPipelineCreations.push_back(std::move(creation));
        if (createdDevice->createRayTracingPipelinesResult != VK_SUCCESS) {
            pipelines[i] = VK_NULL_HANDLE;
            return createdDevice->createRayTracingPipelinesResult;
        }
        makeObject(&pipelines[i]);
    }
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL GetRayTracingShaderGroupHandlesKHR(VkDevice, VkPipeline pipeline, uint32_t firstGroup,
                                                                  uint32_t groupCount, size_t dataSize, void* data) {
    state.shaderGroupHandlesQueries.push_back({pipeline, firstGroup, groupCount, dataSize});
    if (createdDevice->getShaderGroupHandlesResult != VK_SUCCESS) {
        return createdDevice->getShaderGroupHandlesResult;
    }
    const uint32_t handleSize = createdDevice->shaderGroupHandleSize;
    auto* bytes = static_cast<uint8_t*>(data);
    // Writes whole handles only: with 32-byte handles and room for 80 bytes, two groups are
    // written, since a third would need 96. The 64-bit product keeps the comparison from wrapping.
    for (uint32_t g = 0; g < groupCount && uint64_t{g + 1} * handleSize <= dataSize; g++) {
        for (uint32_t j = 0; j < handleSize; j++) {
            // The byte depends on the group's number in the pipeline, not on its place in this
            // query, so a query starting at group 2 begins with the bytes that a full query puts
            // third.
            bytes[g * handleSize + j] = shaderGroupHandleByte(firstGroup + g, j);
        }
    }
    return VK_SUCCESS;
}

// Copies the four shader table regions by value; each pointer must be valid, even for a table the
// trace does not use.
VKAPI_ATTR void VKAPI_CALL CmdTraceRaysKHR(VkCommandBuffer, const VkStridedDeviceAddressRegionKHR* rayGen,
                                           const VkStridedDeviceAddressRegionKHR* miss,
                                           const VkStridedDeviceAddressRegionKHR* hit,
                                           const VkStridedDeviceAddressRegionKHR* callable, uint32_t width,
                                           uint32_t height, uint32_t depth) {
    recordCommand("TraceRaysKHR");
    state.traceRays.push_back({*rayGen, *miss, *hit, *callable, width, height, depth});
}

// Joins the prefix and the function's name, so `CmdTraceRaysKHR` is listed as "vkCmdTraceRaysKHR".
// The cast drops the signature, and the caller must cast back to the matching type before calling.
#define FAKE_ENTRY(name) \
    { "vk" #name, reinterpret_cast<PFN_vkVoidFunction>(&name) }
const Entry entries[] = {
    FAKE_ENTRY(GetBufferDeviceAddress),
    FAKE_ENTRY(CreateAccelerationStructureKHR),
    FAKE_ENTRY(DestroyAccelerationStructureKHR),
    FAKE_ENTRY(GetAccelerationStructureBuildSizesKHR),
    FAKE_ENTRY(CmdBuildAccelerationStructuresKHR),
    FAKE_ENTRY(CreateRayTracingPipelinesKHR),
    FAKE_ENTRY(GetRayTracingShaderGroupHandlesKHR),
    FAKE_ENTRY(CmdTraceRaysKHR),
};
#undef FAKE_ENTRY

}  // namespace

// The span views a table that lives as long as the program, so callers may keep it.
std::span<const Entry> raytracingEntries() {
    return entries;
}

}  // namespace fake_vulkan::driver
