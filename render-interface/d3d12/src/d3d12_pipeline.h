#pragma once
// The backend's compute and graphics pipelines: Direct3D 12 pipeline-state objects made from
// the descriptions of pipeline_state_desc.h on the layout's root signature. vkd3d takes no DXIL
// and no DXIL compiler exists here, so a pipeline given DXIL shaders says so and has no state.
#include <string>
#include <vector>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;

class D3D12Pipeline : public RenderPipeline {
public:
    D3D12Pipeline(D3D12Device& device, RenderPipelineType type) : device(&device), type(type) {}

    // The name goes to the pipeline state; a pipeline without one is not named.
    void setName(const std::string& name) override;
    bool isEmpty() const override {
        return !pipelineState;
    }
    // Compute and graphics pipelines have one program, index 0.
    RenderPipelineProgram getProgram(const std::string&) const override {
        return {0};
    }

    D3D12Device* device;
    RenderPipelineType type;
    ComPtr<ID3D12PipelineState> pipelineState;
};

class D3D12ComputePipeline final : public D3D12Pipeline {
public:
    // A failed creation prints "CreateComputePipelineState failed with error code 0x....\n".
    // The specialization constants and thread-group sizes are not used by this backend.
    D3D12ComputePipeline(D3D12Device& device, const RenderComputePipelineDesc& desc);
};

class D3D12GraphicsPipeline final : public D3D12Pipeline {
public:
    // A failed creation prints "CreateGraphicsPipelineState failed with error code 0x....\n".
    // A cull mode outside NONE, FRONT and BACK leaves the pipeline without state and input slots.
    D3D12GraphicsPipeline(D3D12Device& device, const RenderGraphicsPipelineDesc& desc);

    std::vector<RenderInputSlot> inputSlots;  // the command lists take vertex strides from here
    D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    uint32_t stencilReference = 0;
};

// The line a pipeline of DXIL shaders prints instead of calling `callName`.
void reportDXILNotTaken(const char* callName);

}  // namespace vantle
