/*
 * Records the interface's operations into a native list, converting arguments through per-thread
 * scratch arrays that the D3D12 calls read at once. Setters bind state directly or remember it:
 * the layouts decide where push constants, descriptor tables and root descriptors land, while
 * topology, stencil reference and framebuffer sample positions wait for a draw or, for the
 * positions, a clear. Barriers compare the wanted state with the one stored in the buffer or
 * texture, record the difference and store the new state. Custom sample positions apply to the
 * whole list, so barriers, copies and resolves that change them restore the standard pattern and
 * leave the framebuffer's positions to be applied again.
 */
#include "d3d12_command_list.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "command_list_rules.h"
#include "d3d12_buffer.h"
#include "d3d12_command_queue.h"
#include "d3d12_descriptor_heap.h"
#include "d3d12_descriptor_set.h"
#include "d3d12_device.h"
#include "d3d12_framebuffer.h"
#include "d3d12_pipeline.h"
#include "d3d12_pipeline_layout.h"
#include "d3d12_query_pool.h"
#include "d3d12_texture.h"
#include "vantle/common/dxgi_formats.h"
#include "vantle/common/native_failure.h"

namespace vantle {
namespace {

// Lists refilled by every operation of the calling thread; their capacity stays, so steady
// recording allocates nothing.
struct RecordingScratch {
    // Collects the batch of one barriers() call, which clears it first; recordBufferBarrier() and
    // recordTextureBarrier() then append to it.
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    std::vector<D3D12_VERTEX_BUFFER_VIEW> vertexBufferViews;
    std::vector<D3D12_VIEWPORT> viewports;
    std::vector<D3D12_RECT> scissors;
    std::vector<D3D12_RECT> colorClearRects;
    std::vector<D3D12_RECT> depthClearRects;
    std::vector<D3D12_SAMPLE_POSITION> samplePositions;
};

// One set of lists per thread lets several command lists be recorded in parallel without a lock. A
// list's contents last until the next operation that uses the same list, which is long enough
// because D3D12 copies these arrays while recording.
RecordingScratch& scratch() {
    thread_local RecordingScratch lists;
    return lists;
}

// Null comes back both for no buffer and for a buffer whose resource was not created, so
// gpuAddress() has a single case to test.
ID3D12Resource* resourceOf(const RenderBuffer* buffer) {
    return buffer ? static_cast<const D3D12Buffer*>(buffer)->resource : nullptr;
}

const D3D12Texture* textureOf(const RenderTexture* texture) {
    return static_cast<const D3D12Texture*>(texture);
}

// Without a resource the offset is dropped too: no buffer and offset 256 give 0, not 256. With a
// resource at 0x10000 the same offset gives 0x10100.
D3D12_GPU_VIRTUAL_ADDRESS gpuAddress(RenderBufferReference reference) {
    ID3D12Resource* resource = resourceOf(reference.buffer);
    return resource ? resource->GetGPUVirtualAddress() + reference.offset : 0;
}

D3D12_RESOURCE_BARRIER transitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                         D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    barrier.Transition.pResource = resource;
    // Buffers and textures keep one state for the whole resource, so the transition has to move
    // every subresource together.
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    return barrier;
}

// Changes no state; it makes unordered accesses recorded before it finish before those recorded
// after it start.
D3D12_RESOURCE_BARRIER uavBarrier(ID3D12Resource* resource) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    barrier.UAV.pResource = resource;
    return barrier;
}

// A texture is addressed by subresource index, a buffer by a footprint that describes how the
// texels lie in it. D3D12 counts the mips of one array slice before moving to the next, which is
// why the mip count is needed: with 4 mips, slice 2 and mip 1 make subresource 1 + 2 * 4 = 9.
D3D12_TEXTURE_COPY_LOCATION copyLocation(const RenderTextureCopyLocation& location) {
    D3D12_TEXTURE_COPY_LOCATION native{};
    if (location.type == RenderTextureCopyType::SUBRESOURCE) {
        const D3D12Texture* texture = textureOf(location.texture);
        native.pResource = texture->resource;
        native.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        native.SubresourceIndex =
            subresourceIndex(texture->desc.mipLevels, location.subresource.arrayIndex, location.subresource.mipLevel);
    } else {
        native.pResource = resourceOf(location.buffer);
        native.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        native.PlacedFootprint = placedFootprint(location.placedFootprint);
    }
    return native;
}

