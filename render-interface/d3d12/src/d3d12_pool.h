#pragma once
// A custom memory pool of the device's allocator, with the heap properties of its heap type.
#include <memory>

#include "d3d12_api.h"
#include "memory_allocator.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;

// The heap properties a pool of `heapType` allocates from. A GPU-upload pool in use (on a
// UMA adapter) takes the UPLOAD heap's custom properties from the device.
D3D12_HEAP_PROPERTIES poolHeapProperties(ID3D12Device& device, RenderHeapType heapType, bool gpuUploadPoolInUse);

class D3D12Pool final : public RenderPool {
public:
    // On a failed CreatePool prints the call's line and leaves the pool null.
    D3D12Pool(D3D12Device& device, const RenderPoolDesc& desc, bool gpuUploadPoolInUse);

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& bufferDesc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& textureDesc) override;

    std::unique_ptr<D3D12MA::Pool> pool;
    D3D12Device* device;
    RenderPoolDesc desc;
};

}  // namespace vantle
