/*
 * Translates the render interface's compute and graphics pipeline descriptions into the structures
 * Direct3D 12 creates pipelines from. Topology, blend, logic, stencil and comparison values pass
 * through one range-checked shift, so an unknown number becomes a default instead of reaching the
 * driver. The graphics description is put together from separate blend, rasterizer, depth-stencil
 * and input-layout helpers. The results borrow what they refer to: root signature, shader
 * bytecode, semantic names and input elements must stay alive and in place until the pipeline is
 * created. Callers check the cull mode with cullMode first, because the graphics path drops that
 * function's result.
 */
#include "pipeline_state_desc.h"

#include <algorithm>

#include "d3d12_shader.h"
#include "d3d12_texture.h"
#include "vantle/common/dxgi_formats.h"

namespace vantle {
namespace {

// A value inside [first, last] keeps its number shifted by `shift`; any other gives `fallback`.
template <typename Native, typename Value>
Native shifted(Value value, Value first, Value last, int32_t shift, Native fallback) {
    // The comparison is unsigned, so a negative number wraps to a large one and fails the upper
    // bound.
    const auto v = static_cast<uint32_t>(value);
    if (v < static_cast<uint32_t>(first) || v > static_cast<uint32_t>(last)) {
        return fallback;
    }
    // The sum is signed because the shift may be negative: with a shift of -1, value 1 becomes 0.
    return static_cast<Native>(static_cast<int32_t>(v) + shift);
}

// Blend factors and operations come from the target's own description, but the logic operation
// comes from the pipeline, so every target receives the same one.
D3D12_RENDER_TARGET_BLEND_DESC targetBlend(const RenderBlendDesc& blend, const RenderGraphicsPipelineDesc& desc) {
    D3D12_RENDER_TARGET_BLEND_DESC target{};
    target.BlendEnable = blend.blendEnabled;
    target.LogicOpEnable = desc.logicOpEnabled;
    target.SrcBlend = blendFactor(blend.srcBlend);
    target.DestBlend = blendFactor(blend.dstBlend);
    target.BlendOp = blendOperation(blend.blendOp);
    target.SrcBlendAlpha = blendFactor(blend.srcBlendAlpha);
    target.DestBlendAlpha = blendFactor(blend.dstBlendAlpha);
    target.BlendOpAlpha = blendOperation(blend.blendOpAlpha);
    target.LogicOp = logicOperation(desc.logicOp);
    target.RenderTargetWriteMask = blend.renderTargetWriteMask;
    return target;
}

D3D12_DEPTH_STENCILOP_DESC stencilFace(const RenderStencilOpDesc& face) {
    D3D12_DEPTH_STENCILOP_DESC native{};
    native.StencilFailOp = stencilOperation(face.failOp);
    native.StencilDepthFailOp = stencilOperation(face.depthFailOp);
    native.StencilPassOp = stencilOperation(face.passOp);
    native.StencilFunc = comparisonFunction(face.compareFunction);
    return native;
}

D3D12_RASTERIZER_DESC rasterizerState(const RenderGraphicsPipelineDesc& desc) {
    D3D12_RASTERIZER_DESC rasterizer{};
    rasterizer.FillMode = D3D12_FILL_MODE_SOLID;
    // The result is ignored: for a mode without a conversion CullMode would stay at the 0 of the
    // initialiser, which is no Direct3D 12 cull mode. Callers must have rejected such a mode
    // already.
    cullMode(desc.cullMode, rasterizer.CullMode);
    // Any front face other than COUNTER_CLOCKWISE is treated as clockwise.
    rasterizer.FrontCounterClockwise = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE;
    rasterizer.DepthBias = desc.depthBias;
    rasterizer.DepthBiasClamp = desc.depthBiasClamp;
    rasterizer.SlopeScaledDepthBias = desc.slopeScaledDepthBias;
    rasterizer.DepthClipEnable = desc.depthClipEnabled;
    rasterizer.MultisampleEnable = FALSE;
    rasterizer.AntialiasedLineEnable = FALSE;
    rasterizer.ForcedSampleCount = 0;
    rasterizer.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;
    return rasterizer;
}

D3D12_DEPTH_STENCIL_DESC depthStencilState(const RenderGraphicsPipelineDesc& desc) {
    D3D12_DEPTH_STENCIL_DESC depthStencil{};
    depthStencil.DepthEnable = desc.depthEnabled;
    depthStencil.DepthWriteMask = desc.depthWriteEnabled ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    depthStencil.DepthFunc = comparisonFunction(desc.depthFunction);
    depthStencil.StencilEnable = desc.stencilEnabled;
    // Direct3D 12 stencil masks are 8 bits wide, so higher bits are dropped: 0x1FF becomes 0xFF.
    depthStencil.StencilReadMask = static_cast<UINT8>(desc.stencilReadMask & 0xFF);
    depthStencil.StencilWriteMask = static_cast<UINT8>(desc.stencilWriteMask & 0xFF);
    depthStencil.FrontFace = stencilFace(desc.stencilFrontFace);
    depthStencil.BackFace = stencilFace(desc.stencilBackFace);
    return depthStencil;
}

D3D12_INPUT_ELEMENT_DESC inputElement(const RenderInputElement& element, const RenderGraphicsPipelineDesc& desc) {
    D3D12_INPUT_ELEMENT_DESC native{};
    // Only the pointer is stored, so the semantic name's string must outlive the description.
    native.SemanticName = element.semanticName;
    native.SemanticIndex = element.semanticIndex;
    native.Format = static_cast<DXGI_FORMAT>(toDXGIFormat(element.format));
    native.InputSlot = element.slotIndex;
    native.AlignedByteOffset = element.alignedByteOffset;
    native.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
    // Direct3D 12 requires a step rate of 0 for per-vertex data. These two values also stand when
    // no input slot has the element's index.
    native.InstanceDataStepRate = 0;
    const RenderInputSlot* end = desc.inputSlots + desc.inputSlotsCount;
    // Elements name their slot by its index field, not by its position in the array, hence the
    // search. With duplicate indices the first slot wins.
    const RenderInputSlot* slot = std::find_if(desc.inputSlots, end, [&](const RenderInputSlot& candidate) {
        return candidate.index == element.slotIndex;
    });
    if (slot != end && slot->classification == RenderInputSlotClassification::PER_INSTANCE_DATA) {
        native.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA;
        // A rate of 1 moves on to the next element after each instance.
        native.InstanceDataStepRate = 1;
    }
    return native;
}

}  // namespace

// Points, lines and triangles, as lists or strips, have the same numbers on both sides, so the
// shift is 0.
D3D_PRIMITIVE_TOPOLOGY primitiveTopology(RenderPrimitiveTopology topology) {
    return shifted(topology, RenderPrimitiveTopology::POINT_LIST, RenderPrimitiveTopology::TRIANGLE_STRIP, 0,
                   D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);
}

// Gives the broader class that the pipeline state needs, while primitiveTopology gives the exact
// one. A list and a strip of the same primitive share a type, and a fan counts as TRIANGLE here
// although primitiveTopology answers UNDEFINED for it.
D3D12_PRIMITIVE_TOPOLOGY_TYPE primitiveTopologyType(RenderPrimitiveTopology topology) {
    switch (topology) {
        case RenderPrimitiveTopology::POINT_LIST:
            return D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
        case RenderPrimitiveTopology::LINE_LIST:
        case RenderPrimitiveTopology::LINE_STRIP:
            return D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
        case RenderPrimitiveTopology::TRIANGLE_LIST:
        case RenderPrimitiveTopology::TRIANGLE_STRIP:
        case RenderPrimitiveTopology::TRIANGLE_FAN:
            return D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        default:
            return D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
    }
}

// ZERO to SRC_ALPHA_SAT share their numbers; the blend-factor and dual-source factors sit two
// further on in Direct3D 12.
D3D12_BLEND blendFactor(RenderBlend blend) {
    // The upper group is tested first because it needs its own shift: Direct3D 12 has BLEND_FACTOR
    // at 14, so the interface's 12 becomes 14. Whatever lies in neither group falls through to the
    // second call and ends as ZERO.
    if (blend >= RenderBlend::BLEND_FACTOR && blend <= RenderBlend::INV_SRC1_ALPHA) {
        return shifted(blend, RenderBlend::BLEND_FACTOR, RenderBlend::INV_SRC1_ALPHA, 2, D3D12_BLEND_ZERO);
    }
    return shifted(blend, RenderBlend::ZERO, RenderBlend::SRC_ALPHA_SAT, 0, D3D12_BLEND_ZERO);
}

D3D12_BLEND_OP blendOperation(RenderBlendOperation operation) {
    return shifted(operation, RenderBlendOperation::ADD, RenderBlendOperation::MAX, 0, D3D12_BLEND_OP_ADD);
}

// Direct3D 12 counts logic operations from CLEAR at 0 and the interface from 1, so each number
// drops by one.
D3D12_LOGIC_OP logicOperation(RenderLogicOperation operation) {
    return shifted(operation, RenderLogicOperation::CLEAR, RenderLogicOperation::OR_INVERTED, -1, D3D12_LOGIC_OP_CLEAR);
}

D3D12_STENCIL_OP stencilOperation(RenderStencilOp operation) {
    return shifted(operation, RenderStencilOp::KEEP, RenderStencilOp::DECREMENT_AND_WRAP, 0, D3D12_STENCIL_OP_KEEP);
}

D3D12_COMPARISON_FUNC comparisonFunction(RenderComparisonFunction f) {
    return shifted(f, RenderComparisonFunction::NEVER, RenderComparisonFunction::ALWAYS, 0,
                   D3D12_COMPARISON_FUNC_NEVER);
}

// Reports failure instead of choosing a default, so that the caller can refuse the pipeline. On
// failure `converted` is left untouched; NONE, FRONT and BACK keep their numbers.
bool cullMode(RenderCullMode mode, D3D12_CULL_MODE& converted) {
    const auto value = static_cast<uint32_t>(mode);
    if (value < static_cast<uint32_t>(RenderCullMode::NONE) || value > static_cast<uint32_t>(RenderCullMode::BACK)) {
        return false;
    }
    converted = static_cast<D3D12_CULL_MODE>(value);
    return true;
}

// The result points into the shader's own bytecode, so the shader must outlive the description and
// its bytecode must not change meanwhile. The downcast is unchecked: every shader passed in has to
// be a D3D12Shader.
D3D12_SHADER_BYTECODE shaderBytecode(const RenderShader* shader) {
    if (shader == nullptr) {
        return {nullptr, 0};
    }
    const auto& d3d12Shader = static_cast<const D3D12Shader&>(*shader);
    return {d3d12Shader.bytecode.data(), d3d12Shader.bytecode.size()};
}

// Null entries are skipped, so optional stages can be listed as they are. An empty list gives
// false.
bool anyDXIL(std::initializer_list<const RenderShader*> shaders) {
    return std::any_of(shaders.begin(), shaders.end(), [](const RenderShader* shader) {
        return shader != nullptr && static_cast<const D3D12Shader*>(shader)->format == RenderShaderFormat::DXIL;
    });
}

D3D12_COMPUTE_PIPELINE_STATE_DESC computePipelineStateDesc(const RenderComputePipelineDesc& desc,
                                                           ID3D12RootSignature* rootSignature) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC native{};
    // The description holds a plain pointer and takes no reference, so the caller keeps the root
    // signature alive.
    native.pRootSignature = rootSignature;
    native.CS = shaderBytecode(desc.computeShader);
    native.NodeMask = 0;
    native.CachedPSO = {nullptr, 0};
    native.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    return native;
}

