/*
 * Computes where shader records sit in a binding table and visits them for filling.
 * layOutShaderBindingTable assigns offsets, and forEachShaderBindingRecord later turns those
 * regions back into one byte offset per program. Both walk the groups in the same fixed order, so
 * the regions passed to the second must come from the same groups.
 */
#include "vantle/common/raytracing_layout.h"

#include <array>

namespace vantle {
namespace {

constexpr uint32_t PreferFastTrace = 0x4;
constexpr uint32_t PreferFastBuild = 0x8;

// This order must match the region arrays below, since groups and regions are paired by index.
std::array<const RenderShaderBindingGroup*, 4> groupsInOrder(const RenderShaderBindingGroups& groups) {
    return {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
}

std::array<const RenderShaderBindingGroupInfo*, 4> regionsInOrder(const RenderShaderBindingGroupsInfo& regions) {
    return {&regions.rayGen, &regions.miss, &regions.hitGroup, &regions.callable};
}

}  // namespace

uint32_t accelerationStructureBuildFlags(bool preferFastBuild, bool preferFastTrace) {
    // The flags are independent: both give 0xC, neither gives 0.
    return (preferFastBuild ? PreferFastBuild : 0) | (preferFastTrace ? PreferFastTrace : 0);
}

const char* exportedSymbolName(const RenderRaytracingPipelineLibrarySymbol& symbol) {
    return symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
}

ShaderBindingTableLayout layOutShaderBindingTable(const RenderShaderBindingGroups& groups, uint32_t recordStride) {
    ShaderBindingTableLayout layout;
    std::array<RenderShaderBindingGroupInfo*, 4> regions = {&layout.regions.rayGen, &layout.regions.miss,
                                                            &layout.regions.hitGroup, &layout.regions.callable};
    std::array<const RenderShaderBindingGroup*, 4> programs = groupsInOrder(groups);
    uint64_t total = 0;
    // With a stride of 64 and 1, 2, 0 and 3 programs, the offsets are 0, 64, none and 192. The
    // sizes are 64, 128, 0 and 192, so the total of 384 is rounded up to a table size of 512.
    for (size_t i = 0; i < regions.size(); i++) {
        *regions[i] = {};
        if (programs[i]->programsCount == 0) {
            continue;
        }
        regions[i]->offset = total;
        regions[i]->stride = recordStride;
        // Widened before multiplying so that the product is not cut to 32 bits.
        regions[i]->size = uint64_t{recordStride} * programs[i]->programsCount;
        total += regions[i]->size;
    }
    layout.tableSize = roundUpToMultiple(total, RaytracingSizeGranularity);
    return layout;
}

void forEachShaderBindingRecord(const RenderShaderBindingGroups& groups, const RenderShaderBindingGroupsInfo& regions,
                                const std::function<void(uint64_t offset, uint32_t programIndex)>& placeRecord) {
    std::array<const RenderShaderBindingGroup*, 4> programs = groupsInOrder(groups);
    std::array<const RenderShaderBindingGroupInfo*, 4> placed = regionsInOrder(regions);
    for (size_t i = 0; i < programs.size(); i++) {
        for (uint32_t k = 0; k < programs[i]->programsCount; k++) {
            // The offset is counted from the table's start: with a miss region at 64 and a stride
            // of 64, its second record lands at 128. An empty group never gets here.
            placeRecord(placed[i]->offset + uint64_t{k} * placed[i]->stride, programs[i]->programs[k].programIndex);
        }
    }
}

}  // namespace vantle
