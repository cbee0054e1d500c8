// Ray tracing on Vulkan: acceleration structures and ray-tracing pipelines, the device's
// build-info and shader-binding-table operations, and the command list's builds and traceRays.
// The records handed to the extensions are computed in raytracing_records.cpp.
#include "vulkan_raytracing.h"

#include <cstring>
#include <vector>

#include "pipeline_conversions.h"
#include "raytracing_records.h"
#include "vantle/common/native_failure.h"
#include "vulkan_buffer.h"
#include "vulkan_command_list.h"
#include "vulkan_device.h"

namespace vantle {

namespace {

// Covers just the two levels the render interface has; Vulkan's generic type is not produced.
VkAccelerationStructureTypeKHR toVkAccelerationStructureType(RenderAccelerationStructureType type) {
    switch (type) {
        case RenderAccelerationStructureType::TOP_LEVEL:
            return VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
        case RenderAccelerationStructureType::BOTTOM_LEVEL:
            return VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    }
    // Reached only by a value outside the enumeration, for which no real type is returned.
    return VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR;
}

// Shared by the size queries and the recorded builds. Vulkan's sizes hold only for a build with
// the same type and flags, so both sides have to pass the same two preferences. The geometries,
// destination and scratch address are left for the caller to fill.
VkAccelerationStructureBuildGeometryInfoKHR buildGeometryInfo(VkAccelerationStructureTypeKHR type, bool preferFastBuild,
                                                              bool preferFastTrace) {
    VkAccelerationStructureBuildGeometryInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = type;
    info.flags = accelerationStructureBuildFlags(preferFastBuild, preferFastTrace);
    // A full build, never an update of an existing structure, so no source structure is needed.
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    return info;
}

// One instances geometry: an array of instance records (not of pointers) at `instancesAddress`.
VkAccelerationStructureGeometryKHR instancesGeometry(VkDeviceAddress instancesAddress) {
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    // Address 0 is enough for a size query; a recorded build needs the real address of the
    // uploaded records.
    geometry.geometry.instances.data.deviceAddress = instancesAddress;
    return geometry;
}

// Both sizes are in bytes: the scratch buffer is needed only while the build runs, the other size
// is what the structure itself takes up.
struct BuildSizes {
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

// The sizes of a device build, each rounded up to the ray-tracing size granularity.
BuildSizes queryBuildSizes(const VulkanDevice& device, const VkAccelerationStructureBuildGeometryInfoKHR& info,
                           const uint32_t* primitiveCounts) {
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // The counts are an array with one entry for each of the info's geometries, giving the largest
    // primitive count to be built. The build type matches vkCmdBuildAccelerationStructuresKHR,
    // which runs on the device.
    device.functions().vkGetAccelerationStructureBuildSizesKHR(
        device.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info, primitiveCounts, &sizes);
    // With a granularity of 256, for example, a size of 1000 would become 1024 and 1024 would stay
    // as it is.
    return {roundUpToMultiple(sizes.buildScratchSize, RaytracingSizeGranularity),
            roundUpToMultiple(sizes.accelerationStructureSize, RaytracingSizeGranularity)};
}

// The structure must not be null and must come from this backend; its handle is null if creation
// failed.
VkAccelerationStructureKHR structureHandle(const RenderAccelerationStructure* structure) {
    return static_cast<const VulkanAccelerationStructure*>(structure)->vk;
}

// The stages of a pipeline being made, with one specialization per stage, kept per thread.
struct RaytracingStageScratch {
    // Entry i belongs to stage i. The stages hold pointers into this vector, so it must not grow
    // or shrink until the pipeline has been created.
    std::vector<Specialization> specializations;
    std::vector<VkPipelineShaderStageCreateInfo> stages;

