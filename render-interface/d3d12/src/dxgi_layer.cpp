/*
 * Presents Vulkan physical devices and window surfaces through a small DXGI-like interface on top
 * of a vkd3d instance. CreateDXGIFactory2 makes the instance and gives it to a Factory, which
 * enumerates adapters and builds swap chains from it. The factory owns the reference it was
 * created with and each adapter adds its own, so an adapter stays usable after its factory is
 * gone. Failures travel back as HRESULTs, and a null output pointer is refused with E_INVALIDARG.
 */
#include "dxgi_layer.h"

#include <cstring>
#include <vector>

#include <vkd3d_utils.h>

#include "vantle/common/utf16.h"

namespace vantle::dxgi {
namespace {

// Asks twice, first for the count and then for the handles; a failure in either call gives an
// empty list, which callers see as no adapters.
std::vector<VkPhysicalDevice> physicalDevices(vkd3d_instance* instance) {
    VkInstance vulkanInstance = vkd3d_instance_get_vk_instance(instance);
    uint32_t count = 0;
    if (vkEnumeratePhysicalDevices(vulkanInstance, &count, nullptr) != VK_SUCCESS) {
        return {};
    }
    std::vector<VkPhysicalDevice> devices(count);
    // Vulkan's error codes are negative, while VK_INCOMPLETE is positive. A device appearing
    // between the two calls therefore still leaves a usable list, and the resize below trims it if
    // fewer handles were written.
    if (vkEnumeratePhysicalDevices(vulkanInstance, &count, devices.data()) < VK_SUCCESS) {
        return {};
    }
    devices.resize(count);
    return devices;
}

// Takes the single largest device-local heap, not the sum: heaps of 8 GiB and 256 MiB report 8
// GiB. With no such heap the result is 0.
uint64_t largestDeviceLocalHeap(VkPhysicalDevice physicalDevice) {
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
    uint64_t largest = 0;
    for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; i++) {
        const VkMemoryHeap& heap = memory.memoryHeaps[i];
        if ((heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0 && heap.size > largest) {
            largest = heap.size;
        }
    }
    return largest;
}

}  // namespace

Adapter::Adapter(vkd3d_instance* instance, VkPhysicalDevice physicalDevice)
    : instance_(instance), physicalDevice_(physicalDevice) {
    vkd3d_instance_incref(instance_);
}

Adapter::~Adapter() {
    vkd3d_instance_decref(instance_);
}

HRESULT Adapter::GetDesc1(AdapterDesc1* desc) const {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physicalDevice_, &properties);
    *desc = {};
    // strnlen bounds the read to the fixed-size name array even if no terminator is found in it.
    desc->description =
        utf8ToUtf16(std::string(properties.deviceName, strnlen(properties.deviceName, sizeof(properties.deviceName))));
    desc->vendorId = properties.vendorID;
    desc->deviceId = properties.deviceID;
    desc->dedicatedVideoMemory = largestDeviceLocalHeap(physicalDevice_);
    return S_OK;
}

HRESULT Adapter::CheckInterfaceSupport(uint64_t* userModeDriverVersion) const {
    if (userModeDriverVersion == nullptr) {
        return E_INVALIDARG;
    }
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physicalDevice_, &properties);
    *userModeDriverVersion = properties.driverVersion;
    return S_OK;
}

// Takes over the caller's instance reference without adding one; the destructor gives it back.
Factory::Factory(vkd3d_instance* instance) : instance_(instance) {}

Factory::~Factory() {
    vkd3d_instance_decref(instance_);
}

// Answers one query only, tearing support, and the answer is always no. The size must be exactly
// that of a BOOL.
HRESULT Factory::CheckFeatureSupport(uint32_t feature, void* data, uint32_t dataSize) const {
    if (feature != FeaturePresentAllowTearing || data == nullptr || dataSize != sizeof(BOOL)) {
        return E_INVALIDARG;
    }
    *static_cast<BOOL*>(data) = FALSE;
    return S_OK;
}

// The devices are listed afresh on each call, so a caller can count up from 0 until
// DXGIErrorNotFound ends the loop.
HRESULT Factory::EnumAdapters1(uint32_t index, std::unique_ptr<Adapter>* adapter) const {
    if (adapter == nullptr) {
        return E_INVALIDARG;
    }
    std::vector<VkPhysicalDevice> devices = physicalDevices(instance_);
    if (index >= devices.size()) {
        return DXGIErrorNotFound;
    }
    *adapter = std::make_unique<Adapter>(instance_, devices[index]);
    return S_OK;
}

HRESULT Factory::CreateSwapChainForHwnd(ID3D12CommandQueue& queue, const RenderWindow& window,
                                        const SwapChainDesc1& desc, std::unique_ptr<SwapChain>* swapChain) const {
    if (swapChain == nullptr) {
        return E_INVALIDARG;
    }
    auto created = std::make_unique<SwapChain>(vkd3d_instance_get_vk_instance(instance_), queue, window, desc);
    // The chain reaches the caller only once initialised; on failure the output is cleared, so it
    // can't keep an earlier chain.
    HRESULT result = created->initialise();
    if (FAILED(result)) {
        swapChain->reset();
        return result;
    }
    *swapChain = std::move(created);
    return S_OK;
}

// Accepts any window and flags and does nothing with them.
HRESULT Factory::MakeWindowAssociation(const RenderWindow&, uint32_t) const {
    return S_OK;
}

// The instance offers X11 window surfaces for the swap chains.
HRESULT CreateDXGIFactory2(uint32_t flags, std::unique_ptr<Factory>* factory) {
    if (flags != 0 || factory == nullptr) {
        return E_INVALIDARG;
    }
    vkd3d_instance_create_info createInfo{};
    createInfo.type = VKD3D_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // Fences signal vkd3d-utils' events when they complete.
    createInfo.pfn_signal_event = vkd3d_signal_event;
    // vkd3d reads wide strings, such as object names, in units of this size, so it must match the
    // WCHAR used by callers.
    createInfo.wchar_size = sizeof(WCHAR);
    static const char* const surfaceExtensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface"};
    createInfo.instance_extensions = surfaceExtensions;
    createInfo.instance_extension_count = 2;
    vkd3d_instance* instance = nullptr;
    HRESULT result = vkd3d_create_instance(&createInfo, &instance);
    if (FAILED(result)) {
        return result;
    }
    *factory = std::make_unique<Factory>(instance);
    return S_OK;
}

}  // namespace vantle::dxgi
