#pragma once
// A stand-in for the libraries under the Direct3D 12 backend: adapters with synthetic
// descriptions (each backed by the machine's first Vulkan device, so their devices are real),
// chosen answers to the shader-model query, and calls made to fail.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "d3d12_system.h"

namespace vantle::testing {

struct SyntheticAdapter {
    std::u16string name;
    uint64_t dedicatedVideoMemory = 0;
    uint32_t flags = 0;
    uint32_t vendorId = 0x1234;
    HRESULT shaderModelAnswer = S_OK;
    // What EnumAdapters1 answers at this adapter's index; a failure hands out no adapter.
    HRESULT enumerationAnswer = S_OK;
};

class TestD3D12System final : public D3D12System {
public:
    // With no synthetic adapters, the machine's own adapters are enumerated.
    std::vector<SyntheticAdapter> adapters;
    HRESULT factoryFailure = S_OK;
    HRESULT allocatorFailure = S_OK;
    // CreateDescriptorHeap fails for these heap types.
    std::map<D3D12_DESCRIPTOR_HEAP_TYPE, HRESULT> heapFailures;
    HRESULT queryHeapFailure = S_OK;

    // Adapters whose description was read, and devices created, in order (by adapter name).
    std::shared_ptr<std::vector<std::string>> describedAdapters = std::make_shared<std::vector<std::string>>();
    std::vector<std::string> devicesCreated;

    HRESULT createFactory(uint32_t flags, std::unique_ptr<dxgi::Factory>* factory) override;
    HRESULT createDevice(dxgi::Adapter& adapter, D3D_FEATURE_LEVEL minimumFeatureLevel,
                         ComPtr<ID3D12Device>* device) override;
    HRESULT checkFeatureSupport(ID3D12Device& device, D3D12_FEATURE feature, void* data, UINT dataSize) override;
    HRESULT createAllocator(const D3D12MA::ALLOCATOR_DESC& desc,
                            std::unique_ptr<D3D12MA::Allocator>* allocator) override;
    HRESULT createDescriptorHeap(ID3D12Device& device, const D3D12_DESCRIPTOR_HEAP_DESC& desc,
                                 ComPtr<ID3D12DescriptorHeap>* heap) override;
    HRESULT createQueryHeap(ID3D12Device& device, const D3D12_QUERY_HEAP_DESC& desc,
                            ComPtr<ID3D12QueryHeap>* heap) override;

private:
    std::map<const ID3D12Device*, HRESULT> shaderModelAnswers_;
};

}  // namespace vantle::testing
