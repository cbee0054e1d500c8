#pragma once
// How the render interface's resource descriptions become Vulkan create records and memory
// requests: pure functions, so every row of the conversion tables can be checked on its own.
#include <cstdint>

#include "memory_type_choice.h"
#include "vantle/render_records.h"
#include "vulkan_api.h"

namespace vantle {

// ---- Buffers ----

// Usage from the buffer flags, plus the transfer usage of the heap type (default and GPU
// upload: source and destination; upload: source; read-back: destination), plus the device
// address when the device offers buffer device addresses and a flag in 0x1E8 needs it.
VkBufferUsageFlags bufferUsage(const RenderBufferDesc& desc, bool bufferDeviceAddress);

// Exclusive sharing, the description's size, bufferUsage.
VkBufferCreateInfo bufferCreateInfo(const RenderBufferDesc& desc, bool bufferDeviceAddress);

// AUTO usage; by heap type: default prefers device-local memory, upload writes sequentially,
// read-back reads at random, GPU upload writes sequentially into memory that is both
// device-local and host-visible; a committed buffer gets memory of its own. No pool.
MemoryAllocationCreateInfo bufferAllocationInfo(const RenderBufferDesc& desc);

// ---- Textures ----

// Depth for depth targets, colour otherwise (never stencil).
VkImageAspectFlags textureAspect(uint32_t textureFlags);

// Every mip level and layer of the texture.
VkImageSubresourceRange textureSubresourceRange(const RenderTextureDesc& desc);

// Image type, format, extent, mips, layers, samples, tiling, usage (transfer both ways and
// sampled, plus attachment and storage usage from the flags) and the cube and sample-location
// create flags; exclusive sharing, undefined initial layout.
VkImageCreateInfo imageCreateInfo(const RenderTextureDesc& desc);

// Unknown usage preferring device-local memory; a committed texture gets memory of its own.
MemoryAllocationCreateInfo textureAllocationInfo(const RenderTextureDesc& desc);

// The view type of a texture's own view: its dimension, as an array type when it has more
// than one layer. A cube-compatible texture's own view is not a cube.
VkImageViewType defaultViewType(const RenderTextureDesc& desc);

struct TextureViewRange {
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    VkImageSubresourceRange range{};
};

// The mips and layers a view covers: from its slice and index on, as many as it asks for but
// no more than the texture has (the default counts stand for "all that remain"), and its view
// type from its dimension and layer count (cube arrays past six layers).
TextureViewRange textureViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view);

// Each swizzle of the same value; values outside the enumeration are the identity.
VkComponentMapping componentMapping(const RenderComponentMapping& mapping);

// ---- Samplers and pools ----

// Field by field; values outside an enumeration become its MAX_ENUM.
VkSamplerCreateInfo samplerCreateInfo(const RenderSamplerDesc& desc);
// Whether a driver may be given the converted description: its filters, mipmap mode and
// address modes are known, and so are the comparison function when comparison is enabled and
// the border colour when an address mode uses the border (drivers read MAX_ENUM as an index).
bool samplerCreateInfoValid(const VkSamplerCreateInfo& info);

VkCompareOp toVkCompareOp(RenderComparisonFunction function);

// The memory a pool's blocks come from: default prefers device-local memory, upload writes
// sequentially, read-back reads at random, anything else states nothing. Unknown usage.
MemoryAllocationCreateInfo poolAllocationInfo(RenderHeapType heapType);

}  // namespace vantle
