#pragma once
// The swap-chain half of the project's DXGI: a flip-model swap chain on an X11 window, made of
// a Vulkan surface and swap chain on the Vulkan device under the command queue's vkd3d device.
// The buffers are Direct3D 12 render targets of the swap chain's own, exactly as many as asked
// for (a surface may insist on more Vulkan images than that), used in turn as back buffers. A
// present acquires a Vulkan image, copies the back buffer into it on the queue, after the work
// the queue was given before (as DXGI orders a present), waits on the CPU for the copy, presents
// the image and moves to the next buffer, which sets the frame-latency waitable object. The
// images are wrapped as Direct3D 12 resources that enter and leave Vulkan's present layout
// through the PRESENT resource state.
#include <cstdint>
#include <vector>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle::dxgi {

// DXGI's values for the calls below.
inline constexpr uint32_t UsageRenderTargetOutput = 0x20;
inline constexpr uint32_t ScalingStretch = 0;
inline constexpr uint32_t SwapEffectFlipDiscard = 4;
inline constexpr uint32_t AlphaModeUnspecified = 0;
inline constexpr uint32_t SwapChainFlagFrameLatencyWaitableObject = 0x40;
inline constexpr uint32_t SwapChainFlagAllowTearing = 0x800;
inline constexpr uint32_t PresentAllowTearing = 0x200;
inline constexpr uint32_t MakeWindowAssociationNoAltEnter = 0x2;
inline constexpr HRESULT DXGIErrorInvalidCall = static_cast<HRESULT>(0x887A0001);

// DXGI_SWAP_CHAIN_DESC1. A width or height of 0 takes the window's client size.
struct SwapChainDesc1 {
    uint32_t width = 0;
    uint32_t height = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    bool stereo = false;
    DXGI_SAMPLE_DESC sampleDesc{1, 0};
    uint32_t bufferUsage = 0;
    uint32_t bufferCount = 0;
    uint32_t scaling = ScalingStretch;
    uint32_t swapEffect = SwapEffectFlipDiscard;
    uint32_t alphaMode = AlphaModeUnspecified;
    uint32_t flags = 0;
};

class SwapChain {
public:
    // Takes a reference on the queue; nothing is created until initialise.
    SwapChain(VkInstance instance, ID3D12CommandQueue& queue, const RenderWindow& window, const SwapChainDesc1& desc);
    virtual ~SwapChain();
    SwapChain(const SwapChain&) = delete;
    SwapChain& operator=(const SwapChain&) = delete;

    // The surface, the swap chain, its buffers and the first back buffer. DXGIErrorInvalidCall
    // without a window; E_INVALIDARG for a description DXGI refuses or a format the surface
    // does not offer; DXGIErrorUnsupported when the queue cannot present to the window.
    HRESULT initialise();

    // A latency from 1 to 16 is accepted; presents never queue frames (each waits for the
    // queue's work and acquires the next image before it returns), so any of them holds.
    virtual HRESULT SetMaximumFrameLatency(uint32_t maxLatency);
    HANDLE GetFrameLatencyWaitableObject() const {
        return waitableObject_;
    }
    // The buffer with a reference added for the caller.
    virtual HRESULT GetBuffer(uint32_t index, ID3D12Resource** buffer);
    uint32_t GetCurrentBackBufferIndex() const {
        return currentIndex_;
    }
    // Count 0, width or height 0 and DXGI_FORMAT_UNKNOWN keep what the swap chain has (the size
    // then comes from the window). Every reference to the buffers must have been released.
    virtual HRESULT ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                  uint32_t flags);
    // Vulkan fixes the presentation mode when its swap chain is made: FIFO, each present
    // waiting for a vertical blank whatever the interval; or, for a swap chain made with
    // SwapChainFlagAllowTearing on a surface that offers it, immediate, every present going out
    // at once. PresentAllowTearing is refused (as DXGI refuses it) with an interval other than
    // 0 or on a swap chain made without the flag.
    virtual HRESULT Present(uint32_t syncInterval, uint32_t flags);

private:
    HRESULT createSwapchain(VkSwapchainKHR oldSwapchain);
    HRESULT wrapImages();
    HRESULT createBuffers();
    HRESULT acquireImage(uint32_t* imageIndex);
    HRESULT copyBackBufferInto(uint32_t imageIndex);
    // Blocks until the queue has finished everything submitted to it so far.
    void waitForQueue();
    void releaseSwapchain();

    VkInstance instance_;
    ComPtr<ID3D12CommandQueue> queue_;
    ComPtr<ID3D12Device> device_;
    VkDevice vkDevice_ = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice_ = VK_NULL_HANDLE;
    RenderWindow window_;
    SwapChainDesc1 desc_;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    std::vector<ComPtr<ID3D12Resource>> images_;  // the Vulkan images, wrapped
    std::vector<ComPtr<ID3D12Resource>> buffers_;
    uint32_t currentIndex_ = 0;
    ComPtr<ID3D12CommandAllocator> copyAllocator_;
    ComPtr<ID3D12GraphicsCommandList> copyList_;
    VkFence acquireFence_ = VK_NULL_HANDLE;
    ComPtr<ID3D12Fence> queueFence_;
    uint64_t queueFenceValue_ = 0;
    HANDLE queueEvent_ = nullptr;
    HANDLE waitableObject_ = nullptr;
};

}  // namespace vantle::dxgi
