/*
 * Holds a set's two blocks in the device's shared heaps and writes descriptors into them. Each
 * setter first resolves its index to a position through writablePosition, then builds a view and
 * hands it to writeView, or creates the sampler itself. The block counts stay zero until an
 * allocation succeeds, and both the writes and the destructor use them to tell whether a block is
 * held. The device and its heaps must therefore outlive the set.
 */
#include "d3d12_descriptor_set.h"

#include <cstdio>

#include "d3d12_buffer.h"
#include "d3d12_device.h"
#include "d3d12_raytracing.h"
#include "d3d12_sampler.h"
#include "d3d12_texture.h"

namespace vantle {
namespace {

// Takes `count` descriptors of a heap, or prints the line (without line end) and takes none.
bool allocateBlock(D3D12DescriptorHeap& heap, uint32_t count, uint32_t& base) {
    const uint32_t first = heap.allocate(count);
    if (first == NoDescriptorIndex) {
        std::fputs("Allocator was unable to find free space for the set.", stderr);
        return false;
    }
    // The base is assigned only on success, so a refused block keeps NoDescriptorIndex.
    base = first;
    return true;
}

}  // namespace

D3D12DescriptorSet::D3D12DescriptorSet(D3D12Device& owner, const RenderDescriptorSetDesc& desc)
    : device(&owner), placement(descriptorSetPlacement(desc)) {
    if (placement.viewCount > 0) {
        if (!allocateBlock(*owner.viewHeap, placement.viewCount, viewBase)) {
            // Leaves before the sampler block is tried, so a set without its views does not hold
            // sampler descriptors it was never given a count for.
            return;
        }
        // Recorded only now, because the destructor frees exactly this many descriptors from
        // viewBase.
        viewCount = placement.viewCount;
    }
    if (placement.samplerCount > 0 && allocateBlock(*owner.samplerHeap, placement.samplerCount, samplerBase)) {
        samplerCount = placement.samplerCount;
    }
}

D3D12DescriptorSet::~D3D12DescriptorSet() {
    // Frees only what was taken; a zero count means the base is still NoDescriptorIndex and must
    // not reach the heap.
    if (viewCount > 0) {
        device->viewHeap->free(viewBase, viewCount);
    }
    if (samplerCount > 0) {
        device->samplerHeap->free(samplerBase, samplerCount);
    }
}

std::optional<DescriptorPosition> D3D12DescriptorSet::writablePosition(uint32_t descriptorIndex) const {
    std::optional<DescriptorPosition> position = placement.locate(descriptorIndex);
    if (!position) {
        std::fprintf(stderr,
                     "[vantle] descriptor index %u is past the %u descriptors of the set; nothing was written\n",
                     descriptorIndex, placement.descriptorCount);
        return std::nullopt;
    }
    // Refused without a message, as the index is valid but its sampler is fixed by the layout.
    if (position->immutableSampler) {
        return std::nullopt;
    }
    return position;
}

void D3D12DescriptorSet::writeView(const DescriptorPosition& position, const DescriptorView& view,
                                   ID3D12Resource* resource) {
    // Without a block viewBase is NoDescriptorIndex, and adding the offset would give a handle to
    // an unrelated place.
    if (viewCount == 0) {
        return;
    }
    // The offset counts from the set's own block: with viewBase 100 and blockOffset 3 the view
    // lands at heap index 103.
    createDescriptorView(*device->device.get(), view, resource,
                         device->viewHeap->getCPUHandleAt(viewBase + position.blockOffset));
}

void D3D12DescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                   const RenderBufferStructuredView* structuredView,
                                   const RenderBufferFormattedView* formattedView) {
    // Resolved before the buffer is checked, so an index past the set is reported even when the
    // buffer is null.
    std::optional<DescriptorPosition> position = writablePosition(descriptorIndex);
    const auto* d3d12Buffer = static_cast<const D3D12Buffer*>(buffer);
    if (!position || d3d12Buffer == nullptr || d3d12Buffer->resource == nullptr) {
        return;
    }
    // Stays null without a formatted view, and a formatted index then gets no buffer view
    // described.
    const RenderFormat* format =
        formattedView != nullptr ? &static_cast<const D3D12BufferFormattedView*>(formattedView)->format : nullptr;
    // Passes the buffer's full size beside the write's size, since a write size of zero stands for
    // the whole buffer.
    const DescriptorView view = bufferDescriptorView(position->type, d3d12Buffer->resource->GetGPUVirtualAddress(),
                                                     d3d12Buffer->desc.size, bufferSize, structuredView, format);
    writeView(*position, view, d3d12Buffer->resource);
}

void D3D12DescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout,
                                    const RenderTextureView* textureView) {
    std::optional<DescriptorPosition> position = writablePosition(descriptorIndex);
    if (!position) {
        return;
    }
    const auto* d3d12Texture = static_cast<const D3D12Texture*>(texture);
    const DescriptorView view =
        textureDescriptorView(position->type, d3d12Texture, static_cast<const D3D12TextureView*>(textureView));
    // A null texture is not turned away earlier, because a TEXTURE index then receives a null
    // descriptor that shaders can read as zeros.
    writeView(*position, view, d3d12Texture != nullptr ? d3d12Texture->resource : nullptr);
}

void D3D12DescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    std::optional<DescriptorPosition> position = writablePosition(descriptorIndex);
    // The type test matters because blockOffset is relative to the block of its own type; a view's
    // offset used here would overwrite another sampler slot.
    if (!position || sampler == nullptr || samplerCount == 0 || position->type != RenderDescriptorRangeType::SAMPLER) {
        return;
    }
    const auto& d3d12Sampler = static_cast<const D3D12Sampler&>(*sampler);
    device->device->CreateSampler(&d3d12Sampler.nativeDesc,
                                  device->samplerHeap->getCPUHandleAt(samplerBase + position->blockOffset));
}

void D3D12DescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                  const RenderAccelerationStructure* accelerationStructure) {
    std::optional<DescriptorPosition> position = writablePosition(descriptorIndex);
    if (!position || accelerationStructure == nullptr) {
        return;
    }
    const auto& structure = static_cast<const D3D12AccelerationStructure&>(*accelerationStructure);
    // No resource is passed, as the view itself carries the structure's GPU address.
    writeView(*position, accelerationStructureDescriptorView(structure.gpuAddress()), nullptr);
}

}  // namespace vantle
