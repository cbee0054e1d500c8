#pragma once
// The Direct3D 12 backend's ray-tracing objects. An acceleration structure is a place in a
// buffer and creates no Direct3D 12 object. vkd3d offers no ray-tracing device interface
// (state objects, prebuild queries), so a ray-tracing pipeline here has no state object and no
// programs, and the build-size queries report that they are not available.
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "d3d12_pipeline.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;
class D3D12PipelineLayout;

class D3D12AccelerationStructure final : public RenderAccelerationStructure {
public:
    D3D12AccelerationStructure(D3D12Device& device, const RenderAccelerationStructureDesc& desc);

    // The buffer's GPU address plus the offset.
    uint64_t gpuAddress() const;

    D3D12Device* device;
    const RenderBuffer* buffer;  // not owned
    uint64_t offset;
    uint64_t size;
    RenderAccelerationStructureType type;
};

// The program index getProgram gives a name the pipeline does not hold: it names no program.
inline constexpr uint32_t NoRaytracingProgram = std::numeric_limits<uint32_t>::max();

class D3D12RaytracingPipeline final : public D3D12Pipeline {
public:
    // Keeps the description's layout; without a ray-tracing device it prints one line
    // ("[vantle] CreateStateObject is not available: ...") and has no programs.
    D3D12RaytracingPipeline(D3D12Device& device, const RenderRaytracingPipelineDesc& desc);

    // The program index of a name; NoRaytracingProgram for a name the pipeline does not hold,
    // which the map does not gain.
    RenderPipelineProgram getProgram(const std::string& name) const override;

    std::unordered_map<std::string, uint32_t> programMap;
    const D3D12PipelineLayout* pipelineLayout;  // not owned
};

}  // namespace vantle
