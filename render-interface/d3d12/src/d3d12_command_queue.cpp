/*
 * Wraps one native queue and turns each submission into work in a fixed GPU order:
 * executeCommandLists queues the waits, then the lists, then the signals. A semaphore carries a
 * counter that a signal raises and a later wait reads, so the signalling submission must be made
 * before the waiting one. A fence holds the value its next signal will use, and
 * waitForCommandFence waits for the last one signalled. Objects passed in are cast straight to
 * this backend's types, so they must come from it.
 */
#include "d3d12_command_queue.h"

#include <optional>
#include <vector>

#include "d3d12_command_list.h"
#include "d3d12_device.h"
#include "d3d12_swap_chain.h"
#include "d3d12_sync.h"
#include "vantle/common/native_failure.h"

namespace vantle {

std::optional<D3D12_COMMAND_LIST_TYPE> nativeListType(RenderCommandListType type) {
    switch (type) {
        case RenderCommandListType::DIRECT:
            return D3D12_COMMAND_LIST_TYPE_DIRECT;
        case RenderCommandListType::COMPUTE:
            return D3D12_COMMAND_LIST_TYPE_COMPUTE;
        case RenderCommandListType::COPY:
            return D3D12_COMMAND_LIST_TYPE_COPY;
    }
    // Reached by a value outside the cases, such as a number cast to the enumeration; the
    // constructor then creates no queue.
    return std::nullopt;
}

D3D12CommandQueue::D3D12CommandQueue(D3D12Device& owner, RenderCommandListType listType)
    : device(&owner), type(listType) {
    std::optional<D3D12_COMMAND_LIST_TYPE> nativeType = nativeListType(type);
    if (!nativeType) {
        return;
    }
    D3D12_COMMAND_QUEUE_DESC desc{};
    desc.Type = *nativeType;
    desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
    desc.NodeMask = 0;
    HRESULT result = owner.device->CreateCommandQueue(&desc, IID_ID3D12CommandQueue, queue.put());
    if (FAILED(result)) {
        reportFailedCall("CreateCommandQueue", hresultCode(result));
    }
}

std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList() {
    return std::make_unique<D3D12CommandList>(*this);
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(const RenderSwapChainDesc& swapChainDesc) {
    return std::make_unique<D3D12SwapChain>(*this, swapChainDesc);
}

namespace {

ID3D12CommandList* nativeCommandList(RenderCommandList* commandList) {
    return static_cast<D3D12CommandList*>(commandList)->commandList.get();
}

}  // namespace

void D3D12CommandQueue::executeCommandLists(RenderCommandList* const* commandLists, uint32_t commandListCount,
                                            RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                            RenderCommandSemaphore* const* signalSemaphores,
                                            uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    // Objects whose CreateFence failed have nothing to wait for or signal.
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(waitSemaphores[i]);
        // Wait holds back the queue on the GPU and does not block the calling thread.
        if (semaphore->fence) {
            queue->Wait(semaphore->fence.get(), semaphore->value);
        }
    }
    submitNativeLists(commandLists, commandListCount);
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(signalSemaphores[i]);
        if (semaphore->fence) {
            // Raised before signalling, so every signal has a new value: from 3 the queue signals
            // 4, and a later submission waits for 4. A semaphore both waited on and signalled in
            // this call waits for the old value, read above.
            semaphore->value++;
            queue->Signal(semaphore->fence.get(), semaphore->value);
        }
    }
    auto* fence = static_cast<D3D12CommandFence*>(signalFence);
    if (fence != nullptr && fence->fence) {
        // With nextValue at 5 this signals 5, arms the event for 5 and stores 6, so the last
        // signal is nextValue - 1. The load and store are separate steps, so submissions sharing a
        // fence must not overlap, or both would signal 5.
        const uint64_t value = fence->nextValue.load(std::memory_order_relaxed);
        queue->Signal(fence->fence.get(), value);
        // Arming after the signal loses nothing: if the GPU has already reached the value, the
        // event is set at once.
        fence->fence->SetEventOnCompletion(value, fence->event);
        fence->nextValue.store(value + 1, std::memory_order_release);
    }
}

// One ExecuteCommandLists for all the lists, gathered in the calling thread's own list, which
// keeps its capacity so that submitting allocates nothing once it has grown.
void D3D12CommandQueue::submitNativeLists(RenderCommandList* const* commandLists, uint32_t commandListCount) {
    // An empty submission still performs its waits and signals in the caller.
    if (commandListCount == 0) {
        return;
    }
    thread_local std::vector<ID3D12CommandList*> nativeLists;
    nativeLists.clear();
    for (uint32_t i = 0; i < commandListCount; i++) {
        nativeLists.push_back(nativeCommandList(commandLists[i]));
    }
    queue->ExecuteCommandLists(static_cast<UINT>(nativeLists.size()), nativeLists.data());
}

// Waits for the fence's last signal by its completed value, as the event alone cannot tell
// which submission's arming fired it.
void D3D12CommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    // Unlike the optional fence of executeCommandLists, this one must not be null.
    static_cast<D3D12CommandFence*>(fence)->waitForLastSignal();
}

}  // namespace vantle
