/*
 * Creates a custom pool in the device's allocator and makes buffers and textures that belong to
 * it. The constructor translates the pool description, choosing heap properties by heap type, and
 * calls CreatePool. The create methods pass both the device and this pool to the new resource.
 */
#include "d3d12_pool.h"

#include "d3d12_buffer.h"
#include "d3d12_device.h"
#include "d3d12_texture.h"
#include "vantle/common/native_failure.h"

namespace vantle {

D3D12_HEAP_PROPERTIES poolHeapProperties(ID3D12Device& device, RenderHeapType heapType, bool gpuUploadPoolInUse) {
    D3D12_HEAP_PROPERTIES properties{};
    switch (heapType) {
        case RenderHeapType::UPLOAD:
            properties.Type = D3D12_HEAP_TYPE_UPLOAD;
            break;
        case RenderHeapType::READBACK:
            properties.Type = D3D12_HEAP_TYPE_READBACK;
            break;
        case RenderHeapType::GPU_UPLOAD:
            if (gpuUploadPoolInUse) {
                // Fills in the whole structure, with the custom heap type and an explicit page
                // property and memory pool, so this branch sets no Type of its own.
                device.GetCustomHeapProperties(&properties, 0, D3D12_HEAP_TYPE_UPLOAD);
            } else {
                properties.Type = HeapTypeGPUUpload;
            }
            break;
        // The default heap also takes any heap type not listed above.
        default:
            properties.Type = D3D12_HEAP_TYPE_DEFAULT;
            break;
    }
    // Done after the switch so that it also replaces the masks written by GetCustomHeapProperties.
    // Zero means a single-GPU node.
    properties.CreationNodeMask = 0;
    properties.VisibleNodeMask = 0;
    return properties;
}

D3D12Pool::D3D12Pool(D3D12Device& owner, const RenderPoolDesc& poolDesc, bool gpuUploadPoolInUse)
    : device(&owner), desc(poolDesc) {
    D3D12MA::POOL_DESC nativeDesc;
    nativeDesc.Flags = desc.useLinearAlgorithm ? D3D12MA::POOL_FLAG_ALGORITHM_LINEAR : D3D12MA::POOL_FLAG_NONE;
    nativeDesc.HeapProperties = poolHeapProperties(*owner.device.get(), desc.heapType, gpuUploadPoolInUse);
    nativeDesc.HeapFlags = desc.allowOnlyBuffers ? D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS : D3D12_HEAP_FLAG_NONE;
    // Zero leaves the block size to the allocator; the block counts below still limit how many
    // blocks the pool may hold.
    nativeDesc.BlockSize = 0;
    nativeDesc.MinBlockCount = desc.minBlockCount;
    nativeDesc.MaxBlockCount = desc.maxBlockCount;
    nativeDesc.MinAllocationAlignment = 0;
    HRESULT result = owner.allocator->CreatePool(nativeDesc, &pool);
    if (FAILED(result)) {
        reportFailedCall("CreatePool", hresultCode(result));
    }
}

std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc& bufferDesc) {
    return std::make_unique<D3D12Buffer>(*device, this, bufferDesc);
}

std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc& textureDesc) {
    return std::make_unique<D3D12Texture>(*device, this, textureDesc);
}

}  // namespace vantle
