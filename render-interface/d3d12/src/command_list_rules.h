#pragma once
// The command list's translation rules that depend on records alone: the resource state a
// barrier asks for, copy locations and their placed footprints, push-constant arithmetic and
// resolve modes. Kept as plain functions so that each rule can be checked without a device.
#include <cstdint>
#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

// The state a buffer barrier moves a buffer with `bufferFlags` (RenderBufferFlag mask) to,
// under a RenderBarrierStage mask: the first of six rules that applies.
D3D12_RESOURCE_STATES bufferBarrierState(uint32_t stages, RenderBufferAccess access, uint32_t bufferFlags);

// The state a texture with `textureFlags` (RenderTextureFlag mask) reaches in `layout`.
D3D12_RESOURCE_STATES textureBarrierState(uint32_t stages, RenderTextureLayout layout, uint32_t textureFlags);

// Whether a resource already in its target state still needs a UAV barrier.
bool bufferNeedsUavBarrier(uint32_t bufferFlags);
bool textureNeedsUavBarrier(uint32_t textureFlags);

// Subresources count mip levels first: index = mip count × array index + mip level.
uint32_t subresourceIndex(uint32_t mipLevels, uint32_t arrayIndex, uint32_t mipLevel);

// Block-compressed formats are laid out in 4×4 blocks, every other format texel by texel.
uint32_t formatBlockSize(RenderFormat format);

// A buffer image's footprint: width and height rounded up to whole blocks, the row pitch of
// the row width in whole blocks.
D3D12_PLACED_SUBRESOURCE_FOOTPRINT placedFootprint(const RenderTextureCopyFootprint& footprint);

// Push constants go as 32-bit values: (byte offset + 3) ÷ 4 is the first value written and
// (byte size + 3) ÷ 4 the number of values.
struct RootConstantSpan {
    uint32_t firstValue;
    uint32_t valueCount;
};
RootConstantSpan rootConstantSpan(uint32_t byteOffset, uint32_t byteSize);

// 0 MIN, 1 MAX, anything else AVERAGE.
D3D12_RESOLVE_MODE resolveMode(RenderResolveMode mode);

}  // namespace vantle
