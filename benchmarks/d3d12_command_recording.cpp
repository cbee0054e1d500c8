// Recording a frame of draws on the Direct3D 12 backend's command list — each draw with a buffer
// barrier that changes the buffer's state, a descriptor set bound as root tables, push constants
// and the draw with its topology check — beside a plain loop over the same draw records that
// makes the same native calls with every state and handle worked out beforehand (the least the
// recording can cost). Both record into the tests' logging stand-in for vkd3d's list, so the
// native calls cost the same on both sides; the device and its objects are real ones on the
// machine's Vulkan driver.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "d3d12_buffer.h"
#include "d3d12_command_list.h"
#include "d3d12_command_queue.h"
#include "d3d12_descriptor_heap.h"
#include "d3d12_descriptor_set.h"
#include "d3d12_device.h"
#include "d3d12_pipeline.h"
#include "d3d12_pipeline_layout.h"
#include "support/d3d12_logging_list.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace korvel_bench {
namespace {

using namespace vantle;

constexpr uint32_t drawsPerFrame = 512;
constexpr uint32_t bufferCount = 8;
constexpr uint32_t setCount = 4;

// One draw of the frame: the buffer it reads, where it reads it, its set and its constants.
struct DrawRecord {
    uint32_t buffer = 0;
    uint32_t stage = 0;
    uint32_t set = 0;
    std::array<uint32_t, 4> constants{};
};

// Each buffer alternates between being copied from and read by draws, so every barrier of the
// frame changes a state, as the renderer's uploads followed by draws do.
std::vector<DrawRecord> frameDraws() {
    std::vector<DrawRecord> draws(drawsPerFrame);
    for (uint32_t i = 0; i < drawsPerFrame; i++) {
        draws[i].buffer = i % bufferCount;
        draws[i].stage = (i / bufferCount) % 2 == 0 ? RenderBarrierStage::COPY : RenderBarrierStage::GRAPHICS;
        draws[i].set = i % setCount;
        draws[i].constants = {i, i + 1, i + 2, i + 3};
    }
    return draws;
}

// A device on the machine's driver with what the frame binds: vertex buffers, a layout of one
// set of two textures and a sampler with 16 bytes of push constants, four such sets and a
// triangle-list pipeline.
struct RecordingSetup {
    RecordingSetup() : renderInterface(CreateD3D12Interface()), renderDevice(renderInterface->createDevice("")) {
        if (renderDevice == nullptr) {
            return;
        }
        queue = std::make_unique<D3D12CommandQueue>(device(), RenderCommandListType::DIRECT);
        list = std::make_unique<D3D12CommandList>(*queue);
        *reinterpret_cast<ID3D12GraphicsCommandList**>(list->commandList.put()) = &native;
        *reinterpret_cast<ID3D12GraphicsCommandList1**>(list->commandList1.put()) = &native;
        for (auto& buffer : buffers) {
            RenderBufferDesc desc;
            desc.size = 256;
            desc.heapType = RenderHeapType::DEFAULT;
            desc.flags = RenderBufferFlag::VERTEX;
            buffer = std::make_unique<D3D12Buffer>(device(), nullptr, desc);
        }
        const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 2, 0, nullptr},
                                                {RenderDescriptorRangeType::SAMPLER, 1, 2, nullptr}};
        RenderDescriptorSetDesc setDesc;
        setDesc.descriptorRanges = ranges;
        setDesc.descriptorRangesCount = 2;
        const RenderPushConstantRange constants{0, 0, 0, 16, 0};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &constants;
        layoutDesc.pushConstantRangesCount = 1;
        layoutDesc.descriptorSetDescs = &setDesc;
        layoutDesc.descriptorSetDescsCount = 1;
        layout = device().createPipelineLayout(layoutDesc);
        for (auto& set : sets) {
            set = device().createDescriptorSet(setDesc);
        }
        // No DXIL compiler exists here, so the pipeline is one whose construction stops at its
        // (deliberately unknown) cull mode, before any native object: it carries the topology
        // and stencil reference that the list's draw preparation reads.
        RenderGraphicsPipelineDesc pipelineDesc;
        pipelineDesc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        pipelineDesc.cullMode = static_cast<RenderCullMode>(99);
        pipeline = std::make_unique<D3D12GraphicsPipeline>(device(), pipelineDesc);
    }

    D3D12Device& device() {
        return static_cast<D3D12Device&>(*renderDevice);
    }

    test_support::LoggingNativeList native;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> renderDevice;
    std::unique_ptr<D3D12CommandQueue> queue;
    std::unique_ptr<D3D12CommandList> list;
    std::array<std::unique_ptr<D3D12Buffer>, bufferCount> buffers;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::array<std::unique_ptr<RenderDescriptorSet>, setCount> sets;
    std::unique_ptr<D3D12GraphicsPipeline> pipeline;
};

