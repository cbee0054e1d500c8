/*
 * Translates the interface's enums and records into the Vulkan values that command recording
 * needs. The functions keep no state: each result depends on the arguments alone. Layouts and
 * stage masks feed the barrier batch, while the copy builders share the same helpers for aspect,
 * layer and block size, so both kinds of copy address a texture alike. Values without a
 * counterpart become an undefined or MAX_ENUM result instead of an error.
 */
#include "command_conversions.h"

#include <algorithm>

namespace vantle {

namespace {

// The geometry shader stage is left out because Vulkan allows it in a barrier only when the device
// feature is enabled; toVkPipelineStages adds it on that condition.
constexpr VkPipelineStageFlags graphics_stages =
    VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
    VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
constexpr VkPipelineStageFlags raytracing_stages =
    VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
constexpr VkShaderStageFlags raytracing_shader_stages =
    VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR |
    VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;
constexpr VkShaderStageFlags graphics_shader_stages =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT |
    VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT | VK_SHADER_STAGE_GEOMETRY_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

// These pin the masks to exact bits, so adding or dropping a stage above stops the build until the
// number is changed too.
static_assert(graphics_stages == 0x78E);
static_assert(raytracing_stages == 0x2200000);
static_assert(raytracing_shader_stages == 0x3F00);
static_assert(graphics_shader_stages == 0x1F);

// Rounds up to the next multiple: 6 with a multiple of 4 gives 8, while 8 and 0 stay as they are.
// The multiple must not be zero, and a value close to the 32-bit limit would wrap in the addition.
uint32_t roundUp(uint32_t value, uint32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

VkImageSubresourceLayers oneLayer(const RenderTextureDesc& desc, const RenderTextureCopySubresource& subresource) {
    return {transferAspect(desc), subresource.mipLevel, subresource.arrayIndex, 1};
}

}  // namespace

// Copy and resolve layouts share the transfer layouts, which Vulkan accepts for both commands.
// UNKNOWN falls to the default and becomes UNDEFINED, which is valid only as the old layout of a
// barrier, never as the new one.
VkImageLayout toVkImageLayout(RenderTextureLayout layout) {
    switch (layout) {
        case RenderTextureLayout::GENERAL:
            return VK_IMAGE_LAYOUT_GENERAL;
        case RenderTextureLayout::SHADER_READ:
            return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        case RenderTextureLayout::COLOR_WRITE:
            return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        case RenderTextureLayout::DEPTH_WRITE:
            return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        case RenderTextureLayout::DEPTH_READ:
            return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
        case RenderTextureLayout::COPY_SOURCE:
        case RenderTextureLayout::RESOLVE_SOURCE:
            return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        case RenderTextureLayout::COPY_DEST:
        case RenderTextureLayout::RESOLVE_DEST:
            return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        case RenderTextureLayout::PRESENT:
            return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        default:
            return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

// Expands each interface stage into its Vulkan stages and joins them. GRAPHICS with COPY and no
// geometry support gives 0x78E | 0x1000 | 0x4000 = 0x578E. An empty mask gives 0, which is why
// BarrierBatch adds the top or bottom of the pipe itself.
VkPipelineStageFlags toVkPipelineStages(uint32_t barrierStages, StageSupport support) {
    VkPipelineStageFlags flags = 0;
    if ((barrierStages & RenderBarrierStage::GRAPHICS) != 0) {
        flags |= graphics_stages;
        if (support.geometryShader) {
            flags |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
        }
    }
    if ((barrierStages & RenderBarrierStage::COMPUTE) != 0) {
        flags |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // Ray-tracing shaders and acceleration structure builds have no interface stage here and
        // count as COMPUTE; without support their bits must stay out of the mask.
        if (support.raytracing) {
            flags |= raytracing_stages;
        }
    }
    if ((barrierStages & RenderBarrierStage::COPY) != 0) {
        // The host stage makes copies also order against the processor's reads and writes of
        // mapped memory.
        flags |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return flags;
}

// The DEPTH_TARGET flag chooses between colour and depth; the format is consulted only afterwards,
// to add stencil. Barriers, through wholeTextureRange, and copies, through oneLayer, both take
// their aspect from here.
VkImageAspectFlags transferAspect(const RenderTextureDesc& desc) {
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) == 0) {
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
    if (desc.format == RenderFormat::D32_FLOAT_S8_UINT) {
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

VkImageSubresourceRange wholeTextureRange(const RenderTextureDesc& desc) {
    return {transferAspect(desc), 0, desc.mipLevels, 0, desc.arraySize};
}

VkIndexType toVkIndexType(RenderFormat format) {
    switch (format) {
        case RenderFormat::R32_UINT:
            return VK_INDEX_TYPE_UINT32;
        case RenderFormat::R16_UINT:
            return VK_INDEX_TYPE_UINT16;
        case RenderFormat::R8_UINT:
            return VK_INDEX_TYPE_UINT8_EXT;
        default:
            // Not a usable index type: callers must pass one of the three formats above. The 8-bit
            // type in turn depends on a Vulkan extension.
            return VK_INDEX_TYPE_MAX_ENUM;
    }
}

VkPipelineBindPoint toVkBindPoint(PipelineBindKind kind) {
    switch (kind) {
        case PipelineBindKind::COMPUTE:
            return VK_PIPELINE_BIND_POINT_COMPUTE;
        case PipelineBindKind::GRAPHICS:
            return VK_PIPELINE_BIND_POINT_GRAPHICS;
        case PipelineBindKind::RAYTRACING:
            return VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR;
    }
    // Reached only by a kind the switch does not list.
    return VK_PIPELINE_BIND_POINT_MAX_ENUM;
}

// Narrows a layout's range to the stages of one pipeline kind and to the bytes being written.
// byteOffset counts from the start of the range: for a 64-byte range at 16, offset 8 and size 4
// give bytes 24 to 27. A byteSize of 0 stands for the range's full size, so offset 0 and size 0
// give 64 bytes at 16.
PushConstantRegion pushConstantRegion(const VkPushConstantRange& range, PipelineBindKind kind, uint32_t byteOffset,
                                      uint32_t byteSize) {
    VkShaderStageFlags kindStages = 0;
    switch (kind) {
        case PipelineBindKind::COMPUTE:
            kindStages = VK_SHADER_STAGE_COMPUTE_BIT;
            break;
        case PipelineBindKind::GRAPHICS:
            kindStages = graphics_shader_stages;
            break;
        case PipelineBindKind::RAYTRACING:
            kindStages = raytracing_shader_stages;
            break;
    }
    return {range.stageFlags & kindStages, range.offset + byteOffset, byteSize != 0 ? byteSize : range.size};
}

// A non-null pointer means at least one element, so a count of 0 becomes 1; a null pointer gives 0
// whatever the count says.
uint32_t recordedElementCount(const void* elements, uint32_t count) {
    if (elements == nullptr) {
        return 0;
    }
    return std::max(count, 1u);
}

// Passed through unchanged: the height is not negated, so no vertical flip happens here.
VkViewport toVkViewport(const RenderViewport& viewport) {
    return {viewport.x, viewport.y, viewport.width, viewport.height, viewport.minDepth, viewport.maxDepth};
}

// Turns exclusive edges into an offset and a size: left 10, top 20, right 110, bottom 70 gives 100
// by 50 at (10, 20). Right and bottom must not be less than left and top, or the unsigned size
// wraps to a huge number.
VkRect2D toVkRect(const RenderRect& rect) {
    return {{rect.left, rect.top},
            {static_cast<uint32_t>(rect.right - rect.left), static_cast<uint32_t>(rect.bottom - rect.top)}};
}

// The edge of a format's block in texels, not its size in bytes. The range test relies on the
// block-compressed formats standing together in the enumeration, from BC1_TYPELESS to
// BC7_UNORM_SRGB.
uint32_t copyBlockSize(RenderFormat format) {
    auto value = static_cast<uint32_t>(format);
    bool blockCompressed = value >= static_cast<uint32_t>(RenderFormat::BC1_TYPELESS) &&
                           value <= static_cast<uint32_t>(RenderFormat::BC7_UNORM_SRGB);
    return blockCompressed ? 4 : 1;
}

VkBufferImageCopy bufferToTextureCopy(const RenderTextureCopyFootprint& footprint,
                                      const RenderTextureCopySubresource& destination,
                                      const RenderTextureDesc& destinationDesc, uint32_t x, uint32_t y, uint32_t z) {
    uint32_t block = copyBlockSize(destinationDesc.format);
    VkBufferImageCopy region{};
    region.bufferOffset = footprint.offset;
    // Vulkan wants the buffer's row length and image height in whole blocks, while the extent
    // below keeps the true size. A 6 by 6 BC1 level is laid out as 8 by 8 texels and copied as 6
    // by 6.
    region.bufferRowLength = roundUp(footprint.rowWidth, block);
    region.bufferImageHeight = roundUp(footprint.height, block);
    region.imageSubresource = oneLayer(destinationDesc, destination);
    region.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)};
    region.imageExtent = {footprint.width, footprint.height, footprint.depth};
    return region;
}

VkImageCopy textureRegionCopy(const RenderTextureCopySubresource& destination, const RenderTextureDesc& destinationDesc,
                              const RenderTextureCopySubresource& source, const RenderTextureDesc& sourceDesc,
                              uint32_t x, uint32_t y, uint32_t z, const RenderBox* sourceBox) {
    VkImageCopy region{};
    region.srcSubresource = oneLayer(sourceDesc, source);
    region.dstSubresource = oneLayer(destinationDesc, destination);
    region.dstOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)};
    // The box's far edges are exclusive in depth too, so a flat region needs back one above front;
    // the default of 0 for both would give an empty extent. Without a box the source offset stays
    // zero and the extent is the size in the source's description.
    if (sourceBox != nullptr) {
        region.srcOffset = {sourceBox->left, sourceBox->top, sourceBox->front};
        region.extent = {static_cast<uint32_t>(sourceBox->right - sourceBox->left),
                         static_cast<uint32_t>(sourceBox->bottom - sourceBox->top),
                         static_cast<uint32_t>(sourceBox->back - sourceBox->front)};
    } else {
        region.extent = {sourceDesc.width, sourceDesc.height, sourceDesc.depth};
    }
    return region;
}

// Halves each dimension once per level and never goes below 1: 256 by 64 by 1 at level 7 gives 2
// by 1 by 1.
VkExtent3D mipExtent(VkExtent3D levelZero, uint32_t mipLevel) {
    auto shrink = [mipLevel](uint32_t size) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels are answered
        // without the shift.
        return mipLevel >= 32 ? 1u : std::max(size >> mipLevel, 1u);
    };
    return {shrink(levelZero.width), shrink(levelZero.height), shrink(levelZero.depth)};
}

}  // namespace vantle