    void fill(const RenderRaytracingPipelineDesc& desc, const RaytracingShaderGroups& built) {
        // Sized before any is filled: each stage points at its own specialization.
        specializations.resize(built.stages.size());
        stages.clear();
        for (size_t i = 0; i < built.stages.size(); i++) {
            // Stage i came from one symbol of one library, and this pair of indices leads back to
            // it. Several stages can therefore share one shader module and differ in entry point
            // and constants.
            const RaytracingShaderGroups::StageSymbol& at = built.stageSymbols[i];
            const RenderRaytracingPipelineLibrary& library = desc.libraries[at.library];
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[at.symbol];
            specializations[i].fill(symbol.specConstants, symbol.specConstantsCount);
            VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
            stage.stage = built.stages[i];
            stage.module = static_cast<const VulkanShader*>(library.shader)->vk;
            // Borrowed from the description, which has to stay alive until the create call
            // returns. The name comes from the symbol, not from the shader's own entryPointName.
            stage.pName = symbol.importName;
            stage.pSpecializationInfo = specializations[i].info();
            stages.push_back(stage);
        }
    }
};

}  // namespace

// Turns a buffer and a byte offset into a device address: a buffer at 0x10000 with offset 256
// gives 0x10100. A reference without a buffer gives 0 whatever its offset, which lets optional
// inputs go through the same call.
VkDeviceAddress referenceAddress(const RenderBufferReference& reference) {
    if (reference.buffer == nullptr) {
        return 0;
    }
    return reference.buffer->getDeviceAddress() + reference.offset;
}

// Each ray-tracing operation here asks this before anything else, because the extension's
// functions must not be called on a device without it. The call name serves only the report, so it
// names the Vulkan call that is being skipped.
bool raytracingAvailable(const VulkanDevice& device, const char* callName) {
    if (!device.capabilities.raytracing) {
        reportNoRaytracing(callName);
        return false;
    }
    return true;
}

// ---- Acceleration structures ----

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice& device,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(device), type(desc.type) {
    if (!raytracingAvailable(device, "vkCreateAccelerationStructureKHR")) {
        // vk keeps its null, so the destructor makes no extension call either.
        return;
    }
    VkAccelerationStructureCreateInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    info.buffer = desc.buffer != nullptr ? static_cast<const VulkanBuffer*>(desc.buffer)->vk : VK_NULL_HANDLE;
    // The structure lives inside the caller's buffer from this offset on. The buffer is not owned
    // here and must outlive the structure; Vulkan requires the offset to be a multiple of 256.
    info.offset = desc.offset;
    info.size = desc.size;
    info.type = toVkAccelerationStructureType(desc.type);
    VkResult result = device.functions().vkCreateAccelerationStructureKHR(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateAccelerationStructureKHR", static_cast<uint32_t>(result));
        vk = VK_NULL_HANDLE;
    }
}

// Destroys only the structure object; the memory it occupied stays with the buffer. Builds and
// traces that use it must have finished on the device.
VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkDestroyAccelerationStructureKHR(device.device, vk, nullptr);
    }
}

// ---- Ray-tracing pipelines ----

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice& device, const RenderRaytracingPipelineDesc& desc)
    : VulkanPipeline(device, RenderPipelineType::RAYTRACING) {
    if (!raytracingAvailable(device, "vkCreateRayTracingPipelinesKHR")) {
        return;
    }
    RaytracingShaderGroups built = raytracingShaderGroups(desc);
    // Only the map is moved out; the stages and groups in `built` are still read below. The names
    // are stored before creation is tried, so isEmpty, not getProgram, tells whether the pipeline
    // exists.
    programMap = std::move(built.programMap);
    thread_local RaytracingStageScratch scratch;
    // Leaves pointers into the scratch and the description, both needed until
    // vkCreateRayTracingPipelinesKHR returns.
    scratch.fill(desc, built);
    const auto* layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout);
    // Counts the layout's sets, so the layout is dereferenced here and must not be null.
    descriptorSetCount = static_cast<uint32_t>(layout->descriptorSetLayouts.size());

    VkRayTracingPipelineCreateInfoKHR info{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    info.stageCount = static_cast<uint32_t>(scratch.stages.size());
    info.pStages = scratch.stages.data();
    info.groupCount = static_cast<uint32_t>(built.groups.size());
    info.pGroups = built.groups.data();
    // Must not exceed the device's limit; a depth of 1 allows rays from the ray generation shader
    // but none traced from the shaders they invoke.
    info.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    info.layout = layout->vk;
    info.basePipelineHandle = VK_NULL_HANDLE;
    // The two null handles mean no deferred operation and no pipeline cache: the pipeline is
    // complete when the call returns.
    VkResult result = device.functions().vkCreateRayTracingPipelinesKHR(device.device, VK_NULL_HANDLE, VK_NULL_HANDLE,
                                                                        1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateRayTracingPipelinesKHR", static_cast<uint32_t>(result));
        vk = VK_NULL_HANDLE;
        return;
    }
    // Set only after success, so setShaderBindingTableInfo does not ask a failed pipeline for
    // handles.
    groupCount = info.groupCount;
}

VulkanRaytracingPipeline::~VulkanRaytracingPipeline() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkDestroyPipeline(device.device, vk, nullptr);
    }
}

