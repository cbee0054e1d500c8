/*
 * Translates the interface's texture and view descriptions into Direct3D 12 records, and creates
 * or wraps the resource behind a texture. A created texture goes through textureResourceDesc and
 * textureClearValue to the device's allocator, which yields a resource and an allocation that are
 * given up together. A wrapped texture has no allocation, and the destructor tells the two kinds
 * apart by that null. Views create nothing native: they hold a format, clamped ranges and a packed
 * swizzle, computed once from the view's description and the texture's own counts.
 */
#include "d3d12_texture.h"

#include <algorithm>
#include <cstring>

#include "d3d12_buffer.h"
#include "d3d12_device.h"
#include "d3d12_pool.h"
#include "vantle/common/dxgi_formats.h"
#include "vantle/common/native_failure.h"

namespace vantle {
namespace {

D3D12_RESOURCE_DIMENSION resourceDimension(RenderTextureDimension dimension) {
    switch (dimension) {
        case RenderTextureDimension::TEXTURE_1D:
            return D3D12_RESOURCE_DIMENSION_TEXTURE1D;
        case RenderTextureDimension::TEXTURE_2D:
            return D3D12_RESOURCE_DIMENSION_TEXTURE2D;
        case RenderTextureDimension::TEXTURE_3D:
            return D3D12_RESOURCE_DIMENSION_TEXTURE3D;
        default:
            return D3D12_RESOURCE_DIMENSION_UNKNOWN;
    }
}

// Translates the flags bit by bit, so a texture may combine several uses; bits other than these
// three have no effect on the resource.
D3D12_RESOURCE_FLAGS textureResourceFlags(uint32_t flags) {
    uint32_t resourceFlags = D3D12_RESOURCE_FLAG_NONE;
    if ((flags & RenderTextureFlag::RENDER_TARGET) != 0) {
        resourceFlags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    }
    if ((flags & RenderTextureFlag::DEPTH_TARGET) != 0) {
        resourceFlags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    }
    if ((flags & RenderTextureFlag::UNORDERED_ACCESS) != 0) {
        resourceFlags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    }
    return static_cast<D3D12_RESOURCE_FLAGS>(resourceFlags);
}

// The memory component a swizzle reads for the component at `position` (0 = r … 3 = a).
uint32_t componentSelection(RenderSwizzle swizzle, uint32_t position) {
    switch (swizzle) {
        case RenderSwizzle::ZERO:
            return D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0;
        case RenderSwizzle::ONE:
            return D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_1;
        case RenderSwizzle::R:
            return 0;
        case RenderSwizzle::G:
            return 1;
        case RenderSwizzle::B:
            return 2;
        case RenderSwizzle::A:
            return 3;
        default:
            // Any other swizzle value leaves the component in place: position 2 reads component 2,
            // so b stays b.
            return position;
    }
}

// Unsigned, so that 0xFFFFFFFF asks for everything that remains.
uint32_t remainingCount(uint32_t total, uint32_t first, uint32_t requested) {
    // With a total of 10 and a first of 3, a request for 0xFFFFFFFF yields 7 and a request for 2
    // yields 2. This relies on first being no greater than total.
    return std::min(total - first, requested);
}

}  // namespace

D3D12_RESOURCE_DESC textureResourceDesc(const RenderTextureDesc& desc) {
    D3D12_RESOURCE_DESC resourceDesc{};
    resourceDesc.Dimension = resourceDimension(desc.dimension);
    resourceDesc.Alignment = 0;
    resourceDesc.Width = desc.width;
    resourceDesc.Height = desc.height;
    // Direct3D 12 keeps depth and array size in one field, so a 3D texture supplies its depth
    // there and its arraySize is ignored.
    const uint32_t depthOrArraySize =
        desc.dimension == RenderTextureDimension::TEXTURE_3D ? desc.depth : desc.arraySize;
    resourceDesc.DepthOrArraySize = static_cast<UINT16>(depthOrArraySize);
    resourceDesc.MipLevels = static_cast<UINT16>(desc.mipLevels);
    resourceDesc.Format = static_cast<DXGI_FORMAT>(toDXGIFormat(desc.format));
    resourceDesc.SampleDesc = {desc.multisampling.sampleCount, 0};
    resourceDesc.Layout = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR
                              ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR
                              : D3D12_TEXTURE_LAYOUT_UNKNOWN;
    resourceDesc.Flags = textureResourceFlags(desc.flags);
    return resourceDesc;
}

DXGI_FORMAT depthTargetFormat(RenderFormat format) {
    const auto converted = static_cast<DXGI_FORMAT>(toDXGIFormat(format));
    // A clear value or depth-stencil view needs a typed format, so the typeless one takes its
    // depth-stencil form here; other formats pass through unchanged.
    return converted == DXGI_FORMAT_R32G8X24_TYPELESS ? DXGI_FORMAT_D32_FLOAT_S8X24_UINT : converted;
}

std::optional<D3D12_CLEAR_VALUE> textureClearValue(const RenderTextureDesc& desc) {
    if (desc.optimizedClearValue == nullptr) {
        return std::nullopt;
    }
    D3D12_CLEAR_VALUE clearValue{};
    clearValue.Format = depthTargetFormat(desc.optimizedClearValue->format);
    static_assert(sizeof(clearValue.Color) == sizeof(desc.optimizedClearValue->color));
    // Color shares its storage with DepthStencil in D3D12_CLEAR_VALUE and is the larger of the
    // two, so copying it whole fills the entire union.
    std::memcpy(clearValue.Color, desc.optimizedClearValue->color, sizeof(clearValue.Color));
    return clearValue;
}

DXGI_FORMAT textureViewFormat(RenderFormat format) {
    const auto converted = static_cast<DXGI_FORMAT>(toDXGIFormat(format));
    switch (converted) {
        case DXGI_FORMAT_D32_FLOAT:
            return DXGI_FORMAT_R32_FLOAT;
        case DXGI_FORMAT_R32G8X24_TYPELESS:
            // This form reads the depth part as a float and leaves the stencil bits out of reach
            // of the view.
            return DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
        default:
            return converted;
    }
}

uint32_t componentMappingEncoding(const RenderComponentMapping& mapping) {
    // Each selection takes three bits, r lowest. The unswizzled mapping gives 0 | 1 << 3 | 2 << 6
    // | 3 << 9 = 0x688, and the marker bit at position 12 makes it 0x1688, the Direct3D 12 default
    // mapping.
    return componentSelection(mapping.r, 0) | componentSelection(mapping.g, 1) << 3 |
           componentSelection(mapping.b, 2) << 6 | componentSelection(mapping.a, 3) << 9 |
           D3D12_SHADER_COMPONENT_MAPPING_ALWAYS_SET_BIT_AVOIDING_ZEROMEM_MISTAKES;
}

D3D12Texture::D3D12Texture(D3D12Device& owner, D3D12Pool* fromPool, const RenderTextureDesc& textureDesc)
    : device(&owner), pool(fromPool), desc(textureDesc) {
    const D3D12_RESOURCE_DESC resourceDesc = textureResourceDesc(desc);
    const std::optional<D3D12_CLEAR_VALUE> clearValue = textureClearValue(desc);
    D3D12MA::ALLOCATION_DESC allocationDesc;
    allocationDesc.Flags = allocationFlags(desc.committed);
    allocationDesc.HeapType = D3D12_HEAP_TYPE_DEFAULT;
    allocationDesc.CustomPool = pool != nullptr ? pool->pool.get() : nullptr;
    // The initial state must agree with the starting value of resourceStates, COMMON, or the state
    // tracked for later barriers would be wrong from the outset.
    HRESULT result = owner.allocator->CreateResource(allocationDesc, resourceDesc, D3D12_RESOURCE_STATE_COMMON,
                                                     clearValue ? &*clearValue : nullptr, &allocation,
                                                     IID_ID3D12Resource, reinterpret_cast<void**>(&resource));
    if (FAILED(result)) {
        reportFailedCall("CreateResource", hresultCode(result));
    }
}

D3D12Texture::D3D12Texture(D3D12Device& owner, const RenderTextureDesc& textureDesc)
    : device(&owner), pool(nullptr), desc(textureDesc) {}

D3D12Texture::~D3D12Texture() {
    // A null allocation means either a wrapped buffer, whose reference belongs to its owner, or a
    // failed creation with nothing to release. Otherwise the resource goes before the memory it
    // was placed in.
    if (allocation != nullptr) {
        resource->Release();
        allocation.reset();
    }
}

// The view keeps a plain pointer to this texture and takes no reference, so the texture must
// outlive any use of that pointer.
std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<D3D12TextureView>(*this, viewDesc);
}

void D3D12Texture::setName(const std::string& name) {
    setObjectName(*resource, name);
}

// Level and layer counts are clamped to what lies beyond the view's first one: on a texture of 6
// layers, arrayIndex 4 with arraySize 6 gives 2.
D3D12TextureView::D3D12TextureView(D3D12Texture& viewed, const RenderTextureViewDesc& viewDesc)
    : format(textureViewFormat(viewDesc.format)),
      texture(&viewed),
      desc(viewDesc),
      dimension(viewDesc.dimension),
      mipLevels(remainingCount(viewed.desc.mipLevels, viewDesc.mipSlice, viewDesc.mipLevels)),
      mipSlice(viewDesc.mipSlice),
      arraySize(remainingCount(viewed.desc.arraySize, viewDesc.arrayIndex, viewDesc.arraySize)),
      arrayIndex(viewDesc.arrayIndex),
      shader4ComponentMapping(componentMappingEncoding(viewDesc.componentMapping)) {}

}  // namespace vantle
