/*
 * Shows rendered images in a window through a flip-model swap chain whose back buffers are wrapped
 * as textures. The constructor reads the client size, creates the chain and makes one texture
 * object per buffer. takeBuffers and releaseBuffers fill and empty those objects, so a resize
 * changes their resources but not the objects. In a frame, wait paces the caller, acquireTexture
 * names the current buffer and present shows it. If creation fails, swapChain stays null, and the
 * public methods that call it test for that.
 */
#include "d3d12_swap_chain.h"

#include <vkd3d_utils.h>

#include "d3d12_command_queue.h"
#include "d3d12_device.h"
#include "d3d12_interface.h"
#include "platform/window.h"
#include "vantle/common/dxgi_formats.h"
#include "vantle/common/native_failure.h"

namespace vantle {
namespace {

// One mip level, one slice and one sample, since flip-model back buffers cannot be multisampled.
RenderTextureDesc bufferTextureDesc(const RenderSwapChainDesc& desc, uint32_t width, uint32_t height) {
    RenderTextureDesc textureDesc;
    textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
    textureDesc.width = width;
    textureDesc.height = height;
    textureDesc.depth = 1;
    textureDesc.mipLevels = 1;
    textureDesc.arraySize = 1;
    textureDesc.multisampling.sampleCount = 1;
    textureDesc.format = desc.format;
    textureDesc.flags = RenderTextureFlag::RENDER_TARGET;
    return textureDesc;
}

}  // namespace

// With present wait the pacing comes from the frame-latency waitable object, not the interval.
PresentCall presentCall(bool vsyncEnabled, bool presentWait, uint32_t swapChainFlags) {
    if (vsyncEnabled) {
        return {presentWait ? 0u : 1u, 0};
    }
    // DXGI accepts the tearing flag only at interval 0 and on a chain created with tearing
    // allowed, so the vsync branch above does not set it.
    const bool tearing = (swapChainFlags & dxgi::SwapChainFlagAllowTearing) != 0;
    return {0, tearing ? dxgi::PresentAllowTearing : 0u};
}

// swapChainFlags is worked out once and kept, because resize must pass ResizeBuffers the same
// frame-latency and tearing flags the chain was created with.
D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue& queue, const RenderSwapChainDesc& swapChainDesc)
    : desc(swapChainDesc),
      commandQueue(&queue),
      dxgiFormat(static_cast<DXGI_FORMAT>(toDXGIFormat(swapChainDesc.format))),
      swapChainFlags(dxgi::SwapChainFlagFrameLatencyWaitableObject |
                     (queue.device->renderInterface->tearingSupported ? dxgi::SwapChainFlagAllowTearing : 0u)) {
    // Must come before create, which sizes the buffers from width and height.
    readClientSize();
    if (create()) {
        textures.resize(desc.textureCount);
        for (auto& texture : textures) {
            texture = std::make_unique<D3D12Texture>(*queue.device, bufferTextureDesc(desc, width, height));
        }
        takeBuffers();
    }
}

D3D12SwapChain::~D3D12SwapChain() {
    // The buffer references go before the chain that the buffers belong to, and each texture's
    // resource is null by the time the texture is destroyed.
    releaseBuffers();
    swapChain.reset();
    textures.clear();
}

bool D3D12SwapChain::create() {
    dxgi::SwapChainDesc1 swapChainDesc;
    swapChainDesc.width = width;
    swapChainDesc.height = height;
    swapChainDesc.format = dxgiFormat;
    swapChainDesc.bufferUsage = dxgi::UsageRenderTargetOutput;
    swapChainDesc.bufferCount = desc.textureCount;
    swapChainDesc.scaling = dxgi::ScalingStretch;
    swapChainDesc.swapEffect = dxgi::SwapEffectFlipDiscard;
    swapChainDesc.alphaMode = dxgi::AlphaModeUnspecified;
    swapChainDesc.flags = swapChainFlags;
    const dxgi::Factory& factory = *commandQueue->device->renderInterface->factory;
    std::unique_ptr<dxgi::SwapChain> created;
    // A queue object without a native queue takes the failure path below instead of being
    // dereferenced.
    HRESULT result = commandQueue->queue ? factory.CreateSwapChainForHwnd(*commandQueue->queue.get(), desc.windowHandle,
                                                                          swapChainDesc, &created)
                                         : E_INVALIDARG;
    if (FAILED(result)) {
        reportFailedCall("CreateSwapChainForHwnd", hresultCode(result));
        return false;
    }
    result = factory.MakeWindowAssociation(desc.windowHandle, dxgi::MakeWindowAssociationNoAltEnter);
    if (FAILED(result)) {
        reportFailedCall("MakeWindowAssociation", hresultCode(result));
        return false;
    }
    // The member is set only after both calls succeed. On an earlier return the new chain is
    // destroyed with its local pointer and swapChain stays null.
    swapChain = std::move(created);
    swapChain->SetMaximumFrameLatency(desc.maxFrameLatency);
    // The handle exists because swapChainFlags always includes the frame-latency flag.
    waitableObject = swapChain->GetFrameLatencyWaitableObject();
    return true;
}

