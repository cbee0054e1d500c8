/*
 * Checks descriptions and passes them on to the Direct3D 12 device, doing no suballocation.
 * CreateAllocator vets what the Allocator constructor relies on, and the allocator then makes
 * pools and resources. A pool holds its own heaps, but lends CreateResource only its heap
 * properties and flags, as each resource is committed.
 */
#include "memory_allocator.h"

namespace D3D12MA {
namespace {

// Direct3D 12 wants both page property and memory pool for a custom heap and neither for the
// standard types. An UPLOAD heap with WRITE_BACK given is therefore refused.
bool heapPropertiesAreValid(const D3D12_HEAP_PROPERTIES& properties) {
    const bool custom = properties.Type == D3D12_HEAP_TYPE_CUSTOM;
    const bool pageGiven = properties.CPUPageProperty != D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
    const bool poolGiven = properties.MemoryPoolPreference != D3D12_MEMORY_POOL_UNKNOWN;
    return custom ? pageGiven && poolGiven : !pageGiven && !poolGiven;
}

}  // namespace

Pool::Pool(const POOL_DESC& desc, std::vector<vantle::ComPtr<ID3D12Heap>> blocks)
    : desc_(desc), blocks_(std::move(blocks)) {}

// Uses the device without a null check, which CreateAllocator has already made.
Allocator::Allocator(const ALLOCATOR_DESC& desc)
    : flags_(desc.Flags),
      preferredBlockSize_(desc.PreferredBlockSize == 0 ? DefaultBlockSize : desc.PreferredBlockSize),
      adapter_(desc.pAdapter) {
    desc.pDevice->AddRef();
    *device_.put() = desc.pDevice;
}

HRESULT Allocator::CreatePool(const POOL_DESC& desc, std::unique_ptr<Pool>* pool) {
    if (pool == nullptr || (desc.MaxBlockCount != 0 && desc.MinBlockCount > desc.MaxBlockCount) ||
        !heapPropertiesAreValid(desc.HeapProperties)) {
        return E_INVALIDARG;
    }
    D3D12_HEAP_DESC heapDesc{};
    // With 0 in both the pool's and the allocator's description, each block is 64 MiB.
    heapDesc.SizeInBytes = desc.BlockSize == 0 ? preferredBlockSize_ : desc.BlockSize;
    heapDesc.Properties = desc.HeapProperties;
    heapDesc.Alignment = desc.MinAllocationAlignment;
    heapDesc.Flags = desc.HeapFlags;
    // A minimum of 0 makes no heaps. If a later heap fails, the vector releases the earlier ones
    // on return and the caller's pool stays unchanged.
    std::vector<vantle::ComPtr<ID3D12Heap>> blocks(desc.MinBlockCount);
    for (vantle::ComPtr<ID3D12Heap>& block : blocks) {
        HRESULT result = device_->CreateHeap(&heapDesc, IID_ID3D12Heap, block.put());
        if (FAILED(result)) {
            return result;
        }
    }
    *pool = std::make_unique<Pool>(desc, std::move(blocks));
    return S_OK;
}

HRESULT Allocator::CreateResource(const ALLOCATION_DESC& allocationDesc, const D3D12_RESOURCE_DESC& resourceDesc,
                                  D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* optimizedClearValue,
                                  std::unique_ptr<Allocation>* allocation, REFIID riid, void** resource) {
    if (allocation == nullptr || resource == nullptr) {
        return E_INVALIDARG;
    }
    D3D12_HEAP_PROPERTIES heapProperties{};
    D3D12_HEAP_FLAGS heapFlags = allocationDesc.ExtraHeapFlags;
    // A pool overrides HeapType entirely, while its heap flags are added to the extra ones.
    // Without a pool the zeroed properties leave page property and memory pool unknown, as
    // standard heap types require.
    if (allocationDesc.CustomPool != nullptr) {
        heapProperties = allocationDesc.CustomPool->GetDesc().HeapProperties;
        heapFlags = static_cast<D3D12_HEAP_FLAGS>(heapFlags | allocationDesc.CustomPool->GetDesc().HeapFlags);
    } else {
        heapProperties.Type = allocationDesc.HeapType;
    }
    // Buffers-only is a flag for placing resources in shared heaps; a committed resource's own
    // heap takes no such restriction.
    heapFlags = static_cast<D3D12_HEAP_FLAGS>(heapFlags & ~D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS);
    HRESULT result = device_->CreateCommittedResource(&heapProperties, heapFlags, &resourceDesc, initialState,
                                                      optimizedClearValue, riid, resource);
    if (FAILED(result)) {
        return result;
    }
    *allocation = std::make_unique<Allocation>(heapProperties);
    return S_OK;
}

// Refused input leaves the caller's pointer as it was.
HRESULT CreateAllocator(const ALLOCATOR_DESC& desc, std::unique_ptr<Allocator>* allocator) {
    if (allocator == nullptr || desc.pDevice == nullptr || desc.pAdapter == nullptr ||
        desc.pAllocationCallbacks != nullptr) {
        return E_INVALIDARG;
    }
    *allocator = std::make_unique<Allocator>(desc);
    return S_OK;
}

}  // namespace D3D12MA
