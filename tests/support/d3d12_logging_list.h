/*
 * Implements the whole native list interface without a GPU: each recording method turns its call
 * into an entry with a name and a few numbers, and nothing is executed. The entries collect in
 * call order in one list, while barriers are also copied in full into a second one. A test hands
 * the object to the code under test, then reads both lists or asks for the names or a count.
 * Nothing empties them but clear(), so a test with several phases calls it in between.
 */
#pragma once
// A stand-in for vkd3d's graphics command list that records each call's name and the few
// arguments the tests look at, so that what a D3D12CommandList records can be read back call by
// call. Reference counting is a no-op: the test owns the object.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "d3d12_api.h"

namespace test_support {

// One recorded call. The values stand in the order in which the method passes them to log(), which
// is not always the order of the native parameters.
struct NativeListCall {
    std::string name;
    // Empty for methods that log their name alone, so check the method below before indexing.
    std::vector<uint64_t> values;
};

// Every pure virtual method of the interface needs an override here, or the class could not be
// instantiated. Methods that answer E_NOTIMPL leave no entry.
class LoggingNativeList final : public ID3D12GraphicsCommandList1 {
public:
    std::vector<NativeListCall> calls;
    // Holds one batch for each ResourceBarrier call, so the second "ResourceBarrier" entry in
    // `calls` belongs to barrierBatches[1].
    std::vector<std::vector<D3D12_RESOURCE_BARRIER>> barrierBatches;

