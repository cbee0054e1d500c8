// Buffers, textures, views, samplers and framebuffers of the Direct3D 12 backend: the
// translations of the description records by tables, then creation, views and framebuffers on
// vkd3d over the machine's Vulkan driver (mapping, copies, the failed 1 TiB buffer and
// creation from several threads are in backend_resources_test.cpp, run on both backends).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d12_buffer.h"
#include "d3d12_device.h"
#include "d3d12_framebuffer.h"
#include "d3d12_sampler.h"
#include "d3d12_texture.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace vantle {
namespace d3d12_resources_test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Width and height differ so that a swap of the two would show. Tests change the returned
// description where they need more levels, depth or flags; members not set here keep their
// defaults.
RenderTextureDesc textureDesc(RenderTextureDimension dimension, uint32_t arraySize, uint32_t samples,
                              RenderFormat format = RenderFormat::R8G8B8A8_UNORM) {
    RenderTextureDesc desc;
    desc.dimension = dimension;
    desc.width = 64;
    desc.height = 32;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = arraySize;
    desc.multisampling.sampleCount = samples;
    desc.format = format;
    return desc;
}

TEST(D3D12BufferTranslation, SizesStatesAndUnorderedAccessFollowTheDescription) {
    struct Case {
        const char* name;
        RenderBufferDesc desc;
        uint64_t width;
        uint32_t states;
        bool unorderedAccess;
    };
    // Only the constant flag rounds the width, up to the next multiple of 256: 100 becomes 256,
    // 256 stays, 257 becomes 512, while a plain 100 stays 100. The state follows the heap type,
    // except that an acceleration structure in the default heap has to start in its own state,
    // 0x400000. The storage flag alone does not give unordered access.
    const Case cases[] = {
        {"constant 100", {100, RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT, false}, 256, 0, false},
        {"constant 256", {256, RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT, false}, 256, 0, false},
        {"constant 257", {257, RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT, false}, 512, 0, false},
        {"plain 100", {100, RenderHeapType::DEFAULT, 0, false}, 100, 0, false},
        {"upload", {64, RenderHeapType::UPLOAD, 0, false}, 64, 0xAC3, false},
        {"readback", {64, RenderHeapType::READBACK, 0, false}, 64, 0x400, false},
        {"GPU upload", {64, RenderHeapType::GPU_UPLOAD, 0, false}, 64, 0, false},
        {"acceleration structure",
         {64, RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE, false},
         64,
         0x400000,
         true},
        {"unordered access", {64, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS, false}, 64, 0, true},
        {"unordered access write",
         {64, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS_WRITE, false},
         64,
         0,
         true},
        {"storage alone", {64, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE, false}, 64, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3D12_RESOURCE_DESC resourceDesc = bufferResourceDesc(c.desc);
        EXPECT_EQ(resourceDesc.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
        EXPECT_EQ(resourceDesc.Width, c.width);
        EXPECT_EQ(resourceDesc.Layout, D3D12_TEXTURE_LAYOUT_ROW_MAJOR);
        EXPECT_EQ(resourceDesc.Format, DXGI_FORMAT_UNKNOWN);
        // The whole flags word is compared, not one bit, so a row that expects unordered access
        // also rules out any further flag.
        EXPECT_EQ(resourceDesc.Flags == D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, c.unorderedAccess);
        EXPECT_EQ(static_cast<uint32_t>(bufferInitialStates(c.desc)), c.states);
    }
}

TEST(D3D12BufferTranslation, AllocationsTakeTheHeapTypeTheCommittedFlagAndThePool) {
    struct Case {
        RenderHeapType heapType;
        bool committed;
        D3D12_HEAP_TYPE expected;
    };
    // An unknown heap type falls back to the default heap. The committed flag is mixed with
    // different heap types to show that the two are translated independently.
    for (const Case& c : {Case{RenderHeapType::DEFAULT, false, D3D12_HEAP_TYPE_DEFAULT},
                          Case{RenderHeapType::UPLOAD, true, D3D12_HEAP_TYPE_UPLOAD},
                          Case{RenderHeapType::READBACK, false, D3D12_HEAP_TYPE_READBACK},
                          Case{RenderHeapType::GPU_UPLOAD, false, HeapTypeGPUUpload},
                          Case{RenderHeapType::UNKNOWN, true, D3D12_HEAP_TYPE_DEFAULT}}) {
        SCOPED_TRACE(static_cast<uint32_t>(c.heapType));
        // The null second argument is the pool, and it must arrive as a null CustomPool, which
        // makes the allocator use its own default pools for the heap type.
        const D3D12MA::ALLOCATION_DESC desc = bufferAllocationDesc({16, c.heapType, 0, c.committed}, nullptr);
        EXPECT_EQ(desc.HeapType, c.expected);
        EXPECT_EQ(desc.Flags, c.committed ? D3D12MA::ALLOCATION_FLAG_COMMITTED : D3D12MA::ALLOCATION_FLAG_NONE);
        EXPECT_EQ(desc.CustomPool, nullptr);
    }
}

TEST(D3D12TextureTranslation, ResourceDescriptionsByDimensionFlagsAndArrangement) {
    // Depth 9 and array size 6 are both set here and again in the layered texture. Direct3D 12
    // keeps them in one field, DepthOrArraySize, so the result shows which was chosen: 9 for the
    // volume, 6 for the 2D array.
    RenderTextureDesc volume = textureDesc(RenderTextureDimension::TEXTURE_3D, 6, 1);
    volume.depth = 9;
    volume.mipLevels = 4;
    // Storage and unordered access together must collapse into the single native unordered access
    // flag.
    volume.flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
    volume.textureArrangement = RenderTextureArrangement::ROW_MAJOR;
    RenderTextureDesc layered = textureDesc(RenderTextureDimension::TEXTURE_2D, 6, 4);
    layered.depth = 9;
    // The cube flag has no native resource flag, so only the render target flag is expected in the
    // result. Being a cube matters to views, not to the resource.
    layered.flags = RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::CUBE;
    RenderTextureDesc depth = textureDesc(RenderTextureDimension::TEXTURE_1D, 1, 1, RenderFormat::D32_FLOAT_S8_UINT);
    depth.flags = RenderTextureFlag::DEPTH_TARGET;
    struct Case {
        const char* name;
        // The table refers to the local descriptions rather than copying them, so these must be
        // complete before the table is used and must outlive it.
        const RenderTextureDesc& desc;
        D3D12_RESOURCE_DIMENSION dimension;
        uint16_t depthOrArraySize;
        DXGI_FORMAT format;
        uint32_t samples;
        D3D12_TEXTURE_LAYOUT layout;
        uint32_t flags;
    };
    const Case cases[] = {
        {"3D takes its depth", volume, D3D12_RESOURCE_DIMENSION_TEXTURE3D, 9, DXGI_FORMAT_R8G8B8A8_UNORM, 1,
         D3D12_TEXTURE_LAYOUT_ROW_MAJOR, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS},
        {"2D array takes its layers", layered, D3D12_RESOURCE_DIMENSION_TEXTURE2D, 6, DXGI_FORMAT_R8G8B8A8_UNORM, 4,
         D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET},
        {"depth-stencil is typeless", depth, D3D12_RESOURCE_DIMENSION_TEXTURE1D, 1, DXGI_FORMAT_R32G8X24_TYPELESS, 1,
         D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3D12_RESOURCE_DESC resourceDesc = textureResourceDesc(c.desc);
        EXPECT_EQ(resourceDesc.Dimension, c.dimension);
        EXPECT_EQ(resourceDesc.Width, c.desc.width);
        EXPECT_EQ(resourceDesc.Height, c.desc.height);
        EXPECT_EQ(resourceDesc.DepthOrArraySize, c.depthOrArraySize);
        EXPECT_EQ(resourceDesc.MipLevels, c.desc.mipLevels);
        EXPECT_EQ(resourceDesc.Format, c.format);
        EXPECT_EQ(resourceDesc.SampleDesc.Count, c.samples);
        EXPECT_EQ(resourceDesc.SampleDesc.Quality, 0u);
        EXPECT_EQ(resourceDesc.Layout, c.layout);
        EXPECT_EQ(static_cast<uint32_t>(resourceDesc.Flags), c.flags);
    }
    // An unknown dimension is passed on as unknown instead of being guessed from the other
    // members.
    EXPECT_EQ(textureResourceDesc(textureDesc(RenderTextureDimension::UNKNOWN, 1, 1)).Dimension,
              D3D12_RESOURCE_DIMENSION_UNKNOWN);
}

TEST(D3D12TextureTranslation, ClearValuesNameTheFormatTheirTargetViewsClearWith) {
    RenderClearValue depthStencil;
    depthStencil.format = RenderFormat::D32_FLOAT_S8_UINT;
    depthStencil.depthStencil = {0.25f, 7};
    RenderClearValue depthOnly;
    depthOnly.format = RenderFormat::D32_FLOAT;
    depthOnly.depthStencil = {1.0f, 0};
    RenderClearValue colour;
    colour.format = RenderFormat::R8G8B8A8_UNORM;
    colour.color[0] = 0.5f;
    colour.color[3] = 1.0f;

    RenderTextureDesc desc = textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::D32_FLOAT_S8_UINT);
    // Without an optimized clear value the result is empty, which lets a creation call pass a null
    // clear value to the native API.
    EXPECT_FALSE(textureClearValue(desc).has_value());
    // The description only points at the clear value, so the local it names has to stay alive for
    // as long as the description is read.
    desc.optimizedClearValue = &depthStencil;
    std::optional<D3D12_CLEAR_VALUE> value = textureClearValue(desc);
    ASSERT_TRUE(value.has_value());
    // The resource is typeless so that depth and colour views can both be made of it, but Direct3D
    // 12 wants a fully typed format in a clear value. The two formats therefore differ for one and
    // the same texture.
    EXPECT_EQ(textureResourceDesc(desc).Format, DXGI_FORMAT_R32G8X24_TYPELESS);
    EXPECT_EQ(value->Format, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(value->DepthStencil.Depth, 0.25f);
    EXPECT_EQ(value->DepthStencil.Stencil, 7);

    // The texture's own format is still D32_FLOAT_S8_UINT, so a D32_FLOAT result shows that the
    // format is taken from the clear value and not from the texture.
    desc.optimizedClearValue = &depthOnly;
    EXPECT_EQ(textureClearValue(desc)->Format, DXGI_FORMAT_D32_FLOAT);
    EXPECT_EQ(textureClearValue(desc)->DepthStencil.Depth, 1.0f);

    // Colour and depth-stencil values share a union in the native record, so the clear value's
    // format has to decide which one is filled. With a colour format the four components must be
    // written, including the untouched green as 0.
    desc.optimizedClearValue = &colour;
    value = textureClearValue(desc);
    EXPECT_EQ(value->Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(value->Color[0], 0.5f);
    EXPECT_EQ(value->Color[1], 0.0f);
    EXPECT_EQ(value->Color[3], 1.0f);
}

TEST(D3D12TextureTranslation, ViewFormatsReadDepthAsColour) {
    struct Case {
        RenderFormat format;
        DXGI_FORMAT expected;
    };
    // A shader resource view cannot use a D32 depth format, so the two D32 rows change to the
    // matching colour-readable ones; with stencil, the view reads the depth part and leaves the
    // other bits typeless. The remaining three rows come out as they went in.
    for (const Case& c : {Case{RenderFormat::D32_FLOAT, DXGI_FORMAT_R32_FLOAT},
                          Case{RenderFormat::D32_FLOAT_S8_UINT, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS},
                          Case{RenderFormat::D16_UNORM, DXGI_FORMAT_D16_UNORM},
                          Case{RenderFormat::R32G32_UINT, DXGI_FORMAT_R32G32_UINT},
                          Case{RenderFormat::B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}}) {
        EXPECT_EQ(textureViewFormat(c.format), c.expected) << static_cast<uint32_t>(c.format);
    }
}

TEST(D3D12TextureTranslation, ComponentMappingsEncodeThreeBitsPerComponentAndTheAlwaysSetBit) {
    using S = RenderSwizzle;
    struct Case {
        RenderComponentMapping mapping;
        uint32_t encoding;
    };
    // Each component takes three bits, red lowest, with bit 12 set on top. Identity means the
    // component's own index, so four of them give 0 + (1 << 3) + (2 << 6) + (3 << 9) = 0x688, and
    // 0x1688 with the top bit. B, G, R, ONE gives 2 + (1 << 3) + 0 + (5 << 9) = 0xA0A, and so
    // 0x1A0A. A value outside the enumeration, here 9, falls back to 0, which selects red.
    for (const Case& c :
         {Case{{S::IDENTITY, S::IDENTITY, S::IDENTITY, S::IDENTITY}, 0x1688}, Case{{S::B, S::G, S::R, S::ONE}, 0x1A0A},
          Case{{S::ZERO, S::A, S::IDENTITY, S::R}, 4 | 3 << 3 | 2 << 6 | 0 << 9 | 0x1000},
          Case{{static_cast<S>(9), S::R, S::R, S::R}, 0 | 0 << 3 | 0 << 6 | 0 << 9 | 0x1000}}) {
        EXPECT_EQ(componentMappingEncoding(c.mapping), c.encoding) << std::hex << c.encoding;
    }
}

TEST(D3D12SamplerTranslation, FiltersAnisotropyComparisonAddressesAndBorders) {
    struct Case {
        const char* name;
        bool anisotropy;
        bool comparison;
        RenderFilter filters;
        RenderMipmapMode mipmapMode;
        uint32_t filter;
        uint32_t maxAnisotropy;
        D3D12_COMPARISON_FUNC comparisonFunc;
    };
    // The filter is built from bits: 0x1 for linear mip, 0x4 for linear mag, 0x10 for linear min
    // and 0x80 for comparison. Anisotropy gives 0x55 whatever the filters say, so the first row
    // expects 0x55 + 0x80 = 0xD5 although its filters are nearest.
    const Case cases[] = {
        {"anisotropy and comparison", true, true, RenderFilter::NEAREST, RenderMipmapMode::NEAREST, 0xD5, 8,
         D3D12_COMPARISON_FUNC_GREATER},
        {"anisotropy", true, false, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, 0x55, 8,
         D3D12_COMPARISON_FUNC_NEVER},
        {"all linear", false, false, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, 0x15, 1,
         D3D12_COMPARISON_FUNC_NEVER},
        {"comparison, all nearest", false, true, RenderFilter::NEAREST, RenderMipmapMode::NEAREST, 0x80, 1,
         D3D12_COMPARISON_FUNC_GREATER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSamplerDesc desc;
        desc.minFilter = c.filters;
        desc.magFilter = c.filters;
        desc.mipmapMode = c.mipmapMode;
        desc.anisotropyEnabled = c.anisotropy;
        // The anisotropy level and the comparison function are set in every row, even where their
        // switch is off. Rows without the switch must then give 1 and NEVER, so the stored values
        // count only when enabled.
        desc.maxAnisotropy = 8;
        desc.comparisonEnabled = c.comparison;
        desc.comparisonFunc = RenderComparisonFunction::GREATER;
        const D3D12_SAMPLER_DESC native = samplerDesc(desc);
        EXPECT_EQ(static_cast<uint32_t>(native.Filter), c.filter);
        EXPECT_EQ(native.MaxAnisotropy, c.maxAnisotropy);
        EXPECT_EQ(native.ComparisonFunc, c.comparisonFunc);
    }

    // The min and mag filters differ here, which the table above cannot show since it uses one
    // value for both. Linear min (0x10), nearest mag (0), linear mip (0x1) and comparison (0x80)
    // add up to 0x91.
    RenderSamplerDesc mixed;
    mixed.minFilter = RenderFilter::LINEAR;
    mixed.magFilter = RenderFilter::NEAREST;
    mixed.mipmapMode = RenderMipmapMode::LINEAR;
    // A raw 0 is cast in to test the fallback to wrap. The comparison function below is likewise a
    // raw 9, which must fall back to NEVER even though comparison is enabled.
    mixed.addressU = static_cast<RenderTextureAddressMode>(0);
    mixed.addressV = RenderTextureAddressMode::MIRROR_ONCE;
    mixed.addressW = RenderTextureAddressMode::BORDER;
    mixed.comparisonEnabled = true;
    mixed.comparisonFunc = static_cast<RenderComparisonFunction>(9);
    mixed.mipLODBias = -0.5f;
    mixed.minLOD = 1.0f;
    mixed.maxLOD = 12.0f;
    const D3D12_SAMPLER_DESC native = samplerDesc(mixed);
    EXPECT_EQ(static_cast<uint32_t>(native.Filter), 0x91u);
    EXPECT_EQ(native.AddressU, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
    EXPECT_EQ(native.AddressV, D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE);
    EXPECT_EQ(native.AddressW, D3D12_TEXTURE_ADDRESS_MODE_BORDER);
    EXPECT_EQ(native.ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
    EXPECT_EQ(native.MipLODBias, -0.5f);
    EXPECT_EQ(native.MinLOD, 1.0f);
    EXPECT_EQ(native.MaxLOD, 12.0f);

    struct Border {
        RenderBorderColor color;
        float rgba[4];
    };
    // A raw 0 is treated as transparent black, so an unset border colour still gives defined
    // components. Opaque black differs from it only in alpha.
    for (const Border& b : {Border{static_cast<RenderBorderColor>(0), {0, 0, 0, 0}},
                            Border{RenderBorderColor::TRANSPARENT_BLACK, {0, 0, 0, 0}},
                            Border{RenderBorderColor::OPAQUE_BLACK, {0, 0, 0, 1}},
                            Border{RenderBorderColor::OPAQUE_WHITE, {1, 1, 1, 1}}}) {
        RenderSamplerDesc desc;
        desc.borderColor = b.color;
        const D3D12_SAMPLER_DESC bordered = samplerDesc(desc);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(bordered.BorderColor[i], b.rgba[i]) << static_cast<uint32_t>(b.color) << " component " << i;
        }
    }
}

TEST(D3D12FramebufferTranslation, TargetViewsBySizeSamplesAndView) {
    // The format differs from that of the textures in the table, so a result shows whether it came
    // from the view or the texture. The level and layer differ too, so that mixing up the two
    // members is caught.
    RenderTextureViewDesc layerThree;
    layerThree.format = RenderFormat::R16G16B16A16_FLOAT;
    layerThree.dimension = RenderTextureViewDimension::TEXTURE_2D;
    layerThree.mipSlice = 1;
    layerThree.arrayIndex = 3;
    layerThree.arraySize = 1;
    RenderTextureViewDesc cube = layerThree;
    // A copy that changes only the view dimension. A cube is no render target shape, so the result
    // has an unknown dimension but still carries the view's format.
    cube.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
    struct Case {
        const char* name;
        RenderTextureDesc texture;
        const RenderTextureViewDesc* view;
        D3D12_RTV_DIMENSION dimension;
        DXGI_FORMAT format;
        uint32_t mipSlice;  // of the 1D, 2D, 3D and array forms
        uint32_t firstSlice;
        uint32_t arraySize;
    };
    // With a null view the target covers the texture's full array at level 0 in the texture's own
    // format: six layers give a first slice of 0 and a size of 6. With a view, its layer, count
    // and format win, here slice 3, size 1. The sample count picks between the plain and
    // multisampled forms, and the latter have no mip slice, so that row holds 0 although the view
    // asks for level 1.
    const Case cases[] = {
        {"1D", textureDesc(RenderTextureDimension::TEXTURE_1D, 1, 1), nullptr, D3D12_RTV_DIMENSION_TEXTURE1D,
         DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, 0},
        {"1D array", textureDesc(RenderTextureDimension::TEXTURE_1D, 4, 1), nullptr, D3D12_RTV_DIMENSION_TEXTURE1DARRAY,
         DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, 4},
        {"2D", textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 1), nullptr, D3D12_RTV_DIMENSION_TEXTURE2D,
         DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, 0},
        {"2D multisampled", textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 4), nullptr,
         D3D12_RTV_DIMENSION_TEXTURE2DMS, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, 0},
        {"2D array", textureDesc(RenderTextureDimension::TEXTURE_2D, 6, 1), nullptr, D3D12_RTV_DIMENSION_TEXTURE2DARRAY,
         DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, 6},
        {"2D array, layer 3 of 6", textureDesc(RenderTextureDimension::TEXTURE_2D, 6, 1), &layerThree,
         D3D12_RTV_DIMENSION_TEXTURE2DARRAY, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 3, 1},
        {"2D multisampled array", textureDesc(RenderTextureDimension::TEXTURE_2D, 6, 4), &layerThree,
         D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY, DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 3, 1},
        {"3D", textureDesc(RenderTextureDimension::TEXTURE_3D, 1, 1), nullptr, D3D12_RTV_DIMENSION_TEXTURE3D,
         DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, 0},
        {"cube view", textureDesc(RenderTextureDimension::TEXTURE_2D, 6, 1), &cube, D3D12_RTV_DIMENSION_UNKNOWN,
         DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3D12_RENDER_TARGET_VIEW_DESC rtv = renderTargetViewDesc(c.texture, c.view);
        EXPECT_EQ(rtv.ViewDimension, c.dimension);
        EXPECT_EQ(rtv.Format, c.format);
        // The per-shape members share a union, so only the one that ViewDimension selects may be
        // read; another would reinterpret the same bytes.
        switch (rtv.ViewDimension) {
            case D3D12_RTV_DIMENSION_TEXTURE1DARRAY:
                EXPECT_EQ(rtv.Texture1DArray.ArraySize, c.arraySize);
                break;
            case D3D12_RTV_DIMENSION_TEXTURE2DARRAY:
                EXPECT_EQ(rtv.Texture2DArray.MipSlice, c.mipSlice);
                EXPECT_EQ(rtv.Texture2DArray.FirstArraySlice, c.firstSlice);
                EXPECT_EQ(rtv.Texture2DArray.ArraySize, c.arraySize);
                break;
            case D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY:
                EXPECT_EQ(rtv.Texture2DMSArray.FirstArraySlice, c.firstSlice);
                EXPECT_EQ(rtv.Texture2DMSArray.ArraySize, c.arraySize);
                break;
            // A volume is addressed by W slices instead of array slices. The helper's texture has
            // a depth of 1, so the view starts at slice 0 and holds one.
            case D3D12_RTV_DIMENSION_TEXTURE3D:
                EXPECT_EQ(rtv.Texture3D.FirstWSlice, 0u);
                EXPECT_EQ(rtv.Texture3D.WSize, 1u);
                break;
            default:
                break;
        }
    }

    RenderTextureDesc depth = textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::D32_FLOAT_S8_UINT);
    // The read-only argument must set the depth flag and nothing else, even for a format that also
    // has stencil. The view format is the typed one, because a depth view cannot be made with the
    // typeless format of the resource.
    const D3D12_DEPTH_STENCIL_VIEW_DESC readOnly = depthStencilViewDesc(depth, nullptr, true);
    EXPECT_EQ(readOnly.Format, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(readOnly.Flags, D3D12_DSV_FLAG_READ_ONLY_DEPTH);
    EXPECT_EQ(readOnly.ViewDimension, D3D12_DSV_DIMENSION_TEXTURE2D);
    // The view's format is passed through as given, although it is a colour format here. The
    // translation does not check that a format suits a depth view.
    const D3D12_DEPTH_STENCIL_VIEW_DESC layered = depthStencilViewDesc(
        textureDesc(RenderTextureDimension::TEXTURE_2D, 6, 1, RenderFormat::D32_FLOAT), &layerThree, false);
    EXPECT_EQ(layered.Flags, D3D12_DSV_FLAG_NONE);
    EXPECT_EQ(layered.Format, DXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_EQ(layered.ViewDimension, D3D12_DSV_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(layered.Texture2DArray.FirstArraySlice, 3u);
    EXPECT_EQ(layered.Texture2DArray.ArraySize, 1u);
    // More than one sample with a single layer and no view selects the multisampled form.
    EXPECT_EQ(depthStencilViewDesc(textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 4, RenderFormat::D32_FLOAT),
                                   nullptr, false)
                  .ViewDimension,
              D3D12_DSV_DIMENSION_TEXTURE2DMS);
    EXPECT_EQ(depthStencilViewDesc(textureDesc(RenderTextureDimension::TEXTURE_3D, 1, 1, RenderFormat::D32_FLOAT),
                                   nullptr, false)
                  .ViewDimension,
              D3D12_DSV_DIMENSION_UNKNOWN);
}

// Depth views take the same shapes as colour views from one description, under their own
// dimension numbers, and have no 3D form.
TEST(D3D12FramebufferTranslation, DepthViewsTakeTheShapesOfColourViews) {
    // Level, first layer and layer count are chosen for the array rows: starting at layer 2 with a
    // count of 3 covers layers 2 to 4. The textures have one level, which does not matter as the
    // descriptions never reach a device.
    RenderTextureViewDesc layerTwo;
    layerTwo.format = RenderFormat::D32_FLOAT;
    layerTwo.dimension = RenderTextureViewDimension::TEXTURE_2D;
    layerTwo.mipSlice = 2;
    layerTwo.arrayIndex = 2;
    layerTwo.arraySize = 3;
    // The 1D texture needs a view of a 1D dimension, so the same ranges are repeated under that
    // dimension.
    RenderTextureViewDesc lineTwo = layerTwo;
    lineTwo.dimension = RenderTextureViewDimension::TEXTURE_1D;
    struct Case {
        const char* name;
        RenderTextureDesc texture;
        const RenderTextureViewDesc* view;
        // Depth view dimensions are numbered differently from render target ones, since they have
        // no buffer form: 2D is 3 here and 4 there. A value cast across would name another shape,
        // so each needs its own mapping.
        D3D12_DSV_DIMENSION dimension;
        uint32_t mipSlice;
        uint32_t firstSlice;
        uint32_t arraySize;
    };
    const RenderFormat depth = RenderFormat::D32_FLOAT;
    // The texture's layer count decides between the plain and array forms. The same view gives a
    // plain 2D form on a texture with one layer, where its layer range is dropped, and an array
    // form on six layers. A zero stands where the chosen form has no such member, as with the
    // level of the multisampled array.
    const Case cases[] = {
        {"1D", textureDesc(RenderTextureDimension::TEXTURE_1D, 1, 1, depth), nullptr, D3D12_DSV_DIMENSION_TEXTURE1D, 0,
         0, 0},
        {"1D array, layers 2 to 4", textureDesc(RenderTextureDimension::TEXTURE_1D, 6, 1, depth), &lineTwo,
         D3D12_DSV_DIMENSION_TEXTURE1DARRAY, 2, 2, 3},
        {"2D, level 2", textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 1, depth), &layerTwo,
         D3D12_DSV_DIMENSION_TEXTURE2D, 2, 0, 0},
        {"2D array, layers 2 to 4", textureDesc(RenderTextureDimension::TEXTURE_2D, 6, 1, depth), &layerTwo,
         D3D12_DSV_DIMENSION_TEXTURE2DARRAY, 2, 2, 3},
        {"2D multisampled array", textureDesc(RenderTextureDimension::TEXTURE_2D, 6, 4, depth), &layerTwo,
         D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY, 0, 2, 3},
        {"3D", textureDesc(RenderTextureDimension::TEXTURE_3D, 1, 1, depth), nullptr, D3D12_DSV_DIMENSION_UNKNOWN, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3D12_DEPTH_STENCIL_VIEW_DESC dsv = depthStencilViewDesc(c.texture, c.view, false);
        EXPECT_EQ(dsv.ViewDimension, c.dimension);
        // As with render target views, the members overlap in a union, so each case reads only the
        // one its dimension names.
        switch (dsv.ViewDimension) {
            case D3D12_DSV_DIMENSION_TEXTURE1D:
                EXPECT_EQ(dsv.Texture1D.MipSlice, c.mipSlice);
                break;
            case D3D12_DSV_DIMENSION_TEXTURE1DARRAY:
                EXPECT_EQ(dsv.Texture1DArray.MipSlice, c.mipSlice);
                EXPECT_EQ(dsv.Texture1DArray.FirstArraySlice, c.firstSlice);
                EXPECT_EQ(dsv.Texture1DArray.ArraySize, c.arraySize);
                break;
            case D3D12_DSV_DIMENSION_TEXTURE2D:
                EXPECT_EQ(dsv.Texture2D.MipSlice, c.mipSlice);
                break;
            case D3D12_DSV_DIMENSION_TEXTURE2DARRAY:
                EXPECT_EQ(dsv.Texture2DArray.MipSlice, c.mipSlice);
                EXPECT_EQ(dsv.Texture2DArray.FirstArraySlice, c.firstSlice);
                EXPECT_EQ(dsv.Texture2DArray.ArraySize, c.arraySize);
                break;
            case D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY:
                EXPECT_EQ(dsv.Texture2DMSArray.FirstArraySlice, c.firstSlice);
                EXPECT_EQ(dsv.Texture2DMSArray.ArraySize, c.arraySize);
                break;
            default:
                break;
        }
    }
}

// ---- On vkd3d over the machine's Vulkan driver ----

class D3D12Resources : public ::testing::Test {
protected:
    // The test framework runs this before each test on a new fixture object, so descriptor counts
    // start afresh with a new device. A fatal failure here skips the test body, which could
    // otherwise use a null device.
    void SetUp() override {
        renderInterface_ = CreateD3D12Interface();
        ASSERT_NE(renderInterface_, nullptr);
        renderDevice_ = renderInterface_->createDevice("");
        ASSERT_NE(renderDevice_, nullptr);
    }

    // The cast is unchecked. It holds because the device was created by the Direct3D 12 interface
    // in SetUp, and it gives tests access to the descriptor heaps and pools.
    D3D12Device& device() {
        return static_cast<D3D12Device&>(*renderDevice_);
    }

    // Members are destroyed in reverse order, so the device goes before the interface that created
    // it. Keep this order when adding members.
    std::unique_ptr<RenderInterface> renderInterface_;
    std::unique_ptr<RenderDevice> renderDevice_;
};

// Like the overload for textures below, this is an unchecked downcast, valid only for objects
// created by this backend's device or pools.
D3D12Buffer& asD3D12(RenderBuffer& buffer) {
    return static_cast<D3D12Buffer&>(buffer);
}
D3D12Texture& asD3D12(RenderTexture& texture) {
    return static_cast<D3D12Texture&>(texture);
}

TEST_F(D3D12Resources, BuffersStartInTheStateOfTheirHeapWithTheRoundedWidth) {
    struct Case {
        RenderBufferDesc desc;
        uint32_t states;
        uint64_t width;
    };
    // The three rows cover one buffer for each heap type, with the same states and rounding as the
    // translation table. The upload row also asks for a committed allocation, which must change
    // neither its state nor its width.
    for (const Case& c : {Case{{100, RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT, false}, 0, 256},
                          Case{{100, RenderHeapType::UPLOAD, 0, true}, 0xAC3, 100},
                          Case{{300, RenderHeapType::READBACK, 0, false}, 0x400, 300}}) {
        SCOPED_TRACE(static_cast<uint32_t>(c.desc.heapType));
        std::unique_ptr<RenderBuffer> buffer = renderDevice_->createBuffer(c.desc);
        D3D12Buffer& d3d12 = asD3D12(*buffer);
        // These are fatal because the resource is dereferenced just below, and a null one would
        // crash the run instead of failing the test.
        ASSERT_NE(d3d12.resource, nullptr);
        ASSERT_NE(d3d12.allocation, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(d3d12.resourceStates), c.states);
        D3D12_RESOURCE_DESC created;
        d3d12.resource->GetDesc(&created);
        EXPECT_EQ(created.Width, c.width);
        // The stored description keeps the size that was asked for, so a constant buffer of 100
        // bytes has a native width of 256 but still reports 100.
        EXPECT_EQ(d3d12.desc.size, c.desc.size);
        EXPECT_NE(buffer->getDeviceAddress(), 0u);
        // The name ends in a four-byte UTF-8 character, which needs two UTF-16 units when widened.
        // There is nothing to compare afterwards; the call only has to complete.
        buffer->setName("buffer \xF0\x9F\x8E\xAE");
    }
}

TEST_F(D3D12Resources, TexturesViewsAndPooledResourcesAreCreated) {
    RenderTextureDesc desc = textureDesc(RenderTextureDimension::TEXTURE_2D, 6, 1, RenderFormat::R8G8B8A8_UNORM);
    desc.mipLevels = 5;
    desc.flags = RenderTextureFlag::RENDER_TARGET;
    RenderClearValue clear;
    clear.format = RenderFormat::R8G8B8A8_UNORM;
    // The description holds a plain pointer to this local, which therefore has to live until the
    // texture has been created.
    desc.optimizedClearValue = &clear;
    std::unique_ptr<RenderTexture> texture = renderDevice_->createTexture(desc);
    D3D12Texture& d3d12 = asD3D12(*texture);
    ASSERT_NE(d3d12.resource, nullptr);
    // The tracked state and layout must match what a new resource really has, because later
    // barriers take them as their starting point.
    EXPECT_EQ(d3d12.resourceStates, D3D12_RESOURCE_STATE_COMMON);
    EXPECT_EQ(d3d12.layout, RenderTextureLayout::UNKNOWN);
    texture->setName("target");

    // The level and layer counts are left at their defaults, which here means everything from the
    // start on: 5 levels from level 2 leave 3, and 6 layers from layer 1 leave 5.
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    viewDesc.mipSlice = 2;
    viewDesc.arrayIndex = 1;
    viewDesc.componentMapping = {RenderSwizzle::B, RenderSwizzle::G, RenderSwizzle::R, RenderSwizzle::ONE};
    std::unique_ptr<RenderTextureView> view = texture->createTextureView(viewDesc);
    const auto& d3d12View = static_cast<const D3D12TextureView&>(*view);
    EXPECT_EQ(d3d12View.texture, &d3d12);
    EXPECT_EQ(d3d12View.mipLevels, 3u);
    EXPECT_EQ(d3d12View.mipSlice, 2u);
    EXPECT_EQ(d3d12View.arraySize, 5u);
    EXPECT_EQ(d3d12View.arrayIndex, 1u);
    EXPECT_EQ(d3d12View.shader4ComponentMapping, 0x1A0Au);
    // Counts that are given are kept as they are and not widened to the rest of the texture.
    viewDesc.mipLevels = 1;
    viewDesc.arraySize = 2;
    const auto limited = texture->createTextureView(viewDesc);
    EXPECT_EQ(static_cast<const D3D12TextureView&>(*limited).mipLevels, 1u);
    EXPECT_EQ(static_cast<const D3D12TextureView&>(*limited).arraySize, 2u);

    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    // The pool is declared before the buffer made from it. Locals are destroyed in reverse, so the
    // buffer releases its allocation while the pool still exists.
    std::unique_ptr<RenderPool> pool = renderDevice_->createPool(poolDesc);
    std::unique_ptr<RenderBuffer> pooled = pool->createBuffer(RenderBufferDesc::UploadBuffer(512));
    ASSERT_NE(asD3D12(*pooled).resource, nullptr);
    // The buffer records its pool as a plain pointer and does not own it. The heap type read from
    // the allocation shows that the memory really came from an upload heap.
    EXPECT_EQ(asD3D12(*pooled).pool, pool.get());
    EXPECT_EQ(asD3D12(*pooled).allocation->heapProperties().Type, D3D12_HEAP_TYPE_UPLOAD);
    EXPECT_NE(pooled->map(0, nullptr), nullptr);
    pooled->unmap(0, nullptr);
    RenderPoolDesc defaultPoolDesc;
    defaultPoolDesc.heapType = RenderHeapType::DEFAULT;
    std::unique_ptr<RenderPool> defaultPool = renderDevice_->createPool(defaultPoolDesc);
    std::unique_ptr<RenderTexture> pooledTexture =
        defaultPool->createTexture(textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 1));
    EXPECT_NE(asD3D12(*pooledTexture).resource, nullptr);

    // The view keeps a pointer to its buffer and the format, so a pooled buffer has to serve as
    // well as one made by the device.
    std::unique_ptr<RenderBufferFormattedView> formatted = pooled->createBufferFormattedView(RenderFormat::R32_UINT);
    EXPECT_EQ(static_cast<D3D12BufferFormattedView&>(*formatted).format, RenderFormat::R32_UINT);
    EXPECT_EQ(static_cast<D3D12BufferFormattedView&>(*formatted).buffer, pooled.get());

    // This local hides the translation function of the same name for the rest of the test, so the
    // function cannot be called by its plain name below this point.
    RenderSamplerDesc samplerDesc;
    samplerDesc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    samplerDesc.shaderVisibility = RenderShaderVisibility::PIXEL;
    std::unique_ptr<RenderSampler> sampler = renderDevice_->createSampler(samplerDesc);
    const auto& d3d12Sampler = static_cast<const D3D12Sampler&>(*sampler);
    EXPECT_EQ(d3d12Sampler.borderColor, RenderBorderColor::OPAQUE_WHITE);
    EXPECT_EQ(d3d12Sampler.shaderVisibility, RenderShaderVisibility::PIXEL);
    // The native description is filled when the sampler is created, so the border colour must
    // already be translated to components here.
    EXPECT_EQ(d3d12Sampler.nativeDesc.BorderColor[0], 1.0f);
}

TEST_F(D3D12Resources, GpuUploadBuffersComeFromTheGpuUploadPoolExactlyOnUMA) {
    std::unique_ptr<RenderBuffer> buffer = renderDevice_->createBuffer({4096, RenderHeapType::GPU_UPLOAD, 0, false});
    D3D12Buffer& d3d12 = asD3D12(*buffer);
    // The device decides whether it uses a pool for GPU uploads. Where it does not, the buffer
    // must have no pool, and the checks of pooled memory below do not apply.
    if (!device().gpuUploadPoolInUse) {
        EXPECT_EQ(d3d12.pool, nullptr);
        return;
    }
    EXPECT_EQ(d3d12.pool, device().gpuUploadPool.get());
    ASSERT_NE(d3d12.resource, nullptr);
    // The pool uses a custom heap rather than the native GPU upload heap type, yet the buffer
    // still starts in state 0 like any buffer asked for with this heap type.
    EXPECT_EQ(d3d12.allocation->heapProperties().Type, D3D12_HEAP_TYPE_CUSTOM);
    EXPECT_EQ(static_cast<uint32_t>(d3d12.resourceStates), 0u);
    auto* bytes = static_cast<unsigned char*>(buffer->map(0, nullptr));
    ASSERT_NE(bytes, nullptr);
    // Writing the last of the 4096 bytes shows that the mapping covers the whole buffer and can be
    // written.
    bytes[4095] = 0x3C;
    buffer->unmap(0, nullptr);
}

TEST_F(D3D12Resources, FramebuffersTakeTheirSizeAndViewsFromTheAttachmentsAndGiveThemBack) {
    RenderTextureDesc colourDesc = textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 4);
    colourDesc.flags = RenderTextureFlag::RENDER_TARGET;
    std::unique_ptr<RenderTexture> colour = renderDevice_->createTexture(colourDesc);
    RenderTextureDesc depthDesc =
        textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::D32_FLOAT_S8_UINT);
    // The depth texture is smaller than the 64 by 32 colour texture, so the size of a framebuffer
    // tells which attachment it was taken from.
    depthDesc.width = 40;
    depthDesc.height = 24;
    depthDesc.flags = RenderTextureFlag::DEPTH_TARGET;
    RenderClearValue depthClear;
    depthClear.format = RenderFormat::D32_FLOAT_S8_UINT;
    depthClear.depthStencil = {1.0f, 0};
    depthDesc.optimizedClearValue = &depthClear;
    std::unique_ptr<RenderTexture> depth = renderDevice_->createTexture(depthDesc);
    ASSERT_NE(asD3D12(*colour).resource, nullptr);
    ASSERT_NE(asD3D12(*depth).resource, nullptr);

    // The free counts are taken before any framebuffer exists and serve as the baseline for each
    // later check that descriptors have come back.
    const uint32_t freeTargets = device().colorTargetHeap->ranges.freeCount();
    const uint32_t freeDepth = device().depthTargetHeap->ranges.freeCount();
    const RenderTexture* colours[] = {colour.get()};
    RenderFramebufferDesc both;
    both.colorAttachments = colours;
    both.colorAttachmentsCount = 1;
    both.depthAttachment = depth.get();
    both.depthAttachmentReadOnly = true;
    {
        // The enclosing block ends the framebuffer's life, so the counts read after it show what
        // the destructor gave back.
        std::unique_ptr<RenderFramebuffer> framebuffer = renderDevice_->createFramebuffer(both);
        const auto& d3d12 = static_cast<const D3D12Framebuffer&>(*framebuffer);
        // With both kinds attached the size comes from the colour target, 64 by 32, not from the
        // depth target of 40 by 24.
        EXPECT_EQ(framebuffer->getWidth(), 64u);
        EXPECT_EQ(framebuffer->getHeight(), 32u);
        ASSERT_EQ(d3d12.colorHandles.size(), 1u);
        // Index and handle describe the same descriptor: the index is needed to free it and the
        // handle to bind it. They must agree, or one slot would be freed while another was in use.
        EXPECT_EQ(d3d12.colorHandles[0].ptr, device().colorTargetHeap->getCPUHandleAt(d3d12.colorIndices[0]).ptr);
        EXPECT_EQ(d3d12.colorTargets[0], colour.get());
        EXPECT_EQ(d3d12.depthTarget, depth.get());
        EXPECT_EQ(d3d12.depthHandle.ptr, device().depthTargetHeap->getCPUHandleAt(d3d12.depthIndex).ptr);
        EXPECT_EQ(device().colorTargetHeap->ranges.freeCount(), freeTargets - 1);
        EXPECT_EQ(device().depthTargetHeap->ranges.freeCount(), freeDepth - 1);
    }
    EXPECT_EQ(device().colorTargetHeap->ranges.freeCount(), freeTargets);
    EXPECT_EQ(device().depthTargetHeap->ranges.freeCount(), freeDepth);

    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = depth.get();
    std::unique_ptr<RenderFramebuffer> sizedByDepth = renderDevice_->createFramebuffer(depthOnly);
    EXPECT_EQ(sizedByDepth->getWidth(), 40u);
    EXPECT_EQ(sizedByDepth->getHeight(), 24u);
    EXPECT_TRUE(static_cast<const D3D12Framebuffer&>(*sizedByDepth).colorHandles.empty());
    // Released by hand, because it holds a depth descriptor. If it lived to the end of the test,
    // the last depth count would be one below the baseline.
    sizedByDepth.reset();

    // More framebuffers over the run than either target heap holds.
    both.depthAttachmentReadOnly = false;  // vkd3d reports every read-only view it ignores
    // Each framebuffer is destroyed at the end of its pass, so one slot is used again and again.
    // If a pass kept its descriptor, the colour heap would be used up 16 passes before the end and
    // the assertion would name the pass.
    for (uint32_t i = 0; i < ColorTargetHeapSize + 16; i++) {
        std::unique_ptr<RenderFramebuffer> framebuffer = renderDevice_->createFramebuffer(both);
        ASSERT_EQ(static_cast<const D3D12Framebuffer&>(*framebuffer).colorIndices.size(), 1u) << i;
    }
    EXPECT_EQ(device().colorTargetHeap->ranges.freeCount(), freeTargets);
    EXPECT_EQ(device().depthTargetHeap->ranges.freeCount(), freeDepth);
}

TEST_F(D3D12Resources, AFramebufferWhoseDescriptorsRunOutKeepsNoViewsAndReturnsWhatItTook) {
    RenderTextureDesc colourDesc = textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 1);
    colourDesc.flags = RenderTextureFlag::RENDER_TARGET;
    std::unique_ptr<RenderTexture> first = renderDevice_->createTexture(colourDesc);
    std::unique_ptr<RenderTexture> second = renderDevice_->createTexture(colourDesc);
    RenderTextureDesc depthDesc = textureDesc(RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::D32_FLOAT);
    depthDesc.flags = RenderTextureFlag::DEPTH_TARGET;
    std::unique_ptr<RenderTexture> depth = renderDevice_->createTexture(depthDesc);
    const RenderTexture* colours[] = {first.get(), second.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colours;
    desc.colorAttachmentsCount = 2;
    desc.depthAttachment = depth.get();

    struct Case {
        const char* name;
        D3D12DescriptorHeap* exhausted;
        uint32_t leftFree;  // descriptors left in the exhausted heap
    };
    // The first row leaves one colour descriptor, so the first target succeeds and the second
    // fails. The second row leaves none for depth, so both colour targets succeed before the
    // failure. Either way there is something to give back.
    for (const Case& c : {Case{"second colour target", device().colorTargetHeap.get(), 1},
                          Case{"depth target", device().depthTargetHeap.get(), 0}}) {
        SCOPED_TRACE(c.name);
        const uint32_t total = c.exhausted->ranges.freeCount();
        // Takes all but the wanted number as one block. The assertion that it starts at 0 also
        // confirms that the heap was unused, so the free descriptors are exactly those at its end.
        const uint32_t taken = c.exhausted->allocate(total - c.leftFree);
        ASSERT_EQ(taken, 0u);
        // Counted after the heap has been filled, so the baseline is what creation could draw on:
        // one colour descriptor in the first row, no depth descriptor in the second.
        const uint32_t freeTargets = device().colorTargetHeap->ranges.freeCount();
        const uint32_t freeDepth = device().depthTargetHeap->ranges.freeCount();
        // Capturing has to start before the creation call and ends when the text is read. The
        // comparison is of the whole output, so the message must appear once and nothing else may
        // be written in between.
        CaptureStderr();
        std::unique_ptr<RenderFramebuffer> framebuffer = renderDevice_->createFramebuffer(desc);
        EXPECT_EQ(GetCapturedStderr(), "Allocator was unable to find free space for the set.");
        const auto& d3d12 = static_cast<const D3D12Framebuffer&>(*framebuffer);
        // The colour views that were made before the failure are dropped too, so no half-built
        // framebuffer is left. An index of 0xFFFFFFFF marks that no depth descriptor is held.
        EXPECT_TRUE(d3d12.colorTargets.empty());
        EXPECT_TRUE(d3d12.colorHandles.empty());
        EXPECT_TRUE(d3d12.colorIndices.empty());
        EXPECT_EQ(d3d12.depthTarget, nullptr);
        EXPECT_EQ(d3d12.depthHandle.ptr, 0u);
        EXPECT_EQ(d3d12.depthIndex, 0xFFFFFFFFu);
        // The descriptors are back while the framebuffer still exists, so the failed creation
        // returns them itself and does not leave it to the destructor.
        EXPECT_EQ(device().colorTargetHeap->ranges.freeCount(), freeTargets);
        EXPECT_EQ(device().depthTargetHeap->ranges.freeCount(), freeDepth);
        // The counts are compared again after destruction to show that the destructor does not
        // free the same descriptors a second time.
        framebuffer.reset();
        EXPECT_EQ(device().colorTargetHeap->ranges.freeCount(), freeTargets);
        EXPECT_EQ(device().depthTargetHeap->ranges.freeCount(), freeDepth);
        // The same start and count must be given back. The second row needs two colour
        // descriptors, so it depends on the first row having refilled that heap.
        c.exhausted->free(taken, total - c.leftFree);
    }
}

}  // namespace
}  // namespace d3d12_resources_test
}  // namespace vantle