// A count of 0 leaves the list empty without reading rects, which may then be null. The clears
// rely on this.
void fillRects(std::vector<D3D12_RECT>& list, const RenderRect* rects, uint32_t count) {
    list.clear();
    for (uint32_t i = 0; i < count; i++) {
        list.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
    }
}

// vkd3d offers no ray-tracing list interface: each such operation says so once per run.
void reportNoRaytracingList(std::atomic<bool>& reported, const char* operation) {
    // exchange() returns the former value, so when several threads arrive together just one of
    // them sees false and prints. Each operation passes its own flag and so gets its own notice.
    if (!reported.exchange(true)) {
        std::printf("[vantle] %s records nothing: vkd3d has no ray-tracing command list.\n", operation);
        std::fflush(stdout);
    }
}

}  // namespace

D3D12CommandList::D3D12CommandList(D3D12CommandQueue& owner) : queue(&owner) {
    std::optional<D3D12_COMMAND_LIST_TYPE> listType = nativeListType(queue->type);
    if (!listType) {
        return;
    }
    ID3D12Device* device = queue->device->device.get();
    HRESULT result = device->CreateCommandAllocator(*listType, IID_ID3D12CommandAllocator, allocator.put());
    if (FAILED(result)) {
        reportFailedCall("CreateCommandAllocator", hresultCode(result));
        return;
    }
    result = device->CreateCommandList(0, *listType, allocator.get(), nullptr, IID_ID3D12GraphicsCommandList,
                                       commandList.put());
    if (FAILED(result)) {
        reportFailedCall("CreateCommandList", hresultCode(result));
        return;
    }
    // The same list seen through a newer interface, not a second list: calls through either
    // pointer go into one recording.
    commandList->QueryInterface(IID_ID3D12GraphicsCommandList1, commandList1.put());
    // D3D12 creates a list open for recording, while begin() starts with a Reset that needs a
    // closed one.
    commandList->Close();
}

// Resetting the allocator reclaims the memory of the previous recording, which D3D12 allows only
// after the GPU has finished executing it; the caller must have waited for that. The list then
// reopens on the same allocator with no initial pipeline.
void D3D12CommandList::begin() {
    allocator->Reset();
    commandList->Reset(allocator.get(), nullptr);
}

void D3D12CommandList::end() {
    // Has to come before Close, after which the list accepts no more commands.
    resetSamplePositionsWhenActive();
    commandList->Close();
    // The next Reset wipes the native bindings, so the remembered ones are dropped with them. A
    // stale heapsBound or topologyCache would make the next recording skip a call it needs, and
    // layouts, pipeline and framebuffer must be set again after each begin().
    framebuffer = nullptr;
    framebufferPositionsApplied = false;
    computePipelineLayout = nullptr;
    graphicsPipelineLayout = nullptr;
    graphicsPipeline = nullptr;
    heapsBound = false;
    topologyCache = 0;
    stencilReferenceCache = 0;
}

bool D3D12CommandList::recordsForCopyQueue() const {
    return queue->type == RenderCommandListType::COPY;
}

// Works in two passes, buffers and then textures, that fill one batch for a single ResourceBarrier
// call. Depth targets with custom sample locations are recorded at once inside the texture pass,
// so they precede the whole batch in the list, whatever their place in the array.
void D3D12CommandList::barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarrierCount,
                                const RenderTextureBarrier* textureBarriers, uint32_t textureBarrierCount) {
    scratch().barriers.clear();
    for (uint32_t i = 0; i < bufferBarrierCount; i++) {
        recordBufferBarrier(stages, bufferBarriers[i]);
    }
    bool recordedAlone = false;
    for (uint32_t i = 0; i < textureBarrierCount; i++) {
        // The call stands on the left of the || so that it runs for every texture; the other way
        // round, the first barrier recorded alone would cut off those after it.
        recordedAlone = recordTextureBarrier(stages, textureBarriers[i]) || recordedAlone;
    }
    if (recordedAlone) {
        // The barriers recorded alone replaced the list's positions. Going back to the standard
        // pattern also clears framebufferPositionsApplied, so the next draw or clear applies the
        // framebuffer's own positions again.
        resetSamplePositionsWhenActive();
    }
    std::vector<D3D12_RESOURCE_BARRIER>& batch = scratch().barriers;
    if (!batch.empty()) {
        commandList->ResourceBarrier(static_cast<UINT>(batch.size()), batch.data());
    }
}

