/*
 * Turns compute and graphics pipeline descriptions into Direct3D 12 pipeline states. Each
 * constructor rules out DXIL shaders, builds the native description on the layout's root signature
 * and asks the device for the state. An early return or a failed call leaves pipelineState null,
 * and that is how callers learn of the failure, through isEmpty.
 */
#include "d3d12_pipeline.h"

#include <cstdio>

#include "d3d12_buffer.h"
#include "d3d12_device.h"
#include "d3d12_pipeline_layout.h"
#include "pipeline_state_desc.h"
#include "vantle/common/native_failure.h"

namespace vantle {
namespace {

// The result is null both for a null layout and for one whose root signature could not be created.
// The cast requires a layout made by this backend.
ID3D12RootSignature* rootSignatureOf(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const D3D12PipelineLayout*>(layout)->rootSignature.get() : nullptr;
}

}  // namespace

void reportDXILNotTaken(const char* callName) {
    std::fprintf(stderr, "%s was not called: vkd3d takes no DXIL shaders on this platform.\n", callName);
}

void D3D12Pipeline::setName(const std::string& name) {
    if (pipelineState) {
        setObjectName(*pipelineState.get(), name);
    }
}

D3D12ComputePipeline::D3D12ComputePipeline(D3D12Device& owner, const RenderComputePipelineDesc& desc)
    : D3D12Pipeline(owner, RenderPipelineType::COMPUTE) {
    if (anyDXIL({desc.computeShader})) {
        reportDXILNotTaken("CreateComputePipelineState");
        return;
    }
    const D3D12_COMPUTE_PIPELINE_STATE_DESC native =
        computePipelineStateDesc(desc, rootSignatureOf(desc.pipelineLayout));
    HRESULT result = owner.device->CreateComputePipelineState(&native, IID_ID3D12PipelineState, pipelineState.put());
    if (FAILED(result)) {
        pipelineState.reset();
        reportFailedCall("CreateComputePipelineState", hresultCode(result));
    }
}

D3D12GraphicsPipeline::D3D12GraphicsPipeline(D3D12Device& owner, const RenderGraphicsPipelineDesc& desc)
    : D3D12Pipeline(owner, RenderPipelineType::GRAPHICS),
      topology(primitiveTopology(desc.primitiveTopology)),
      stencilReference(desc.stencilReference) {
    // Only cullMode's verdict counts here; the converted value is dropped. The test comes before
    // the slots are copied so that a refused mode leaves inputSlots empty.
    D3D12_CULL_MODE unused;
    if (!cullMode(desc.cullMode, unused)) {
        return;
    }
    // Copied before the DXIL test, so a pipeline refused for its shaders still has its input
    // slots.
    inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    if (anyDXIL({desc.vertexShader, desc.geometryShader, desc.pixelShader})) {
        reportDXILNotTaken("CreateGraphicsPipelineState");
        return;
    }
    // The native description's input layout points at its elements instead of holding them, so
    // they must stay in place until the creation call returns. One vector per thread keeps
    // concurrent creations apart.
    thread_local std::vector<D3D12_INPUT_ELEMENT_DESC> inputElements;
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC native =
        graphicsPipelineStateDesc(desc, rootSignatureOf(desc.pipelineLayout), inputElements);
    HRESULT result = owner.device->CreateGraphicsPipelineState(&native, IID_ID3D12PipelineState, pipelineState.put());
    if (FAILED(result)) {
        pipelineState.reset();
        reportFailedCall("CreateGraphicsPipelineState", hresultCode(result));
    }
}

}  // namespace vantle
