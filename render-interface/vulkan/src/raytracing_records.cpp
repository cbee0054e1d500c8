/*
 * Builds the Vulkan records for ray tracing: shader stages and groups of a pipeline, geometry and
 * instances of acceleration structures, and the shader binding table. For a pipeline, the symbols
 * of the libraries become stages first, and hit groups then refer to those stages by name. For a
 * bottom-level structure, the geometries and primitive counts are packed into one byte buffer,
 * which storedGeometries and bottomLevelBuildRanges unpack again, so those three functions must
 * agree on its layout. For tracing, handles are copied into the table and its regions become
 * device address ranges.
 */
#include "raytracing_records.h"

#include <cstring>

#include "command_conversions.h"
#include "vulkan_formats.h"

namespace vantle {
namespace {

// Vulkan packs the instance fields into bit-fields of 24 and 8 bits; these masks make the cut
// explicit.
constexpr uint32_t Low24Bits = 0xFFFFFF;
constexpr uint32_t Low8Bits = 0xFF;

// An empty region keeps a null address. Otherwise the start index moves the address on by whole
// records: offset 256, start index 2 and stride 64 give the table address plus 384. The index is
// widened to 64 bits before multiplying, so the product cannot wrap at 32 bits.
VkStridedDeviceAddressRegionKHR stridedRegion(const RenderShaderBindingGroupInfo& region,
                                              VkDeviceAddress tableAddress) {
    VkStridedDeviceAddressRegionKHR strided{};
    if (region.size != 0) {
        strided.deviceAddress = tableAddress + region.offset + uint64_t{region.startIndex} * region.stride;
    }
    strided.stride = region.stride;
    strided.size = region.size;
    return strided;
}

// The explicit unused marks matter because 0 is a valid stage index: a field left at zero would
// refer to the first shader. Callers then overwrite just the fields they need.
VkRayTracingShaderGroupCreateInfoKHR unusedGroup(VkRayTracingShaderGroupTypeKHR type) {
    VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
    group.type = type;
    group.generalShader = VK_SHADER_UNUSED_KHR;
    group.closestHitShader = VK_SHADER_UNUSED_KHR;
    group.anyHitShader = VK_SHADER_UNUSED_KHR;
    group.intersectionShader = VK_SHADER_UNUSED_KHR;
    return group;
}

// These types each get a group of their own. The other types are reached through a hit group, so
// they add only a stage.
bool hasGeneralGroup(RenderRaytracingShaderType type) {
    return type == RenderRaytracingShaderType::RAYGEN || type == RenderRaytracingShaderType::MISS ||
           type == RenderRaytracingShaderType::CALLABLE;
}

// A missing name and a name that no library exports give the same result, an unused slot, so a
// misspelt shader name raises no error here.
uint32_t stageOfName(const std::unordered_map<std::string, uint32_t>& stageByName, const char* name) {
    if (name == nullptr) {
        return VK_SHADER_UNUSED_KHR;
    }
    auto found = stageByName.find(name);
    return found != stageByName.end() ? found->second : VK_SHADER_UNUSED_KHR;
}

}  // namespace

VkShaderStageFlagBits raytracingShaderStage(RenderRaytracingShaderType type) {
    switch (type) {
        case RenderRaytracingShaderType::RAYGEN:
            return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
        case RenderRaytracingShaderType::MISS:
            return VK_SHADER_STAGE_MISS_BIT_KHR;
        case RenderRaytracingShaderType::CLOSEST_HIT:
            return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
        case RenderRaytracingShaderType::ANY_HIT:
            return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
        case RenderRaytracingShaderType::INTERSECTION:
            return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
        case RenderRaytracingShaderType::CALLABLE:
            return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    }
    return static_cast<VkShaderStageFlagBits>(0);
}

// Stage and group indices run separately. The symbols raygen, closest hit and miss, followed by
// one hit group, give stages 0, 1 and 2, but groups 0 for raygen, 1 for miss and 2 for the hit
// group. programMap holds group indices, not stage indices. If a name occurs twice, the maps keep
// the later entry, though the earlier stage and group remain in the lists.
RaytracingShaderGroups raytracingShaderGroups(const RenderRaytracingPipelineDesc& desc) {
    RaytracingShaderGroups built;
    std::unordered_map<std::string, uint32_t> stageByName;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            const auto stageIndex = static_cast<uint32_t>(built.stages.size());
            const char* name = exportedSymbolName(symbol);
            if (hasGeneralGroup(symbol.type)) {
                VkRayTracingShaderGroupCreateInfoKHR group = unusedGroup(VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR);
                group.generalShader = stageIndex;
                built.programMap[name] = static_cast<uint32_t>(built.groups.size());
                built.groups.push_back(group);
            }
            stageByName[name] = stageIndex;
            built.stages.push_back(raytracingShaderStage(symbol.type));
            // Kept in step with stages: entry i tells which library and symbol stage i came from.
            built.stageSymbols.push_back({l, s});
        }
    }
    // Runs after all libraries have been read, so a hit group can name a shader from any of them.
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        VkRayTracingShaderGroupCreateInfoKHR group =
            unusedGroup(VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR);
        group.closestHitShader = stageOfName(stageByName, hitGroup.closestHitName);
        group.anyHitShader = stageOfName(stageByName, hitGroup.anyHitName);
        group.intersectionShader = stageOfName(stageByName, hitGroup.intersectionName);
        built.programMap[hitGroup.hitGroupName] = static_cast<uint32_t>(built.groups.size());
        built.groups.push_back(group);
    }
    return built;
}

