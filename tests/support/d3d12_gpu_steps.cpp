// The native steps of the Direct3D 12 backend. Buffer copies and swap-chain clears go through
// lists of vkd3d's own; a texture is read back with CopyTextureRegion on the native list of the
// backend's own command list.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "d3d12_buffer.h"
#include "d3d12_command_list.h"
#include "d3d12_command_queue.h"
#include "d3d12_device.h"
#include "d3d12_pipeline_layout.h"
#include "d3d12_swap_chain.h"
#include "d3d12_sync.h"
#include "d3d12_texture.h"
#include "support/gpu_backend.h"
#include "vantle/common/dxgi_formats.h"
#include "vantle/d3d12/d3d12_factory.h"
#include "vantle/render_format.h"

namespace test_support {
namespace {

using vantle::ComPtr;

// Waits until the queue has passed a fence value signalled after everything submitted.
void waitForQueue(ID3D12Device& device, ID3D12CommandQueue& queue) {
    // The fence is new and starts at 0, so only the Signal below can bring it to 1. A queue
    // handles a signal after the work submitted before it, so reading 1 means that work is done.
    ComPtr<ID3D12Fence> fence;
    ASSERT_EQ(device.CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, fence.put()), S_OK);
    ASSERT_EQ(queue.Signal(fence.get(), 1), S_OK);
    while (fence->GetCompletedValue() < 1) {
        std::this_thread::yield();
    }
}

// Copies source.desc.size bytes from the start of one buffer to the start of the other, so the
// destination must be at least as large as the source. Queue, allocator and list are made anew for
// each call, which keeps the copy apart from the backend's own command lists.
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
    // A list must be closed before a queue may execute it.
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list.get()};
    queue->ExecuteCommandLists(1, lists);
    // The allocator, list and queue are released when this function returns, so the GPU has to be
    // finished with them first. The wait also lets the caller read the destination straight away.
    waitForQueue(native, *queue.get());
}

// Describes a state change of the whole resource, all mips and layers at once. `before` must be
// the state the resource is really in when the barrier executes.
D3D12_RESOURCE_BARRIER transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    return barrier;
}

// Clears with ClearRenderTargetView in a direct list of vkd3d's own, given to the native queue
// between the backend's submission of the semaphore wait and of the signals.
class D3D12SwapChainFrames final : public SwapChainFrames {
public:
    // Uses EXPECT rather than ASSERT because a fatal assertion returns from its function, which
    // GoogleTest does not allow in a constructor.
    D3D12SwapChainFrames(vantle::D3D12Device& device, vantle::D3D12CommandQueue& queue) : queue_(queue) {
        ID3D12Device& native = *device.device.get();
        EXPECT_EQ(
            native.CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator, allocator_.put()),
            S_OK);
        EXPECT_EQ(native.CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_.get(), nullptr,
                                           IID_ID3D12GraphicsCommandList, list_.put()),
                  S_OK);
        // A new list starts out recording. Closing it here lets every clearAndWait, the first
        // included, begin with the same Reset, which needs a closed list.
        EXPECT_EQ(list_->Close(), S_OK);
        // One descriptor is enough, since each frame is waited for before the next one rewrites
        // it. The heap needs no shader visibility: render target views are read through CPU
        // handles.
        D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
        EXPECT_EQ(native.CreateDescriptorHeap(&heapDesc, IID_ID3D12DescriptorHeap, rtvHeap_.put()), S_OK);
        rtvHeap_->GetCPUDescriptorHandleForHeapStart(&rtv_);
        // The pointer is stored through put(), which takes over a reference as it does for the
        // Create calls. The device is only borrowed here, so the reference is added by hand to
        // balance the later release.
        native.AddRef();
        *device_.put() = &native;
    }

    // Records the clear, then submits in three steps: the wait for `acquired`, the clear itself,
    // and the signals of `drawn` and `fence`. Either semaphore may be null and is then left out.
    // The return comes after the fence, so the next call may reuse the allocator and the
    // descriptor.
    void clearAndWait(vantle::RenderTexture& texture, const float colour[4], vantle::RenderCommandSemaphore* acquired,
                      vantle::RenderCommandSemaphore* drawn, vantle::RenderCommandFence& fence) override {
        ID3D12Resource* resource = static_cast<vantle::D3D12Texture&>(texture).resource;
        ASSERT_NE(resource, nullptr);
        // An allocator may be reset only when the GPU has finished the commands recorded from it;
        // the fence wait at the end of the previous call sees to that.
        ASSERT_EQ(allocator_->Reset(), S_OK);
        ASSERT_EQ(list_->Reset(allocator_.get(), nullptr), S_OK);
        // The null description makes the view take its format and dimension from the resource. It
        // is written on every call because the swap chain may hand over a different texture each
        // frame.
        device_->CreateRenderTargetView(resource, nullptr, rtv_);
        D3D12_RESOURCE_BARRIER barrier =
            transition(resource, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
        list_->ResourceBarrier(1, &barrier);
        list_->ClearRenderTargetView(rtv_, colour, 0, nullptr);
        // Swapping the two states turns PRESENT to RENDER_TARGET into the way back, so the texture
        // can be presented and the first barrier of its next clear finds the state it names.
        std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
        list_->ResourceBarrier(1, &barrier);
        ASSERT_EQ(list_->Close(), S_OK);

        // Carries no command list, only the semaphore wait. It goes in first so that the clear
        // behind it does not touch the image before it has been acquired.
        queue_.executeCommandLists(nullptr, 0, &acquired, acquired != nullptr ? 1 : 0, nullptr, 0, nullptr);
        ID3D12CommandList* lists[] = {list_.get()};
        queue_.queue->ExecuteCommandLists(1, lists);
        // Submitted after the clear on the same queue, so neither the semaphore nor the fence is
        // signalled before the clear is done.
        queue_.executeCommandLists(nullptr, 0, nullptr, 0, &drawn, drawn != nullptr ? 1 : 0, &fence);
        queue_.waitForCommandFence(&fence);
    }

private:
    // Held by reference: the queue must outlive this object.
    vantle::D3D12CommandQueue& queue_;
    ComPtr<ID3D12Device> device_;
    ComPtr<ID3D12CommandAllocator> allocator_;
    ComPtr<ID3D12GraphicsCommandList> list_;
    ComPtr<ID3D12DescriptorHeap> rtvHeap_;
    // Points into rtvHeap_ and is valid only while that heap lives.
    D3D12_CPU_DESCRIPTOR_HANDLE rtv_{};
};