    // Drops the values, so that a test can compare a whole sequence of calls with a plain list of
    // names.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const NativeListCall& call : calls) {
            result.push_back(call.name);
        }
        return result;
    }
    // Compares the full name: "CopyBufferRegion" does not count "CopyTextureRegion" or any other
    // copy. A name that was never logged gives 0.
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const NativeListCall& call : calls) {
            n += call.name == name ? 1 : 0;
        }
        return n;
    }
    // Both lists are emptied together; clearing only one would break the pairing of barrier calls
    // and batches.
    void clear() {
        calls.clear();
        barrierBatches.clear();
    }

    // Refuses every interface, so the code under test has to work through the pointer it was
    // given.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override {
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return 1;
    }
    // Never reports 0 and never deletes, so the object can live on the stack or as a member while
    // smart pointers hold and drop it.
    ULONG STDMETHODCALLTYPE Release() override {
        return 1;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
        return E_NOTIMPL;
    }
    // Leaves no entry, so giving the list a debug name does not disturb the expected sequence.
    HRESULT STDMETHODCALLTYPE SetName(const WCHAR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID, void**) override {
        return E_NOTIMPL;
    }
    // A direct list may take graphics, compute and copy commands, so no kind of call is ruled out
    // by the type.
    D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override {
        return D3D12_COMMAND_LIST_TYPE_DIRECT;
    }
    // Logs the call but keeps no open or closed state: later calls are still recorded.
    HRESULT STDMETHODCALLTYPE Close() override {
        log("Close");
        return S_OK;
    }
    // Earlier entries stay, and the reset itself becomes one more entry; use clear() to start
    // afresh.
    HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator*, ID3D12PipelineState*) override {
        log("Reset");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ClearState(ID3D12PipelineState*) override {
        return E_NOTIMPL;
    }
    // Keeps only the vertex count: DrawInstanced(3, 2, 0, 0) gives {3}, with no trace of the two
    // instances.
    void STDMETHODCALLTYPE DrawInstanced(UINT vertex_count_per_instance, UINT, UINT, UINT) override {
        log("DrawInstanced", vertex_count_per_instance);
    }
    // As with DrawInstanced, only the count per instance is kept, here of indices.
    void STDMETHODCALLTYPE DrawIndexedInstanced(UINT index_count_per_instance, UINT, UINT, INT, UINT) override {
        log("DrawIndexedInstanced", index_count_per_instance);
    }
    // The group counts are dropped: a test can see that a dispatch came and between which calls,
    // but not its size.
    void STDMETHODCALLTYPE Dispatch(UINT, UINT, UINT) override {
        log("Dispatch");
    }
    // No data moves here or in the other copy and resolve methods, so memory behind the resources
    // stays as it was.
    void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource*, UINT64, ID3D12Resource*, UINT64, UINT64) override {
        log("CopyBufferRegion");
    }
    void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION*, UINT, UINT, UINT,
                                             const D3D12_TEXTURE_COPY_LOCATION*, const D3D12_BOX*) override {
        log("CopyTextureRegion");
    }
    void STDMETHODCALLTYPE CopyResource(ID3D12Resource*, ID3D12Resource*) override {
        log("CopyResource");
    }
    void STDMETHODCALLTYPE CopyTiles(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*,
                                     const D3D12_TILE_REGION_SIZE*, ID3D12Resource*, UINT64,
                                     D3D12_TILE_COPY_FLAGS) override {
        log("CopyTiles");
    }
    void STDMETHODCALLTYPE ResolveSubresource(ID3D12Resource*, UINT, ID3D12Resource*, UINT, DXGI_FORMAT) override {
        log("ResolveSubresource");
    }
    // Stored as the number of the enum value: a triangle list gives {4}.
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY primitive_topology) override {
        log("IASetPrimitiveTopology", primitive_topology);
    }
    // Only the number of viewports is kept, as with the scissor rectangles below; their
    // coordinates cannot be checked from the log.
    void STDMETHODCALLTYPE RSSetViewports(UINT viewport_count, const D3D12_VIEWPORT*) override {
        log("RSSetViewports", viewport_count);
    }
    void STDMETHODCALLTYPE RSSetScissorRects(UINT rect_count, const D3D12_RECT*) override {
        log("RSSetScissorRects", rect_count);
    }
    void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT[4]) override {
        log("OMSetBlendFactor");
    }
    void STDMETHODCALLTYPE OMSetStencilRef(UINT stencil_ref) override {
        log("OMSetStencilRef", stencil_ref);
    }
    void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState*) override {
        log("SetPipelineState");
    }
    // One call with two barriers gives one batch of two, while two calls with one each give two
    // batches, so tests can tell whether barriers were grouped.
    void STDMETHODCALLTYPE ResourceBarrier(UINT barrier_count, const D3D12_RESOURCE_BARRIER* barriers) override {
        log("ResourceBarrier", barrier_count);
        // The barriers are copied because the caller's array need only last for the call. The
        // resource pointers inside are copied as they are, without a reference.
        barrierBatches.emplace_back(barriers, barriers + barrier_count);
    }
    void STDMETHODCALLTYPE ExecuteBundle(ID3D12GraphicsCommandList*) override {
        log("ExecuteBundle");
    }
    void STDMETHODCALLTYPE SetDescriptorHeaps(UINT heap_count, ID3D12DescriptorHeap* const*) override {
        log("SetDescriptorHeaps", heap_count);
    }
    void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature*) override {
        log("SetComputeRootSignature");
    }
    void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature*) override {
        log("SetGraphicsRootSignature");
    }
    // The handle is logged as its raw address: parameter 2 with a table at 0x1000 gives {2,
    // 0x1000}.
    void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT root_parameter_index,
                                                         D3D12_GPU_DESCRIPTOR_HANDLE base_descriptor) override {
        log("SetComputeRootDescriptorTable", root_parameter_index, base_descriptor.ptr);
    }
    void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT root_parameter_index,
                                                          D3D12_GPU_DESCRIPTOR_HANDLE base_descriptor) override {
        log("SetGraphicsRootDescriptorTable", root_parameter_index, base_descriptor.ptr);
    }
    void STDMETHODCALLTYPE SetComputeRoot32BitConstant(UINT, UINT, UINT) override {
        log("SetComputeRoot32BitConstant");
    }
    void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(UINT, UINT, UINT) override {
        log("SetGraphicsRoot32BitConstant");
    }
    // Logs where the constants go but not their contents: four constants written to parameter 1
    // from offset 8 give {1, 4, 8}.
    void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT root_parameter_index, UINT constant_count, const void*,
                                                        UINT dst_offset) override {
        log("SetComputeRoot32BitConstants", root_parameter_index, constant_count, dst_offset);
    }
    void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT root_parameter_index, UINT constant_count, const void*,
                                                         UINT dst_offset) override {
        log("SetGraphicsRoot32BitConstants", root_parameter_index, constant_count, dst_offset);
    }
    // The compute forms of the root views log the name only; the graphics forms also keep the
    // parameter index and the address.
    void STDMETHODCALLTYPE SetComputeRootConstantBufferView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
        log("SetComputeRootConstantBufferView");
    }
    void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT root_parameter_index,
                                                             D3D12_GPU_VIRTUAL_ADDRESS address) override {
        log("SetGraphicsRootConstantBufferView", root_parameter_index, address);
    }
    void STDMETHODCALLTYPE SetComputeRootShaderResourceView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
        log("SetComputeRootShaderResourceView");
    }
    void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(UINT root_parameter_index,
                                                             D3D12_GPU_VIRTUAL_ADDRESS address) override {
        log("SetGraphicsRootShaderResourceView", root_parameter_index, address);
    }
    void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
        log("SetComputeRootUnorderedAccessView");
    }
    void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(UINT root_parameter_index,
                                                              D3D12_GPU_VIRTUAL_ADDRESS address) override {
        log("SetGraphicsRootUnorderedAccessView", root_parameter_index, address);
    }
    void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW*) override {
        log("IASetIndexBuffer");
    }
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT start_slot, UINT view_count,
                                              const D3D12_VERTEX_BUFFER_VIEW* views) override {
        // The third value is the stride of the last view: two views with strides 16 and 32 from
        // slot 0 give {0, 2, 32}. Direct3D 12 accepts a null array for unbinding, so that case,
        // like a count of 0, logs a stride of 0.
        log("IASetVertexBuffers", start_slot, view_count,
            views != nullptr && view_count > 0 ? views[view_count - 1].StrideInBytes : 0);
    }
    void STDMETHODCALLTYPE SOSetTargets(UINT, UINT, const D3D12_STREAM_OUTPUT_BUFFER_VIEW*) override {
        log("SOSetTargets");
    }
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT render_target_descriptor_count, const D3D12_CPU_DESCRIPTOR_HANDLE*,
                                              BOOL,
                                              const D3D12_CPU_DESCRIPTOR_HANDLE* depth_stencil_descriptor) override {
        // The second value only tells whether a depth target was bound: two colour targets with
        // depth give {2, 1}.
        log("OMSetRenderTargets", render_target_descriptor_count, depth_stencil_descriptor != nullptr ? 1 : 0);
    }
    void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE dsv, D3D12_CLEAR_FLAGS flags, FLOAT, UINT8,
                                                 UINT rect_count, const D3D12_RECT*) override {
        // The rectangle count comes before the flags, unlike in the parameter list. Clearing only
        // depth through handle 0x40 without rectangles gives {0x40, 0, 1}.
        log("ClearDepthStencilView", dsv.ptr, rect_count, flags);
    }
    void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT[4], UINT rect_count,
                                                 const D3D12_RECT*) override {
        // A rectangle count of 0 means that the whole view is cleared. The colour is not kept.
        log("ClearRenderTargetView", rtv.ptr, rect_count);
    }
    void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                                        ID3D12Resource*, const UINT[4], UINT,
                                                        const D3D12_RECT*) override {
        log("ClearUnorderedAccessViewUint");
    }
    void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                                         ID3D12Resource*, const float[4], UINT,
                                                         const D3D12_RECT*) override {
        log("ClearUnorderedAccessViewFloat");
    }
    void STDMETHODCALLTYPE DiscardResource(ID3D12Resource*, const D3D12_DISCARD_REGION*) override {
        log("DiscardResource");
    }
    void STDMETHODCALLTYPE BeginQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT) override {
        log("BeginQuery");
    }
    void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE type, UINT index) override {
        // The type comes first, as its enum number: ending a timestamp query at index 5 gives {2,
        // 5}.
        log("EndQuery", type, index);
    }
    void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT start_index, UINT query_count,
                                            ID3D12Resource*, UINT64 aligned_dst_buffer_offset) override {
        // Shows which range is resolved and to which byte offset, but not from which heap or into
        // which buffer.
        log("ResolveQueryData", start_index, query_count, aligned_dst_buffer_offset);
    }
    void STDMETHODCALLTYPE SetPredication(ID3D12Resource*, UINT64, D3D12_PREDICATION_OP) override {
        log("SetPredication");
    }
    void STDMETHODCALLTYPE SetMarker(UINT, const void*, UINT) override {
        log("SetMarker");
    }
    void STDMETHODCALLTYPE BeginEvent(UINT, const void*, UINT) override {
        log("BeginEvent");
    }
    void STDMETHODCALLTYPE EndEvent() override {
        log("EndEvent");
    }
    void STDMETHODCALLTYPE ExecuteIndirect(ID3D12CommandSignature*, UINT, ID3D12Resource*, UINT64, ID3D12Resource*,
                                           UINT64) override {
        log("ExecuteIndirect");
    }
    // From here on the methods belong to ID3D12GraphicsCommandList1, the newer interface that this
    // class derives from.
    void STDMETHODCALLTYPE AtomicCopyBufferUINT(ID3D12Resource*, UINT64, ID3D12Resource*, UINT64, UINT,
                                                ID3D12Resource* const*,
                                                const D3D12_SUBRESOURCE_RANGE_UINT64*) override {
        log("AtomicCopyBufferUINT");
    }
    void STDMETHODCALLTYPE AtomicCopyBufferUINT64(ID3D12Resource*, UINT64, ID3D12Resource*, UINT64, UINT,
                                                  ID3D12Resource* const*,
                                                  const D3D12_SUBRESOURCE_RANGE_UINT64*) override {
        log("AtomicCopyBufferUINT64");
    }
    void STDMETHODCALLTYPE OMSetDepthBounds(FLOAT, FLOAT) override {
        log("OMSetDepthBounds");
    }
    // Going back to the default positions is a call with both counts 0 and is logged as {0, 0}.
    void STDMETHODCALLTYPE SetSamplePositions(UINT sample_count, UINT pixel_count, D3D12_SAMPLE_POSITION*) override {
        log("SetSamplePositions", sample_count, pixel_count);
    }
    void STDMETHODCALLTYPE ResolveSubresourceRegion(ID3D12Resource*, UINT, UINT dst_x, UINT dst_y, ID3D12Resource*,
                                                    UINT, D3D12_RECT*, DXGI_FORMAT, D3D12_RESOLVE_MODE mode) override {
        // Keeps the destination corner and the mode; the source rectangle and both subresource
        // indices are left out.
        log("ResolveSubresourceRegion", dst_x, dst_y, mode);
    }
    void STDMETHODCALLTYPE SetViewInstanceMask(UINT) override {
        log("SetViewInstanceMask");
    }

private:
    // Takes any number of integers or enum values, including none, which leaves `values` empty.
    template <typename... Values>
    void log(const char* name, Values... values) {
        // The explicit cast brings enums and 32-bit arguments to one type; without it the braced
        // list would reject values whose conversion might narrow. The name is copied into the
        // entry's string.
        calls.push_back({name, {static_cast<uint64_t>(values)...}});
    }
};

}  // namespace test_support