BottomLevelGeometry bottomLevelGeometry(const RenderBottomLevelASMesh& mesh, VkDeviceAddress vertexAddress,
                                        VkDeviceAddress indexAddress) {
    BottomLevelGeometry built{};
    VkAccelerationStructureGeometryKHR& geometry = built.geometry;
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    // This flag makes Vulkan call the any-hit shader at most once per primitive for a ray.
    geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
    if (mesh.isOpaque) {
        geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
    }
    VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
    triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
    triangles.vertexFormat = toVkFormat(mesh.vertexFormat);
    triangles.vertexData.deviceAddress = vertexAddress;
    triangles.vertexStride = mesh.vertexStride;
    // Vulkan wants the highest vertex index here, not the count: 100 vertices give 99.
    triangles.maxVertex = mesh.vertexCount - 1;
    if (mesh.indexBuffer.buffer != nullptr) {
        triangles.indexType = toVkIndexType(mesh.indexFormat);
        triangles.indexData.deviceAddress = indexAddress;
        // Integer division drops an incomplete last triangle, so 8 indices give 2 primitives. The
        // count is returned beside the geometry because Vulkan takes it in the build range.
        built.primitiveCount = mesh.indexCount / 3;
    } else {
        triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
        built.primitiveCount = mesh.vertexCount / 3;
    }
    return built;
}

// All geometries come first, then all counts as 32-bit values. Two meshes take 2 * 96 + 2 * 4 =
// 200 bytes, with the counts at 192 and 196. The total in primitiveCount restarts at zero, so
// storing again replaces the earlier result.
void storeBottomLevelGeometries(RenderBottomLevelASBuildInfo& buildInfo,
                                const std::vector<BottomLevelGeometry>& meshes) {
    static_assert(sizeof(VkAccelerationStructureGeometryKHR) == 96);
    const size_t geometryBytes = meshes.size() * sizeof(VkAccelerationStructureGeometryKHR);
    buildInfo.buildData.assign(geometryBytes + meshes.size() * sizeof(uint32_t), 0);
    buildInfo.meshCount = static_cast<uint32_t>(meshes.size());
    buildInfo.primitiveCount = 0;
    for (size_t i = 0; i < meshes.size(); i++) {
        std::memcpy(buildInfo.buildData.data() + i * sizeof(VkAccelerationStructureGeometryKHR), &meshes[i].geometry,
                    sizeof(VkAccelerationStructureGeometryKHR));
        std::memcpy(buildInfo.buildData.data() + geometryBytes + i * sizeof(uint32_t), &meshes[i].primitiveCount,
                    sizeof(uint32_t));
        buildInfo.primitiveCount += meshes[i].primitiveCount;
    }
}

