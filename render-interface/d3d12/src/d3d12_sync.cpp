#include "d3d12_sync.h"

#include <vkd3d_utils.h>

#include "d3d12_device.h"
#include "vantle/common/native_failure.h"

namespace vantle {

D3D12CommandFence::D3D12CommandFence(D3D12Device& owner) : device(&owner) {
    HRESULT result = owner.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, fence.put());
    if (FAILED(result)) {
        reportFailedCall("CreateFence", hresultCode(result));
        fence.reset();
        return;
    }
    // vkd3d's events are auto-reset and start unsignalled.
    event = vkd3d_create_event();
    nextValue.store(1, std::memory_order_release);
}

D3D12CommandFence::~D3D12CommandFence() {
    fence.reset();
    if (event != nullptr) {
        vkd3d_destroy_event(event);
    }
}

// Each submission armed the event for its own value, and an auto-reset event keeps at most one
// firing: a wake-up may come from an earlier submission's arming (or from one a previous wait
// left unconsumed), so the completed value decides when the wait is over.
void D3D12CommandFence::waitForLastSignal() {
    if (!fence) {
        return;
    }
    const uint64_t last = lastSignalledValue();
    while (fence->GetCompletedValue() < last) {
        vkd3d_wait_event(event, VKD3D_INFINITE);
    }
}

D3D12CommandSemaphore::D3D12CommandSemaphore(D3D12Device& owner) : device(&owner) {
    HRESULT result = owner.device->CreateFence(1, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, fence.put());
    if (FAILED(result)) {
        reportFailedCall("CreateFence", hresultCode(result));
        fence.reset();
    }
}

}  // namespace vantle
