#pragma once
// The project's own small Direct3D 12 memory allocator, behind the calls and names the backend
// uses of the AMD D3D12 Memory Allocator: the allocator, created on a device and adapter with
// its flags, and custom pools with their heap properties. A pool reserves its minimum number
// of blocks as Direct3D 12 heaps when it is created.
#include <cstdint>
#include <memory>
#include <vector>

#include "com_ptr.h"
#include "d3d12_api.h"

namespace vantle::dxgi {
class Adapter;
}

namespace D3D12MA {

enum ALLOCATOR_FLAGS : uint32_t {
    ALLOCATOR_FLAG_NONE = 0x0,
    ALLOCATOR_FLAG_SINGLETHREADED = 0x1,
    ALLOCATOR_FLAG_ALWAYS_COMMITTED = 0x2,
    ALLOCATOR_FLAG_DEFAULT_POOLS_NOT_ZEROED = 0x4,
    ALLOCATOR_FLAG_MSAA_TEXTURES_ALWAYS_COMMITTED = 0x8,
    ALLOCATOR_FLAG_DONT_PREFER_SMALL_BUFFERS_COMMITTED = 0x10,
};

enum POOL_FLAGS : uint32_t {
    POOL_FLAG_NONE = 0x0,
    POOL_FLAG_ALGORITHM_LINEAR = 0x1,
};

// The block size used when a description asks for 0 (the allocator's default).
inline constexpr uint64_t DefaultBlockSize = 64ull * 1024 * 1024;

struct ALLOCATOR_DESC {
    uint32_t Flags = ALLOCATOR_FLAG_NONE;
    ID3D12Device* pDevice = nullptr;
    uint64_t PreferredBlockSize = 0;
    const void* pAllocationCallbacks = nullptr;  // none are supported
    vantle::dxgi::Adapter* pAdapter = nullptr;
};

enum ALLOCATION_FLAGS : uint32_t {
    ALLOCATION_FLAG_NONE = 0x0,
    ALLOCATION_FLAG_COMMITTED = 0x1,
};

class Pool;

struct ALLOCATION_DESC {
    uint32_t Flags = ALLOCATION_FLAG_NONE;
    D3D12_HEAP_TYPE HeapType = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_HEAP_FLAGS ExtraHeapFlags = D3D12_HEAP_FLAG_NONE;
    Pool* CustomPool = nullptr;
    void* pPrivateData = nullptr;
};

struct POOL_DESC {
    uint32_t Flags = POOL_FLAG_NONE;
    D3D12_HEAP_PROPERTIES HeapProperties{};
    D3D12_HEAP_FLAGS HeapFlags = D3D12_HEAP_FLAG_NONE;
    uint64_t BlockSize = 0;
    uint32_t MinBlockCount = 0;
    uint32_t MaxBlockCount = 0;  // 0: no limit
    uint64_t MinAllocationAlignment = 0;
};

class Pool {
public:
    Pool(const POOL_DESC& desc, std::vector<vantle::ComPtr<ID3D12Heap>> blocks);
    const POOL_DESC& GetDesc() const {
        return desc_;
    }
    uint32_t blockCount() const {
        return static_cast<uint32_t>(blocks_.size());
    }

private:
    POOL_DESC desc_;
    std::vector<vantle::ComPtr<ID3D12Heap>> blocks_;
};

// The memory behind one resource. Every resource of this allocator is committed (its own
// implicit heap), the one form vkd3d places without a separate heap per resource; the record
// says which heap properties it was made with.
class Allocation {
public:
    explicit Allocation(const D3D12_HEAP_PROPERTIES& heapProperties) : heapProperties_(heapProperties) {}
    const D3D12_HEAP_PROPERTIES& heapProperties() const {
        return heapProperties_;
    }

private:
    D3D12_HEAP_PROPERTIES heapProperties_;
};

class Allocator {
public:
    // Holds a reference on the device; the adapter is borrowed and must outlive the allocator.
    explicit Allocator(const ALLOCATOR_DESC& desc);
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    uint32_t flags() const {
        return flags_;
    }
    uint64_t preferredBlockSize() const {
        return preferredBlockSize_;
    }
    vantle::dxgi::Adapter* adapter() const {
        return adapter_;
    }

    // E_INVALIDARG for a minimum block count above a non-zero maximum or a custom heap type
    // without its page property and memory pool; the failure of the device's CreateHeap for a
    // minimum block otherwise.
    HRESULT CreatePool(const POOL_DESC& desc, std::unique_ptr<Pool>* pool);

    // The resource with the pool's heap properties, or those of the description's heap type,
    // plus its extra heap flags; the device's failure (E_OUTOFMEMORY for memory it cannot
    // give) is returned unchanged and leaves both outputs untouched.
    HRESULT CreateResource(const ALLOCATION_DESC& allocationDesc, const D3D12_RESOURCE_DESC& resourceDesc,
                           D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* optimizedClearValue,
                           std::unique_ptr<Allocation>* allocation, REFIID riid, void** resource);

private:
    uint32_t flags_;
    vantle::ComPtr<ID3D12Device> device_;
    uint64_t preferredBlockSize_;
    vantle::dxgi::Adapter* adapter_;
};

// E_INVALIDARG without a device or an adapter, or with allocation callbacks.
HRESULT CreateAllocator(const ALLOCATOR_DESC& desc, std::unique_ptr<Allocator>* allocator);

}  // namespace D3D12MA