// Holds no state. The methods downcast their arguments without a check, so every object passed in
// must come from the Direct3D 12 backend.
class D3D12GpuSteps final : public NativeGpuSteps {
public:
    GpuBackend backend() const override {
        return GpuBackend::D3D12;
    }
    std::unique_ptr<vantle::RenderInterface> createInterface() const override {
        return vantle::CreateD3D12Interface();
    }
    const vantle::RenderTextureDesc& textureDesc(const vantle::RenderTexture& texture) const override {
        return static_cast<const vantle::D3D12Texture&>(texture).desc;
    }
    // Only records the copy; the caller submits the list. At that point the texture must be in a
    // state that allows copying from it and the buffer in one that allows copying to it.
    void recordTextureToBufferCopy(vantle::RenderCommandList& list, const vantle::RenderTexture& texture,
                                   vantle::RenderBuffer& destination, uint32_t mipLevel) const override {
        const auto& source = static_cast<const vantle::D3D12Texture&>(texture);
        // Each mip level halves the size, but never below one texel: a width of 5 at level 3
        // shifts to 0 and becomes 1.
        const uint32_t width = std::max(source.desc.width >> mipLevel, 1u);
        const uint32_t height = std::max(source.desc.height >> mipLevel, 1u);
        D3D12_TEXTURE_COPY_LOCATION from{};
        from.pResource = source.resource;
        from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // Subresources are numbered mip first, then array layer, so the bare mip level selects
        // that level in the first layer.
        from.SubresourceIndex = mipLevel;
        D3D12_TEXTURE_COPY_LOCATION to{};
        to.pResource = static_cast<vantle::D3D12Buffer&>(destination).resource;
        to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        to.PlacedFootprint.Footprint.Format = static_cast<DXGI_FORMAT>(vantle::toDXGIFormat(source.desc.format));
        to.PlacedFootprint.Footprint.Width = width;
        to.PlacedFootprint.Footprint.Height = height;
        to.PlacedFootprint.Footprint.Depth = 1;
        // Rows follow each other without padding: 64 texels of a 4-byte format give a pitch of 256
        // bytes.
        to.PlacedFootprint.Footprint.RowPitch = width * vantle::RenderFormatSize(source.desc.format);
        static_cast<vantle::D3D12CommandList&>(list).commandList->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    // The copy runs on a queue of its own, so it is not ordered against work still pending on the
    // backend's queues.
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
    bool hasNativeObject(const vantle::RenderPipelineLayout& layout) const override {
        return static_cast<const vantle::D3D12PipelineLayout&>(layout).rootSignature.get() != nullptr;
    }
    // While a signal is outstanding the completed value lags behind the last one asked for; equal
    // values mean nothing is pending.
    bool fenceSettled(const vantle::RenderCommandFence& fence) const override {
        const auto& d3d12Fence = static_cast<const vantle::D3D12CommandFence&>(fence);
        return d3d12Fence.fence->GetCompletedValue() == d3d12Fence.lastSignalledValue();
    }
    std::unique_ptr<SwapChainFrames> swapChainFrames(vantle::RenderDevice& device,
                                                     vantle::RenderCommandQueue& queue) const override {
        return std::make_unique<D3D12SwapChainFrames>(static_cast<vantle::D3D12Device&>(device),
                                                      static_cast<vantle::D3D12CommandQueue&>(queue));
    }
    const void* nativeSwapChain(const vantle::RenderSwapChain& swapChain) const override {
        return static_cast<const vantle::D3D12SwapChain&>(swapChain).swapChain.get();
    }
    // Waits with a temporary fence on the native queue, so it also covers lists submitted there
    // directly and leaves the backend's fences as they are.
    void waitForQueueIdle(vantle::RenderCommandQueue& queue) const override {
        auto& d3d12Queue = static_cast<vantle::D3D12CommandQueue&>(queue);
        waitForQueue(*d3d12Queue.device->device.get(), *d3d12Queue.queue.get());
    }
    // E_OUTOFMEMORY, which vkd3d answers for memory no heap can hold.
    std::string tebibyteBufferFailureLine() const override {
        return "CreateResource failed with error code 0x8007000E.\n";
    }
};

}  // namespace

// The object is made on the first call and lives until the program ends, so callers may keep the
// reference.
const NativeGpuSteps& d3d12GpuSteps() {
    static const D3D12GpuSteps steps;
    return steps;
}

}  // namespace test_support