// A changed state gives a transition. An unchanged one gives a UAV barrier if the buffer's flags
// call for it, because two unordered accesses in a row need ordering even though the state stays
// the same.
void D3D12CommandList::recordBufferBarrier(uint32_t stages, const RenderBufferBarrier& barrier) {
    auto* buffer = static_cast<D3D12Buffer*>(barrier.buffer);
    const D3D12_RESOURCE_STATES target = bufferBarrierState(stages, barrier.access, buffer->desc.flags);
    // On a copy queue no native barrier is recorded, but the tracked state below still moves to
    // the target.
    if (!recordsForCopyQueue()) {
        if (buffer->resourceStates != target) {
            scratch().barriers.push_back(transitionBarrier(buffer->resource, buffer->resourceStates, target));
        } else if (bufferNeedsUavBarrier(buffer->desc.flags)) {
            scratch().barriers.push_back(uavBarrier(buffer->resource));
        }
    }
    // The state is stored when the barrier is recorded, not when it executes. The next barrier on
    // this buffer, from whichever list, takes it as its StateBefore, so lists that share a buffer
    // have to execute in the order they were recorded.
    buffer->resourceStates = target;
}

bool D3D12CommandList::recordTextureBarrier(uint32_t stages, const RenderTextureBarrier& barrier) {
    auto* texture = static_cast<D3D12Texture*>(barrier.texture);
    const D3D12_RESOURCE_STATES target = textureBarrierState(stages, barrier.layout, texture->desc.flags);
    std::optional<D3D12_RESOURCE_BARRIER> nativeBarrier;
    if (!recordsForCopyQueue()) {
        if (texture->resourceStates != target) {
            nativeBarrier = transitionBarrier(texture->resource, texture->resourceStates, target);
        } else if (textureNeedsUavBarrier(texture->desc.flags)) {
            nativeBarrier = uavBarrier(texture->resource);
        }
    }
    texture->resourceStates = target;
    // The layout is stored along with the state even when no native barrier results.
    texture->layout = barrier.layout;
    if (!nativeBarrier) {
        return false;
    }
    const RenderMultisampling& multisampling = texture->desc.multisampling;
    // D3D12 wants a depth target with custom sample positions to be transitioned while those
    // positions are set. They are list state and not part of the barrier, so such a barrier cannot
    // wait in the batch, where another texture's positions might be active by the time it is
    // recorded.
    const bool ownBarrier = (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) && multisampling.sampleCount > 1 &&
                            multisampling.sampleLocationsEnabled;
    if (!ownBarrier) {
        scratch().barriers.push_back(*nativeBarrier);
        return false;
    }
    setSamplePositions(*texture);
    commandList->ResourceBarrier(1, &*nativeBarrier);
    return true;
}

// Makes the list's positions match the texture: its custom ones when enabled, otherwise the
// standard pattern. Callers can therefore pass any texture without testing it first.
void D3D12CommandList::setSamplePositions(const D3D12Texture& texture) {
    const RenderMultisampling& multisampling = texture.desc.multisampling;
    if (!multisampling.sampleLocationsEnabled) {
        resetSamplePositionsWhenActive();
        return;
    }
    std::vector<D3D12_SAMPLE_POSITION>& positions = scratch().samplePositions;
    positions.clear();
    for (uint32_t i = 0; i < multisampling.sampleCount; i++) {
        positions.push_back({multisampling.sampleLocations[i].x, multisampling.sampleLocations[i].y});
    }
    // The 1 means that the pattern describes one pixel and repeats for every pixel; a texture with
    // 4 samples passes 4 positions.
    commandList1->SetSamplePositions(multisampling.sampleCount, 1, positions.data());
    customPositionsActive = true;
}

// Zero counts and a null array are D3D12's way of asking for the standard pattern. The
// framebuffer's positions are lost with it, hence the cleared framebufferPositionsApplied.
void D3D12CommandList::resetSamplePositions() {
    commandList1->SetSamplePositions(0, 0, nullptr);
    customPositionsActive = false;
    framebufferPositionsApplied = false;
}

void D3D12CommandList::resetSamplePositionsWhenActive() {
    if (customPositionsActive) {
        resetSamplePositions();
    }
}

