#pragma once
// The GPU backend a test runs on, with the native steps its tests need that the render
// interface does not offer: creating the backend's interface, reading a texture's description,
// copying a texture or a buffer, checking that a resource got its native object, and the line
// a buffer too large for any memory prints, whether a fence has settled, and the frames and
// native objects of swap chains. Fixtures take the steps of one backend, so tests of
// behaviour both backends share are written once and run on each.
#include <cstdint>
#include <memory>
#include <string>

#include "vantle/render_interface.h"

namespace test_support {

enum class GpuBackend {
    Vulkan,
    D3D12
};

// Frames drawn into swap-chain textures with the backend's own commands, on one queue.
class SwapChainFrames {
public:
    virtual ~SwapChainFrames() = default;
    // Clears the texture to the colour, from and back to the present layout, after `acquired`
    // and signalling `drawn` and then `fence`, and waits for the fence.
    virtual void clearAndWait(vantle::RenderTexture& texture, const float colour[4],
                              vantle::RenderCommandSemaphore* acquired, vantle::RenderCommandSemaphore* drawn,
                              vantle::RenderCommandFence& fence) = 0;
};

class NativeGpuSteps {
public:
    virtual ~NativeGpuSteps() = default;

    virtual GpuBackend backend() const = 0;
    // The backend's interface on the machine's driver (lavapipe in the test runs).
    virtual std::unique_ptr<vantle::RenderInterface> createInterface() const = 0;
    // The description a texture of the backend was created with.
    virtual const vantle::RenderTextureDesc& textureDesc(const vantle::RenderTexture& texture) const = 0;
    // Records the copy of level `mipLevel`, layer 0 of a texture in the copy-source layout into
    // `destination` from offset 0, texels tightly packed.
    virtual void recordTextureToBufferCopy(vantle::RenderCommandList& list, const vantle::RenderTexture& texture,
                                           vantle::RenderBuffer& destination, uint32_t mipLevel) const = 0;
    // Copies the whole of `source` into `destination` (at least as large) on the GPU and waits.
    virtual void copyBufferAndWait(vantle::RenderDevice& device, vantle::RenderBuffer& destination,
                                   vantle::RenderBuffer& source) const = 0;
    // Whether creation gave the resource (and a formatted view) its native objects.
    virtual bool hasNativeObject(const vantle::RenderBuffer& buffer) const = 0;
    virtual bool hasNativeObject(const vantle::RenderTexture& texture) const = 0;
    virtual bool hasNativeObject(const vantle::RenderBufferFormattedView& view) const = 0;
    // Whether a pipeline layout got its native layout (Vulkan) or root signature (Direct3D 12).
    virtual bool hasNativeObject(const vantle::RenderPipelineLayout& layout) const = 0;
    // Whether a fence's native object has passed every signal submitted and is ready for the
    // next submission (a Vulkan fence waited for is reset; a Direct3D 12 fence has completed
    // its last value).
    virtual bool fenceSettled(const vantle::RenderCommandFence& fence) const = 0;
    // Frames for swap chains presenting on `queue`.
    virtual std::unique_ptr<SwapChainFrames> swapChainFrames(vantle::RenderDevice& device,
                                                             vantle::RenderCommandQueue& queue) const = 0;
    // The swap chain's native object (null when it has none), to tell whether it was kept.
    virtual const void* nativeSwapChain(const vantle::RenderSwapChain& swapChain) const = 0;
    // Blocks until the queue has finished everything it was given, presents included.
    virtual void waitForQueueIdle(vantle::RenderCommandQueue& queue) const = 0;
    // What a DEFAULT buffer of 1 TiB prints when its creation fails.
    virtual std::string tebibyteBufferFailureLine() const = 0;
};

// The steps of each backend, from the libraries vulkan_gpu_work and d3d12_gpu_work.
const NativeGpuSteps& vulkanGpuSteps();
const NativeGpuSteps& d3d12GpuSteps();

// "Vulkan" or "D3D12", for the names of tests run on each backend.
inline std::string gpuBackendName(GpuBackend backend) {
    return backend == GpuBackend::Vulkan ? "Vulkan" : "D3D12";
}

}  // namespace test_support
