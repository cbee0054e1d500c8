// How resource descriptions become Vulkan create records and memory requests.
#include "resource_descriptions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

namespace render_interface_tests {
namespace resource_descriptions_test {
namespace {

using vantle::MemoryAllocationFlag;
using vantle::MemoryUsage;
using vantle::RenderBufferDesc;
using vantle::RenderBufferFlag;
using vantle::RenderHeapType;
using vantle::RenderTextureDesc;
using vantle::RenderTextureDimension;
using vantle::RenderTextureFlag;
using vantle::RenderTextureViewDesc;
using vantle::RenderTextureViewDimension;

// Short names for the table below. The two transfer bits come from the heap type; the address bit
// depends on both the flags and the device feature.
constexpr VkBufferUsageFlags src = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
constexpr VkBufferUsageFlags dst = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
constexpr VkBufferUsageFlags address = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

// Rows that test a flag mostly use the UNKNOWN heap, which adds no transfer bits, so the expected
// value shows what the flag alone contributes.
TEST(BufferDescriptions, UsageFollowsTheFlagsTheHeapAndTheDeviceAddressFeature) {
    struct Case {
        const char* what;
        RenderHeapType heap;
        uint32_t flags;
        bool bufferDeviceAddress;
        VkBufferUsageFlags usage;
    };
    // The heap decides the copy direction: UPLOAD is only a source, READBACK only a destination,
    // DEFAULT and GPU_UPLOAD are both. FORMATTED gives a uniform texel buffer, and a storage texel
    // buffer is added when STORAGE is set too. With the feature on, constant, unordered-access,
    // acceleration-structure and binding-table buffers get an address; a vertex buffer does not.
    const Case cases[] = {
        {"default heap, no flags", RenderHeapType::DEFAULT, 0, false, src | dst},
        {"no heap, vertex", RenderHeapType::UNKNOWN, RenderBufferFlag::VERTEX, false,
         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT},
        {"upload heap", RenderHeapType::UPLOAD, 0, false, src},
        {"read-back heap", RenderHeapType::READBACK, 0, false, dst},
        {"GPU upload heap", RenderHeapType::GPU_UPLOAD, 0, false, src | dst},
        {"heap outside the enumeration", static_cast<RenderHeapType>(9), 0, false, 0},
        {"index", RenderHeapType::UNKNOWN, RenderBufferFlag::INDEX, false, VK_BUFFER_USAGE_INDEX_BUFFER_BIT},
        {"storage alone", RenderHeapType::UNKNOWN, RenderBufferFlag::STORAGE, false,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {"formatted alone", RenderHeapType::UNKNOWN, RenderBufferFlag::FORMATTED, false,
         VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT},
        {"formatted and storage", RenderHeapType::UNKNOWN, RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE,
         false,
         VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
             VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {"constant without the feature", RenderHeapType::UNKNOWN, RenderBufferFlag::CONSTANT, false,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
        {"constant with the feature", RenderHeapType::UNKNOWN, RenderBufferFlag::CONSTANT, true,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | address},
        {"vertex with the feature gets no address", RenderHeapType::DEFAULT, RenderBufferFlag::VERTEX, true,
         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | src | dst},
        {"unordered access with the feature", RenderHeapType::UNKNOWN, RenderBufferFlag::UNORDERED_ACCESS, true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | address},
        {"acceleration structure", RenderHeapType::UNKNOWN, RenderBufferFlag::ACCELERATION_STRUCTURE, true,
         VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | address},
        {"acceleration structure input", RenderHeapType::UNKNOWN, RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT, true,
         VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR | address},
        {"binding table without the feature", RenderHeapType::UNKNOWN, RenderBufferFlag::SHADER_BINDING_TABLE, false,
         VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR},
        {"binding table with the feature", RenderHeapType::UNKNOWN, RenderBufferFlag::SHADER_BINDING_TABLE, true,
         VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | address},
        {"Direct3D-only write flag", RenderHeapType::UNKNOWN, RenderBufferFlag::UNORDERED_ACCESS_WRITE, true, 0},
    };
    for (const Case& c : cases) {
        RenderBufferDesc desc{256, c.heap, c.flags, false};
        EXPECT_EQ(vantle::bufferUsage(desc, c.bufferDeviceAddress), c.usage) << c.what;
        // The create record is checked against the same expected value as bufferUsage(), so the
        // two cannot drift apart.
        VkBufferCreateInfo info = vantle::bufferCreateInfo(desc, c.bufferDeviceAddress);
        EXPECT_EQ(info.usage, c.usage) << c.what;
        EXPECT_EQ(info.size, 256u) << c.what;
        EXPECT_EQ(info.sharingMode, VK_SHARING_MODE_EXCLUSIVE) << c.what;
        // Vulkan reads the queue family list only for concurrent sharing, so an exclusive buffer
        // leaves the count at 0.
        EXPECT_EQ(info.queueFamilyIndexCount, 0u) << c.what;
        EXPECT_EQ(info.flags, 0u) << c.what;
    }
}

TEST(BufferDescriptions, MemoryRequestsByHeapType) {
    struct Case {
        RenderHeapType heap;
        bool committed;
        uint32_t flags;
        VkMemoryPropertyFlags required;
        VkMemoryPropertyFlags preferred;
    };
    constexpr uint32_t sequential = MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
    // Device-local memory is only a preference for DEFAULT, so another type may serve. GPU_UPLOAD
    // makes device-local and host-visible hard requirements, because memory lacking either could
    // not do its job. UPLOAD and READBACK name no property and state their need through the
    // host-access flag. Committing a buffer adds DEDICATED_MEMORY and changes nothing else.
    const Case cases[] = {
        {RenderHeapType::DEFAULT, false, 0, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT},
        {RenderHeapType::UPLOAD, false, sequential, 0, 0},
        {RenderHeapType::READBACK, false, MemoryAllocationFlag::HOST_ACCESS_RANDOM, 0, 0},
        {RenderHeapType::GPU_UPLOAD, false, sequential,
         VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0},
        {RenderHeapType::UNKNOWN, false, 0, 0, 0},
        {RenderHeapType::DEFAULT, true, MemoryAllocationFlag::DEDICATED_MEMORY, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT},
        {RenderHeapType::UPLOAD, true, sequential | MemoryAllocationFlag::DEDICATED_MEMORY, 0, 0},
    };
    for (const Case& c : cases) {
        // Heap and commitment are packed into one number for the failure message: UPLOAD is 2, so
        // a committed upload buffer is traced as 21.
        SCOPED_TRACE(static_cast<int>(c.heap) * 10 + c.committed);
        vantle::MemoryAllocationCreateInfo info = vantle::bufferAllocationInfo({64, c.heap, 0, c.committed});
        // Buffers leave the choice of memory to AUTO, unlike textures and pools, whose requests
        // further down expect UNKNOWN.
        EXPECT_EQ(info.usage, MemoryUsage::AUTO);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.requiredFlags, c.required);
        EXPECT_EQ(info.preferredFlags, c.preferred);
        EXPECT_EQ(info.pool, nullptr);
    }
}

// Shared starting point of 64 by 32 texels in an RGBA8 format. Width and height differ so that
// swapping them shows up; each test then overrides the fields it is about.
RenderTextureDesc texture2D(uint32_t flags = 0) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(64, 32, vantle::RenderFormat::R8G8B8A8_UNORM, flags);
    return desc;
}

TEST(TextureDescriptions, TheImageRecordComesFromTheDescription) {
    RenderTextureDesc desc = texture2D(RenderTextureFlag::RENDER_TARGET);
    // The counts 5, 3 and 4 are all different, so a record that mixes up mip levels, layers and
    // samples cannot pass.
    desc.mipLevels = 5;
    desc.arraySize = 3;
    desc.multisampling.sampleCount = 4;
    desc.textureArrangement = vantle::RenderTextureArrangement::ROW_MAJOR;
    VkImageCreateInfo info = vantle::imageCreateInfo(desc);
    EXPECT_EQ(info.imageType, VK_IMAGE_TYPE_2D);
    EXPECT_EQ(info.format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(info.extent.width, 64u);
    EXPECT_EQ(info.extent.height, 32u);
    // The description comes from Texture2D(), which has no depth argument, yet the extent needs a
    // depth of 1: Vulkan does not accept an image extent of 0.
    EXPECT_EQ(info.extent.depth, 1u);
    EXPECT_EQ(info.mipLevels, 5u);
    EXPECT_EQ(info.arrayLayers, 3u);
    // Vulkan's sample-count bits have the value of the count itself, so 4 samples are
    // VK_SAMPLE_COUNT_4_BIT.
    EXPECT_EQ(info.samples, VK_SAMPLE_COUNT_4_BIT);
    EXPECT_EQ(info.tiling, VK_IMAGE_TILING_LINEAR);
    EXPECT_EQ(info.sharingMode, VK_SHARING_MODE_EXCLUSIVE);
    EXPECT_EQ(info.initialLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(info.flags, 0u);

    struct Dimension {
        RenderTextureDimension dimension;
        VkImageType type;
    };
    // The same description is reused with only its dimension changed. An unknown dimension becomes
    // the MAX_ENUM value, which names no image type, instead of quietly passing as 2D.
    for (Dimension d : {Dimension{RenderTextureDimension::TEXTURE_1D, VK_IMAGE_TYPE_1D},
                        Dimension{RenderTextureDimension::TEXTURE_3D, VK_IMAGE_TYPE_3D},
                        Dimension{RenderTextureDimension::UNKNOWN, VK_IMAGE_TYPE_MAX_ENUM}}) {
        desc.dimension = d.dimension;
        EXPECT_EQ(vantle::imageCreateInfo(desc).imageType, d.type);
    }
    // UNKNOWN is an accepted arrangement here and means optimal tiling. Only a number outside the
    // enumeration, such as 7 below, turns into MAX_ENUM.
    desc.textureArrangement = vantle::RenderTextureArrangement::UNKNOWN;
    EXPECT_EQ(vantle::imageCreateInfo(desc).tiling, VK_IMAGE_TILING_OPTIMAL);
    desc.textureArrangement = static_cast<vantle::RenderTextureArrangement>(7);
    EXPECT_EQ(vantle::imageCreateInfo(desc).tiling, VK_IMAGE_TILING_MAX_ENUM);
}

TEST(TextureDescriptions, UsageAndCreateFlagsFromTheTextureFlags) {
    // Copying in both directions and sampling are allowed for a texture whatever its flags, so
    // each row lists only what its flags add to this.
    constexpr VkImageUsageFlags always =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    struct Case {
        const char* what;
        uint32_t flags;
        bool sampleLocations;
        VkImageUsageFlags usage;
        VkImageCreateFlags createFlags;
    };
    // Storage usage comes from STORAGE. UNORDERED_ACCESS alone adds nothing to a texture, although
    // it does make a buffer a storage buffer. The sample-locations create flag needs both the
    // depth-target flag and the setting, so the colour row with the setting on still expects 0.
    const Case cases[] = {
        {"no flags", 0, false, always, 0},
        {"render target", RenderTextureFlag::RENDER_TARGET, false, always | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0},
        {"depth target", RenderTextureFlag::DEPTH_TARGET, false, always | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
         0},
        {"storage and unordered access", RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS, false,
         always | VK_IMAGE_USAGE_STORAGE_BIT, 0},
        {"unordered access alone", RenderTextureFlag::UNORDERED_ACCESS, false, always, 0},
        {"cube", RenderTextureFlag::CUBE, false, always, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT},
        {"depth with sample locations", RenderTextureFlag::DEPTH_TARGET, true,
         always | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
         VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT},
        {"colour with sample locations", RenderTextureFlag::RENDER_TARGET, true,
         always | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0},
    };
    for (const Case& c : cases) {
        RenderTextureDesc desc = texture2D(c.flags);
        // This is set by hand because texture2D() takes only flags; sample locations live in the
        // multisampling record.
        desc.multisampling.sampleLocationsEnabled = c.sampleLocations;
        VkImageCreateInfo info = vantle::imageCreateInfo(desc);
        EXPECT_EQ(info.usage, c.usage) << c.what;
        EXPECT_EQ(info.flags, c.createFlags) << c.what;
    }
}

TEST(TextureDescriptions, MemoryRequestAndWholeRange) {
    RenderTextureDesc desc = texture2D(RenderTextureFlag::DEPTH_TARGET);
    desc.mipLevels = 4;
    desc.arraySize = 2;
    vantle::MemoryAllocationCreateInfo memory = vantle::textureAllocationInfo(desc);
    // With UNKNOWN as the usage, the wish for device-local memory is carried by preferredFlags
    // alone. It is not a requirement, so the allocation may fall back to other memory.
    EXPECT_EQ(memory.usage, MemoryUsage::UNKNOWN);
    EXPECT_EQ(memory.preferredFlags, VkMemoryPropertyFlags{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT});
    EXPECT_EQ(memory.flags, 0u);
    // Only committed changes between the two requests, so DEDICATED_MEMORY must come from it and
    // not from the depth-target flag.
    desc.committed = true;
    EXPECT_EQ(vantle::textureAllocationInfo(desc).flags, MemoryAllocationFlag::DEDICATED_MEMORY);

    // The whole range starts at level 0 and layer 0 and takes its counts straight from the
    // description: 4 levels and 2 layers.
    VkImageSubresourceRange range = vantle::textureSubresourceRange(desc);
    // The aspect follows the flags: a depth target gives the depth aspect and a render target,
    // checked below, the colour aspect.
    EXPECT_EQ(range.aspectMask, VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT});
    EXPECT_EQ(range.baseMipLevel, 0u);
    EXPECT_EQ(range.levelCount, 4u);
    EXPECT_EQ(range.baseArrayLayer, 0u);
    EXPECT_EQ(range.layerCount, 2u);
    EXPECT_EQ(vantle::textureAspect(RenderTextureFlag::RENDER_TARGET), VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT});
}

// The layer count picks between the plain and the array type: one layer gives 2D, four give
// 2D_ARRAY. The CUBE flag makes the image cube-compatible but leaves this view an array even at 6
// layers; a cube view has to be requested through a view description.
TEST(TextureDescriptions, TheOwnViewIsAnArrayForSeveralLayersButNeverACube) {
    struct Case {
        RenderTextureDimension dimension;
        uint32_t arraySize;
        uint32_t flags;
        VkImageViewType viewType;
    };
    const Case cases[] = {
        {RenderTextureDimension::TEXTURE_2D, 4, 0, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
        {RenderTextureDimension::TEXTURE_2D, 4, RenderTextureFlag::CUBE, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
        {RenderTextureDimension::TEXTURE_2D, 6, RenderTextureFlag::CUBE, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
        {RenderTextureDimension::TEXTURE_2D, 1, 0, VK_IMAGE_VIEW_TYPE_2D},
        {RenderTextureDimension::TEXTURE_1D, 1, 0, VK_IMAGE_VIEW_TYPE_1D},
        {RenderTextureDimension::TEXTURE_1D, 3, 0, VK_IMAGE_VIEW_TYPE_1D_ARRAY},
        {RenderTextureDimension::TEXTURE_3D, 1, 0, VK_IMAGE_VIEW_TYPE_3D},
        {RenderTextureDimension::UNKNOWN, 1, 0, VK_IMAGE_VIEW_TYPE_MAX_ENUM},
    };
    for (const Case& c : cases) {
        RenderTextureDesc desc = texture2D(c.flags);
        desc.dimension = c.dimension;
        desc.arraySize = c.arraySize;
        // Heap of numbers in the message: dimension, layer count and flags identify the row, as
        // these cases carry no text of their own.
        EXPECT_EQ(vantle::defaultViewType(desc), c.viewType)
            << static_cast<int>(c.dimension) << " x" << c.arraySize << " flags " << c.flags;
    }
}

// A count is cut to what is left after the start index, and the view type is then chosen from the
// resulting layer count rather than from the requested one.
TEST(TextureDescriptions, ViewsCoverWhatRemainsFromTheirSliceAndTakeTheirTypeFromTheLayerCount) {
    // As a mip or layer count this means everything from the start index on. It is also the
    // default of both counts in a view description.
    constexpr uint32_t all = 0xFFFFFFFF;
    struct Case {
        const char* what;
        uint32_t textureMips;
        uint32_t textureLayers;
        RenderTextureViewDimension dimension;
        // These four are the request; the four on the next line are the range expected from it, in
        // the same order.
        uint32_t mipSlice, mipLevels, arrayIndex, arraySize;
        uint32_t baseMip, mipCount, baseLayer, layerCount;
        VkImageViewType viewType;
    };
    // Five mips from slice 2 leave 5 - 2 = 3. Asking for 9 of 4 mips from slice 1 gives 4 - 1 = 3,
    // not 9. Twelve layers hold two cubes and so make a CUBE_ARRAY, but starting at layer 6 leaves
    // 12 - 6 = 6 layers, which is a single CUBE. One layer picked out of 6 gives plain 2D even
    // though the texture is layered.
    const Case cases[] = {
        {"5 mips from slice 2, all", 5, 1, RenderTextureViewDimension::TEXTURE_2D, 2, all, 0, all, 2, 3, 0, 1,
         VK_IMAGE_VIEW_TYPE_2D},
        {"one mip from slice 1", 5, 1, RenderTextureViewDimension::TEXTURE_2D, 1, 1, 0, all, 1, 1, 0, 1,
         VK_IMAGE_VIEW_TYPE_2D},
        {"more mips than remain", 4, 1, RenderTextureViewDimension::TEXTURE_2D, 1, 9, 0, all, 1, 3, 0, 1,
         VK_IMAGE_VIEW_TYPE_2D},
        {"2D over 6 layers", 1, 6, RenderTextureViewDimension::TEXTURE_2D, 0, all, 0, all, 0, 1, 0, 6,
         VK_IMAGE_VIEW_TYPE_2D_ARRAY},
        {"one layer of 6", 1, 6, RenderTextureViewDimension::TEXTURE_2D, 0, all, 3, 1, 0, 1, 3, 1,
         VK_IMAGE_VIEW_TYPE_2D},
        {"cube over 6", 1, 6, RenderTextureViewDimension::TEXTURE_CUBE, 0, all, 0, all, 0, 1, 0, 6,
         VK_IMAGE_VIEW_TYPE_CUBE},
        {"cube over 12", 1, 12, RenderTextureViewDimension::TEXTURE_CUBE, 0, all, 0, all, 0, 1, 0, 12,
         VK_IMAGE_VIEW_TYPE_CUBE_ARRAY},
        {"second cube of 12", 1, 12, RenderTextureViewDimension::TEXTURE_CUBE, 0, all, 6, all, 0, 1, 6, 6,
         VK_IMAGE_VIEW_TYPE_CUBE},
        {"1D over 4 layers", 1, 4, RenderTextureViewDimension::TEXTURE_1D, 0, all, 0, all, 0, 1, 0, 4,
         VK_IMAGE_VIEW_TYPE_1D_ARRAY},
        {"3D", 3, 1, RenderTextureViewDimension::TEXTURE_3D, 0, all, 0, all, 0, 3, 0, 1, VK_IMAGE_VIEW_TYPE_3D},
        {"unknown dimension", 1, 1, RenderTextureViewDimension::UNKNOWN, 0, all, 0, all, 0, 1, 0, 1,
         VK_IMAGE_VIEW_TYPE_MAX_ENUM},
    };
    for (const Case& c : cases) {
        // The texture stays 2D in all rows, even those asking for a 1D or 3D view: the view type
        // comes from the view's own dimension.
        RenderTextureDesc texture = texture2D();
        texture.mipLevels = c.textureMips;
        texture.arraySize = c.textureLayers;
        RenderTextureViewDesc view;
        view.dimension = c.dimension;
        view.mipSlice = c.mipSlice;
        view.mipLevels = c.mipLevels;
        view.arrayIndex = c.arrayIndex;
        view.arraySize = c.arraySize;
        vantle::TextureViewRange result = vantle::textureViewRange(texture, view);
        EXPECT_EQ(result.range.aspectMask, VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT}) << c.what;
        EXPECT_EQ(result.range.baseMipLevel, c.baseMip) << c.what;
        EXPECT_EQ(result.range.levelCount, c.mipCount) << c.what;
        EXPECT_EQ(result.range.baseArrayLayer, c.baseLayer) << c.what;
        EXPECT_EQ(result.range.layerCount, c.layerCount) << c.what;
        EXPECT_EQ(result.viewType, c.viewType) << c.what;
    }
    // The view carries no flags, so the aspect has to come from the texture. An otherwise empty
    // view description is enough to show it.
    RenderTextureDesc depth = texture2D(RenderTextureFlag::DEPTH_TARGET);
    EXPECT_EQ(vantle::textureViewRange(depth, RenderTextureViewDesc{}).range.aspectMask,
              VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT});
}

TEST(TextureDescriptions, SwizzlesKeepTheirValueAndUnknownOnesAreTheIdentity) {
    using vantle::RenderSwizzle;
    // A channel with an unknown swizzle, here 9, falls back to the identity, so it passes through
    // unchanged. The sampler conversions below answer unknown values with MAX_ENUM instead.
    VkComponentMapping mapping = vantle::componentMapping(
        {RenderSwizzle::A, RenderSwizzle::ZERO, RenderSwizzle::ONE, static_cast<RenderSwizzle>(9)});
    EXPECT_EQ(mapping.r, VK_COMPONENT_SWIZZLE_A);
    EXPECT_EQ(mapping.g, VK_COMPONENT_SWIZZLE_ZERO);
    EXPECT_EQ(mapping.b, VK_COMPONENT_SWIZZLE_ONE);
    EXPECT_EQ(mapping.a, VK_COMPONENT_SWIZZLE_IDENTITY);
    // An empty mapping leaves the channels as they are, which is what a view gets when it sets no
    // mapping.
    VkComponentMapping identity = vantle::componentMapping({});
    EXPECT_EQ(identity.r, VK_COMPONENT_SWIZZLE_IDENTITY);
    // Each source is given to a channel other than its own, so the third entry, G, must arrive in
    // b. A conversion that ignored the entry and returned the channel's own name would fail.
    EXPECT_EQ(
        vantle::componentMapping({RenderSwizzle::IDENTITY, RenderSwizzle::R, RenderSwizzle::G, RenderSwizzle::B}).b,
        VK_COMPONENT_SWIZZLE_G);
}

TEST(SamplerDescriptions, TheRenderersFixedSamplerAndValuesOutsideTheEnumerations) {
    vantle::RenderSamplerDesc desc;
    // The two filters differ, as do the three address modes, so a value copied into the wrong
    // field is noticed.
    desc.minFilter = vantle::RenderFilter::LINEAR;
    desc.magFilter = vantle::RenderFilter::NEAREST;
    desc.mipmapMode = vantle::RenderMipmapMode::LINEAR;
    desc.addressU = vantle::RenderTextureAddressMode::WRAP;
    desc.addressV = vantle::RenderTextureAddressMode::MIRROR_ONCE;
    desc.addressW = vantle::RenderTextureAddressMode::CLAMP;
    desc.mipLODBias = -0.25f;
    // The description holds a whole number and Vulkan a float, so 16 is expected as 16.0f.
    desc.maxAnisotropy = 16;
    desc.anisotropyEnabled = true;
    // Comparison is left disabled, yet the function is still translated; whether it matters is
    // decided by compareEnable.
    desc.comparisonFunc = vantle::RenderComparisonFunction::NEVER;
    desc.borderColor = vantle::RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    // With FLT_MAX there is in effect no upper limit on the mip level. The value has to pass
    // through unchanged, which is why it is compared exactly.
    desc.maxLOD = FLT_MAX;
    VkSamplerCreateInfo info = vantle::samplerCreateInfo(desc);
    EXPECT_EQ(info.minFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(info.magFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(info.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
    EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    EXPECT_FLOAT_EQ(info.mipLodBias, -0.25f);
    EXPECT_FLOAT_EQ(info.maxAnisotropy, 16.0f);
    EXPECT_TRUE(info.anisotropyEnable);
    EXPECT_EQ(info.compareOp, VK_COMPARE_OP_NEVER);
    EXPECT_FALSE(info.compareEnable);
    EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK);
    EXPECT_EQ(info.maxLod, FLT_MAX);
    EXPECT_FALSE(info.unnormalizedCoordinates);
    EXPECT_EQ(info.flags, 0u);

    vantle::RenderSamplerDesc unknown;  // every enumeration at 0, outside its range
    VkSamplerCreateInfo outside = vantle::samplerCreateInfo(unknown);
    // An unknown value is marked with MAX_ENUM rather than replaced by a default, so
    // samplerCreateInfoValid() can tell that the description was unusable.
    EXPECT_EQ(outside.minFilter, VK_FILTER_MAX_ENUM);
    EXPECT_EQ(outside.mipmapMode, VK_SAMPLER_MIPMAP_MODE_MAX_ENUM);
    EXPECT_EQ(outside.addressModeW, VK_SAMPLER_ADDRESS_MODE_MAX_ENUM);
    EXPECT_EQ(outside.compareOp, VK_COMPARE_OP_MAX_ENUM);
    EXPECT_EQ(outside.borderColor, VK_BORDER_COLOR_MAX_ENUM);
    // The first description is reused to reach two address modes and a border colour that it did
    // not cover.
    desc.addressU = vantle::RenderTextureAddressMode::MIRROR;
    desc.addressV = vantle::RenderTextureAddressMode::BORDER;
    desc.borderColor = vantle::RenderBorderColor::TRANSPARENT_BLACK;
    info = vantle::samplerCreateInfo(desc);
    EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
    EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);
}

// What may reach the driver: every filter, mipmap mode and address mode known; the comparison
// function only when comparison is enabled, the border colour only when an address mode uses it.
TEST(SamplerDescriptions, OnlyDescriptionsTheDriverCanReadAreValid) {
    using vantle::RenderTextureAddressMode;
    // A baseline that is just valid. The comparison function and the border colour stay at 0,
    // which is outside their ranges, so the rows can show when these two begin to matter.
    vantle::RenderSamplerDesc known;
    known.minFilter = known.magFilter = vantle::RenderFilter::LINEAR;
    known.mipmapMode = vantle::RenderMipmapMode::NEAREST;
    known.addressU = known.addressV = known.addressW = RenderTextureAddressMode::CLAMP;
    struct Case {
        const char* name;
        // Receives a copy of the baseline and edits it in place. Apart from the row that clears
        // everything, a row touches only the setting it is about, so a changed verdict has one
        // cause.
        std::function<void(vantle::RenderSamplerDesc&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"known enumerations, comparison and border unused", [](vantle::RenderSamplerDesc&) {}, true},
        {"all zero",
         [](vantle::RenderSamplerDesc& d) {
             d = {};
         },
         false},
        {"unknown min filter",
         [](vantle::RenderSamplerDesc& d) {
             // Empty braces give the enumeration the value 0, which none of its known values uses.
             d.minFilter = {};
         },
         false},
        {"unknown mag filter",
         [](vantle::RenderSamplerDesc& d) {
             d.magFilter = {};
         },
         false},
        {"unknown mipmap mode",
         [](vantle::RenderSamplerDesc& d) {
             d.mipmapMode = {};
         },
         false},
        {"unknown address W",
         [](vantle::RenderSamplerDesc& d) {
             d.addressW = {};
         },
         false},
        {"address V past MIRROR_ONCE",
         [](vantle::RenderSamplerDesc& d) {
             // MIRROR_ONCE is the last address mode, so 6 is the first number past the end; the
             // rows using 0 test the other side of the range.
             d.addressV = static_cast<RenderTextureAddressMode>(6);
         },
         false},
        {"comparison enabled with an unknown function",
         [](vantle::RenderSamplerDesc& d) {
             // The baseline's function is still 0. That was accepted while comparison was off and
             // makes the description invalid now.
             d.comparisonEnabled = true;
         },
         false},
        {"comparison enabled with a known function",
         [](vantle::RenderSamplerDesc& d) {
             d.comparisonEnabled = true;
             d.comparisonFunc = vantle::RenderComparisonFunction::LESS;
         },
         true},
        {"border address with an unknown colour",
         [](vantle::RenderSamplerDesc& d) {
             // One axis in BORDER mode is enough for the border colour to be needed, and the
             // baseline leaves that at 0.
             d.addressU = RenderTextureAddressMode::BORDER;
         },
         false},
        {"border address with a known colour",
         [](vantle::RenderSamplerDesc& d) {
             d.addressU = RenderTextureAddressMode::BORDER;
             d.borderColor = vantle::RenderBorderColor::OPAQUE_WHITE;
         },
         true},
    };
    for (const Case& c : cases) {
        // Taking a new copy for each row keeps the changes from piling up.
        vantle::RenderSamplerDesc desc = known;
        c.change(desc);
        // Validity is judged on the converted Vulkan record, so this covers both steps: the
        // conversion must mark an unknown value and the check must find the mark.
        EXPECT_EQ(vantle::samplerCreateInfoValid(vantle::samplerCreateInfo(desc)), c.valid) << c.name;
    }
}

TEST(SamplerDescriptions, ComparisonFunctionsKeepTheirOrder) {
    // The interface counts comparison functions from 1 and Vulkan from 0, so each maps to its
    // value minus one: NEVER goes from 1 to 0 and ALWAYS from 8 to 7.
    for (uint32_t value = 1; value <= 8; value++) {
        EXPECT_EQ(vantle::toVkCompareOp(static_cast<vantle::RenderComparisonFunction>(value)),
                  static_cast<VkCompareOp>(value - 1));
    }
    // The loop compares only numbers; this line ties the last of them to its name.
    EXPECT_EQ(vantle::toVkCompareOp(vantle::RenderComparisonFunction::ALWAYS), VK_COMPARE_OP_ALWAYS);
    // Without a range check, 9 would become 8, which is no Vulkan comparison either but would not
    // be the MAX_ENUM that the validity check relies on.
    EXPECT_EQ(vantle::toVkCompareOp(static_cast<vantle::RenderComparisonFunction>(9)), VK_COMPARE_OP_MAX_ENUM);
}

TEST(PoolDescriptions, MemoryRequestsByHeapType) {
    struct Case {
        RenderHeapType heap;
        uint32_t flags;
        VkMemoryPropertyFlags preferred;
    };
    // A pool is described by its heap type alone. DEFAULT prefers device-local memory, while
    // UPLOAD and READBACK ask for the same kind of host access as their buffers do. GPU_UPLOAD
    // adds no flag and no preference here, so a pool's request cannot be assumed to equal that of
    // a buffer on the same heap.
    const Case cases[] = {
        {RenderHeapType::DEFAULT, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT},
        {RenderHeapType::UPLOAD, MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE, 0},
        {RenderHeapType::READBACK, MemoryAllocationFlag::HOST_ACCESS_RANDOM, 0},
        {RenderHeapType::GPU_UPLOAD, 0, 0},
        {RenderHeapType::UNKNOWN, 0, 0},
    };
    for (const Case& c : cases) {
        vantle::MemoryAllocationCreateInfo info = vantle::poolAllocationInfo(c.heap);
        // Pools state their usage as UNKNOWN, as textures do, so the flags and preferences in the
        // table are all that steers the choice of memory.
        EXPECT_EQ(info.usage, MemoryUsage::UNKNOWN);
        EXPECT_EQ(info.flags, c.flags) << static_cast<int>(c.heap);
        EXPECT_EQ(info.preferredFlags, c.preferred) << static_cast<int>(c.heap);
        // No heap type makes a memory property mandatory for a pool.
        EXPECT_EQ(info.requiredFlags, 0u);
    }
}

}  // namespace
}  // namespace resource_descriptions_test
}  // namespace render_interface_tests