// Applies the bound framebuffer's positions late, so that binding a framebuffer without drawing or
// clearing costs nothing and copies in between do not force needless changes.
void D3D12CommandList::checkFramebufferSamplePositions() {
    if (framebufferPositionsApplied || framebuffer == nullptr) {
        return;
    }
    if (framebuffer->depthTarget != nullptr) {
        setSamplePositions(*framebuffer->depthTarget);
    }
    // Must stay after setSamplePositions(), which can end in resetSamplePositions() and clear this
    // flag; set earlier, it would be lost and the check would repeat.
    framebufferPositionsApplied = true;
}

// Brings the native list up to date with the graphics pipeline before a draw. D3D12 keeps topology
// and stencil reference outside the pipeline state object, so they are sent separately, and only
// on change: draws with references 1, 1 and 2 record two calls. A graphics pipeline must have been
// set in this recording, as the pointer is read without a test.
void D3D12CommandList::prepareDraw() {
    const auto topology = static_cast<uint32_t>(graphicsPipeline->topology);
    if (topology != topologyCache) {
        commandList->IASetPrimitiveTopology(graphicsPipeline->topology);
        topologyCache = topology;
    }
    if (graphicsPipeline->stencilReference != stencilReferenceCache) {
        commandList->OMSetStencilRef(graphicsPipeline->stencilReference);
        stencilReferenceCache = graphicsPipeline->stencilReference;
    }
    checkFramebufferSamplePositions();
}

void D3D12CommandList::dispatch(uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) {
    commandList->Dispatch(groupCountX, groupCountY, groupCountZ);
}

void D3D12CommandList::traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference,
                                 const RenderShaderBindingGroupsInfo&) {
    static std::atomic<bool> reported{false};
    reportNoRaytracingList(reported, "traceRays");
}

void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                                     uint32_t startInstance) {
    prepareDraw();
    commandList->DrawInstanced(vertexCountPerInstance, instanceCount, startVertex, startInstance);
}

void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                            int32_t baseVertex, uint32_t startInstance) {
    prepareDraw();
    commandList->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance);
}

// Topology and stencil reference are not sent here; prepareDraw() reads them from graphicsPipeline
// at the next draw.
void D3D12CommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* d3d12Pipeline = static_cast<const D3D12Pipeline*>(pipeline);
    switch (d3d12Pipeline->type) {
        // D3D12 has one pipeline slot for compute and graphics. graphicsPipeline stays as it was
        // here, but the native slot now holds the compute pipeline, so a graphics pipeline has to
        // be set again before the next draw.
        case RenderPipelineType::COMPUTE:
            commandList->SetPipelineState(d3d12Pipeline->pipelineState.get());
            break;
        case RenderPipelineType::GRAPHICS:
            commandList->SetPipelineState(d3d12Pipeline->pipelineState.get());
            graphicsPipeline = static_cast<const D3D12GraphicsPipeline*>(d3d12Pipeline);
            break;
        case RenderPipelineType::RAYTRACING: {
            static std::atomic<bool> reported{false};
            reportNoRaytracingList(reported, "setPipeline of a ray-tracing pipeline");
            break;
        }
    }
}

// The layout is remembered because push constants and descriptor sets look up their ranges and
// table indices in it. Changing to a different root signature makes D3D12 forget the root
// arguments, so they have to be set after this call.
void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    computePipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    commandList->SetComputeRootSignature(computePipelineLayout->rootSignature.get());
}

void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    graphicsPipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    commandList->SetGraphicsRootSignature(graphicsPipelineLayout->rootSignature.get());
}

void D3D12CommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    setComputePipelineLayout(pipelineLayout);
}

void D3D12CommandList::pushConstants(const D3D12PipelineLayout* layout, bool compute, uint32_t rangeIndex,
                                     const void* data, uint32_t byteOffset, uint32_t byteSize) {
    // A byteSize of 0 stands for the size of the range: with a range of 64 bytes, 0 sends 64 and
    // 16 sends 16.
    const uint32_t size = byteSize != 0 ? byteSize : layout->pushConstantRanges[rangeIndex].size;
    const RootConstantSpan span = rootConstantSpan(byteOffset, size);
    if (compute) {
        // The range index serves unchanged as the root parameter index, so a layout has to place
        // push constant range i at root parameter i.
        commandList->SetComputeRoot32BitConstants(rangeIndex, span.valueCount, data, span.firstValue);
    } else {
        commandList->SetGraphicsRoot32BitConstants(rangeIndex, span.valueCount, data, span.firstValue);
    }
}

