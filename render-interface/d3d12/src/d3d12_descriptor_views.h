#pragma once
// The view a descriptor-set write creates, chosen by the descriptor type the set stored for the
// index (not by the operation called): constant-buffer, shader-resource and unordered-access
// views of buffers, textures and acceleration structures. Built by the functions below so the
// descriptions can be checked without a device; createDescriptorView makes the one native call.
#include <cstdint>

#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Texture;
class D3D12TextureView;

struct DescriptorView {
    enum class Kind {
        None,
        ConstantBuffer,
        ShaderResource,
        UnorderedAccess
    };
    Kind kind = Kind::None;
    // The resource's own full view: the call gets the resource and no description.
    bool resourceDefault = false;
    // A null descriptor or an acceleration structure: the call gets a description and no resource.
    bool withoutResource = false;
    D3D12_CONSTANT_BUFFER_VIEW_DESC constantBuffer{};
    D3D12_SHADER_RESOURCE_VIEW_DESC shaderResource{};
    D3D12_UNORDERED_ACCESS_VIEW_DESC unorderedAccess{};
};

// The view of a buffer of `bufferSize` bytes for a write of `writeSize` bytes (0: the whole
// buffer, for a structured view the rest of it from its first element): constant buffers cover
// whole 256-byte blocks, element counts divide by the formatted view's texel size, the
// structure stride or 4 bytes for raw views. A formatted type without a formatted view, or a
// structured type without a structured view with a stride, gets no view.
DescriptorView bufferDescriptorView(RenderDescriptorRangeType type, D3D12_GPU_VIRTUAL_ADDRESS bufferAddress,
                                    uint64_t bufferSize, uint64_t writeSize,
                                    const RenderBufferStructuredView* structuredView,
                                    const RenderFormat* formattedViewFormat);

// A texture's view: on a texture index a null 2D view when there is no texture resource, the
// resource's own view without a view, else the view's dimension, format and mapping; on a
// read-write texture index an unordered-access view only for a texture with a resource.
DescriptorView textureDescriptorView(RenderDescriptorRangeType type, const D3D12Texture* texture,
                                     const D3D12TextureView* view);

// The shader-resource view of an acceleration structure at its GPU address.
DescriptorView accelerationStructureDescriptorView(D3D12_GPU_VIRTUAL_ADDRESS location);

// Creates the view at `destination`; a view of kind None creates nothing.
void createDescriptorView(ID3D12Device& device, const DescriptorView& view, ID3D12Resource* resource,
                          D3D12_CPU_DESCRIPTOR_HANDLE destination);

}  // namespace vantle
