#pragma once
// The backend's pipeline layout: a root signature serialised at version 1 from the layout's
// description (root_signature.h) and created on the device, with the root-parameter indices the
// command lists bind push constants, descriptor sets and root descriptors at.
#include <vector>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "root_signature.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;

class D3D12PipelineLayout final : public RenderPipelineLayout {
public:
    // A serialisation error prints the serialiser's message ("%s\n"), a failed creation
    // "CreateRootSignature failed with error code 0x....\n"; either leaves rootSignature null.
    D3D12PipelineLayout(D3D12Device& device, const RenderPipelineLayoutDesc& desc);

    ComPtr<ID3D12RootSignature> rootSignature;
    D3D12Device* device;
    std::vector<RenderPushConstantRange> pushConstantRanges;  // range i is root parameter i
    std::vector<uint32_t> setViewTableIndices;                // per set: its CBV/SRV/UAV table
    std::vector<uint32_t> setSamplerTableIndices;             // per set: its sampler table
    std::vector<RootDescriptorRecord> rootDescriptors;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;

private:
    void createRootSignature(const D3D12_ROOT_SIGNATURE_DESC& desc);
};

}  // namespace vantle