void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                               uint32_t byteSize) {
    pushConstants(computePipelineLayout, true, rangeIndex, data, byteOffset, byteSize);
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                                uint32_t byteSize) {
    pushConstants(graphicsPipelineLayout, false, rangeIndex, data, byteOffset, byteSize);
}

void D3D12CommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                                  uint32_t byteSize) {
    setComputePushConstants(rangeIndex, data, byteOffset, byteSize);
}

void D3D12CommandList::checkDescriptorHeaps() {
    if (heapsBound) {
        return;
    }
    D3D12Device& device = *queue->device;
    // D3D12 lets a list have one CBV/SRV/UAV heap and one sampler heap bound at a time. Since the
    // device's two heaps serve every set, binding them once is enough.
    ID3D12DescriptorHeap* heaps[] = {device.viewHeap->heap.get(), device.samplerHeap->heap.get()};
    commandList->SetDescriptorHeaps(2, heaps);
    heapsBound = true;
}

void D3D12CommandList::setDescriptorSet(const D3D12PipelineLayout* layout, const RenderDescriptorSet* descriptorSet,
                                        uint32_t setIndex, bool compute) {
    // The heaps must be bound before a table is set, because the GPU handles below point into
    // them.
    checkDescriptorHeaps();
    const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSet);
    D3D12Device& device = *queue->device;
    auto bindTable = [&](uint32_t rootParameterIndex, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
        if (compute) {
            commandList->SetComputeRootDescriptorTable(rootParameterIndex, handle);
        } else {
            commandList->SetGraphicsRootDescriptorTable(rootParameterIndex, handle);
        }
    };
    // Views and samplers live in different heap types and cannot share a table, so one set takes
    // up to two root parameters. An empty part is skipped and its table index is not read.
    if (set->viewCount > 0) {
        bindTable(layout->setViewTableIndices[setIndex], device.viewHeap->getGPUHandleAt(set->viewBase));
    }
    if (set->samplerCount > 0) {
        bindTable(layout->setSamplerTableIndices[setIndex], device.samplerHeap->getGPUHandleAt(set->samplerBase));
    }
}

void D3D12CommandList::setComputeDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(computePipelineLayout, descriptorSet, setIndex, true);
}

void D3D12CommandList::setGraphicsDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(graphicsPipelineLayout, descriptorSet, setIndex, false);
}

void D3D12CommandList::setRaytracingDescriptorSet(const RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setComputeDescriptorSet(descriptorSet, setIndex);
}

void D3D12CommandList::setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) {
    const RootDescriptorRecord& record = graphicsPipelineLayout->rootDescriptors[rootDescriptorIndex];
    const D3D12_GPU_VIRTUAL_ADDRESS address = gpuAddress(bufferReference);
    // The record's type picks the matching kind of root view: 1 for constant buffer, 2 for shader
    // resource, 3 for unordered access. Other types record nothing.
    switch (static_cast<uint32_t>(record.type)) {
        case 1:
            commandList->SetGraphicsRootConstantBufferView(record.rootParameterIndex, address);
            break;
        case 2:
            commandList->SetGraphicsRootShaderResourceView(record.rootParameterIndex, address);
            break;
        case 3:
            commandList->SetGraphicsRootUnorderedAccessView(record.rootParameterIndex, address);
            break;
        default:
            break;
    }
}

void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView* indexBufferView) {
    if (indexBufferView == nullptr) {
        // A null view unbinds the index buffer.
        commandList->IASetIndexBuffer(nullptr);
        return;
    }
    D3D12_INDEX_BUFFER_VIEW view{};
    view.BufferLocation = gpuAddress(indexBufferView->buffer);
    view.SizeInBytes = indexBufferView->size;
    view.Format = static_cast<DXGI_FORMAT>(toDXGIFormat(indexBufferView->format));
    commandList->IASetIndexBuffer(&view);
}

void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* vertexBufferViews,
                                        uint32_t viewCount, const RenderInputSlot* inputSlots) {
    if (vertexBufferViews == nullptr) {
        commandList->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    std::vector<D3D12_VERTEX_BUFFER_VIEW>& views = scratch().vertexBufferViews;
    views.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        // A view whose slot has no input-slot record gets stride 0.
        uint32_t stride = 0;
        // Records are matched by slot number, not by position. With startSlot 2, view 1 goes to
        // slot 3 and takes its stride from the record whose index is 3, wherever that stands among
        // the first viewCount records.
        for (uint32_t j = 0; inputSlots != nullptr && j < viewCount; j++) {
            if (inputSlots[j].index == startSlot + i) {
                stride = inputSlots[j].stride;
                break;
            }
        }
        views.push_back({gpuAddress(vertexBufferViews[i].buffer), vertexBufferViews[i].size, stride});
    }
    commandList->IASetVertexBuffers(startSlot, viewCount, views.data());
}

