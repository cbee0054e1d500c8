#pragma once
// The library calls the backend makes to create its native objects, gathered in one seam:
// CreateDXGIFactory2, D3D12CreateDevice on an adapter, ID3D12Device::CheckFeatureSupport,
// D3D12MA::CreateAllocator, ID3D12Device::CreateDescriptorHeap and ID3D12Device::CreateQueryHeap. The product answers
// them with vkd3d and the project's own DXGI and allocator layers; tests derive from it to stand in adapters and
// answers, or to make a call fail.
#include <memory>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "dxgi_layer.h"
#include "memory_allocator.h"

namespace vantle {

class D3D12System {
public:
    virtual ~D3D12System() = default;

    virtual HRESULT createFactory(uint32_t flags, std::unique_ptr<dxgi::Factory>* factory);
    // The device on the adapter's Vulkan physical device, at the minimum feature level.
    virtual HRESULT createDevice(dxgi::Adapter& adapter, D3D_FEATURE_LEVEL minimumFeatureLevel,
                                 ComPtr<ID3D12Device>* device);
    virtual HRESULT checkFeatureSupport(ID3D12Device& device, D3D12_FEATURE feature, void* data, UINT dataSize);
    virtual HRESULT createAllocator(const D3D12MA::ALLOCATOR_DESC& desc,
                                    std::unique_ptr<D3D12MA::Allocator>* allocator);
    virtual HRESULT createDescriptorHeap(ID3D12Device& device, const D3D12_DESCRIPTOR_HEAP_DESC& desc,
                                         ComPtr<ID3D12DescriptorHeap>* heap);
    virtual HRESULT createQueryHeap(ID3D12Device& device, const D3D12_QUERY_HEAP_DESC& desc,
                                    ComPtr<ID3D12QueryHeap>* heap);
};

}  // namespace vantle
