/*
 * Translates the render interface's buffer, texture, view, sampler and pool descriptions into
 * Vulkan create records and memory requests. File-local converters each turn one enumeration value
 * into its Vulkan counterpart, and the functions after them assemble whole records from the
 * results. Most converters answer an unknown value with a MAX_ENUM marker instead of an error, so
 * a sampler record has to pass samplerCreateInfoValid before a driver sees it. Heap types are
 * handled in heapTransferUsage, bufferAllocationInfo and poolAllocationInfo, which have to be
 * extended together. textureAspect feeds both whole-texture and view ranges, which keeps the two
 * in agreement.
 */
#include "resource_descriptions.h"

#include <algorithm>

#include "vulkan_formats.h"

namespace vantle {

namespace {

// Flags for which a buffer gets a device address.
constexpr uint32_t DeviceAddressFlags = RenderBufferFlag::CONSTANT | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                        RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::SHADER_BINDING_TABLE;

// The transfer direction follows the side the CPU is on: an upload buffer is copied from, a
// read-back buffer is copied into, and the other two heaps may be either end. An unknown heap type
// adds no transfer bits.
VkBufferUsageFlags heapTransferUsage(RenderHeapType heapType) {
    switch (heapType) {
        case RenderHeapType::DEFAULT:
        case RenderHeapType::GPU_UPLOAD:
            return VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        case RenderHeapType::UPLOAD:
            return VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        case RenderHeapType::READBACK:
            return VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        default:
            return 0;
    }
}

VkImageType toVkImageType(RenderTextureDimension dimension) {
    switch (dimension) {
        case RenderTextureDimension::TEXTURE_1D:
            return VK_IMAGE_TYPE_1D;
        case RenderTextureDimension::TEXTURE_2D:
            return VK_IMAGE_TYPE_2D;
        case RenderTextureDimension::TEXTURE_3D:
            return VK_IMAGE_TYPE_3D;
        default:
            return VK_IMAGE_TYPE_MAX_ENUM;
    }
}

// UNKNOWN leaves the texel order to the driver. ROW_MAJOR demands linear rows, for which Vulkan
// guarantees far fewer formats and usages.
VkImageTiling toVkImageTiling(RenderTextureArrangement arrangement) {
    switch (arrangement) {
        case RenderTextureArrangement::UNKNOWN:
            return VK_IMAGE_TILING_OPTIMAL;
        case RenderTextureArrangement::ROW_MAJOR:
            return VK_IMAGE_TILING_LINEAR;
        default:
            return VK_IMAGE_TILING_MAX_ENUM;
    }
}

// The plain type of a dimension, or its array type for more than one layer.
VkImageViewType viewTypeFor(RenderTextureViewDimension dimension, uint32_t layerCount) {
    // One layer of a 2D view stays 2D and two become 2D_ARRAY. Cubes count faces, so 6 layers are
    // one cube and 12 are a cube array. The 3D case ignores the count because Vulkan has no 3D
    // array view.
    bool array = layerCount > 1;
    switch (dimension) {
        case RenderTextureViewDimension::TEXTURE_1D:
            return array ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
        case RenderTextureViewDimension::TEXTURE_2D:
            return array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        case RenderTextureViewDimension::TEXTURE_3D:
            return VK_IMAGE_VIEW_TYPE_3D;
        case RenderTextureViewDimension::TEXTURE_CUBE:
            return layerCount > 6 ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
        default:
            return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

VkComponentSwizzle toVkSwizzle(RenderSwizzle swizzle) {
    // The cast relies on both enumerations numbering their members alike up to A; reordering
    // RenderSwizzle would silently select other channels.
    auto value = static_cast<uint32_t>(swizzle);
    return value <= static_cast<uint32_t>(RenderSwizzle::A) ? static_cast<VkComponentSwizzle>(value)
                                                            : VK_COMPONENT_SWIZZLE_IDENTITY;
}

// The MAX_ENUM fallback here and in the three converters below is what samplerCreateInfoValid
// looks for. Returning a real default instead would let a bad description pass unnoticed.
VkFilter toVkFilter(RenderFilter filter) {
    switch (filter) {
        case RenderFilter::NEAREST:
            return VK_FILTER_NEAREST;
        case RenderFilter::LINEAR:
            return VK_FILTER_LINEAR;
        default:
            return VK_FILTER_MAX_ENUM;
    }
}

VkSamplerMipmapMode toVkMipmapMode(RenderMipmapMode mode) {
    switch (mode) {
        case RenderMipmapMode::NEAREST:
            return VK_SAMPLER_MIPMAP_MODE_NEAREST;
        case RenderMipmapMode::LINEAR:
            return VK_SAMPLER_MIPMAP_MODE_LINEAR;
        default:
            return VK_SAMPLER_MIPMAP_MODE_MAX_ENUM;
    }
}

VkSamplerAddressMode toVkAddressMode(RenderTextureAddressMode mode) {
    switch (mode) {
        case RenderTextureAddressMode::WRAP:
            return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case RenderTextureAddressMode::MIRROR:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        case RenderTextureAddressMode::CLAMP:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        case RenderTextureAddressMode::BORDER:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
        // Vulkan accepts this mode only on a device with the mirror-clamp-to-edge feature or
        // extension enabled.
        case RenderTextureAddressMode::MIRROR_ONCE:
            return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
        default:
            return VK_SAMPLER_ADDRESS_MODE_MAX_ENUM;
    }
}

// These are the floating-point border colours; Vulkan has separate ones for integer textures.
VkBorderColor toVkBorderColor(RenderBorderColor color) {
    switch (color) {
        case RenderBorderColor::TRANSPARENT_BLACK:
            return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        case RenderBorderColor::OPAQUE_BLACK:
            return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
        case RenderBorderColor::OPAQUE_WHITE:
            return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
        default:
            return VK_BORDER_COLOR_MAX_ENUM;
    }
}

}  // namespace

// Starts from the heap's transfer bits and ORs in the bits of the flags present. For example, an
// UPLOAD buffer flagged INDEX and CONSTANT gets TRANSFER_SRC, INDEX_BUFFER and UNIFORM_BUFFER,
// plus SHADER_DEVICE_ADDRESS if bufferDeviceAddress is true, because CONSTANT is among
// DeviceAddressFlags.
VkBufferUsageFlags bufferUsage(const RenderBufferDesc& desc, bool bufferDeviceAddress) {
    const uint32_t flags = desc.flags;
    VkBufferUsageFlags usage = heapTransferUsage(desc.heapType);
    auto add = [&](uint32_t flag, VkBufferUsageFlags bits) {
        if ((flags & flag) != 0) {
            usage |= bits;
        }
    };
    add(RenderBufferFlag::VERTEX, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    add(RenderBufferFlag::INDEX, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    add(RenderBufferFlag::STORAGE, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    add(RenderBufferFlag::CONSTANT, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    add(RenderBufferFlag::FORMATTED, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT);
    // A texel buffer that shaders can write needs both flags. The pair is tested here because add,
    // given both flags as one mask, would match either of them alone.
    if ((flags & RenderBufferFlag::FORMATTED) != 0 && (flags & RenderBufferFlag::STORAGE) != 0) {
        usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    add(RenderBufferFlag::ACCELERATION_STRUCTURE, VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR);
    add(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT,
        VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR);
    // Shares its usage bit with STORAGE but, unlike STORAGE, also counts among DeviceAddressFlags,
    // so the two flags are not interchangeable.
    add(RenderBufferFlag::UNORDERED_ACCESS, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    add(RenderBufferFlag::SHADER_BINDING_TABLE, VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR);
    // Vulkan allows this bit only with the bufferDeviceAddress feature enabled, and a buffer
    // created without the bit must not be asked for its address.
    if (bufferDeviceAddress && (flags & DeviceAddressFlags) != 0) {
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    return usage;
}

VkBufferCreateInfo bufferCreateInfo(const RenderBufferDesc& desc, bool bufferDeviceAddress) {
    // Brace initialization zeroes the fields not set below, so pNext, the create flags and the
    // queue family list stay empty; exclusive sharing ignores that list.
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = desc.size;
    info.usage = bufferUsage(desc, bufferDeviceAddress);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    return info;
}

MemoryAllocationCreateInfo bufferAllocationInfo(const RenderBufferDesc& desc) {
    MemoryAllocationCreateInfo info;
    info.usage = MemoryUsage::AUTO;
    switch (desc.heapType) {
        case RenderHeapType::DEFAULT:
            info.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            break;
        case RenderHeapType::UPLOAD:
            info.flags = MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
            break;
        case RenderHeapType::READBACK:
            info.flags = MemoryAllocationFlag::HOST_ACCESS_RANDOM;
            break;
        case RenderHeapType::GPU_UPLOAD:
            info.flags = MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
            // Both properties are required, not merely preferred as for DEFAULT: the CPU writes
            // straight into this memory, so a type lacking either one does not serve.
            info.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
            break;
        default:
            break;
    }
    // The OR keeps the host-access flag chosen above, so a committed UPLOAD buffer is both
    // sequentially written and dedicated.
    if (desc.committed) {
        info.flags |= MemoryAllocationFlag::DEDICATED_MEMORY;
    }
    return info;
}

// The depth flag wins over the others: a texture flagged as both depth and render target is still
// addressed by its depth aspect.
VkImageAspectFlags textureAspect(uint32_t textureFlags) {
    return (textureFlags & RenderTextureFlag::DEPTH_TARGET) != 0 ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                 : VK_IMAGE_ASPECT_COLOR_BIT;
}

VkImageSubresourceRange textureSubresourceRange(const RenderTextureDesc& desc) {
    // The fields are aspect, first mip, mip count, first layer and layer count; the two zeros
    // start the range at the largest mip and the first layer.
    return {textureAspect(desc.flags), 0, desc.mipLevels, 0, desc.arraySize};
}

VkImageCreateInfo imageCreateInfo(const RenderTextureDesc& desc) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = toVkImageType(desc.dimension);
    info.format = toVkFormat(desc.format);
    info.extent = {desc.width, desc.height, desc.depth};
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = desc.arraySize;
    // The cast works because each VkSampleCountFlagBits value equals the count it names, 4 samples
    // being 0x4. The count therefore has to be a power of two from 1 to 64.
    info.samples = static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount);
    info.tiling = toVkImageTiling(desc.textureArrangement);
    // Granted whatever the flags say, so copies and shader reads need no flag of their own;
    // attachment and storage usage are opt-in below.
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if ((desc.flags & RenderTextureFlag::RENDER_TARGET) != 0) {
        info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) != 0) {
        info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    if ((desc.flags & RenderTextureFlag::STORAGE) != 0) {
        info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    }
    // Lets cube views be made from the image. Vulkan demands a square 2D image with at least 6
    // layers for this bit, which the description has to meet.
    if ((desc.flags & RenderTextureFlag::CUBE) != 0) {
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    // Vulkan defines this bit for depth formats, so a request for custom sample locations has no
    // effect on the create flags of other textures.
    if (desc.multisampling.sampleLocationsEnabled && (desc.flags & RenderTextureFlag::DEPTH_TARGET) != 0) {
        info.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
}

// Heap type plays no part for textures: device-local memory is a preference, which leaves other
// memory types possible.
MemoryAllocationCreateInfo textureAllocationInfo(const RenderTextureDesc& desc) {
    MemoryAllocationCreateInfo info;
    info.usage = MemoryUsage::UNKNOWN;
    info.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    if (desc.committed) {
        info.flags |= MemoryAllocationFlag::DEDICATED_MEMORY;
    }
    return info;
}

// Goes through viewTypeFor so that a texture's own view and its explicit views choose array types
// alike: a 2D texture with 1 layer gives 2D, and one with 6 layers gives 2D_ARRAY even when
// flagged CUBE.
VkImageViewType defaultViewType(const RenderTextureDesc& desc) {
    switch (desc.dimension) {
        case RenderTextureDimension::TEXTURE_1D:
            return viewTypeFor(RenderTextureViewDimension::TEXTURE_1D, desc.arraySize);
        case RenderTextureDimension::TEXTURE_2D:
            return viewTypeFor(RenderTextureViewDimension::TEXTURE_2D, desc.arraySize);
        case RenderTextureDimension::TEXTURE_3D:
            return VK_IMAGE_VIEW_TYPE_3D;
        default:
            return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

TextureViewRange textureViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view) {
    TextureViewRange result;
    result.range.aspectMask = textureAspect(texture.flags);
    result.range.baseMipLevel = view.mipSlice;
    // What remains past the slice caps the request: with 10 mips and slice 3, asking for 4 gives
    // min(7, 4) = 4 and asking for 100 gives 7. The slice, like the array index below, must lie
    // inside the texture for the difference to be a remaining count.
    result.range.levelCount = std::min(texture.mipLevels - view.mipSlice, view.mipLevels);
    result.range.baseArrayLayer = view.arrayIndex;
    result.range.layerCount = std::min(texture.arraySize - view.arrayIndex, view.arraySize);
    // Uses the clamped layer count, not the requested one. A cube view asking for 100 layers of a
    // 6-layer texture from index 0 gets 6, and so stays a plain cube instead of becoming a cube
    // array.
    result.viewType = viewTypeFor(view.dimension, result.range.layerCount);
    return result;
}

VkComponentMapping componentMapping(const RenderComponentMapping& mapping) {
    return {toVkSwizzle(mapping.r), toVkSwizzle(mapping.g), toVkSwizzle(mapping.b), toVkSwizzle(mapping.a)};
}

VkCompareOp toVkCompareOp(RenderComparisonFunction function) {
    auto value = static_cast<uint32_t>(function);
    bool known = value >= static_cast<uint32_t>(RenderComparisonFunction::NEVER) &&
                 value <= static_cast<uint32_t>(RenderComparisonFunction::ALWAYS);
    // Vulkan counts these operations from 0, one lower than the render interface: value 1 becomes
    // 0 (VK_COMPARE_OP_NEVER) and 8 becomes 7 (VK_COMPARE_OP_ALWAYS). The lower bound in the check
    // keeps 0 from wrapping around.
    return known ? static_cast<VkCompareOp>(value - 1) : VK_COMPARE_OP_MAX_ENUM;
}

VkSamplerCreateInfo samplerCreateInfo(const RenderSamplerDesc& desc) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.minFilter = toVkFilter(desc.minFilter);
    info.magFilter = toVkFilter(desc.magFilter);
    info.mipmapMode = toVkMipmapMode(desc.mipmapMode);
    info.addressModeU = toVkAddressMode(desc.addressU);
    info.addressModeV = toVkAddressMode(desc.addressV);
    info.addressModeW = toVkAddressMode(desc.addressW);
    info.mipLodBias = desc.mipLODBias;
    info.maxAnisotropy = static_cast<float>(desc.maxAnisotropy);
    info.anisotropyEnable = desc.anisotropyEnabled;
    // Converted even when comparison is disabled, so a usable sampler may carry MAX_ENUM here; the
    // same holds for the border colour when no address mode reads it.
    info.compareOp = toVkCompareOp(desc.comparisonFunc);
    info.compareEnable = desc.comparisonEnabled;
    info.minLod = desc.minLOD;
    info.maxLod = desc.maxLOD;
    info.borderColor = toVkBorderColor(desc.borderColor);
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

// Fields the driver would not read are excused: three CLAMP modes, comparison off and an unknown
// border colour pass, but changing addressW to BORDER makes the same record fail. The LOD range
// and anisotropy are not examined.
bool samplerCreateInfoValid(const VkSamplerCreateInfo& info) {
    const VkSamplerAddressMode modes[] = {info.addressModeU, info.addressModeV, info.addressModeW};
    const auto usesBorder = [&] {
        return std::find(std::begin(modes), std::end(modes), VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER) !=
               std::end(modes);
    };
    return info.minFilter != VK_FILTER_MAX_ENUM && info.magFilter != VK_FILTER_MAX_ENUM &&
           info.mipmapMode != VK_SAMPLER_MIPMAP_MODE_MAX_ENUM &&
           std::find(std::begin(modes), std::end(modes), VK_SAMPLER_ADDRESS_MODE_MAX_ENUM) == std::end(modes) &&
           (!info.compareEnable || info.compareOp != VK_COMPARE_OP_MAX_ENUM) &&
           (!usesBorder() || info.borderColor != VK_BORDER_COLOR_MAX_ENUM);
}

// Follows bufferAllocationInfo with two differences: usage is UNKNOWN, and GPU_UPLOAD takes the
// default branch. Dedicated memory is decided per resource, so it has no place here.
MemoryAllocationCreateInfo poolAllocationInfo(RenderHeapType heapType) {
    MemoryAllocationCreateInfo info;
    info.usage = MemoryUsage::UNKNOWN;
    switch (heapType) {
        case RenderHeapType::DEFAULT:
            info.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            break;
        case RenderHeapType::UPLOAD:
            info.flags = MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
            break;
        case RenderHeapType::READBACK:
            info.flags = MemoryAllocationFlag::HOST_ACCESS_RANDOM;
            break;
        default:
            break;
    }
    return info;
}

}  // namespace vantle
