/*
 * Translates a sampler description into the native one, once, when the sampler is constructed.
 * Separate helpers settle the filter, the address modes, the comparison function and the border
 * colour. Values outside the known ranges are not reported but replaced by a fixed fallback.
 */
#include "d3d12_sampler.h"

namespace vantle {
namespace {

// These are bits of the D3D12_FILTER encoding, where point filtering is zero in each field. All
// three linear bits give 0x15, which is MIN_MAG_MIP_LINEAR; adding comparison gives 0x95.
constexpr uint32_t MipLinear = 0x01;
constexpr uint32_t MagLinear = 0x04;
constexpr uint32_t MinLinear = 0x10;
constexpr uint32_t ComparisonReduction = 0x80;

D3D12_FILTER samplerFilter(const RenderSamplerDesc& desc) {
    // Anisotropic filtering replaces the mip, mag and min choices, which are not read in this
    // case.
    if (desc.anisotropyEnabled) {
        return desc.comparisonEnabled ? D3D12_FILTER_COMPARISON_ANISOTROPIC : D3D12_FILTER_ANISOTROPIC;
    }
    uint32_t filter = 0;
    filter |= desc.mipmapMode == RenderMipmapMode::LINEAR ? MipLinear : 0;
    filter |= desc.magFilter == RenderFilter::LINEAR ? MagLinear : 0;
    filter |= desc.minFilter == RenderFilter::LINEAR ? MinLinear : 0;
    filter |= desc.comparisonEnabled ? ComparisonReduction : 0;
    return static_cast<D3D12_FILTER>(filter);
}

// The address modes share their numbers 1 to 5; anything else wraps.
D3D12_TEXTURE_ADDRESS_MODE addressMode(RenderTextureAddressMode mode) {
    const auto value = static_cast<uint32_t>(mode);
    // Guards the cast below: mode 5 passes through as 5, while 0 or 6 becomes WRAP.
    const bool known = value >= static_cast<uint32_t>(RenderTextureAddressMode::WRAP) &&
                       value <= static_cast<uint32_t>(RenderTextureAddressMode::MIRROR_ONCE);
    return known ? static_cast<D3D12_TEXTURE_ADDRESS_MODE>(value) : D3D12_TEXTURE_ADDRESS_MODE_WRAP;
}

D3D12_COMPARISON_FUNC comparisonFunction(const RenderSamplerDesc& desc) {
    const auto value = static_cast<uint32_t>(desc.comparisonFunc);
    const bool known = value >= static_cast<uint32_t>(RenderComparisonFunction::NEVER) &&
                       value <= static_cast<uint32_t>(RenderComparisonFunction::ALWAYS);
    // A description can carry a comparison function while comparison is off; it is then ignored
    // and NEVER is written, as it is for a value out of range.
    return desc.comparisonEnabled && known ? static_cast<D3D12_COMPARISON_FUNC>(value) : D3D12_COMPARISON_FUNC_NEVER;
}

void setBorderColor(RenderBorderColor color, FLOAT (&rgba)[4]) {
    // Opaque black becomes 0, 0, 0, 1 and opaque white 1, 1, 1, 1. Any other value ends as
    // transparent black, all four zero.
    const float alpha =
        color == RenderBorderColor::OPAQUE_BLACK || color == RenderBorderColor::OPAQUE_WHITE ? 1.0f : 0.0f;
    const float rgb = color == RenderBorderColor::OPAQUE_WHITE ? 1.0f : 0.0f;
    rgba[0] = rgb;
    rgba[1] = rgb;
    rgba[2] = rgb;
    rgba[3] = alpha;
}

}  // namespace

D3D12_SAMPLER_DESC samplerDesc(const RenderSamplerDesc& desc) {
    D3D12_SAMPLER_DESC nativeDesc{};
    nativeDesc.Filter = samplerFilter(desc);
    nativeDesc.AddressU = addressMode(desc.addressU);
    nativeDesc.AddressV = addressMode(desc.addressV);
    nativeDesc.AddressW = addressMode(desc.addressW);
    nativeDesc.MipLODBias = desc.mipLODBias;
    // The requested maximum counts only when anisotropy is on; a description that leaves it off
    // gets 1 whatever it asks for.
    nativeDesc.MaxAnisotropy = desc.anisotropyEnabled ? desc.maxAnisotropy : 1;
    nativeDesc.ComparisonFunc = comparisonFunction(desc);
    setBorderColor(desc.borderColor, nativeDesc.BorderColor);
    nativeDesc.MinLOD = desc.minLOD;
    nativeDesc.MaxLOD = desc.maxLOD;
    return nativeDesc;
}

D3D12Sampler::D3D12Sampler(D3D12Device& owner, const RenderSamplerDesc& desc)
    : nativeDesc(samplerDesc(desc)),
      device(&owner),
      borderColor(desc.borderColor),
      shaderVisibility(desc.shaderVisibility) {}

}  // namespace vantle
