#pragma once
// The pipeline-state descriptions of compute and graphics pipelines, built from the render
// interface's pipeline descriptions by the functions below so that they can be checked without
// shader bytecode or a device. Values outside an enumeration take the stated default.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

// TRIANGLE_FAN and values outside the enumeration have no Direct3D 12 topology (UNDEFINED).
D3D_PRIMITIVE_TOPOLOGY primitiveTopology(RenderPrimitiveTopology topology);
D3D12_PRIMITIVE_TOPOLOGY_TYPE primitiveTopologyType(RenderPrimitiveTopology topology);
D3D12_BLEND blendFactor(RenderBlend blend);                            // default ZERO
D3D12_BLEND_OP blendOperation(RenderBlendOperation operation);         // default ADD
D3D12_LOGIC_OP logicOperation(RenderLogicOperation operation);         // default CLEAR
D3D12_STENCIL_OP stencilOperation(RenderStencilOp operation);          // default KEEP
D3D12_COMPARISON_FUNC comparisonFunction(RenderComparisonFunction f);  // default NEVER
// A cull mode other than NONE, FRONT and BACK has none: the pipeline is not created.
bool cullMode(RenderCullMode mode, D3D12_CULL_MODE& converted);

// The bytecode of a shader, empty for none.
D3D12_SHADER_BYTECODE shaderBytecode(const RenderShader* shader);
// Whether any of the shaders holds DXIL, which vkd3d does not take.
bool anyDXIL(std::initializer_list<const RenderShader*> shaders);

D3D12_COMPUTE_PIPELINE_STATE_DESC computePipelineStateDesc(const RenderComputePipelineDesc& desc,
                                                           ID3D12RootSignature* rootSignature);

// Fills `inputElements` (one per input element, its slot class and step rate from the first
// input slot of the same index) and points the description at it. The cull mode must have a
// conversion (cullMode).
D3D12_GRAPHICS_PIPELINE_STATE_DESC graphicsPipelineStateDesc(const RenderGraphicsPipelineDesc& desc,
                                                             ID3D12RootSignature* rootSignature,
                                                             std::vector<D3D12_INPUT_ELEMENT_DESC>& inputElements);

}  // namespace vantle
