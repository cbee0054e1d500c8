/*
 * Computes the plain data that Direct3D 12 ray tracing reads from memory: geometry and instance
 * descriptions, shader table contents and the set of program names. The functions keep no state
 * and touch no device; GPU addresses, descriptor handles and shader identifiers are passed in. For
 * shader tables, shaderRecordStride gives the room one record needs, shaderRecordRootArguments
 * builds the arguments and writeShaderRecords copies them after each identifier, so all three must
 * work from the same root parameter count.
 */
#include "raytracing_records.h"

#include <cstring>

#include "vantle/common/dxgi_formats.h"

namespace vantle {
namespace {

constexpr uint32_t Low24Bits = 0xFFFFFF;
constexpr uint32_t Low8Bits = 0xFF;
constexpr uint64_t InstanceDescSize = sizeof(RaytracingInstanceDesc);

// A handle of 0 is skipped rather than written, so a set without such descriptors cannot wipe out
// a handle already placed at the same index. An index past the end is ignored.
void placeHandle(std::vector<uint64_t>& arguments, uint32_t rootParameterIndex, uint64_t handle) {
    if (handle != 0 && rootParameterIndex < arguments.size()) {
        arguments[rootParameterIndex] = handle;
    }
}

}  // namespace

RaytracingGeometryDesc raytracingGeometryDesc(const RenderBottomLevelASMesh& mesh, uint64_t indexAddress,
                                              uint64_t vertexAddress) {
    RaytracingGeometryDesc desc;
    // The flags are 3 for an opaque mesh and 2 for any other.
    desc.flags = RaytracingGeometryFlagNoDuplicateAnyHit | (mesh.isOpaque ? RaytracingGeometryFlagOpaque : 0);
    desc.indexFormat = toDXGIFormat(mesh.indexFormat);
    desc.vertexFormat = toDXGIFormat(mesh.vertexFormat);
    desc.indexCount = mesh.indexCount;
    desc.vertexCount = mesh.vertexCount;
    // The address argument counts only when the mesh has the buffer. Direct3D 12 takes an index
    // address of 0 as geometry without indices.
    desc.indexBuffer = mesh.indexBuffer.buffer != nullptr ? indexAddress : 0;
    desc.vertexBufferStart = mesh.vertexBuffer.buffer != nullptr ? vertexAddress : 0;
    desc.vertexBufferStride = mesh.vertexStride;
    return desc;
}

RaytracingInstanceDesc raytracingInstanceDesc(const RenderTopLevelASInstance& instance, uint64_t bottomLevelAddress) {
    RaytracingInstanceDesc desc;
    std::memcpy(desc.transform, instance.transform, sizeof(desc.transform));
    // The mask fills the top byte: id 0x01000005 with mask 0x1FF gives 0xFF000005, as the excess
    // bits of both are cut off before they could spill over.
    desc.instanceIDAndMask = (instance.instanceID & Low24Bits) | ((instance.instanceMask & Low8Bits) << 24);
    uint32_t flags = instance.cullDisable ? RaytracingInstanceFlagCullDisable : 0;
    // Contribution 2 with culling disabled gives 0x01000002.
    desc.contributionAndFlags = (instance.instanceContributionToHitGroupIndex & Low24Bits) | (flags << 24);
    desc.accelerationStructure = bottomLevelAddress;
    return desc;
}

uint64_t raytracingInstanceBytes(uint32_t instanceCount) {
    // The size constant is 64 bits wide, so the product cannot overflow for a 32-bit count. Five
    // instances take 320 bytes, rounded up to 512.
    return roundUpToMultiple(InstanceDescSize * instanceCount, RaytracingSizeGranularity);
}

uint32_t shaderRecordStride(uint32_t rootParameterCount) {
    // Four root parameters give 32 + 32 = 64 bytes and fit exactly; a fifth gives 72 and raises
    // the stride to 128.
    uint64_t record = ShaderIdentifierSize + uint64_t{sizeof(uint64_t)} * rootParameterCount;
    return static_cast<uint32_t>(roundUpToMultiple(record, ShaderTableRecordAlignment));
}

std::vector<uint64_t> shaderRecordRootArguments(uint32_t rootParameterCount,
                                                const std::vector<SetRootArguments>& sets) {
    std::vector<uint64_t> arguments(rootParameterCount, 0);
    for (const SetRootArguments& set : sets) {
        placeHandle(arguments, set.viewTableIndex, set.viewHandle);
        placeHandle(arguments, set.samplerTableIndex, set.samplerHandle);
    }
    return arguments;
}

void writeShaderRecords(std::vector<uint8_t>& table, const ShaderBindingTableLayout& layout,
                        const RenderShaderBindingGroups& groups, const std::vector<const void*>& identifiers,
                        const std::vector<uint64_t>& rootArguments) {
    // Clears the old contents too, so the padding between records is zero.
    table.assign(layout.tableSize, 0);
    forEachShaderBindingRecord(groups, layout.regions, [&](uint64_t offset, uint32_t programIndex) {
        uint8_t* record = table.data() + offset;
        // `identifiers` is indexed by program and needs a readable 32-byte identifier for each
        // program the groups use.
        std::memcpy(record, identifiers[programIndex], ShaderIdentifierSize);
        if (!rootArguments.empty()) {
            // Every record gets the same arguments. They must fit in the stride the layout was
            // made with, or they would run into the next record.
            std::memcpy(record + ShaderIdentifierSize, rootArguments.data(), rootArguments.size() * sizeof(uint64_t));
        }
    });
}

std::unordered_set<std::string> raytracingProgramNames(const RenderRaytracingPipelineDesc& desc) {
    std::unordered_set<std::string> names;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            names.insert(exportedSymbolName(library.symbols[s]));
        }
    }
    // Hit groups come after all libraries, because erasing a member works only once its symbol has
    // been inserted. With symbols A and B and a hit group H whose closest-hit shader is A, the
    // result is B and H.
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        names.insert(hitGroup.hitGroupName);
        for (const char* member : {hitGroup.closestHitName, hitGroup.anyHitName, hitGroup.intersectionName}) {
            // Members are optional, and one shared by several hit groups is simply no longer there
            // at the second erase.
            if (member != nullptr) {
                names.erase(member);
            }
        }
    }
    return names;
}

}  // namespace vantle