void D3D12CommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    // No array, or none in it: nothing to set.
    if (viewports == nullptr || count == 0) {
        return;
    }
    std::vector<D3D12_VIEWPORT>& list = scratch().viewports;
    list.clear();
    for (uint32_t i = 0; i < count; i++) {
        const RenderViewport& v = viewports[i];
        list.push_back({v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth});
    }
    commandList->RSSetViewports(count, list.data());
}

void D3D12CommandList::setScissors(const RenderRect* rects, uint32_t count) {
    if (rects == nullptr || count == 0) {
        return;
    }
    std::vector<D3D12_RECT>& list = scratch().scissors;
    fillRects(list, rects, count);
    commandList->RSSetScissorRects(count, list.data());
}

void D3D12CommandList::setFramebuffer(const RenderFramebuffer* renderFramebuffer) {
    if (renderFramebuffer == nullptr) {
        commandList->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        framebuffer = nullptr;
        return;
    }
    framebuffer = static_cast<const D3D12Framebuffer*>(renderFramebuffer);
    const auto colorCount = static_cast<UINT>(framebuffer->colorHandles.size());
    const bool hasDepth = framebuffer->depthTarget != nullptr && framebuffer->depthIndex != 0xFFFFFFFF;
    // FALSE tells D3D12 that the handles form an array of separate descriptors rather than the
    // start of one contiguous range.
    commandList->OMSetRenderTargets(colorCount, colorCount > 0 ? framebuffer->colorHandles.data() : nullptr, FALSE,
                                    hasDepth ? &framebuffer->depthHandle : nullptr);
    // The new framebuffer may have other sample positions, so the next draw or clear has to look
    // at them again.
    framebufferPositionsApplied = false;
}

void D3D12CommandList::setDepthBias(float, float, float) {}

void D3D12CommandList::clearColor(uint32_t attachmentIndex, RenderColor colour, const RenderRect* rects,
                                  uint32_t rectCount) {
    // Only an attachment the bound framebuffer holds can be cleared.
    if (framebuffer == nullptr || attachmentIndex >= framebuffer->colorHandles.size()) {
        return;
    }
    checkFramebufferSamplePositions();
    std::vector<D3D12_RECT>& list = scratch().colorClearRects;
    fillRects(list, rects, rectCount);
    const float values[] = {colour.r, colour.g, colour.b, colour.a};
    // With no rectangles the pointer is null and the whole attachment is cleared.
    commandList->ClearRenderTargetView(framebuffer->colorHandles[attachmentIndex], values, rectCount,
                                       rectCount > 0 ? list.data() : nullptr);
}

void D3D12CommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                  const RenderRect* rects, uint32_t rectCount) {
    if (framebuffer == nullptr || framebuffer->depthTarget == nullptr || framebuffer->depthIndex == 0xFFFFFFFF) {
        return;
    }
    // D3D12 expects depth with custom sample positions to be cleared under the same positions it
    // is drawn with.
    checkFramebufferSamplePositions();
    std::vector<D3D12_RECT>& list = scratch().depthClearRects;
    fillRects(list, rects, rectCount);
    uint32_t flags = 0;
    flags |= clearDepth ? D3D12_CLEAR_FLAG_DEPTH : 0;
    flags |= clearStencil ? D3D12_CLEAR_FLAG_STENCIL : 0;
    commandList->ClearDepthStencilView(framebuffer->depthHandle, static_cast<D3D12_CLEAR_FLAGS>(flags), depthValue,
                                       static_cast<UINT8>(stencilValue & 0xFF), rectCount,
                                       rectCount > 0 ? list.data() : nullptr);
}

void D3D12CommandList::copyBufferRegion(RenderBufferReference dstBufferReference,
                                        RenderBufferReference srcBufferReference, uint64_t byteSize) {
    commandList->CopyBufferRegion(resourceOf(dstBufferReference.buffer), dstBufferReference.offset,
                                  resourceOf(srcBufferReference.buffer), srcBufferReference.offset, byteSize);
}

