#include "d3d12_command_queue.h"

#include <optional>

#include "d3d12_device.h"
#include "vantle/common/native_failure.h"
#include "vantle/common/not_built.h"

namespace vantle {
namespace {

std::optional<D3D12_COMMAND_LIST_TYPE> nativeListType(RenderCommandListType type) {
    switch (type) {
        case RenderCommandListType::DIRECT:
            return D3D12_COMMAND_LIST_TYPE_DIRECT;
        case RenderCommandListType::COMPUTE:
            return D3D12_COMMAND_LIST_TYPE_COMPUTE;
        case RenderCommandListType::COPY:
            return D3D12_COMMAND_LIST_TYPE_COPY;
    }
    return std::nullopt;
}

}  // namespace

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
    operationNotBuilt("D3D12CommandQueue::createCommandList");
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(const RenderSwapChainDesc&) {
    operationNotBuilt("D3D12CommandQueue::createSwapChain");
}

void D3D12CommandQueue::executeCommandLists(RenderCommandList* const*, uint32_t, RenderCommandSemaphore* const*,
                                            uint32_t, RenderCommandSemaphore* const*, uint32_t, RenderCommandFence*) {
    operationNotBuilt("D3D12CommandQueue::executeCommandLists");
}

void D3D12CommandQueue::waitForCommandFence(RenderCommandFence*) {
    operationNotBuilt("D3D12CommandQueue::waitForCommandFence");
}

}  // namespace vantle
