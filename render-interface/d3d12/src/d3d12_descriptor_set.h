#pragma once
// The backend's descriptor sets: one block in the device's shader-visible CBV/SRV/UAV heap and
// one in its sampler heap, taken at construction and given back on destruction. A write creates
// the view straight at the descriptor's place in the heap; command lists point one root table
// at the start of each block.
#include "d3d12_api.h"
#include "d3d12_descriptor_views.h"
#include "descriptor_ranges.h"
#include "descriptor_set_placement.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;

class D3D12DescriptorSet final : public RenderDescriptorSet {
public:
    // When a heap has no room prints "Allocator was unable to find free space for the set."
    // (no line end) and keeps that block empty; a full CBV/SRV/UAV heap leaves the sampler
    // block empty too.
    D3D12DescriptorSet(D3D12Device& device, const RenderDescriptorSetDesc& desc);
    ~D3D12DescriptorSet() override;
    D3D12DescriptorSet(const D3D12DescriptorSet&) = delete;
    D3D12DescriptorSet& operator=(const D3D12DescriptorSet&) = delete;

    // What each write creates follows the type stored for the index. An index the set has no
    // slot for is refused with one line on standard error, so it never reaches the descriptors
    // of the set placed after this one in the shared heap. Writes to an empty block, to an
    // immutable sampler's index, or with a null resource write nothing.
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* structuredView,
                   const RenderBufferFormattedView* formattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    // Acceleration structures arrive with ray tracing: a null one writes nothing, any other
    // ends the program naming this operation.
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

    D3D12Device* device;
    uint32_t viewBase = NoDescriptorIndex;  // first index of the CBV/SRV/UAV block
    uint32_t viewCount = 0;                 // 0: no block
    uint32_t samplerBase = NoDescriptorIndex;
    uint32_t samplerCount = 0;
    DescriptorSetPlacement placement;

private:
    // The position of a writable index, or nothing (after the refusal line for an index past
    // the set).
    std::optional<DescriptorPosition> writablePosition(uint32_t descriptorIndex) const;
    void writeView(const DescriptorPosition& position, const DescriptorView& view, ID3D12Resource* resource);
};

}  // namespace vantle
