/*
 * Creates a layout's root signature in two steps: the description is serialised into a blob, then
 * the device makes the signature from the blob's bytes. The root-parameter indices are stored
 * before either step, so they are filled in even when rootSignature ends up null.
 */
#include "d3d12_pipeline_layout.h"

#include <cstdio>

#include "d3d12_device.h"
#include "vantle/common/native_failure.h"

namespace vantle {

D3D12PipelineLayout::D3D12PipelineLayout(D3D12Device& owner, const RenderPipelineLayoutDesc& desc)
    : device(&owner),
      pushConstantRanges(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount),
      setCount(desc.descriptorSetDescsCount) {
    // Shared by the layouts built on this thread, one after another. Its description must be used
    // up by createRootSignature before the constructor returns, and nothing may keep a pointer
    // into it.
    thread_local RootSignatureScratch scratch;
    RootParameterIndices indices = buildRootSignature(desc, scratch);
    setViewTableIndices = std::move(indices.viewTables);
    setSamplerTableIndices = std::move(indices.samplerTables);
    rootDescriptors = std::move(indices.rootDescriptors);
    rootCount = indices.count;
    createRootSignature(scratch.desc);
}

void D3D12PipelineLayout::createRootSignature(const D3D12_ROOT_SIGNATURE_DESC& desc) {
    ComPtr<ID3DBlob> serialised;
    ComPtr<ID3DBlob> errors;
    HRESULT result = vkd3d_serialize_root_signature(&desc, D3D_ROOT_SIGNATURE_VERSION_1,
                                                    reinterpret_cast<ID3DBlob**>(serialised.put()),
                                                    reinterpret_cast<ID3DBlob**>(errors.put()));
    if (FAILED(result)) {
        // The error blob is tested before use because a failure need not come with one.
        const char* message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        std::fprintf(stderr, "%s\n", message);
        return;
    }
    result = device->device->CreateRootSignature(0, serialised->GetBufferPointer(), serialised->GetBufferSize(),
                                                 IID_ID3D12RootSignature, rootSignature.put());
    if (FAILED(result)) {
        rootSignature.reset();
        reportFailedCall("CreateRootSignature", hresultCode(result));
    }
}

}  // namespace vantle
