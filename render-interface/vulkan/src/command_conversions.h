#pragma once
// How the command list's arguments become Vulkan values: layouts, stage masks, aspects, index
// types, push-constant regions, viewports, rectangles and copy regions. Pure functions, so
// every row of the conversion tables can be checked on its own.
#include <cstdint>

#include "vantle/render_records.h"
#include "vulkan_api.h"

namespace vantle {

// UNKNOWN and any value outside the enumeration give UNDEFINED.
VkImageLayout toVkImageLayout(RenderTextureLayout layout);

// The optional device features that widen the stage masks.
struct StageSupport {
    bool geometryShader = false;
    bool raytracing = false;
};

// A RenderBarrierStage mask as Vulkan pipeline stages: GRAPHICS the draw stages (and the
// geometry shader when the device has one), COMPUTE the compute shader (and the ray-tracing
// and acceleration-structure build stages when the device traces rays), COPY transfer and host.
VkPipelineStageFlags toVkPipelineStages(uint32_t barrierStages, StageSupport support);

// The aspect barriers, copies and resolves name: depth (with stencil for D32_FLOAT_S8_UINT)
// for depth targets, colour for every other texture.
VkImageAspectFlags transferAspect(const RenderTextureDesc& desc);

// The whole texture: its transfer aspect, every mip level and every layer.
VkImageSubresourceRange wholeTextureRange(const RenderTextureDesc& desc);

// R32_UINT, R16_UINT and R8_UINT; anything else gives MAX_ENUM.
VkIndexType toVkIndexType(RenderFormat format);

// The three kinds of pipeline state a command list binds.
enum class PipelineBindKind : uint8_t {
    COMPUTE,
    GRAPHICS,
    RAYTRACING,
};

VkPipelineBindPoint toVkBindPoint(PipelineBindKind kind);

// The push-constant bytes one push writes, and the stages it is visible to.
struct PushConstantRegion {
    VkShaderStageFlags stages = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The range's stages masked to the kind's (compute, vertex to fragment, or the ray-tracing
// stages); the offset is the range's plus byteOffset; byteSize 0 means the range's size.
PushConstantRegion pushConstantRegion(const VkPushConstantRange& range, PipelineBindKind kind, uint32_t byteOffset,
                                      uint32_t byteSize);

// How many viewports or scissors setViewports and setScissors record: none without an array;
// with one, the count, or one (the first element) when the count is 0.
uint32_t recordedElementCount(const void* elements, uint32_t count);

// Field for field; there is no flip.
VkViewport toVkViewport(const RenderViewport& viewport);

// Offset (left, top), extent (right - left, bottom - top).
VkRect2D toVkRect(const RenderRect& rect);

// 4 for the block-compressed formats (BC1 to BC7), 1 for the others.
uint32_t copyBlockSize(RenderFormat format);

// A buffer-to-texture copy of a placed footprint to (x, y, z) of one subresource; the buffer's
// row length and image height are the footprint's rounded up to the destination's block size.
VkBufferImageCopy bufferToTextureCopy(const RenderTextureCopyFootprint& footprint,
                                      const RenderTextureCopySubresource& destination,
                                      const RenderTextureDesc& destinationDesc, uint32_t x, uint32_t y, uint32_t z);

// A texture-to-texture copy of one layer: the box of the source (or the whole source without
// one) to (x, y, z) of the destination.
VkImageCopy textureRegionCopy(const RenderTextureCopySubresource& destination, const RenderTextureDesc& destinationDesc,
                              const RenderTextureCopySubresource& source, const RenderTextureDesc& sourceDesc,
                              uint32_t x, uint32_t y, uint32_t z, const RenderBox* sourceBox);

// The extent of a mip level: the level-0 extent halved per level, never below 1.
VkExtent3D mipExtent(VkExtent3D levelZero, uint32_t mipLevel);

}  // namespace vantle