void D3D12SwapChain::readClientSize() {
    platform::WindowSize client = platform::native_client_size({desc.windowHandle.display, desc.windowHandle.window});
    width = static_cast<uint32_t>(client.width);
    height = static_cast<uint32_t>(client.height);
}

void D3D12SwapChain::takeBuffers() {
    for (uint32_t i = 0; i < textures.size(); i++) {
        D3D12Texture& texture = *textures[i];
        // GetBuffer adds a reference to the buffer, which releaseBuffers gives back.
        swapChain->GetBuffer(i, &texture.resource);
        texture.desc.width = width;
        texture.desc.height = height;
        // COMMON and PRESENT are the same state value in Direct3D 12, so this agrees with the
        // PRESENT layout set below.
        texture.resourceStates = D3D12_RESOURCE_STATE_COMMON;
        texture.layout = RenderTextureLayout::PRESENT;
    }
}

void D3D12SwapChain::releaseBuffers() {
    for (auto& texture : textures) {
        if (texture->resource != nullptr) {
            texture->resource->Release();
            texture->resource = nullptr;
        }
    }
}

// The texture index and the semaphores are not used: the queue orders the present after the
// work submitted before it.
bool D3D12SwapChain::present(uint32_t, RenderCommandSemaphore* const*, uint32_t) {
    if (!swapChain) {
        return false;
    }
    PresentCall call = presentCall(vsyncEnabled, desc.enablePresentWait, swapChainFlags);
    return SUCCEEDED(swapChain->Present(call.syncInterval, call.flags));
}

void D3D12SwapChain::wait() {
    // The handle is null when the chain was not created, and wait then returns at once.
    if (waitableObject != nullptr) {
        vkd3d_wait_event(waitableObject, VKD3D_INFINITE);
    }
}

bool D3D12SwapChain::resize() {
    readClientSize();
    // Returning here keeps the old buffers, but the size just read is already stored. A window
    // shrunk to 0 by 0 therefore makes isEmpty true, and needsResize turns true again once the
    // window has an area.
    if (!swapChain || width == 0 || height == 0) {
        return false;
    }
    // ResizeBuffers fails while references to the back buffers remain, so they are dropped first.
    // The GPU must also have finished with the buffers by now.
    releaseBuffers();
    // Zeros and the unknown format keep the buffer count and format and let DXGI take the size
    // from the window's client area.
    HRESULT result = swapChain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, swapChainFlags);
    if (FAILED(result)) {
        reportFailedCall("ResizeBuffers", hresultCode(result));
        return false;
    }
    takeBuffers();
    return true;
}

bool D3D12SwapChain::needsResize() const {
    if (!swapChain) {
        return true;
    }
    platform::WindowSize client = platform::native_client_size({desc.windowHandle.display, desc.windowHandle.window});
    // Compares with the size last read by the constructor or resize: 1280 by 720 stored and 1280
    // by 800 now gives true.
    return static_cast<uint32_t>(client.width) != width || static_cast<uint32_t>(client.height) != height;
}

void D3D12SwapChain::setVsyncEnabled(bool enabled) {
    // Read at each present, so a change applies from the next one without recreating the chain.
    vsyncEnabled = enabled;
}

bool D3D12SwapChain::isVsyncEnabled() const {
    return vsyncEnabled;
}

uint32_t D3D12SwapChain::getWidth() const {
    return width;
}

uint32_t D3D12SwapChain::getHeight() const {
    return height;
}

RenderTexture* D3D12SwapChain::getTexture(uint32_t textureIndex) {
    // The index must be below getTextureCount, and the chain must have been created, since the
    // list is empty otherwise.
    return textures[textureIndex].get();
}

uint32_t D3D12SwapChain::getTextureCount() const {
    return desc.textureCount;
}

// The semaphore is not signalled: the back buffer is ready when its index is known.
bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore*, uint32_t* textureIndex) {
    // On this path textureIndex is not written, so the caller must check the result before using
    // it.
    if (!swapChain) {
        return false;
    }
    *textureIndex = swapChain->GetCurrentBackBufferIndex();
    return true;
}

RenderWindow D3D12SwapChain::getWindow() const {
    return desc.windowHandle;
}

bool D3D12SwapChain::isEmpty() const {
    return !swapChain || width == 0 || height == 0;
}

uint32_t D3D12SwapChain::getRefreshRate() const {
    return 0;
}

}  // namespace vantle
