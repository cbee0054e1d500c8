#pragma once
// The records Direct3D 12 ray tracing reads, computed from the render interface's descriptions:
// geometry and instance descriptions, shader records and the names a ray-tracing pipeline
// gives programs. vkd3d's headers do not declare the ray-tracing records, so they are written
// out here with Direct3D 12's layout.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "vantle/common/raytracing_layout.h"
#include "vantle/render_records.h"

namespace vantle {

// D3D12_RAYTRACING_GEOMETRY_DESC of type TRIANGLES.
struct RaytracingGeometryDesc {
    uint32_t type = 0;  // TRIANGLES
    uint32_t flags = 0;
    uint64_t transform3x4 = 0;
    uint32_t indexFormat = 0;  // DXGI_FORMAT
    uint32_t vertexFormat = 0;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint64_t indexBuffer = 0;
    uint64_t vertexBufferStart = 0;
    uint64_t vertexBufferStride = 0;
};
static_assert(sizeof(RaytracingGeometryDesc) == 56);

// D3D12_RAYTRACING_INSTANCE_DESC: the id and mask share a word (24 + 8 bits), as do the
// hit-group contribution and the flags.
struct RaytracingInstanceDesc {
    float transform[3][4] = {};
    uint32_t instanceIDAndMask = 0;
    uint32_t contributionAndFlags = 0;
    uint64_t accelerationStructure = 0;
};
static_assert(sizeof(RaytracingInstanceDesc) == 64);

inline constexpr uint32_t RaytracingGeometryFlagOpaque = 0x1;
inline constexpr uint32_t RaytracingGeometryFlagNoDuplicateAnyHit = 0x2;
inline constexpr uint32_t RaytracingInstanceFlagCullDisable = 0x1;
inline constexpr uint32_t ShaderIdentifierSize = 32;
inline constexpr uint32_t ShaderTableRecordAlignment = 64;

// Flags NO_DUPLICATE_ANYHIT_INVOCATION, plus OPAQUE for an opaque mesh; IndexBuffer is 0 for a
// mesh without an index buffer. Addresses are the buffers' GPU addresses plus their offsets.
RaytracingGeometryDesc raytracingGeometryDesc(const RenderBottomLevelASMesh& mesh, uint64_t indexAddress,
                                              uint64_t vertexAddress);

// The id and hit-group contribution keep their low 24 bits, the mask its low 8.
RaytracingInstanceDesc raytracingInstanceDesc(const RenderTopLevelASInstance& instance, uint64_t bottomLevelAddress);

// The instance bytes of `instanceCount` instances: 64 each, rounded up to 256.
uint64_t raytracingInstanceBytes(uint32_t instanceCount);

// A shader identifier and one 8-byte root argument per root parameter, rounded up to 64.
uint32_t shaderRecordStride(uint32_t rootParameterCount);

// What one descriptor set gives the root arguments of every shader record: the GPU handle of
// its first CBV/SRV/UAV descriptor at its view table's root parameter, that of its first
// sampler at its sampler table's; a handle of 0 means the set has no such descriptors.
struct SetRootArguments {
    uint32_t viewTableIndex = 0;
    uint64_t viewHandle = 0;
    uint32_t samplerTableIndex = 0;
    uint64_t samplerHandle = 0;
};

// `rootParameterCount` arguments, zero but where a set places a handle.
std::vector<uint64_t> shaderRecordRootArguments(uint32_t rootParameterCount, const std::vector<SetRootArguments>& sets);

// Sizes `table` to the layout's table size, zero-filled, and writes at every record the
// program's 32-byte identifier followed by the root arguments.
void writeShaderRecords(std::vector<uint8_t>& table, const ShaderBindingTableLayout& layout,
                        const RenderShaderBindingGroups& groups, const std::vector<const void*>& identifiers,
                        const std::vector<uint64_t>& rootArguments);

// The names that become programs of a ray-tracing pipeline: every library symbol under its
// exported name and every hit group, less the symbols a hit group names as members.
std::unordered_set<std::string> raytracingProgramNames(const RenderRaytracingPipelineDesc& desc);

}  // namespace vantle