// The program's index is its shader group's index. An unknown name gives NoShaderGroup instead of
// an error, so the caller has to compare before using it.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto found = programMap.find(name);
    return {found != programMap.end() ? found->second : NoShaderGroup};
}

// ---- The device's build infos and shader binding tables ----

void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    // Cleared before the availability test, so a device without ray tracing leaves an empty record
    // with no data from an earlier use.
    buildInfo = {};
    if (!raytracingAvailable(*this, "vkGetAccelerationStructureBuildSizesKHR")) {
        return;
    }
    // Three parallel arrays, one entry per mesh: the first is what gets stored in the build info,
    // the other two are the contiguous arrays Vulkan reads for the size query.
    thread_local std::vector<BottomLevelGeometry> meshGeometries;
    thread_local std::vector<VkAccelerationStructureGeometryKHR> geometries;
    thread_local std::vector<uint32_t> primitiveCounts;
    meshGeometries.clear();
    geometries.clear();
    primitiveCounts.clear();
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        // A mesh without an index buffer passes address 0 for it.
        meshGeometries.push_back(
            bottomLevelGeometry(mesh, referenceAddress(mesh.vertexBuffer), referenceAddress(mesh.indexBuffer)));
        geometries.push_back(meshGeometries.back().geometry);
        primitiveCounts.push_back(meshGeometries.back().primitiveCount);
    }
    // The recorded build gets its geometries and ranges back from buildInfo alone, so the mesh
    // array is no longer needed afterwards. The buffers are, since only their addresses are kept.
    storeBottomLevelGeometries(buildInfo, meshGeometries);

    VkAccelerationStructureBuildGeometryInfoKHR info =
        buildGeometryInfo(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, preferFastBuild, preferFastTrace);
    info.geometryCount = meshCount;
    info.pGeometries = geometries.data();
    BuildSizes sizes = queryBuildSizes(*this, info, primitiveCounts.data());
    // Kept so that buildBottomLevelAS sets the same flags these sizes were computed for.
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = sizes.scratchSize;
    buildInfo.accelerationStructureSize = sizes.accelerationStructureSize;
}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    buildInfo = {};
    if (!raytracingAvailable(*this, "vkGetAccelerationStructureBuildSizesKHR")) {
        return;
    }
    // The records are written back to back as the device reads them, so the struct must have
    // exactly the 64 bytes Vulkan defines.
    static_assert(sizeof(VkAccelerationStructureInstanceKHR) == 64);
    // The product is formed in 64 bits: 2^26 instances take 4 GiB, which would wrap to 0 in 32
    // bits.
    buildInfo.instancesBufferData.assign(uint64_t{instanceCount} * sizeof(VkAccelerationStructureInstanceKHR), 0);
    for (uint32_t i = 0; i < instanceCount; i++) {
        VkAccelerationStructureInstanceKHR packed =
            topLevelInstance(instances[i], referenceAddress(instances[i].bottomLevelAS));
        // Record i starts at byte i x 64, so the fourth instance begins at 192. Copying bytes
        // avoids relying on the array's alignment. The caller has to upload this array to the
        // buffer it gives to buildTopLevelAS.
        std::memcpy(buildInfo.instancesBufferData.data() + uint64_t{i} * sizeof(packed), &packed, sizeof(packed));
    }

    // Sizes do not depend on where the instances will be.
    VkAccelerationStructureGeometryKHR geometry = instancesGeometry(0);
    VkAccelerationStructureBuildGeometryInfoKHR info =
        buildGeometryInfo(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, preferFastBuild, preferFastTrace);
    info.geometryCount = 1;
    info.pGeometries = &geometry;
    // There is one geometry, so the address of a single count serves as the array; for instances,
    // the primitive count is the number of instances.
    BuildSizes sizes = queryBuildSizes(*this, info, &instanceCount);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = sizes.scratchSize;
    buildInfo.accelerationStructureSize = sizes.accelerationStructureSize;
}