// The caller supplies the storage for the input elements because the returned structure only
// points at it. That vector must not be changed or destroyed while the description is in use.
D3D12_GRAPHICS_PIPELINE_STATE_DESC graphicsPipelineStateDesc(const RenderGraphicsPipelineDesc& desc,
                                                             ID3D12RootSignature* rootSignature,
                                                             std::vector<D3D12_INPUT_ELEMENT_DESC>& inputElements) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC native{};
    native.pRootSignature = rootSignature;
    native.VS = shaderBytecode(desc.vertexShader);
    native.GS = shaderBytecode(desc.geometryShader);
    native.PS = shaderBytecode(desc.pixelShader);
    native.BlendState.AlphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // Without independent blending Direct3D 12 applies target 0's blend to every target.
    native.BlendState.IndependentBlendEnable = FALSE;
    // Keeps the loop inside the fixed-size target arrays. Formats past the last target stay at the
    // initialiser's 0, DXGI_FORMAT_UNKNOWN, which Direct3D 12 expects for unused targets.
    const uint32_t targets = std::min(desc.renderTargetCount, RenderMaxRenderTargets);
    for (uint32_t i = 0; i < targets; i++) {
        native.BlendState.RenderTarget[i] = targetBlend(desc.renderTargetBlend[i], desc);
        native.RTVFormats[i] = static_cast<DXGI_FORMAT>(toDXGIFormat(desc.renderTargetFormat[i]));
    }
    // All bits are set so that every sample can be written; the 0 left by the initialiser would
    // mask out all of them.
    native.SampleMask = 0xFFFFFFFF;
    native.RasterizerState = rasterizerState(desc);
    native.DepthStencilState = depthStencilState(desc);

    // Elements from an earlier use of the vector would otherwise end up in this pipeline's layout.
    inputElements.clear();
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        inputElements.push_back(inputElement(desc.inputElements[i], desc));
    }
    // The address is taken only after the last push_back, since growing the vector may move its
    // elements.
    native.InputLayout.pInputElementDescs = inputElements.empty() ? nullptr : inputElements.data();
    native.InputLayout.NumElements = static_cast<UINT>(inputElements.size());

    const bool strip = desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                       desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP;
    native.IBStripCutValue =
        strip ? D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF : D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
    native.PrimitiveTopologyType = primitiveTopologyType(desc.primitiveTopology);
    native.NumRenderTargets = desc.renderTargetCount;
    native.DSVFormat = depthTargetFormat(desc.depthTargetFormat);
    native.SampleDesc.Count = desc.multisampling.sampleCount;
    native.SampleDesc.Quality = 0;
    native.NodeMask = 0;
    native.CachedPSO = {nullptr, 0};
    native.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    return native;
}

}  // namespace vantle
