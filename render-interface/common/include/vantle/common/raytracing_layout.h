#pragma once
// The layouts both backends give ray-tracing work: sizes rounded to the GPU's granularity, the
// build-preference flags (Vulkan and Direct3D 12 give them the same bits) and the four regions
// of a shader binding table placed one after another.
#include <cstdint>
#include <functional>

#include "vantle/render_records.h"

namespace vantle {

// Acceleration-structure, scratch, instance and shader-binding-table sizes are kept in
// multiples of this many bytes.
inline constexpr uint64_t RaytracingSizeGranularity = 256;

// `value` rounded up to a multiple of `multiple` (which is not zero).
constexpr uint64_t roundUpToMultiple(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// PREFER_FAST_TRACE (0x4) and PREFER_FAST_BUILD (0x8), as both APIs number them.
uint32_t accelerationStructureBuildFlags(bool preferFastBuild, bool preferFastTrace);

// The name a pipeline knows a library symbol by: its export name, else its import name.
const char* exportedSymbolName(const RenderRaytracingPipelineLibrarySymbol& symbol);

// The regions in the order ray generation, miss, hit group, callable: a region of k programs
// starts where the previous ones end and holds k records of `recordStride` bytes; an empty
// region is all zero. Every start index is 0. `tableSize` is the total rounded up to 256.
struct ShaderBindingTableLayout {
    RenderShaderBindingGroupsInfo regions;
    uint64_t tableSize = 0;
};
ShaderBindingTableLayout layOutShaderBindingTable(const RenderShaderBindingGroups& groups, uint32_t recordStride);

// Calls `placeRecord(byte offset in the table, program index)` for every program of every
// region, in region order and, within a region, in program order.
void forEachShaderBindingRecord(const RenderShaderBindingGroups& groups, const RenderShaderBindingGroupsInfo& regions,
                                const std::function<void(uint64_t offset, uint32_t programIndex)>& placeRecord);

}  // namespace vantle
