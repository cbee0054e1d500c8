/*
 * Creates a native descriptor heap and turns indices into handles by stepping from the heap's
 * start in the device's increment. The free ranges open only once the heap exists, so an index
 * handed out always has a descriptor behind it.
 */
#include "d3d12_descriptor_heap.h"

#include "d3d12_device.h"
#include "d3d12_interface.h"
#include "vantle/common/native_failure.h"

namespace vantle {
namespace {

bool isShaderVisible(D3D12_DESCRIPTOR_HEAP_TYPE type) {
    // Direct3D 12 allows the shader-visible flag on these two types only; render-target and
    // depth-stencil heaps are refused with it.
    return type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
}

}  // namespace

D3D12DescriptorHeap::D3D12DescriptorHeap(D3D12Device& owner, uint32_t heapSize, D3D12_DESCRIPTOR_HEAP_TYPE type)
    : size(heapSize), device(&owner), ranges(heapSize) {
    ID3D12Device& native = *owner.device.get();
    increment = native.GetDescriptorHandleIncrementSize(type);
    D3D12_DESCRIPTOR_HEAP_DESC desc{};
    desc.Type = type;
    desc.NumDescriptors = size;
    desc.Flags = isShaderVisible(type) ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    desc.NodeMask = 0;
    HRESULT result = owner.renderInterface->system().createDescriptorHeap(native, desc, &heap);
    if (FAILED(result)) {
        reportFailedCall("CreateDescriptorHeap", hresultCode(result));
        return;
    }
    heap->GetCPUDescriptorHandleForHeapStart(&cpuStart);
    // Other heaps have no GPU address to ask for, so gpuStart stays zero.
    if (isShaderVisible(type)) {
        heap->GetGPUDescriptorHandleForHeapStart(&gpuStart);
    }
    ranges.addInitialRange();
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeap::getCPUHandleAt(uint32_t index) const {
    // The index is widened before multiplying, so a 64-bit build cannot wrap at 32 bits. With an
    // increment of 32, index 3 lies 96 bytes past the start.
    return {cpuStart.ptr + static_cast<SIZE_T>(index) * increment};
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorHeap::getGPUHandleAt(uint32_t index) const {
    return {gpuStart.ptr + static_cast<UINT64>(index) * increment};
}

}  // namespace vantle