// Needs a record filled by storeBottomLevelGeometries, since meshCount decides how many bytes are
// read. Copying gives properly aligned objects whatever the alignment of the byte buffer.
std::vector<VkAccelerationStructureGeometryKHR> storedGeometries(const RenderBottomLevelASBuildInfo& buildInfo) {
    std::vector<VkAccelerationStructureGeometryKHR> geometries(buildInfo.meshCount);
    std::memcpy(geometries.data(), buildInfo.buildData.data(), geometries.size() * sizeof(geometries[0]));
    return geometries;
}

// Skips the geometries to reach the counts. Only primitiveCount is set; the offsets and the first
// vertex stay zero because the vector zero-initialises its elements.
std::vector<VkAccelerationStructureBuildRangeInfoKHR> bottomLevelBuildRanges(
    const RenderBottomLevelASBuildInfo& buildInfo) {
    const uint8_t* counts =
        buildInfo.buildData.data() + uint64_t{buildInfo.meshCount} * sizeof(VkAccelerationStructureGeometryKHR);
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges(buildInfo.meshCount);
    for (uint32_t i = 0; i < buildInfo.meshCount; i++) {
        std::memcpy(&ranges[i].primitiveCount, counts + i * sizeof(uint32_t), sizeof(uint32_t));
    }
    return ranges;
}

// The matrix is copied byte for byte, so the instance must already hold it in Vulkan's layout of
// three rows by four columns; the assertion checks only the size. Excess high bits are dropped: an
// instance ID of 0x1000001 becomes 1.
VkAccelerationStructureInstanceKHR topLevelInstance(const RenderTopLevelASInstance& instance,
                                                    VkDeviceAddress bottomLevelAddress) {
    VkAccelerationStructureInstanceKHR packed{};
    static_assert(sizeof(packed.transform.matrix) == sizeof(instance.transform));
    std::memcpy(packed.transform.matrix, instance.transform, sizeof(instance.transform));
    packed.instanceCustomIndex = instance.instanceID & Low24Bits;
    packed.mask = instance.instanceMask & Low8Bits;
    packed.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & Low24Bits;
    packed.flags = instance.cullDisable ? VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR : 0;
    packed.accelerationStructureReference = bottomLevelAddress;
    return packed;
}

// Rounding to the base alignment as well lets any record start a region. A handle of 32 bytes with
// alignments 32 and 64 gives a stride of 64.
uint32_t shaderGroupRecordStride(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment) {
    uint64_t aligned = roundUpToMultiple(handleSize, handleAlignment);
    return static_cast<uint32_t>(roundUpToMultiple(aligned, baseAlignment));
}

// The table starts out zeroed, so bytes after a handle and records whose program has no handle
// stay zero. A handle size of 0 gives a count of 0, which avoids the division and copies nothing.
// The layout has to belong to these same groups, because the record offsets index straight into
// the table.
void writeShaderGroupHandles(std::vector<uint8_t>& table, const ShaderBindingTableLayout& layout,
                             const RenderShaderBindingGroups& groups, const std::vector<uint8_t>& handles,
                             uint32_t handleSize) {
    table.assign(layout.tableSize, 0);
    const uint64_t handleCount = handleSize != 0 ? handles.size() / handleSize : 0;
    forEachShaderBindingRecord(groups, layout.regions, [&](uint64_t offset, uint32_t programIndex) {
        if (programIndex < handleCount) {
            std::memcpy(table.data() + offset, handles.data() + uint64_t{programIndex} * handleSize, handleSize);
        }
    });
}

std::array<VkStridedDeviceAddressRegionKHR, 4> traceRaysRegions(const RenderShaderBindingGroupsInfo& regions,
                                                                VkDeviceAddress tableAddress) {
    std::array<VkStridedDeviceAddressRegionKHR, 4> strided = {
        stridedRegion(regions.rayGen, tableAddress), stridedRegion(regions.miss, tableAddress),
        stridedRegion(regions.hitGroup, tableAddress), stridedRegion(regions.callable, tableAddress)};
    // Vulkan requires the ray generation region's size to equal its stride, as one trace runs a
    // single ray generation record; the region's start index picks which.
    strided[0].size = strided[0].stride;
    return strided;
}

}  // namespace vantle
