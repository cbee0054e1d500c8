#pragma once
// A Direct3D 12 command queue of one command-list type: submission with semaphores and a
// fence, fence waits, command lists and swap chains. The queue takes no lock:
// ID3D12CommandQueue is free-threaded.
#include <memory>
#include <optional>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;

// The native list type of a queue or list type; none for a value outside the enumeration.
std::optional<D3D12_COMMAND_LIST_TYPE> nativeListType(RenderCommandListType type);

class D3D12CommandQueue final : public RenderCommandQueue {
public:
    // A type other than DIRECT, COMPUTE or COPY leaves the queue null silently; a failed
    // CreateCommandQueue prints the call's line and leaves it null.
    D3D12CommandQueue(D3D12Device& device, RenderCommandListType type);

    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& swapChainDesc) override;
    void executeCommandLists(RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;

    ComPtr<ID3D12CommandQueue> queue;
    D3D12Device* device;
    RenderCommandListType type;

private:
    void submitNativeLists(RenderCommandList* const* commandLists, uint32_t commandListCount);
};

}  // namespace vantle
