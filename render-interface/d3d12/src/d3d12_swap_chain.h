#pragma once
// The backend's swap chain: a flip-model DXGI swap chain (the project's DXGI layer) on the
// game window, presenting on one command queue, its buffers wrapped as textures in the
// present layout. Used from one thread at a time (the renderer's present thread).
#include <memory>
#include <vector>

#include "d3d12_api.h"
#include "d3d12_texture.h"
#include "dxgi_swap_chain.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12CommandQueue;

// The Present call for the swap chain's state: its sync interval and flags.
struct PresentCall {
    uint32_t syncInterval = 0;
    uint32_t flags = 0;

    bool operator==(const PresentCall&) const = default;
};
PresentCall presentCall(bool vsyncEnabled, bool presentWait, uint32_t swapChainFlags);

class D3D12SwapChain final : public RenderSwapChain {
public:
    // On a failed creation prints the call's line and keeps no swap chain.
    D3D12SwapChain(D3D12CommandQueue& queue, const RenderSwapChainDesc& desc);
    ~D3D12SwapChain() override;

    bool present(uint32_t textureIndex, RenderCommandSemaphore* const* waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

    RenderSwapChainDesc desc;
    std::unique_ptr<dxgi::SwapChain> swapChain;
    HANDLE waitableObject = nullptr;
    D3D12CommandQueue* commandQueue;
    std::vector<std::unique_ptr<D3D12Texture>> textures;
    DXGI_FORMAT dxgiFormat;
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsyncEnabled = true;
    uint32_t swapChainFlags;

private:
    bool create();
    void readClientSize();
    // Takes each buffer into its texture at the current size, in the present state.
    void takeBuffers();
    void releaseBuffers();
};

}  // namespace vantle
