// The native steps of the Direct3D 12 backend. Its command lists are not built yet: buffer
// copies go through a copy list of vkd3d's own, and a test that copies a texture on this
// backend fails saying so.
#include <gtest/gtest.h>

#include <thread>

#include "d3d12_buffer.h"
#include "d3d12_device.h"
#include "d3d12_sync.h"
#include "d3d12_texture.h"
#include "support/gpu_backend.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace test_support {
namespace {

using vantle::ComPtr;

// Waits until the queue has passed a fence value signalled after everything submitted.
void waitForQueue(ID3D12Device& device, ID3D12CommandQueue& queue) {
    ComPtr<ID3D12Fence> fence;
    ASSERT_EQ(device.CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, fence.put()), S_OK);
    ASSERT_EQ(queue.Signal(fence.get(), 1), S_OK);
    while (fence->GetCompletedValue() < 1) {
        std::this_thread::yield();
    }
}

void copyWholeBuffer(vantle::D3D12Device& device, vantle::D3D12Buffer& destination, vantle::D3D12Buffer& source) {
    ID3D12Device& native = *device.device.get();
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_COPY;
    ComPtr<ID3D12CommandQueue> queue;
    ASSERT_EQ(native.CreateCommandQueue(&queueDesc, IID_ID3D12CommandQueue, queue.put()), S_OK);
    ComPtr<ID3D12CommandAllocator> allocator;
    ASSERT_EQ(native.CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_COPY, IID_ID3D12CommandAllocator, allocator.put()),
              S_OK);
    ComPtr<ID3D12GraphicsCommandList> list;
    ASSERT_EQ(native.CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_COPY, allocator.get(), nullptr,
                                       IID_ID3D12GraphicsCommandList, list.put()),
              S_OK);
    list->CopyBufferRegion(destination.resource, 0, source.resource, 0, source.desc.size);
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list.get()};
    queue->ExecuteCommandLists(1, lists);
    waitForQueue(native, *queue.get());
}

class D3D12GpuSteps final : public NativeGpuSteps {
public:
    GpuBackend backend() const override { return GpuBackend::D3D12; }
    std::unique_ptr<vantle::RenderInterface> createInterface() const override { return vantle::CreateD3D12Interface(); }
    const vantle::RenderTextureDesc& textureDesc(const vantle::RenderTexture& texture) const override {
        return static_cast<const vantle::D3D12Texture&>(texture).desc;
    }
    void recordTextureToBufferCopy(vantle::RenderCommandList&, const vantle::RenderTexture&, vantle::RenderBuffer&,
                                   uint32_t) const override {
        ADD_FAILURE() << "texture copies are not built on the Direct3D 12 backend yet";
    }
    void copyBufferAndWait(vantle::RenderDevice& device, vantle::RenderBuffer& destination,
                           vantle::RenderBuffer& source) const override {
        copyWholeBuffer(static_cast<vantle::D3D12Device&>(device), static_cast<vantle::D3D12Buffer&>(destination),
                        static_cast<vantle::D3D12Buffer&>(source));
    }
    bool hasNativeObject(const vantle::RenderBuffer& buffer) const override {
        return static_cast<const vantle::D3D12Buffer&>(buffer).resource != nullptr;
    }
    bool hasNativeObject(const vantle::RenderTexture& texture) const override {
        return static_cast<const vantle::D3D12Texture&>(texture).resource != nullptr;
    }
    // A formatted view is a format beside its buffer: it has what its buffer has.
    bool hasNativeObject(const vantle::RenderBufferFormattedView& view) const override {
        return hasNativeObject(*static_cast<const vantle::D3D12BufferFormattedView&>(view).buffer);
    }
    bool fenceSettled(const vantle::RenderCommandFence& fence) const override {
        const auto& d3d12Fence = static_cast<const vantle::D3D12CommandFence&>(fence);
        return d3d12Fence.fence->GetCompletedValue() == d3d12Fence.lastSignalledValue();
    }
    // E_OUTOFMEMORY, which vkd3d answers for memory no heap can hold.
    std::string tebibyteBufferFailureLine() const override {
        return "CreateResource failed with error code 0x8007000E.\n";
    }
};

}  // namespace

const NativeGpuSteps& d3d12GpuSteps() {
    static const D3D12GpuSteps steps;
    return steps;
}

}  // namespace test_support
