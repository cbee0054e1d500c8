/*
 * Translates a descriptor type and a resource into a native view description, and separately
 * writes that description into a heap. bufferDescriptorView, textureDescriptorView and
 * accelerationStructureDescriptorView choose the kind and fill the matching native structure
 * without touching the device; createDescriptorView then makes the one device call the kind asks
 * for. Two flags steer that call: withoutResource drops the resource pointer, and resourceDefault
 * drops the description so that Direct3D derives the view from the resource.
 */
#include "d3d12_descriptor_views.h"

#include "d3d12_texture.h"
#include "vantle/common/dxgi_formats.h"

namespace vantle {
namespace {

// Direct3D 12 requires the size of a constant buffer view to be a multiple of 256 bytes.
constexpr uint64_t ConstantBufferAlignment = 256;
// Raw views are addressed as R32_TYPELESS, so their element counts are in units of four bytes.
constexpr uint32_t RawElementSize = 4;

DescriptorView shaderResource(DXGI_FORMAT format, D3D12_SRV_DIMENSION dimension) {
    DescriptorView view;
    view.kind = DescriptorView::Kind::ShaderResource;
    view.shaderResource.Format = format;
    view.shaderResource.ViewDimension = dimension;
    // The mapping must be set even for plain reads: a zeroed one would route the red component
    // into all four channels.
    view.shaderResource.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    return view;
}

DescriptorView unorderedAccess(DXGI_FORMAT format, D3D12_UAV_DIMENSION dimension) {
    DescriptorView view;
    view.kind = DescriptorView::Kind::UnorderedAccess;
    view.unorderedAccess.Format = format;
    view.unorderedAccess.ViewDimension = dimension;
    return view;
}

// Offsets and counts are in elements, not bytes. An element is as large as the format, or as the
// stride when the format is DXGI_FORMAT_UNKNOWN, and the stride is zero for formatted and raw
// views. The count is narrowed to the 32 bits Direct3D holds, so it must fit.
DescriptorView bufferShaderResource(DXGI_FORMAT format, uint64_t firstElement, uint64_t elements, uint32_t stride,
                                    D3D12_BUFFER_SRV_FLAGS flags) {
    DescriptorView view = shaderResource(format, D3D12_SRV_DIMENSION_BUFFER);
    view.shaderResource.Buffer.FirstElement = firstElement;
    view.shaderResource.Buffer.NumElements = static_cast<UINT>(elements);
    view.shaderResource.Buffer.StructureByteStride = stride;
    view.shaderResource.Buffer.Flags = flags;
    return view;
}

DescriptorView bufferUnorderedAccess(DXGI_FORMAT format, uint64_t firstElement, uint64_t elements, uint32_t stride,
                                     D3D12_BUFFER_UAV_FLAGS flags) {
    DescriptorView view = unorderedAccess(format, D3D12_UAV_DIMENSION_BUFFER);
    view.unorderedAccess.Buffer.FirstElement = firstElement;
    view.unorderedAccess.Buffer.NumElements = static_cast<UINT>(elements);
    view.unorderedAccess.Buffer.StructureByteStride = stride;
    // No counter resource is ever passed when the view is created, so the offset has to be zero.
    view.unorderedAccess.Buffer.CounterOffsetInBytes = 0;
    view.unorderedAccess.Buffer.Flags = flags;
    return view;
}

DescriptorView formattedBufferView(RenderDescriptorRangeType type, uint64_t byteCount, RenderFormat format) {
    const auto dxgiFormat = static_cast<DXGI_FORMAT>(toDXGIFormat(format));
    // Rounds down, leaving out a partial last element: 1000 bytes of a 16-byte format give 62
    // elements.
    const uint64_t elements = byteCount / RenderFormatSize(format);
    return type == RenderDescriptorRangeType::FORMATTED_BUFFER
               ? bufferShaderResource(dxgiFormat, 0, elements, 0, D3D12_BUFFER_SRV_FLAG_NONE)
               : bufferUnorderedAccess(dxgiFormat, 0, elements, 0, D3D12_BUFFER_UAV_FLAG_NONE);
}

// A write of the whole buffer covers the elements from the first one to the buffer's end, as
// the Vulkan backend's range does: counted from the buffer's start, the view would run past it.
DescriptorView structuredBufferView(RenderDescriptorRangeType type, uint64_t bufferSize, uint64_t writeSize,
                                    const RenderBufferStructuredView& structured) {
    // Must not be zero, as it divides below; bufferDescriptorView checks this before calling.
    const uint32_t stride = structured.structureByteStride;
    // Widened first so that a large element index times the stride does not wrap at 32 bits.
    const uint64_t skipped = static_cast<uint64_t>(structured.firstElement) * stride;
    // A buffer of 1024 bytes with stride 16 and first element 10 skips 160 bytes, leaving 864
    // bytes or 54 elements, 10 to 63. A first element at or past the end gives zero instead of an
    // unsigned underflow. A nonzero write size is taken as counted from the first element already.
    const uint64_t byteCount = writeSize != 0 ? writeSize : (bufferSize > skipped ? bufferSize - skipped : 0);
    const uint64_t elements = byteCount / stride;
    return type == RenderDescriptorRangeType::STRUCTURED_BUFFER
               ? bufferShaderResource(DXGI_FORMAT_UNKNOWN, structured.firstElement, elements, stride,
                                      D3D12_BUFFER_SRV_FLAG_NONE)
               : bufferUnorderedAccess(DXGI_FORMAT_UNKNOWN, structured.firstElement, elements, stride,
                                       D3D12_BUFFER_UAV_FLAG_NONE);
}

// The null descriptor a texture index gets without a texture: a 2D view of nothing.
DescriptorView nullTextureView() {
    // Direct3D needs a format and dimension to make a null descriptor, as there is no resource to
    // take them from.
    DescriptorView view = shaderResource(DXGI_FORMAT_R32_FLOAT, D3D12_SRV_DIMENSION_TEXTURE2D);
    view.withoutResource = true;
    view.shaderResource.Texture2D.MostDetailedMip = 0;
    view.shaderResource.Texture2D.MipLevels = 0;
    return view;
}

DescriptorView textureShaderResource(const D3D12TextureView& view) {
    // The sample count belongs to the texture, not to the view, so view.texture must be set.
    const bool multisampled = view.texture->desc.multisampling.sampleCount > 1;
    const bool layered = view.arraySize > 1;
    // Starts with an unknown dimension; each case sets the real one and fills only the union
    // member that goes with it.
    DescriptorView result = shaderResource(view.format, D3D12_SRV_DIMENSION_UNKNOWN);
    D3D12_SHADER_RESOURCE_VIEW_DESC& srv = result.shaderResource;
    // Replaces the default mapping set by shaderResource with the view's own swizzle.
    srv.Shader4ComponentMapping = view.shader4ComponentMapping;
    switch (view.dimension) {
        case RenderTextureViewDimension::TEXTURE_1D:
            if (layered) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1DARRAY;
                srv.Texture1DArray = {view.mipSlice, view.mipLevels, view.arrayIndex, view.arraySize, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1D;
                srv.Texture1D = {view.mipSlice, view.mipLevels, 0.0f};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            if (multisampled) {
                // Multisampled textures have no mip chain, so these dimensions take no mip fields,
                // and the single-layer form has nothing to fill in.
                srv.ViewDimension = layered ? D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D12_SRV_DIMENSION_TEXTURE2DMS;
                if (layered) {
                    srv.Texture2DMSArray = {view.arrayIndex, view.arraySize};
                }
            } else if (layered) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
                // Slices run from arrayIndex for arraySize layers: index 2 with size 3 covers 2, 3
                // and 4. The zero before the clamp is the plane slice, which 1D arrays do not
                // have.
                srv.Texture2DArray = {view.mipSlice, view.mipLevels, view.arrayIndex, view.arraySize, 0, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
                srv.Texture2D = {view.mipSlice, view.mipLevels, 0, 0.0f};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_3D:
            srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
            srv.Texture3D = {view.mipSlice, view.mipLevels, 0.0f};
            break;
        case RenderTextureViewDimension::TEXTURE_CUBE:
            // Direct3D counts cube arrays in whole cubes of six faces, so 12 layers become 2
            // cubes. Up to six layers make a plain cube, whose description has no array fields.
            if (view.arraySize > 6) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
                srv.TextureCubeArray = {view.mipSlice, view.mipLevels, view.arrayIndex, view.arraySize / 6, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
                srv.TextureCube = {view.mipSlice, view.mipLevels, 0.0f};
            }
            break;
        default:
            break;
    }
    return result;
}

// A cube view gets no unordered-access dimension.
DescriptorView textureUnorderedAccess(const D3D12TextureView& view) {
    const bool layered = view.arraySize > 1;
    DescriptorView result = unorderedAccess(view.format, D3D12_UAV_DIMENSION_UNKNOWN);
    D3D12_UNORDERED_ACCESS_VIEW_DESC& uav = result.unorderedAccess;
    switch (view.dimension) {
        case RenderTextureViewDimension::TEXTURE_1D:
            if (layered) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1DARRAY;
                uav.Texture1DArray = {view.mipSlice, view.arrayIndex, view.arraySize};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1D;
                uav.Texture1D = {view.mipSlice};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            if (layered) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
                // The last value is the plane slice, as it is in the single-layer form below.
                uav.Texture2DArray = {view.mipSlice, view.arrayIndex, view.arraySize, 0};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
                uav.Texture2D = {view.mipSlice, 0};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_3D:
            uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
            uav.Texture3D = {view.mipSlice, 0, 0};
            break;
        default:
            break;
    }
    return result;
}

}  // namespace

DescriptorView bufferDescriptorView(RenderDescriptorRangeType type, D3D12_GPU_VIRTUAL_ADDRESS bufferAddress,
                                    uint64_t bufferSize, uint64_t writeSize,
                                    const RenderBufferStructuredView* structuredView,
                                    const RenderFormat* formattedViewFormat) {
    // Used by the constant, formatted and raw cases. The structured case gets both sizes instead,
    // because it must know whether the whole buffer was asked for before it can subtract the
    // skipped elements.
    const uint64_t byteCount = writeSize == 0 ? bufferSize : writeSize;
    // A zero stride counts as no structure, which keeps structuredBufferView from dividing by
    // zero.
    const bool hasStructure = structuredView != nullptr && structuredView->structureByteStride > 0;
    switch (type) {
        case RenderDescriptorRangeType::CONSTANT_BUFFER: {
            DescriptorView view;
            view.kind = DescriptorView::Kind::ConstantBuffer;
            view.constantBuffer.BufferLocation = bufferAddress;
            // Rounds up to the next multiple of 256: 300 bytes become 555 / 256 = 2 blocks, or 512
            // bytes, while 256 stays 256. The view can thus cover more than was asked for.
            const uint64_t covered =
                (byteCount + ConstantBufferAlignment - 1) / ConstantBufferAlignment * ConstantBufferAlignment;
            view.constantBuffer.SizeInBytes = static_cast<UINT>(covered);
            return view;
        }
        case RenderDescriptorRangeType::FORMATTED_BUFFER:
        case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
            // Without a format there is no element size to divide the bytes by.
            return formattedViewFormat != nullptr ? formattedBufferView(type, byteCount, *formattedViewFormat)
                                                  : DescriptorView{};
        case RenderDescriptorRangeType::STRUCTURED_BUFFER:
        case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
            return hasStructure ? structuredBufferView(type, bufferSize, writeSize, *structuredView) : DescriptorView{};
        case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
            // A raw view needs both the typeless 32-bit format and the RAW flag. A trailing
            // partial word is left out: 1022 bytes give 255 elements.
            return bufferShaderResource(DXGI_FORMAT_R32_TYPELESS, 0, byteCount / RawElementSize, 0,
                                        D3D12_BUFFER_SRV_FLAG_RAW);
        case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
            return bufferUnorderedAccess(DXGI_FORMAT_R32_TYPELESS, 0, byteCount / RawElementSize, 0,
                                         D3D12_BUFFER_UAV_FLAG_RAW);
        default:
            return {};
    }
}

DescriptorView textureDescriptorView(RenderDescriptorRangeType type, const D3D12Texture* texture,
                                     const D3D12TextureView* view) {
    // A texture object without a native resource is treated like no texture at all.
    const bool hasResource = texture != nullptr && texture->resource != nullptr;
    if (type == RenderDescriptorRangeType::TEXTURE) {
        // Tested before the view, so a view given without a resource still leads to the null
        // descriptor.
        if (!hasResource) {
            return nullTextureView();
        }
        if (view == nullptr) {
            DescriptorView whole;
            whole.kind = DescriptorView::Kind::ShaderResource;
            // With no explicit view the description is left out later, and Direct3D takes format,
            // dimension and mips from the resource.
            whole.resourceDefault = true;
            return whole;
        }
        return textureShaderResource(*view);
    }
    // Unlike a sampled texture, a read-write one without a resource gets no null view and falls
    // through to the empty result.
    if (type == RenderDescriptorRangeType::READ_WRITE_TEXTURE && hasResource) {
        if (view == nullptr) {
            DescriptorView whole;
            whole.kind = DescriptorView::Kind::UnorderedAccess;
            whole.resourceDefault = true;
            return whole;
        }
        return textureUnorderedAccess(*view);
    }
    return {};
}

DescriptorView accelerationStructureDescriptorView(D3D12_GPU_VIRTUAL_ADDRESS location) {
    DescriptorView view = shaderResource(DXGI_FORMAT_UNKNOWN, SRVDimensionRaytracingAccelerationStructure);
    // Direct3D requires a null resource for this dimension, as the structure is found by its
    // address alone.
    view.withoutResource = true;
    // The native description is a union in which the structure's 64-bit location shares its place
    // with FirstElement, so this stores an address and not an element index.
    view.shaderResource.Buffer.FirstElement = location;
    return view;
}

void createDescriptorView(ID3D12Device& device, const DescriptorView& view, ID3D12Resource* resource,
                          D3D12_CPU_DESCRIPTOR_HANDLE destination) {
    // Views marked withoutResource pass null whatever the caller supplied.
    ID3D12Resource* target = view.withoutResource ? nullptr : resource;
    switch (view.kind) {
        case DescriptorView::Kind::ConstantBuffer:
            // Takes no resource, since the description already holds the buffer's GPU address.
            device.CreateConstantBufferView(&view.constantBuffer, destination);
            break;
        case DescriptorView::Kind::ShaderResource:
            // A null description asks for the resource's default view, so it needs a real target;
            // the views built above never set resourceDefault together with withoutResource.
            device.CreateShaderResourceView(target, view.resourceDefault ? nullptr : &view.shaderResource, destination);
            break;
        case DescriptorView::Kind::UnorderedAccess:
            // The null second argument is the counter resource, matching the zero counter offset
            // in buffer views.
            device.CreateUnorderedAccessView(target, nullptr, view.resourceDefault ? nullptr : &view.unorderedAccess,
                                             destination);
            break;
        // Makes no device call, so the descriptor at the destination keeps what it held before.
        case DescriptorView::Kind::None:
            break;
    }
}

}  // namespace vantle
