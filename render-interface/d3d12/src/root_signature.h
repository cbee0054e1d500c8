#pragma once
// The root-signature description of a pipeline layout. Root parameters come in a fixed order
// that command lists and shader binding tables rely on: every push-constant range, then per
// descriptor set its CBV/SRV/UAV table and its sampler table (each only when the set has such
// descriptors), then every root descriptor. The tables are built from the set descriptions in
// the order descriptor sets place their descriptors, so a descriptor's offset in its table is
// its offset in the set's block. Immutable samplers become static samplers. Pure, so the
// description can be checked without serialising it.
#include <cstdint>
#include <vector>

#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Sampler;

inline constexpr uint32_t RootSignatureFlagLocal = 0x80;  // LOCAL_ROOT_SIGNATURE

struct RootDescriptorRecord {
    uint32_t rootParameterIndex = 0;
    RenderRootDescriptorType type{};
};

// What the layout keeps: where each set's tables and each root descriptor were placed. A set's
// table index is meaningful only when the set has descriptors of that kind; otherwise it is the
// index the next root parameter took.
struct RootParameterIndices {
    std::vector<uint32_t> viewTables;
    std::vector<uint32_t> samplerTables;
    std::vector<RootDescriptorRecord> rootDescriptors;
    uint32_t count = 0;
};

// The arrays a root-signature description points into. Kept per thread and refilled by every
// build, so building allocates nothing in steady state; the description is valid until the
// next build on the same thread.
struct RootSignatureScratch {
    std::vector<D3D12_ROOT_PARAMETER> parameters;
    std::vector<D3D12_STATIC_SAMPLER_DESC> staticSamplers;
    std::vector<D3D12_DESCRIPTOR_RANGE> viewRanges;
    std::vector<D3D12_DESCRIPTOR_RANGE> samplerRanges;
    D3D12_ROOT_SIGNATURE_DESC desc{};
};

RootParameterIndices buildRootSignature(const RenderPipelineLayoutDesc& desc, RootSignatureScratch& scratch);

// The static sampler an immutable sampler of a range with `binding` in set `space` becomes.
D3D12_STATIC_SAMPLER_DESC staticSamplerDesc(const D3D12Sampler& sampler, uint32_t binding, uint32_t space);

D3D12_DESCRIPTOR_RANGE_TYPE descriptorRangeType(RenderDescriptorRangeType type);

}  // namespace vantle
