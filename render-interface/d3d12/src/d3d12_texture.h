#pragma once
// The backend's textures and texture views. The resource description, optimized clear value,
// view format, clamps and component mapping follow from the description records alone; the
// functions below compute them so that they can be checked without a device.
#include <memory>
#include <optional>
#include <string>

#include "d3d12_api.h"
#include "memory_allocator.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;
class D3D12Pool;

D3D12_RESOURCE_DESC textureResourceDesc(const RenderTextureDesc& desc);
// The description's clear value with the format its views clear with, or none.
std::optional<D3D12_CLEAR_VALUE> textureClearValue(const RenderTextureDesc& desc);
// A view's format: depth formats turn into the colour formats that read them.
DXGI_FORMAT textureViewFormat(RenderFormat format);
// D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING of the four swizzles.
uint32_t componentMappingEncoding(const RenderComponentMapping& mapping);
// The depth-stencil form of a converted format (the typeless depth-stencil family).
DXGI_FORMAT depthTargetFormat(RenderFormat format);

class D3D12Texture final : public RenderTexture {
public:
    // On a failed CreateResource prints the call's line and leaves resource and allocation null.
    D3D12Texture(D3D12Device& device, D3D12Pool* pool, const RenderTextureDesc& desc);
    // A texture for a resource made elsewhere (a swap-chain buffer): it has no resource until
    // its owner gives it one, and releases nothing.
    D3D12Texture(D3D12Device& device, const RenderTextureDesc& desc);
    ~D3D12Texture() override;
    D3D12Texture(const D3D12Texture&) = delete;
    D3D12Texture& operator=(const D3D12Texture&) = delete;

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& viewDesc) override;
    void setName(const std::string& name) override;

    ID3D12Resource* resource = nullptr;
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    D3D12Device* device;
    std::unique_ptr<D3D12MA::Allocation> allocation;  // null for a wrapped swap-chain buffer
    D3D12Pool* pool;
    RenderTextureDesc desc;
};

class D3D12TextureView final : public RenderTextureView {
public:
    D3D12TextureView(D3D12Texture& texture, const RenderTextureViewDesc& desc);

    DXGI_FORMAT format;
    D3D12Texture* texture;
    RenderTextureViewDesc desc;
    RenderTextureViewDimension dimension;
    uint32_t mipLevels;
    uint32_t mipSlice;
    uint32_t arraySize;
    uint32_t arrayIndex;
    uint32_t shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
};

}  // namespace vantle