// The descriptor sets are Direct3D 12's (root arguments); Vulkan records carry handles only.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet* const*) {
    if (!raytracingAvailable(*this, "vkGetRayTracingShaderGroupHandlesKHR")) {
        // Unlike the build info functions, this one leaves the caller's record untouched when it
        // gives up, here and after a failed handle query.
        return;
    }
    const auto& raytracingPipeline = static_cast<const VulkanRaytracingPipeline&>(*pipeline);
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    thread_local std::vector<uint8_t> handles;
    // Vulkan packs the handles without gaps: with 32-byte handles, group 2 occupies bytes 64 to
    // 95, and 3 groups need 96 bytes.
    handles.resize(uint64_t{raytracingPipeline.groupCount} * handleSize);
    // A pipeline whose creation failed has no groups, and no handle to ask about.
    if (raytracingPipeline.groupCount > 0) {
        VkResult result = functions_.vkGetRayTracingShaderGroupHandlesKHR(
            device, raytracingPipeline.vk, 0, raytracingPipeline.groupCount, handles.size(), handles.data());
        if (result != VK_SUCCESS) {
            reportFailedCall("vkGetRayTracingShaderGroupHandlesKHR", static_cast<uint32_t>(result));
            return;
        }
    }
    // The table cannot copy that tight packing, as its records must meet the device's handle and
    // base alignments; one stride is computed for all groups.
    const uint32_t stride = shaderGroupRecordStride(handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                                    rtPipelineProperties.shaderGroupBaseAlignment);
    ShaderBindingTableLayout layout = layOutShaderBindingTable(groups, stride);
    tableInfo.groups = layout.regions;
    // Copies each handle from its packed place to its place in the layout. The resulting bytes
    // have to be in the buffer that traceRays receives.
    writeShaderGroupHandles(tableInfo.tableBufferData, layout, groups, handles, handleSize);
}

// ---- Recorded builds and traces ----
// None of them ends an open render pass or records a barrier: the caller orders the inputs'
// writes before and the structure's reads after with barriers of its own.

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    if (!raytracingAvailable(device, "vkCmdBuildAccelerationStructuresKHR")) {
        return;
    }
    // These vectors need to last only until the build is recorded, as Vulkan reads the host arrays
    // during the call. The scratch, vertex and index buffers must stay alive until the device has
    // executed it.
    std::vector<VkAccelerationStructureGeometryKHR> geometries = storedGeometries(buildInfo);
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges = bottomLevelBuildRanges(buildInfo);
    VkAccelerationStructureBuildGeometryInfoKHR info = buildGeometryInfo(
        VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    info.dstAccelerationStructure = structureHandle(dstAccelerationStructure);
    info.geometryCount = buildInfo.meshCount;
    info.pGeometries = geometries.data();
    // The scratch memory must hold at least buildInfo.scratchSize bytes from this address and must
    // not be shared with a build that can run at the same time.
    info.scratchData.deviceAddress = referenceAddress(scratchBuffer);
    // Vulkan takes an array with one pointer per build info, each leading to that info's ranges.
    // With a single info, the address of this one pointer is that array.
    const VkAccelerationStructureBuildRangeInfoKHR* rangesOfInfo = ranges.data();
    device.functions().vkCmdBuildAccelerationStructuresKHR(vk, 1, &info, &rangesOfInfo);
}

void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    if (!raytracingAvailable(device, "vkCmdBuildAccelerationStructuresKHR")) {
        return;
    }
    // The same geometry as in the size query, now with the address of the uploaded instance
    // records.
    VkAccelerationStructureGeometryKHR geometry = instancesGeometry(referenceAddress(instancesBuffer));
    VkAccelerationStructureBuildGeometryInfoKHR info = buildGeometryInfo(
        VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    info.dstAccelerationStructure = structureHandle(dstAccelerationStructure);
    info.geometryCount = 1;
    info.pGeometries = &geometry;
    info.scratchData.deviceAddress = referenceAddress(scratchBuffer);
    // Zero offsets make the build start at the first record of the instances address.
    VkAccelerationStructureBuildRangeInfoKHR range{};
    range.primitiveCount = buildInfo.instanceCount;
    const VkAccelerationStructureBuildRangeInfoKHR* rangesOfInfo = &range;
    device.functions().vkCmdBuildAccelerationStructuresKHR(vk, 1, &info, &rangesOfInfo);
}

void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) {
    if (!raytracingAvailable(device, "vkCmdTraceRaysKHR")) {
        return;
    }
    // The command takes its regions in a fixed order: ray generation, miss, hit and callable. All
    // four are addressed relative to the start of the table.
    std::array<VkStridedDeviceAddressRegionKHR, 4> regions =
        traceRaysRegions(shaderBindingGroupsInfo, referenceAddress(shaderBindingTable));
    // Uses the ray-tracing pipeline and descriptor sets bound to the command buffer, so they must
    // be bound beforehand. A size of 1920 x 1080 x 1 launches 2073600 ray generation invocations.
    device.functions().vkCmdTraceRaysKHR(vk, &regions[0], &regions[1], &regions[2], &regions[3], width, height, depth);
}

}  // namespace vantle
