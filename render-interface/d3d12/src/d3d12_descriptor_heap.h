#pragma once
// One of the device's four fixed-size descriptor heaps with its free ranges. Descriptor sets
// and framebuffers take ranges from it and give them back; handle arithmetic reads only what
// construction fixed and takes no lock.
#include <cstdint>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "descriptor_ranges.h"

namespace vantle {

class D3D12Device;

class D3D12DescriptorHeap {
public:
    // A heap of `size` descriptors, shader-visible for the CBV/SRV/UAV and sampler types. When
    // CreateDescriptorHeap fails it prints the call's line and records no free range, so every
    // allocation is refused.
    D3D12DescriptorHeap(D3D12Device& device, uint32_t size, D3D12_DESCRIPTOR_HEAP_TYPE type);
    D3D12DescriptorHeap(const D3D12DescriptorHeap&) = delete;
    D3D12DescriptorHeap& operator=(const D3D12DescriptorHeap&) = delete;

    // The first index of `count` consecutive free descriptors, or NoDescriptorIndex.
    uint32_t allocate(uint32_t count) {
        return ranges.allocate(count);
    }
    void free(uint32_t index, uint32_t count) {
        ranges.free(index, count);
    }

    D3D12_CPU_DESCRIPTOR_HANDLE getCPUHandleAt(uint32_t index) const;
    // Shader-visible heaps only.
    D3D12_GPU_DESCRIPTOR_HANDLE getGPUHandleAt(uint32_t index) const;

    ComPtr<ID3D12DescriptorHeap> heap;
    uint32_t size;
    D3D12Device* device;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuStart{};
    D3D12_GPU_DESCRIPTOR_HANDLE gpuStart{};
    uint32_t increment = 0;
    DescriptorRanges ranges;
};

}  // namespace vantle
