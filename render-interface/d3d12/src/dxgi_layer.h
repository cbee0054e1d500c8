#pragma once
// The project's own small DXGI: exactly what the backend asks of DXGI, answered over vkd3d's
// Vulkan instance. A factory owns the instance; its adapters are the instance's Vulkan
// physical devices in the driver's order, and enumeration past the last one answers
// not-found. Classes carry DXGI's call names; the calls are virtual so tests can stand in
// adapters and factories of their own.
#include <cstdint>
#include <memory>
#include <string>

#include "d3d12_api.h"
#include "dxgi_swap_chain.h"

namespace vantle::dxgi {

// DXGI_ADAPTER_FLAG values.
inline constexpr uint32_t AdapterFlagRemote = 0x1;
inline constexpr uint32_t AdapterFlagSoftware = 0x2;

// DXGI_FEATURE_PRESENT_ALLOW_TEARING.
inline constexpr uint32_t FeaturePresentAllowTearing = 0;

// DXGI_ADAPTER_DESC1.
struct AdapterDesc1 {
    std::u16string description;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint64_t dedicatedVideoMemory = 0;  // bytes: the largest device-local heap, as the Vulkan backend counts it
    uint32_t flags = 0;                 // never remote or software here
};

class Adapter {
public:
    // Takes a reference on the instance for the adapter's lifetime.
    Adapter(vkd3d_instance* instance, VkPhysicalDevice physicalDevice);
    virtual ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    virtual HRESULT GetDesc1(AdapterDesc1* desc) const;
    // The user-mode driver version DXGI reports for IDXGIDevice: the Vulkan driver version.
    virtual HRESULT CheckInterfaceSupport(uint64_t* userModeDriverVersion) const;

    vkd3d_instance* instance() const {
        return instance_;
    }
    VkPhysicalDevice physicalDevice() const {
        return physicalDevice_;
    }

private:
    vkd3d_instance* instance_;
    VkPhysicalDevice physicalDevice_;
};

class Factory {
public:
    // Adopts the instance's reference.
    explicit Factory(vkd3d_instance* instance);
    virtual ~Factory();
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    // Only FeaturePresentAllowTearing is known; its BOOL answer is FALSE: whether a swap chain
    // can present without waiting for the display depends on its window's surface, and the
    // factory has no window to ask.
    virtual HRESULT CheckFeatureSupport(uint32_t feature, void* data, uint32_t dataSize) const;
    // The adapter at the index, or DXGIErrorNotFound past the last one.
    virtual HRESULT EnumAdapters1(uint32_t index, std::unique_ptr<Adapter>* adapter) const;
    // A swap chain presenting on the queue's device to the window (no full-screen description,
    // no output restriction); on failure the swap chain is left empty.
    virtual HRESULT CreateSwapChainForHwnd(ID3D12CommandQueue& queue, const RenderWindow& window,
                                           const SwapChainDesc1& desc, std::unique_ptr<SwapChain>* swapChain) const;
    // Nothing to do: DXGI's window hooks (Alt+Enter and the like) do not exist here.
    virtual HRESULT MakeWindowAssociation(const RenderWindow& window, uint32_t flags) const;

    vkd3d_instance* instance() const {
        return instance_;
    }

private:
    vkd3d_instance* instance_;
};

// A factory on a new vkd3d instance; flags must be 0 (no debug factory here).
HRESULT CreateDXGIFactory2(uint32_t flags, std::unique_ptr<Factory>* factory);

}  // namespace vantle::dxgi
