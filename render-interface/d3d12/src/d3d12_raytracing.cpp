/*
 * Keeps the data of ray-tracing objects without creating native ones. An acceleration structure
 * derives its address from its buffer, and a pipeline stores its layout and looks programs up by
 * name.
 */
#include "d3d12_raytracing.h"

#include "d3d12_device.h"
#include "d3d12_pipeline_layout.h"
#include "vantle/common/native_failure.h"

namespace vantle {

D3D12AccelerationStructure::D3D12AccelerationStructure(D3D12Device& device, const RenderAccelerationStructureDesc& desc)
    : device(&device), buffer(desc.buffer), offset(desc.offset), size(desc.size), type(desc.type) {}

uint64_t D3D12AccelerationStructure::gpuAddress() const {
    // A structure at offset 0x100 of a buffer at 0x10000 gives 0x10100. The buffer must still be
    // alive.
    return buffer->getDeviceAddress() + offset;
}

D3D12RaytracingPipeline::D3D12RaytracingPipeline(D3D12Device& device, const RenderRaytracingPipelineDesc& desc)
    : D3D12Pipeline(device, RenderPipelineType::RAYTRACING),
      pipelineLayout(static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout)) {
    // pipelineState is never set here, so isEmpty answers true and setName does nothing.
    reportNoRaytracing("CreateStateObject");
}

RenderPipelineProgram D3D12RaytracingPipeline::getProgram(const std::string& name) const {
    auto found = programMap.find(name);
    return {found != programMap.end() ? found->second : NoRaytracingProgram};
}

}  // namespace vantle
