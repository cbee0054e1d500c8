/*
 * Converts a pipeline layout into a Direct3D 12 root signature description and records which root
 * parameter each part landed on. Parameters are laid out in a fixed order: push constants, then
 * each set's view table and sampler table, then root descriptors. The scratch object owns the
 * parameter, range and static sampler arrays, and the description and its tables point into them.
 * It must therefore stay alive and unchanged until the signature has been serialised. Range arrays
 * are sized in a first pass and filled in a second, so that those pointers hold.
 */
#include "root_signature.h"

#include "d3d12_sampler.h"

namespace vantle {
namespace {

// Direct3D 12 reads this descriptor count as a range without an upper bound.
constexpr uint32_t UnboundedDescriptors = 0xFFFFFFFF;

// Stores the pointer without copying, so the ranges must not move afterwards.
D3D12_ROOT_PARAMETER tableParameter(const D3D12_DESCRIPTOR_RANGE* ranges, uint32_t count) {
    D3D12_ROOT_PARAMETER parameter{};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameter.DescriptorTable.NumDescriptorRanges = count;
    parameter.DescriptorTable.pDescriptorRanges = ranges;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    return parameter;
}

D3D12_ROOT_PARAMETER constantsParameter(const RenderPushConstantRange& range) {
    D3D12_ROOT_PARAMETER parameter{};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    parameter.Constants.ShaderRegister = range.binding;
    parameter.Constants.RegisterSpace = range.set;
    // Root constants are counted in 32-bit values, so the byte size is rounded up: 10 bytes give
    // 13 / 4 = 3 values.
    parameter.Constants.Num32BitValues = (range.size + 3) / 4;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    return parameter;
}

// A type outside the enumeration names no parameter type: the serialiser refuses it rather than
// reading the register numbers as a descriptor table.
D3D12_ROOT_PARAMETER rootDescriptorParameter(const RenderRootDescriptorDesc& root) {
    D3D12_ROOT_PARAMETER parameter{};
    // The initialiser's 0 would mean DESCRIPTOR_TABLE, whose fields share a union with the
    // descriptor fields set below.
    parameter.ParameterType = static_cast<D3D12_ROOT_PARAMETER_TYPE>(0xFFFFFFFF);
    switch (root.type) {
        case RenderRootDescriptorType::CONSTANT_BUFFER:
            parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
            break;
        case RenderRootDescriptorType::SHADER_RESOURCE:
            parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV;
            break;
        case RenderRootDescriptorType::UNORDERED_ACCESS:
            parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
            break;
    }
    parameter.Descriptor.ShaderRegister = root.shaderRegister;
    parameter.Descriptor.RegisterSpace = root.registerSpace;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    return parameter;
}

// The ranges without immutable samplers, of both kinds, over every set: the range arrays are
// sized to them before any table points into them.
void sizeRangeArrays(const RenderPipelineLayoutDesc& desc, RootSignatureScratch& scratch) {
    size_t views = 0;
    size_t samplers = 0;
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
        const RenderDescriptorSetDesc& set = desc.descriptorSetDescs[s];
        for (uint32_t i = 0; i < set.descriptorRangesCount; i++) {
            const RenderDescriptorRange& range = set.descriptorRanges[i];
            // Immutable samplers become static samplers inside the root signature and need no
            // range.
            if (range.immutableSampler == nullptr) {
                (range.type == RenderDescriptorRangeType::SAMPLER ? samplers : views)++;
            }
        }
    }
    // This is the only resize before the tables are built. addSetTables takes one entry for every
    // range counted here, so both must keep the same test for immutable samplers and for the
    // sampler type.
    scratch.viewRanges.resize(views);
    scratch.samplerRanges.resize(samplers);
}

// One set's static samplers, ranges and tables; `viewsUsed` and `samplersUsed` count the ranges
// of the arrays already taken by earlier sets.
void addSetTables(const RenderDescriptorSetDesc& set, uint32_t space, RootSignatureScratch& scratch, size_t& viewsUsed,
                  size_t& samplersUsed, RootParameterIndices& indices) {
    const size_t firstView = viewsUsed;
    const size_t firstSampler = samplersUsed;
    // Views and samplers live in separate descriptor heaps, so each table counts its offsets from
    // 0.
    uint32_t viewOffset = 0;
    uint32_t samplerOffset = 0;
    for (uint32_t i = 0; i < set.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = set.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            for (uint32_t j = 0; j < range.count; j++) {
                const auto& sampler = static_cast<const D3D12Sampler&>(*range.immutableSampler[j]);
                scratch.staticSamplers.push_back(staticSamplerDesc(sampler, range.binding, space));
            }
            continue;
        }
        const bool isSampler = range.type == RenderDescriptorRangeType::SAMPLER;
        // Only the set's last range can be unbounded, since no offset could be given to a range
        // behind it in the same table.
        const bool unbounded = set.lastRangeIsBoundless && i + 1 == set.descriptorRangesCount;
        uint32_t& offset = isSampler ? samplerOffset : viewOffset;
        D3D12_DESCRIPTOR_RANGE& nativeRange =
            isSampler ? scratch.samplerRanges[samplersUsed++] : scratch.viewRanges[viewsUsed++];
        nativeRange.RangeType = descriptorRangeType(range.type);
        nativeRange.NumDescriptors = unbounded ? UnboundedDescriptors : range.count;
        nativeRange.BaseShaderRegister = range.binding;
        nativeRange.RegisterSpace = space;
        // For 3 textures, 2 samplers and 1 constant buffer the offsets are 0, 0 and 3: the
        // samplers do not move the view offset. Immutable samplers have left the loop body by now
        // and take no place.
        nativeRange.OffsetInDescriptorsFromTableStart = offset;
        offset += range.count;
    }
    // Recorded for every set, even one without views, so that the list can be indexed by set
    // number. For a set without views no parameter is added and the index is merely that of
    // whatever comes next, so it means something only when the set has views.
    indices.viewTables.push_back(static_cast<uint32_t>(scratch.parameters.size()));
    if (viewsUsed > firstView) {
        scratch.parameters.push_back(
            tableParameter(&scratch.viewRanges[firstView], static_cast<uint32_t>(viewsUsed - firstView)));
    }
    // The same holds for samplers. After one push constant range, a set with both kinds gets 1 and
    // 2; a following set with samplers alone gets 3 for both, and only the sampler entry is real.
    indices.samplerTables.push_back(static_cast<uint32_t>(scratch.parameters.size()));
    if (samplersUsed > firstSampler) {
        scratch.parameters.push_back(
            tableParameter(&scratch.samplerRanges[firstSampler], static_cast<uint32_t>(samplersUsed - firstSampler)));
    }
}

}  // namespace