void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                         const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox* srcBox) {
    // Only a texture destination has sample positions to match; a buffer destination leaves the
    // current ones alone until the reset at the end.
    if (dstLocation.texture != nullptr) {
        setSamplePositions(*textureOf(dstLocation.texture));
    }
    const D3D12_TEXTURE_COPY_LOCATION dst = copyLocation(dstLocation);
    const D3D12_TEXTURE_COPY_LOCATION src = copyLocation(srcLocation);
    D3D12_BOX box{};
    if (srcBox != nullptr) {
        box = {static_cast<UINT>(srcBox->left),  static_cast<UINT>(srcBox->top),    static_cast<UINT>(srcBox->front),
               static_cast<UINT>(srcBox->right), static_cast<UINT>(srcBox->bottom), static_cast<UINT>(srcBox->back)};
    }
    // A null box copies the whole source subresource, so the zeroed box must not be passed in its
    // place.
    commandList->CopyTextureRegion(&dst, dstX, dstY, dstZ, &src, srcBox != nullptr ? &box : nullptr);
    resetSamplePositionsWhenActive();
}

void D3D12CommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    commandList->CopyResource(resourceOf(dstBuffer), resourceOf(srcBuffer));
}

void D3D12CommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    setSamplePositions(*textureOf(dstTexture));
    // CopyResource takes whole resources, mips and slices included, and D3D12 requires both to
    // have matching dimensions and compatible formats.
    commandList->CopyResource(textureOf(dstTexture)->resource, textureOf(srcTexture)->resource);
    resetSamplePositionsWhenActive();
}

void D3D12CommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    const D3D12Texture* dst = textureOf(dstTexture);
    setSamplePositions(*dst);
    // Resolves subresource 0 into subresource 0, in the destination's format; other mips and
    // slices are untouched.
    commandList->ResolveSubresource(dst->resource, 0, textureOf(srcTexture)->resource, 0,
                                    static_cast<DXGI_FORMAT>(toDXGIFormat(dst->desc.format)));
    resetSamplePositionsWhenActive();
}

void D3D12CommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                            const RenderTexture* srcTexture, const RenderRect* srcRect,
                                            RenderResolveMode mode) {
    const D3D12Texture* dst = textureOf(dstTexture);
    setSamplePositions(*dst);
    D3D12_RECT rect{};
    if (srcRect != nullptr) {
        rect = {srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
    }
    // Plain ResolveSubresource knows neither rectangles nor modes, hence the newer interface. A
    // null rectangle resolves the whole source subresource.
    commandList1->ResolveSubresourceRegion(dst->resource, 0, dstX, dstY, textureOf(srcTexture)->resource, 0,
                                           srcRect != nullptr ? &rect : nullptr,
                                           static_cast<DXGI_FORMAT>(toDXGIFormat(dst->desc.format)), resolveMode(mode));
    resetSamplePositionsWhenActive();
}

void D3D12CommandList::buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                                          const RenderBottomLevelASBuildInfo&) {
    static std::atomic<bool> reported{false};
    reportNoRaytracingList(reported, "buildBottomLevelAS");
}

void D3D12CommandList::buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferReference, RenderBufferReference,
                                       const RenderTopLevelASBuildInfo&) {
    static std::atomic<bool> reported{false};
    reportNoRaytracingList(reported, "buildTopLevelAS");
}

void D3D12CommandList::discardTexture(const RenderTexture* texture) {
    // The null region discards the entire resource; its contents are undefined until written
    // again.
    commandList->DiscardResource(textureOf(texture)->resource, nullptr);
}

// Nothing to record: D3D12 queries can be written again without a reset.
void D3D12CommandList::resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) {}

void D3D12CommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    const auto* pool = static_cast<const D3D12QueryPool*>(queryPool);
    // Timestamps have no beginning in D3D12; EndQuery alone takes the time.
    commandList->EndQuery(pool->queryHeap.get(), D3D12_QUERY_TYPE_TIMESTAMP, queryIndex);
    // Copies the result out in the same recording. A timestamp takes 8 bytes, so query 3 lands at
    // byte 24 of the readback buffer; the widening to 64 bits comes before the multiplication so
    // that it cannot overflow.
    commandList->ResolveQueryData(pool->queryHeap.get(), D3D12_QUERY_TYPE_TIMESTAMP, queryIndex, 1,
                                  pool->readbackResource(), uint64_t{queryIndex} * 8);
}

}  // namespace vantle
