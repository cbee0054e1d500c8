#pragma once
// The backend's sampler: no Direct3D 12 object, only the descriptor that descriptor sets write
// and the border colour and visibility that static samplers need.
#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;

D3D12_SAMPLER_DESC samplerDesc(const RenderSamplerDesc& desc);

class D3D12Sampler final : public RenderSampler {
public:
    D3D12Sampler(D3D12Device& device, const RenderSamplerDesc& desc);

    D3D12_SAMPLER_DESC nativeDesc;
    D3D12Device* device;
    RenderBorderColor borderColor;
    RenderShaderVisibility shaderVisibility;
};

}  // namespace vantle
