#pragma once
// The backend's synchronisation objects, both Direct3D 12 fences with a counter beside them.
// A command fence lets a CPU thread wait for GPU work: each submission that signals it takes
// the next value (1, 2, 3, ...) and arms its auto-reset event for that value. A command
// semaphore orders GPU work after GPU work: each signal raises its value by one, and a wait
// asks the queue for the value of the last signal.
#include <atomic>
#include <cstdint>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;

class D3D12CommandFence final : public RenderCommandFence {
public:
    // A failed CreateFence prints the call's line and leaves no fence, no event and next value 0.
    explicit D3D12CommandFence(D3D12Device& device);
    ~D3D12CommandFence() override;
    D3D12CommandFence(const D3D12CommandFence&) = delete;
    D3D12CommandFence& operator=(const D3D12CommandFence&) = delete;

    // The value of the last signal submitted (0 before the first).
    uint64_t lastSignalledValue() const {
        return nextValue.load(std::memory_order_acquire) - 1;
    }
    // Blocks until the GPU has passed the last signal submitted; at once when it already has or
    // nothing was submitted.
    void waitForLastSignal();

    ComPtr<ID3D12Fence> fence;
    D3D12Device* device;
    HANDLE event = nullptr;
    // Signalled by one submitting thread at a time; read by the thread that waits.
    std::atomic<uint64_t> nextValue{0};
};

class D3D12CommandSemaphore final : public RenderCommandSemaphore {
public:
    // A failed CreateFence prints the call's line and leaves no fence.
    explicit D3D12CommandSemaphore(D3D12Device& device);

    ComPtr<ID3D12Fence> fence;
    D3D12Device* device;
    uint64_t value = 1;  // the fence's initial value: a semaphore never signalled is satisfied at once
};

}  // namespace vantle
