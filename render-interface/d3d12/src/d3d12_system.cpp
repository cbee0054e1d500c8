/*
 * Turns the backend's requests for native objects into library calls, one per method, and passes
 * each HRESULT back unchanged; nothing is retried or reported here. The methods share no state,
 * but their arguments fix an order: a factory comes first, its adapters feed createDevice, and the
 * resulting device is what the feature, descriptor-heap and query-heap calls run on.
 */
#include "d3d12_system.h"

namespace vantle {

HRESULT D3D12System::createFactory(uint32_t flags, std::unique_ptr<dxgi::Factory>* factory) {
    return dxgi::CreateDXGIFactory2(flags, factory);
}

HRESULT D3D12System::createDevice(dxgi::Adapter& adapter, D3D_FEATURE_LEVEL minimumFeatureLevel,
                                  ComPtr<ID3D12Device>* device) {
    vkd3d_device_create_info createInfo{};
    createInfo.type = VKD3D_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    createInfo.minimum_feature_level = minimumFeatureLevel;
    // A Vulkan physical device handle is valid only with the instance it was enumerated from, so
    // both are taken from the same adapter; a handle from another instance would not do.
    createInfo.instance = adapter.instance();
    createInfo.vk_physical_device = adapter.physicalDevice();
    // The DXGI layer's swap chains present with it.
    static const char* const swapChainExtensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    createInfo.device_extensions = swapChainExtensions;
    createInfo.device_extension_count = 1;
    return vkd3d_create_device(&createInfo, IID_ID3D12Device, device->put());
}

HRESULT D3D12System::checkFeatureSupport(ID3D12Device& device, D3D12_FEATURE feature, void* data, UINT dataSize) {
    return device.CheckFeatureSupport(feature, data, dataSize);
}

HRESULT D3D12System::createAllocator(const D3D12MA::ALLOCATOR_DESC& desc,
                                     std::unique_ptr<D3D12MA::Allocator>* allocator) {
    return D3D12MA::CreateAllocator(desc, allocator);
}

HRESULT D3D12System::createDescriptorHeap(ID3D12Device& device, const D3D12_DESCRIPTOR_HEAP_DESC& desc,
                                          ComPtr<ID3D12DescriptorHeap>* heap) {
    return device.CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, heap->put());
}

HRESULT D3D12System::createQueryHeap(ID3D12Device& device, const D3D12_QUERY_HEAP_DESC& desc,
                                     ComPtr<ID3D12QueryHeap>* heap) {
    return device.CreateQueryHeap(&desc, IID_ID3D12QueryHeap, heap->put());
}

}  // namespace vantle
