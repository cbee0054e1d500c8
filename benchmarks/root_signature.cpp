// The descriptor-set lookups and root-signature descriptions of the Direct3D 12 backend, beside
// their floors: every descriptor index of a set like the renderer's (a few constant buffers,
// samplers and a boundless texture array) located through the set's placement, beside reading
// a plain array of offsets; and a three-set layout's root signature built in the thread's kept
// scratch arrays, beside building it in fresh arrays every time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "descriptor_set_placement.h"
#include "root_signature.h"

namespace korvel_bench {
namespace {

using vantle::RenderDescriptorRange;
using vantle::RenderDescriptorRangeType;

constexpr uint32_t boundlessTextures = 8192;

const RenderDescriptorRange rendererRanges[] = {
    {RenderDescriptorRangeType::CONSTANT_BUFFER, 3, 0, nullptr},
    {RenderDescriptorRangeType::SAMPLER, 8, 3, nullptr},
    {RenderDescriptorRangeType::TEXTURE, boundlessTextures, 11, nullptr},
};
const vantle::RenderDescriptorSetDesc rendererSet{rendererRanges, 3, true, boundlessTextures};

void BM_DescriptorPlacementLocate(benchmark::State& state) {
    const vantle::DescriptorSetPlacement placement = vantle::descriptorSetPlacement(rendererSet);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < placement.descriptorCount; i++) {
            sum += placement.locate(i)->blockOffset;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * placement.descriptorCount);
}

// The floor: one offset per index, read from an array.
void BM_PlainOffsetArray(benchmark::State& state) {
    const vantle::DescriptorSetPlacement placement = vantle::descriptorSetPlacement(rendererSet);
    std::vector<uint32_t> offsets(placement.descriptorCount);
    for (uint32_t i = 0; i < placement.descriptorCount; i++) {
        offsets[i] = placement.locate(i)->blockOffset;
    }
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < offsets.size(); i++) {
            sum += offsets[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * offsets.size());
}

vantle::RenderPipelineLayoutDesc threeSetLayout() {
    static const RenderDescriptorRange views[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
                                                  {RenderDescriptorRangeType::STRUCTURED_BUFFER, 4, 1, nullptr},
                                                  {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 2, 5, nullptr}};
    static const RenderDescriptorRange samplers[] = {{RenderDescriptorRangeType::SAMPLER, 8, 0, nullptr}};
    static const vantle::RenderDescriptorSetDesc sets[] = {{views, 3, false, 0}, {samplers, 1, false, 0}, rendererSet};
    static const vantle::RenderPushConstantRange push{0, 0, 0, 64, 0};
    vantle::RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = &push;
    desc.pushConstantRangesCount = 1;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 3;
    return desc;
}

void BM_RootSignatureInKeptScratch(benchmark::State& state) {
    const vantle::RenderPipelineLayoutDesc desc = threeSetLayout();
    vantle::RootSignatureScratch scratch;
    for (auto _ : state) {
        vantle::RootParameterIndices indices = vantle::buildRootSignature(desc, scratch);
        benchmark::DoNotOptimize(indices.count);
        benchmark::DoNotOptimize(scratch.desc.pParameters);
    }
}

// The same description in arrays allocated afresh for every layout.
void BM_RootSignatureInFreshScratch(benchmark::State& state) {
    const vantle::RenderPipelineLayoutDesc desc = threeSetLayout();
    for (auto _ : state) {
        vantle::RootSignatureScratch scratch;
        vantle::RootParameterIndices indices = vantle::buildRootSignature(desc, scratch);
        benchmark::DoNotOptimize(indices.count);
        benchmark::DoNotOptimize(scratch.desc.pParameters);
    }
}

}  // namespace

BENCHMARK(BM_DescriptorPlacementLocate);
BENCHMARK(BM_PlainOffsetArray);
BENCHMARK(BM_RootSignatureInKeptScratch);
BENCHMARK(BM_RootSignatureInFreshScratch);

}  // namespace korvel_bench