void BM_RecordD3D12FrameOfDraws(benchmark::State& state) {
    RecordingSetup setup;
    if (setup.renderDevice == nullptr) {
        state.SkipWithError("no Direct3D 12 device on this machine");
        return;
    }
    const std::vector<DrawRecord> draws = frameDraws();
    for (auto _ : state) {
        setup.native.clear();
        D3D12CommandList& list = *setup.list;
        list.begin();
        list.setPipeline(setup.pipeline.get());
        list.setGraphicsPipelineLayout(setup.layout.get());
        for (const DrawRecord& draw : draws) {
            const RenderBufferBarrier barrier{setup.buffers[draw.buffer].get(), RenderBufferAccess::READ};
            list.barriers(draw.stage, &barrier, 1, nullptr, 0);
            list.setGraphicsDescriptorSet(setup.sets[draw.set].get(), 0);
            list.setGraphicsPushConstants(0, draw.constants.data(), 0, sizeof(draw.constants));
            list.drawInstanced(3, 1, 0, 0);
        }
        list.end();
        benchmark::DoNotOptimize(setup.native.calls.data());
    }
    state.SetItemsProcessed(state.iterations() * drawsPerFrame);
}

// What the plain loop needs per draw, worked out before the loop: the transition, and the
// root tables and heap handles of the set.
struct NativeDraw {
    D3D12_RESOURCE_BARRIER transition{};
    D3D12_GPU_DESCRIPTOR_HANDLE views{};
    D3D12_GPU_DESCRIPTOR_HANDLE samplers{};
};

std::vector<NativeDraw> nativeDraws(RecordingSetup& setup, const std::vector<DrawRecord>& draws) {
    std::array<D3D12_RESOURCE_STATES, bufferCount> states{};
    std::vector<NativeDraw> result(draws.size());
    for (size_t i = 0; i < draws.size(); i++) {
        const DrawRecord& draw = draws[i];
        const D3D12_RESOURCE_STATES after = draw.stage == RenderBarrierStage::COPY
                                                ? D3D12_RESOURCE_STATE_COPY_SOURCE
                                                : D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
        D3D12_RESOURCE_BARRIER& transition = result[i].transition;
        transition.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
        transition.Transition.pResource = setup.buffers[draw.buffer]->resource;
        transition.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
        transition.Transition.StateBefore = states[draw.buffer];
        transition.Transition.StateAfter = after;
        states[draw.buffer] = after;
        const auto& set = static_cast<const D3D12DescriptorSet&>(*setup.sets[draw.set]);
        result[i].views = setup.device().viewHeap->getGPUHandleAt(set.viewBase);
        result[i].samplers = setup.device().samplerHeap->getGPUHandleAt(set.samplerBase);
    }
    return result;
}

void BM_PlainLoopOverTheSameDraws(benchmark::State& state) {
    RecordingSetup setup;
    if (setup.renderDevice == nullptr) {
        state.SkipWithError("no Direct3D 12 device on this machine");
        return;
    }
    const std::vector<DrawRecord> draws = frameDraws();
    const std::vector<NativeDraw> native = nativeDraws(setup, draws);
    const auto& layout = static_cast<const D3D12PipelineLayout&>(*setup.layout);
    const uint32_t viewTable = layout.setViewTableIndices[0];
    const uint32_t samplerTable = layout.setSamplerTableIndices[0];
    ID3D12DescriptorHeap* const heaps[] = {setup.device().viewHeap->heap.get(), setup.device().samplerHeap->heap.get()};
    test_support::LoggingNativeList& list = setup.native;
    for (auto _ : state) {
        list.clear();
        list.Reset(nullptr, nullptr);
        list.SetPipelineState(nullptr);
        list.SetGraphicsRootSignature(layout.rootSignature.get());
        list.SetDescriptorHeaps(2, heaps);
        list.IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        for (size_t i = 0; i < draws.size(); i++) {
            list.ResourceBarrier(1, &native[i].transition);
            list.SetGraphicsRootDescriptorTable(viewTable, native[i].views);
            list.SetGraphicsRootDescriptorTable(samplerTable, native[i].samplers);
            list.SetGraphicsRoot32BitConstants(0, 4, draws[i].constants.data(), 0);
            list.DrawInstanced(3, 1, 0, 0);
        }
        list.Close();
        benchmark::DoNotOptimize(list.calls.data());
    }
    state.SetItemsProcessed(state.iterations() * drawsPerFrame);
}

}  // namespace

BENCHMARK(BM_RecordD3D12FrameOfDraws);
BENCHMARK(BM_PlainLoopOverTheSameDraws);

}  // namespace korvel_bench