D3D12_DESCRIPTOR_RANGE_TYPE descriptorRangeType(RenderDescriptorRangeType type) {
    switch (type) {
        case RenderDescriptorRangeType::CONSTANT_BUFFER:
            return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
        case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
        case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
        case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
            return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
        case RenderDescriptorRangeType::SAMPLER:
            return D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
        // Every type not listed above is bound as a read-only view.
        default:
            return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    }
}

// Rebuilds an ordinary sampler in the static form, which offers three preset border colours where
// the normal description has four floats. The colour therefore comes from the sampler's own
// enumeration, and any other value becomes transparent black.
D3D12_STATIC_SAMPLER_DESC staticSamplerDesc(const D3D12Sampler& sampler, uint32_t binding, uint32_t space) {
    const D3D12_SAMPLER_DESC& from = sampler.nativeDesc;
    D3D12_STATIC_SAMPLER_DESC desc{};
    desc.Filter = from.Filter;
    desc.AddressU = from.AddressU;
    desc.AddressV = from.AddressV;
    desc.AddressW = from.AddressW;
    desc.MipLODBias = from.MipLODBias;
    desc.MaxAnisotropy = from.MaxAnisotropy;
    desc.ComparisonFunc = from.ComparisonFunc;
    switch (sampler.borderColor) {
        case RenderBorderColor::OPAQUE_BLACK:
            desc.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK;
            break;
        case RenderBorderColor::OPAQUE_WHITE:
            desc.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE;
            break;
        default:
            desc.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
            break;
    }
    desc.MinLOD = from.MinLOD;
    desc.MaxLOD = from.MaxLOD;
    desc.ShaderRegister = binding;
    desc.RegisterSpace = space;
    switch (sampler.shaderVisibility) {
        case RenderShaderVisibility::VERTEX:
            desc.ShaderVisibility = D3D12_SHADER_VISIBILITY_VERTEX;
            break;
        case RenderShaderVisibility::GEOMETRY:
            desc.ShaderVisibility = D3D12_SHADER_VISIBILITY_GEOMETRY;
            break;
        case RenderShaderVisibility::PIXEL:
            desc.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
            break;
        // Visibility without a case of its own opens the sampler to all stages.
        default:
            desc.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
            break;
    }
    return desc;
}

RootParameterIndices buildRootSignature(const RenderPipelineLayoutDesc& desc, RootSignatureScratch& scratch) {
    // The scratch object may be reused; leftovers from an earlier layout would shift every index
    // recorded below.
    scratch.parameters.clear();
    scratch.staticSamplers.clear();
    scratch.viewRanges.clear();
    scratch.samplerRanges.clear();
    RootParameterIndices indices;

    // Push constants come first, so range i is root parameter i.
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        scratch.parameters.push_back(constantsParameter(desc.pushConstantRanges[i]));
    }
    // Has to precede the loop over the sets, which stores pointers to elements of these arrays.
    sizeRangeArrays(desc, scratch);
    size_t viewsUsed = 0;
    size_t samplersUsed = 0;
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
        // A set's position in the layout is also its register space.
        addSetTables(desc.descriptorSetDescs[s], s, scratch, viewsUsed, samplersUsed, indices);
    }
    for (uint32_t i = 0; i < desc.rootDescriptorDescsCount; i++) {
        const RenderRootDescriptorDesc& root = desc.rootDescriptorDescs[i];
        // The size before the push is the index the new parameter will get.
        indices.rootDescriptors.push_back({static_cast<uint32_t>(scratch.parameters.size()), root.type});
        scratch.parameters.push_back(rootDescriptorParameter(root));
    }
    indices.count = static_cast<uint32_t>(scratch.parameters.size());

    scratch.desc = {};
    scratch.desc.NumParameters = indices.count;
    // Taken only now that nothing more is appended, because push_back may move the parameters and
    // static samplers.
    scratch.desc.pParameters = scratch.parameters.empty() ? nullptr : scratch.parameters.data();
    scratch.desc.NumStaticSamplers = static_cast<UINT>(scratch.staticSamplers.size());
    scratch.desc.pStaticSamplers = scratch.staticSamplers.empty() ? nullptr : scratch.staticSamplers.data();
    uint32_t flags = desc.isLocal ? RootSignatureFlagLocal : 0;
    flags |= desc.allowInputLayout ? D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT : 0;
    scratch.desc.Flags = static_cast<D3D12_ROOT_SIGNATURE_FLAGS>(flags);
    return indices;
}

}  // namespace vantle
