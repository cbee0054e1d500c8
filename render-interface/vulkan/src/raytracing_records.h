#pragma once
// The records the Vulkan backend hands the acceleration-structure and ray-tracing-pipeline
// extensions, computed from the render interface's descriptions and the device addresses of
// the buffers they name.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vantle/common/raytracing_layout.h"
#include "vantle/render_records.h"
#include "vulkan_api.h"

namespace vantle {

// One mesh of a bottom-level structure: its triangles geometry and how many triangles it has.
struct BottomLevelGeometry {
    VkAccelerationStructureGeometryKHR geometry;
    uint32_t primitiveCount = 0;
};

// Flags NO_DUPLICATE_ANY_HIT_INVOCATION, plus OPAQUE for an opaque mesh; maximum vertex =
// vertex count - 1; a third of the indices are triangles, or, without an index buffer, a third of
// the vertices. An address of 0 stands for a reference without a buffer.
BottomLevelGeometry bottomLevelGeometry(const RenderBottomLevelASMesh& mesh, VkDeviceAddress vertexAddress,
                                        VkDeviceAddress indexAddress);

// Stores the meshes' geometries in the build info: the build data holds the 96-byte geometry
// records, then each mesh's primitive count (u32), so a build of several meshes passes one
// range per mesh. Sets the mesh count and the primitive total.
void storeBottomLevelGeometries(RenderBottomLevelASBuildInfo& buildInfo,
                                const std::vector<BottomLevelGeometry>& meshes);

// The geometry records and the build ranges (one per mesh, offsets and first vertex 0) of a
// build info filled by storeBottomLevelGeometries.
std::vector<VkAccelerationStructureGeometryKHR> storedGeometries(const RenderBottomLevelASBuildInfo& buildInfo);
std::vector<VkAccelerationStructureBuildRangeInfoKHR> bottomLevelBuildRanges(
    const RenderBottomLevelASBuildInfo& buildInfo);

// The instance id and hit-group contribution keep their low 24 bits, the mask its low 8.
VkAccelerationStructureInstanceKHR topLevelInstance(const RenderTopLevelASInstance& instance,
                                                    VkDeviceAddress bottomLevelAddress);

// The handle size rounded up to the handle alignment, then to the base alignment.
uint32_t shaderGroupRecordStride(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment);

// Sizes `table` to the layout's table size, zero-filled, and copies each program's group handle
// (handle number = program index, `handleSize` bytes each in `handles`) to its record. A program
// index past the handles (a name the pipeline does not hold, a pipeline whose creation failed)
// leaves its record zero rather than reading past them.
void writeShaderGroupHandles(std::vector<uint8_t>& table, const ShaderBindingTableLayout& layout,
                             const RenderShaderBindingGroups& groups, const std::vector<uint8_t>& handles,
                             uint32_t handleSize);

// The regions traceRays passes, in the order ray generation, miss, hit group, callable: a
// non-empty region starts at `tableAddress` + offset + start index x stride, an empty one at 0;
// the ray-generation region's size is its stride.
std::array<VkStridedDeviceAddressRegionKHR, 4> traceRaysRegions(const RenderShaderBindingGroupsInfo& regions,
                                                                VkDeviceAddress tableAddress);

// The stage bit of a ray-tracing shader type; 0 for a value that names none.
VkShaderStageFlagBits raytracingShaderStage(RenderRaytracingShaderType type);

// The shader stages and groups of a ray-tracing pipeline description, and its program map.
// Stages follow the libraries' symbols in order (`stageSymbols` names each one's library and
// symbol). Ray-generation, miss and callable symbols get a general group each, in symbol order,
// and a program-map entry under their exported name; then every hit group gets a triangles group
// of the named members' stages (unused for a null name or one no symbol exports) and an entry
// under its own name. Hit-group members are programs only through their hit group.
struct RaytracingShaderGroups {
    struct StageSymbol {
        uint32_t library = 0;
        uint32_t symbol = 0;
    };
    std::vector<VkShaderStageFlagBits> stages;
    std::vector<StageSymbol> stageSymbols;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    std::unordered_map<std::string, uint32_t> programMap;
};
RaytracingShaderGroups raytracingShaderGroups(const RenderRaytracingPipelineDesc& desc);

}  // namespace vantle
