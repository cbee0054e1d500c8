// What a D3D12CommandList records, read call by call from a logging stand-in for vkd3d's list:
// barriers and the resource states they leave, sample positions, draw preparation, viewports,
// clears, push constants, descriptor tables and timestamps. The objects it names are real ones
// of a device on the software driver.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "d3d12_buffer.h"
#include "d3d12_command_list.h"
#include "d3d12_command_queue.h"
#include "d3d12_descriptor_heap.h"
#include "d3d12_descriptor_set.h"
#include "d3d12_device.h"
#include "d3d12_framebuffer.h"
#include "d3d12_pipeline.h"
#include "d3d12_pipeline_layout.h"
#include "d3d12_query_pool.h"
#include "d3d12_texture.h"
#include "support/d3d12_logging_list.h"
#include "support/gpu_work.h"

namespace vantle {
namespace d3d12_command_list_test {
namespace {

using test_support::LoggingNativeList;
using Names = std::vector<std::string>;

// Pairs real device objects with lists whose native side is a log. A test obtains a list from
// loggedList, calls it, and reads names, values and barrier batches from the log. Lists are locals
// of the test body, so they go away before the log and the queues they refer to, which are members
// of the fixture.
class D3D12Recording : public test_support::GpuTest {
protected:
    D3D12Recording() : GpuTest(test_support::d3d12GpuSteps()) {}

    // The cast is valid because the constructor hands the fixture the D3D12 steps, which create a
    // device of this class.
    D3D12Device& device() {
        return static_cast<D3D12Device&>(renderDevice());
    }

    // A list of a queue of `type` whose native list is the logging stand-in (the fixture's own,
    // or `log`), opened.
    std::unique_ptr<D3D12CommandList> loggedList(RenderCommandListType type = RenderCommandListType::DIRECT) {
        return loggedList(log_, type);
    }
    std::unique_ptr<D3D12CommandList> loggedList(LoggingNativeList& log,
                                                 RenderCommandListType type = RenderCommandListType::DIRECT) {
        // The queue has to outlive the list made from it, so the fixture keeps it. Holding it by
        // unique_ptr keeps its address stable when the vector grows for a second list.
        queues_.push_back(std::make_unique<D3D12CommandQueue>(device(), type));
        // The list is built normally and then both of its native interface pointers are
        // overwritten with the log. Replacing just one would let calls made through the other
        // reach the real list and go missing from the log.
        auto list = std::make_unique<D3D12CommandList>(*queues_.back());
        *reinterpret_cast<ID3D12GraphicsCommandList**>(list->commandList.put()) = &log;
        *reinterpret_cast<ID3D12GraphicsCommandList1**>(list->commandList1.put()) = &log;
        // Opening the list comes after the swap so that it happens on the log too. The calls it
        // makes are then dropped, and a test sees only what it records itself.
        list->begin();
        log.clear();
        return list;
    }

    // These are real 256-byte buffers in the default heap, so their resource pointers and GPU
    // addresses can be compared with what the log received.
    std::unique_ptr<D3D12Buffer> buffer(uint32_t flags) {
        RenderBufferDesc desc;
        desc.size = 256;
        desc.heapType = RenderHeapType::DEFAULT;
        desc.flags = flags;
        return std::make_unique<D3D12Buffer>(device(), nullptr, desc);
    }

    // A texture without a resource of its own: the stand-in list needs none.
    std::unique_ptr<D3D12Texture> texture(uint32_t flags, uint32_t samples = 1, bool sampleLocations = false) {
        RenderTextureDesc desc = rgbaTexture(8, 8, flags, samples);
        desc.multisampling.sampleLocationsEnabled = sampleLocations;
        // The positions run along a diagonal: sample 0 is at (-2, 2) and sample 3 at (1, -1). The
        // index is unsigned, so i - 2 wraps below 2, and the cast to int8_t brings the small
        // negative number back.
        for (uint32_t i = 0; i < samples; i++) {
            desc.multisampling.sampleLocations[i] = {static_cast<int8_t>(i - 2), static_cast<int8_t>(2 - i)};
        }
        return std::make_unique<D3D12Texture>(device(), desc);
    }

    std::unique_ptr<D3D12GraphicsPipeline> pipeline(RenderPrimitiveTopology topology, uint32_t stencilReference) {
        RenderGraphicsPipelineDesc desc;
        desc.primitiveTopology = topology;
        desc.stencilReference = stencilReference;
        // A cull mode outside the enumeration stops the construction before any native call,
        // leaving a pipeline with the topology and stencil reference the list reads.
        desc.cullMode = static_cast<RenderCullMode>(99);
        return std::make_unique<D3D12GraphicsPipeline>(device(), desc);
    }

    LoggingNativeList log_;

private:
    std::vector<std::unique_ptr<D3D12CommandQueue>> queues_;
};

// Three outcomes are covered: a changed state gives a transition, an unchanged state gives
// nothing, and an unchanged unordered-access state with a write gives a UAV barrier. The last is
// needed because D3D12 does not order unordered writes by itself when the state stays the same.
TEST_F(D3D12Recording, BufferBarriersRecordOnlyStateChangesAndUnorderedWrites) {
    auto list = loggedList();
    auto copied = buffer(RenderBufferFlag::STORAGE);
    ASSERT_EQ(copied->resourceStates, D3D12_RESOURCE_STATE_COMMON);
    const RenderBufferBarrier read{copied.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &read, 1, nullptr, 0);
    ASSERT_EQ(log_.barrierBatches.size(), 1u);
    ASSERT_EQ(log_.barrierBatches[0].size(), 1u);
    // This is a reference into the log, so it has to be read before the log is cleared below.
    const D3D12_RESOURCE_BARRIER& transition = log_.barrierBatches[0][0];
    EXPECT_EQ(transition.Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);
    EXPECT_EQ(transition.Transition.pResource, copied->resource);
    EXPECT_EQ(transition.Transition.Subresource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    EXPECT_EQ(transition.Transition.StateBefore, D3D12_RESOURCE_STATE_COMMON);
    EXPECT_EQ(transition.Transition.StateAfter, D3D12_RESOURCE_STATE_COPY_SOURCE);
    EXPECT_EQ(copied->resourceStates, D3D12_RESOURCE_STATE_COPY_SOURCE);

    log_.clear();
    // The first call left the buffer in the copy source state, so the same request changes nothing
    // and not even an empty ResourceBarrier call may appear.
    list->barriers(RenderBarrierStage::COPY, &read, 1, nullptr, 0);
    EXPECT_TRUE(log_.calls.empty());

    auto unordered = buffer(RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::UNORDERED_ACCESS_WRITE);
    // Setting the tracked state by hand makes the buffer look as if it were already in unordered
    // access. No transition is due then, and the UAV barrier is the only thing left to record.
    unordered->resourceStates = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    const RenderBufferBarrier write{unordered.get(), RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierStage::COMPUTE, &write, 1, nullptr, 0);
    ASSERT_EQ(log_.barrierBatches.size(), 1u);
    ASSERT_EQ(log_.barrierBatches[0].size(), 1u);
    EXPECT_EQ(log_.barrierBatches[0][0].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
    EXPECT_EQ(log_.barrierBatches[0][0].UAV.pResource, unordered->resource);
}

// Three barriers go in and two come out, in a single native call. The buffer comes first, then the
// render target. Shader read under both graphics and compute needs the pixel and the non-pixel
// state together, since either kind of shader may read it.
TEST_F(D3D12Recording, BarriersOfOneCallGoInOneBatchBuffersFirst) {
    auto list = loggedList();
    auto vertices = buffer(RenderBufferFlag::VERTEX);
    auto target = texture(RenderTextureFlag::RENDER_TARGET);
    auto storage = texture(RenderTextureFlag::STORAGE);
    const RenderBufferBarrier bufferBarrier{vertices.get(), RenderBufferAccess::READ};
    const RenderTextureBarrier textureBarriers[] = {{target.get(), RenderTextureLayout::SHADER_READ},
                                                    {storage.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, &bufferBarrier, 1, textureBarriers, 2);
    ASSERT_EQ(log_.names(), Names{"ResourceBarrier"});
    // The storage texture has no unordered-access flag: general is the common state it is in.
    ASSERT_EQ(log_.barrierBatches[0].size(), 2u);
    EXPECT_EQ(log_.barrierBatches[0][0].Transition.pResource, vertices->resource);
    EXPECT_EQ(log_.barrierBatches[0][1].Transition.StateAfter,
              D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    EXPECT_EQ(target->layout, RenderTextureLayout::SHADER_READ);
    // The layout is updated even though no native barrier was recorded, so layout and resource
    // state are tracked separately and one may change without the other.
    EXPECT_EQ(storage->layout, RenderTextureLayout::GENERAL);
    EXPECT_EQ(storage->resourceStates, D3D12_RESOURCE_STATE_COMMON);
}

// Each list gathers its barriers in scratch space of the recording thread, so lists recorded at
// once on several threads never see each other's batches.
TEST_F(D3D12Recording, FourThreadsRecordTheirOwnBarrierBatchesAtOnce) {
    constexpr int threadCount = 4;
    constexpr int rounds = 200;
    // The logs are declared before the lists so that they are destroyed after the lists that point
    // at them.
    std::array<LoggingNativeList, threadCount> logs;
    std::vector<std::unique_ptr<D3D12CommandList>> lists;
    std::vector<std::array<std::unique_ptr<D3D12Buffer>, 2>> buffers(threadCount);
    for (int t = 0; t < threadCount; t++) {
        // Lists and buffers are created on the main thread, because loggedList appends to the
        // fixture's queue vector, which has no lock. The threads then touch just their own list,
        // log and buffers.
        lists.push_back(loggedList(logs[t]));
        buffers[t] = {buffer(RenderBufferFlag::VERTEX), buffer(RenderBufferFlag::VERTEX)};
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        // The thread index is captured by value, since the loop variable moves on while the thread
        // runs. The rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            const RenderBufferBarrier reads[] = {{buffers[t][0].get(), RenderBufferAccess::READ},
                                                 {buffers[t][1].get(), RenderBufferAccess::READ}};
            for (int round = 0; round < rounds; round++) {
                // The stage alternates so that each round needs a real transition; repeating one
                // stage would record nothing after the first round. Round 0 moves to copy source,
                // round 1 to vertex and constant buffer, and so on, which gives exactly 200
                // batches a thread.
                const uint32_t stage = round % 2 == 0 ? RenderBarrierStage::COPY : RenderBarrierStage::GRAPHICS;
                lists[t]->barriers(stage, reads, 2, nullptr, 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The logs are read only after the joins, so the checks need no locking. A batch mixed up
    // between threads would show as a wrong size, a foreign resource or a state from another
    // round.
    for (int t = 0; t < threadCount; t++) {
        ASSERT_EQ(logs[t].barrierBatches.size(), static_cast<size_t>(rounds)) << t;
        for (int round = 0; round < rounds; round++) {
            const std::vector<D3D12_RESOURCE_BARRIER>& batch = logs[t].barrierBatches[round];
            const D3D12_RESOURCE_STATES after =
                round % 2 == 0 ? D3D12_RESOURCE_STATE_COPY_SOURCE : D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
            ASSERT_EQ(batch.size(), 2u) << t << " " << round;
            for (size_t b = 0; b < 2; b++) {
                EXPECT_EQ(batch[b].Transition.pResource, buffers[t][b]->resource) << t << " " << round;
                EXPECT_EQ(batch[b].Transition.StateAfter, after) << t << " " << round;
            }
        }
    }
}

// A list on a copy queue moves the tracked states without recording a barrier. The next list must
// see these states, or its transition would name the wrong state before.
TEST_F(D3D12Recording, CopyQueueListsRecordNoBarriersButLaterListsStartFromTheirStates) {
    auto copyList = loggedList(RenderCommandListType::COPY);
    auto target = texture(RenderTextureFlag::RENDER_TARGET);
    auto data = buffer(0);
    const RenderTextureBarrier toCopyDest{target.get(), RenderTextureLayout::COPY_DEST};
    const RenderBufferBarrier toCopySource{data.get(), RenderBufferAccess::READ};
    copyList->barriers(RenderBarrierStage::COPY, &toCopySource, 1, &toCopyDest, 1);
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_EQ(target->resourceStates, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(target->layout, RenderTextureLayout::COPY_DEST);
    EXPECT_EQ(data->resourceStates, D3D12_RESOURCE_STATE_COPY_SOURCE);

    // Both lists write to the same log, which loggedList clears, so the batch found below comes
    // from the direct list. Its starting state, copy destination, was recorded by no native call
    // and comes from the texture's tracked state.
    auto directList = loggedList();
    const RenderTextureBarrier toShaderRead{target.get(), RenderTextureLayout::SHADER_READ};
    directList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toShaderRead, 1);
    ASSERT_EQ(log_.barrierBatches.size(), 1u);
    EXPECT_EQ(log_.barrierBatches[0][0].Transition.StateBefore, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(log_.barrierBatches[0][0].Transition.StateAfter, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
}

// D3D12 needs the sample positions set on the list while a depth texture that uses its own
// positions is transitioned. Such a barrier is therefore taken out of the batch, put between two
// SetSamplePositions calls and recorded ahead of the rest, although it stands second in the array.
TEST_F(D3D12Recording, MultisampledDepthWithSampleLocationsGetsItsOwnBarrier) {
    auto list = loggedList();
    auto colour = texture(RenderTextureFlag::RENDER_TARGET);
    auto depth = texture(RenderTextureFlag::DEPTH_TARGET, 4, true);
    const RenderTextureBarrier barriers[] = {{colour.get(), RenderTextureLayout::COLOR_WRITE},
                                             {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
    EXPECT_EQ(log_.names(), (Names{"SetSamplePositions", "ResourceBarrier", "SetSamplePositions", "ResourceBarrier"}));
    // The first call sets four samples for one pixel. The second passes zero for both counts,
    // which in D3D12 returns to the standard positions, so the colour barrier and later work are
    // not affected by them.
    EXPECT_EQ(log_.calls[0].values, (std::vector<uint64_t>{4, 1}));
    EXPECT_EQ(log_.calls[2].values, (std::vector<uint64_t>{0, 0}));
    ASSERT_EQ(log_.barrierBatches.size(), 2u);
    EXPECT_EQ(log_.barrierBatches[0][0].Transition.StateAfter, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    EXPECT_EQ(log_.barrierBatches[1][0].Transition.StateAfter, D3D12_RESOURCE_STATE_RENDER_TARGET);
    EXPECT_FALSE(list->customPositionsActive);

    // Without sample locations, or with one sample, the depth barrier is batched.
    auto plainDepth = texture(RenderTextureFlag::DEPTH_TARGET, 4, false);
    auto singleDepth = texture(RenderTextureFlag::DEPTH_TARGET, 1, true);
    // The separate path needs both conditions, more than one sample and enabled locations. These
    // two textures each miss one of them, so a single call with no sample positions is expected.
    const RenderTextureBarrier batched[] = {{plainDepth.get(), RenderTextureLayout::DEPTH_WRITE},
                                            {singleDepth.get(), RenderTextureLayout::DEPTH_WRITE}};
    log_.clear();
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, batched, 2);
    EXPECT_EQ(log_.names(), Names{"ResourceBarrier"});
}

// Topology and stencil reference belong to the pipeline here but are list state in D3D12, so draws
// bring them up to date and remember what was last set.
TEST_F(D3D12Recording, DrawsSetTopologyAndStencilReferenceOnlyWhenTheyChange) {
    auto list = loggedList();
    auto triangles = pipeline(RenderPrimitiveTopology::TRIANGLE_LIST, 0);
    auto lines = pipeline(RenderPrimitiveTopology::LINE_LIST, 7);
    list->setPipeline(triangles.get());
    list->drawInstanced(3, 1, 0, 0);
    list->drawIndexedInstanced(6, 1, 0, 0, 0);
    EXPECT_EQ(log_.count("IASetPrimitiveTopology"), 1u);
    // The first pipeline's reference is 0, which is also what a freshly opened D3D12 list uses, so
    // no call is needed. The second pipeline's 7 differs and costs one call for its two draws.
    EXPECT_EQ(log_.count("OMSetStencilRef"), 0u);
    list->setPipeline(lines.get());
    list->drawInstanced(2, 1, 0, 0);
    list->drawInstanced(2, 1, 0, 0);
    EXPECT_EQ(log_.count("IASetPrimitiveTopology"), 2u);
    EXPECT_EQ(log_.count("OMSetStencilRef"), 1u);

    // Reopening a native list resets its state, so the remembered topology and reference must be
    // forgotten as well. With stale values the same pipeline would draw without its topology and
    // reference being set again.
    list->end();
    list->begin();
    log_.clear();
    list->setPipeline(lines.get());
    list->drawInstanced(2, 1, 0, 0);
    EXPECT_EQ(log_.names(), (Names{"SetPipelineState", "IASetPrimitiveTopology", "OMSetStencilRef", "DrawInstanced"}));
    EXPECT_EQ(log_.calls[1].values[0], static_cast<uint64_t>(D3D_PRIMITIVE_TOPOLOGY_LINELIST));
}

TEST_F(D3D12Recording, ViewportsAndScissorsGoInOneCallAndEmptyListsRecordNothing) {
    auto list = loggedList();
    // Viewports hold a position and a size while rectangles hold edges, so the second viewport, 8
    // wide from x = 8, covers the same square as the rectangle from 8 to 16.
    const RenderViewport viewports[3] = {{0, 0, 8, 8, 0, 1}, {8, 0, 8, 8, 0, 1}, {0, 8, 8, 8, 0, 1}};
    const RenderRect rects[3] = {{0, 0, 8, 8}, {8, 0, 16, 8}, {0, 8, 8, 16}};
    struct Case {
        uint32_t count;
        bool withArrays;
        size_t calls;
    };
    // Nothing is recorded when either the array or the count is missing. A count of 0 with an
    // array differs from the Vulkan helper recordedElementCount, which then reads one element.
    const Case cases[] = {{1, true, 1}, {3, true, 1}, {0, false, 0}, {0, true, 0}, {2, false, 0}};
    for (const Case& c : cases) {
        log_.clear();
        list->setViewports(c.withArrays ? viewports : nullptr, c.count);
        list->setScissors(c.withArrays ? rects : nullptr, c.count);
        SCOPED_TRACE(testing::Message() << "count " << c.count << (c.withArrays ? " with arrays" : " without"));
        ASSERT_EQ(log_.count("RSSetViewports"), c.calls);
        ASSERT_EQ(log_.count("RSSetScissorRects"), c.calls);
        if (c.calls > 0) {
            EXPECT_EQ(log_.calls[0].values[0], c.count);
            EXPECT_EQ(log_.calls[1].values[0], c.count);
        }
    }
}

// The list checks each clear against the framebuffer bound at that moment, because there is no
// native handle to clear for an attachment that is missing. The checks run from no framebuffer,
// through one without the attachment, to one that was unbound again.
TEST_F(D3D12Recording, ClearsOfAttachmentsTheFramebufferDoesNotHoldRecordNothing) {
    auto list = loggedList();
    auto colourTexture = device().createTexture(rgbaTexture(8, 8, RenderTextureFlag::RENDER_TARGET));
    const RenderTexture* colours[] = {colourTexture.get()};
    RenderFramebufferDesc colourOnly;
    colourOnly.colorAttachments = colours;
    colourOnly.colorAttachmentsCount = 1;
    auto framebuffer = device().createFramebuffer(colourOnly);
    const auto& d3d12Framebuffer = static_cast<const D3D12Framebuffer&>(*framebuffer);
    const RenderColor red{1, 0, 0, 1};

    list->clearColor(0, red, nullptr, 0);
    list->clearDepth(true, true, 1.0f, 0, nullptr, 0);
    EXPECT_TRUE(log_.calls.empty()) << "no framebuffer is bound";

    list->setFramebuffer(framebuffer.get());
    // The logged values are the number of colour targets and whether a depth target is present:
    // one and none.
    EXPECT_EQ(log_.calls.back().values, (std::vector<uint64_t>{1, 0}));
    log_.clear();
    // Index 1 is just past the single colour attachment at index 0, which is the boundary where a
    // wrong comparison would read beyond the handles.
    list->clearColor(1, red, nullptr, 0);
    list->clearDepth(true, false, 1.0f, 0, nullptr, 0);
    EXPECT_TRUE(log_.calls.empty()) << "the framebuffer holds one colour attachment and no depth";

    const RenderRect halves[] = {{0, 0, 4, 8}, {4, 0, 8, 8}};
    list->clearColor(0, red, nullptr, 0);
    // Two rectangles go into one native clear, as the count of 2 in the second call shows. With no
    // rectangles the count is 0, which clears the whole view.
    list->clearColor(0, red, halves, 2);
    ASSERT_EQ(log_.names(), (Names{"ClearRenderTargetView", "ClearRenderTargetView"}));
    EXPECT_EQ(log_.calls[0].values, (std::vector<uint64_t>{d3d12Framebuffer.colorHandles[0].ptr, 0}));
    EXPECT_EQ(log_.calls[1].values[1], 2u);

    list->setFramebuffer(nullptr);
    // Unbinding may record a call of its own, so the log is cleared after it and before the clear
    // that has to stay silent.
    log_.clear();
    list->clearColor(0, red, nullptr, 0);
    EXPECT_TRUE(log_.calls.empty()) << "the framebuffer was unbound";
}

// Depth and stencil are chosen independently and become separate flags of one native call. The
// texture has the combined format, so each choice names a plane that exists.
TEST_F(D3D12Recording, DepthClearsCarryTheirFlagsAndTheLowStencilBits) {
    auto list = loggedList();
    RenderTextureDesc depthDesc = textureDesc(8, 8, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET);
    auto depthTexture = device().createTexture(depthDesc);
    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = depthTexture.get();
    auto framebuffer = device().createFramebuffer(depthOnly);
    list->setFramebuffer(framebuffer.get());
    EXPECT_EQ(log_.calls.back().values, (std::vector<uint64_t>{0, 1}));
    struct Case {
        bool depth, stencil;
        uint32_t flags;
    };
    const Case cases[] = {{true, false, D3D12_CLEAR_FLAG_DEPTH},
                          {false, true, D3D12_CLEAR_FLAG_STENCIL},
                          {true, true, D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL}};
    for (const Case& c : cases) {
        log_.clear();
        list->clearDepth(c.depth, c.stencil, 0.5f, 0x1FF, nullptr, 0);
        ASSERT_EQ(log_.names(), Names{"ClearDepthStencilView"});
        EXPECT_EQ(log_.calls[0].values[2], c.flags);
    }
}

// Follows root arguments from the layout to the native calls. The expected root parameter numbers
// for tables and root descriptors are read from the layout object, since it decides where its
// tables and descriptors land.
TEST_F(D3D12Recording, PushConstantsDescriptorTablesAndRootDescriptors) {
    auto list = loggedList();
    const RenderPushConstantRange ranges[] = {{0, 0, 0, 12, 0}, {1, 0, 0, 16, 0}};
    const RenderDescriptorRange textures{RenderDescriptorRangeType::TEXTURE, 2, 0, nullptr};
    const RenderDescriptorRange samplers{RenderDescriptorRangeType::SAMPLER, 1, 2, nullptr};
    // One engine descriptor set becomes two native tables, because D3D12 keeps samplers in a heap
    // of their own and does not let a table mix them with views.
    const RenderDescriptorRange setRanges[] = {textures, samplers};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = setRanges;
    setDesc.descriptorRangesCount = 2;
    const RenderRootDescriptorDesc rootDescriptors[] = {{0, 0, RenderRootDescriptorType::CONSTANT_BUFFER},
                                                        {1, 0, RenderRootDescriptorType::UNORDERED_ACCESS}};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = ranges;
    layoutDesc.pushConstantRangesCount = 2;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    layoutDesc.rootDescriptorDescs = rootDescriptors;
    layoutDesc.rootDescriptorDescsCount = 2;
    auto layout = device().createPipelineLayout(layoutDesc);
    const auto& d3d12Layout = static_cast<const D3D12PipelineLayout&>(*layout);
    auto set = device().createDescriptorSet(setDesc);
    const auto& d3d12Set = static_cast<const D3D12DescriptorSet&>(*set);
    auto constants = buffer(RenderBufferFlag::CONSTANT);

    list->setGraphicsPipelineLayout(layout.get());
    const uint32_t data[4] = {1, 2, 3, 4};
    list->setGraphicsPushConstants(0, data, 0, 0);
    // D3D12 counts root constants in 32-bit values, so bytes are converted and rounded up: a size
    // of 5 bytes becomes 2 values and an offset of 6 bytes becomes 2. The logged call is therefore
    // parameter 1, count 2, offset 2.
    list->setGraphicsPushConstants(1, data, 6, 5);
    list->setGraphicsDescriptorSet(set.get(), 0);
    // Binding the same set again records its two tables again but not the heaps, which are set
    // once per recording. This gives one SetDescriptorHeaps and four table calls below.
    list->setGraphicsDescriptorSet(set.get(), 0);
    list->setGraphicsRootDescriptor({constants.get(), 256}, 0);
    // A reference without a buffer must not be followed to a resource; it becomes GPU address 0.
    // With a buffer, the offset is added to the address of the resource.
    list->setGraphicsRootDescriptor({nullptr, 0}, 1);

    ASSERT_EQ(log_.names(),
              (Names{"SetGraphicsRootSignature", "SetGraphicsRoot32BitConstants", "SetGraphicsRoot32BitConstants",
                     "SetDescriptorHeaps", "SetGraphicsRootDescriptorTable", "SetGraphicsRootDescriptorTable",
                     "SetGraphicsRootDescriptorTable", "SetGraphicsRootDescriptorTable",
                     "SetGraphicsRootConstantBufferView", "SetGraphicsRootUnorderedAccessView"}));
    EXPECT_EQ(log_.calls[1].values, (std::vector<uint64_t>{0, 3, 0}));  // the whole 12-byte range
    EXPECT_EQ(log_.calls[2].values, (std::vector<uint64_t>{1, 2, 2}));
    EXPECT_EQ(log_.calls[4].values, (std::vector<uint64_t>{d3d12Layout.setViewTableIndices[0],
                                                           device().viewHeap->getGPUHandleAt(d3d12Set.viewBase).ptr}));
    EXPECT_EQ(log_.calls[5].values,
              (std::vector<uint64_t>{d3d12Layout.setSamplerTableIndices[0],
                                     device().samplerHeap->getGPUHandleAt(d3d12Set.samplerBase).ptr}));
    EXPECT_EQ(log_.calls[8].values, (std::vector<uint64_t>{d3d12Layout.rootDescriptors[0].rootParameterIndex,
                                                           constants->resource->GetGPUVirtualAddress() + 256}));
    EXPECT_EQ(log_.calls[9].values, (std::vector<uint64_t>{d3d12Layout.rootDescriptors[1].rootParameterIndex, 0}));

    // The heaps are bound again in the next recording.
    list->end();
    list->begin();
    log_.clear();
    // Two checks in the new recording give one call: the first finds the heaps unbound since
    // begin, the second finds them bound.
    list->checkDescriptorHeaps();
    list->checkDescriptorHeaps();
    EXPECT_EQ(log_.names(), Names{"SetDescriptorHeaps"});
}

// The stride lives in the input slot records and not in the views, so each view has to find the
// record with its own slot number. The log keeps the stride of the last view in a call.
TEST_F(D3D12Recording, VertexBufferStridesComeFromTheMatchingInputSlot) {
    auto list = loggedList();
    auto vertices = buffer(RenderBufferFlag::VERTEX);
    const RenderVertexBufferView views[] = {{{vertices.get(), 0}, 64}, {{vertices.get(), 64}, 64}};
    // The records are deliberately out of order. The second view goes to slot 2 + 1 = 3 and takes
    // stride 12; pairing by position in the array would have given 20.
    const RenderInputSlot slots[] = {{3, 12, {}}, {2, 20, {}}};
    list->setVertexBuffers(2, views, 2, slots);
    list->setVertexBuffers(2, views, 1, slots);  // slot 2's record is not among the first one
    // Null views and null slot records are accepted together: two slots from 0 are set with a
    // stride of 0.
    list->setVertexBuffers(0, nullptr, 2, nullptr);
    ASSERT_EQ(log_.count("IASetVertexBuffers"), 3u);
    EXPECT_EQ(log_.calls[0].values, (std::vector<uint64_t>{2, 2, 12}));  // the last view, slot 3
    EXPECT_EQ(log_.calls[1].values, (std::vector<uint64_t>{2, 1, 0}));
    EXPECT_EQ(log_.calls[2].values, (std::vector<uint64_t>{0, 2, 0}));
}

// A D3D12 timestamp has no begin, just an EndQuery, and its value must then be resolved into a
// buffer to become readable. Each value takes 8 bytes, so index 3 lands at 3 * 8 = 24.
TEST_F(D3D12Recording, TimestampsEndAQueryAndResolveItAtEightBytesPerIndex) {
    auto list = loggedList();
    auto pool = device().createQueryPool(4);
    list->writeTimestamp(pool.get(), 3);
    ASSERT_EQ(log_.names(), (Names{"EndQuery", "ResolveQueryData"}));
    EXPECT_EQ(log_.calls[0].values, (std::vector<uint64_t>{D3D12_QUERY_TYPE_TIMESTAMP, 3}));
    EXPECT_EQ(log_.calls[1].values, (std::vector<uint64_t>{3, 1, 24}));
}

TEST_F(D3D12Recording, ResolveRegionsAndRayTracingOperations) {
    auto list = loggedList();
    auto source = texture(RenderTextureFlag::RENDER_TARGET, 4);
    auto destination = texture(RenderTextureFlag::RENDER_TARGET);
    list->resolveTextureRegion(destination.get(), 2, 3, source.get(), nullptr, RenderResolveMode::MIN);
    // A mode number without a mapping of its own falls back to averaging, so the resolve is still
    // recorded.
    list->resolveTextureRegion(destination.get(), 0, 0, source.get(), nullptr, static_cast<RenderResolveMode>(5));
    ASSERT_EQ(log_.names(), (Names{"ResolveSubresourceRegion", "ResolveSubresourceRegion"}));
    EXPECT_EQ(log_.calls[0].values, (std::vector<uint64_t>{2, 3, D3D12_RESOLVE_MODE_MIN}));
    EXPECT_EQ(log_.calls[1].values[2], static_cast<uint64_t>(D3D12_RESOLVE_MODE_AVERAGE));

    log_.clear();
    // Output is captured around two calls, so a message printed for each call would appear twice
    // and match neither accepted result.
    testing::internal::CaptureStdout();
    list->traceRays(8, 8, 1, {}, {});
    list->traceRays(8, 8, 1, {}, {});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log_.calls.empty());
    // Said once per run: nothing more when an earlier recording has said it already.
    const std::string line = "[vantle] traceRays records nothing: vkd3d has no ray-tracing command list.\n";
    EXPECT_TRUE(printed == line || printed.empty()) << printed;
}

using D3D12Timestamps = D3D12Recording;

TEST_F(D3D12Timestamps, TwoAroundACopyOnTheSoftwareDriverDoNotDecrease) {
    auto pool = device().createQueryPool(2);
    // The copy of 1 MiB gives the driver real work between the two timestamps, and the byte
    // pattern lets the end of the test see that the copy ran.
    std::vector<uint8_t> bytes(1 << 20, 0x5A);
    auto source = uploadBuffer(bytes.data(), bytes.size());
    auto destination = readbackBuffer(bytes.size());
    run([&](RenderCommandList& list) {
        list.writeTimestamp(pool.get(), 0);
        list.copyBufferRegion({destination.get(), 0}, {source.get(), 0}, bytes.size());
        list.writeTimestamp(pool.get(), 1);
    });
    // Results are fetched after the work has been run, since the timestamps are written when the
    // list executes and not when it is recorded.
    pool->queryResults();
    ASSERT_EQ(pool->getCount(), 2u);
    EXPECT_GT(pool->getResults()[0], 0u);
    // Equal values are allowed, because both timestamps may fall into the same tick of the clock.
    EXPECT_LE(pool->getResults()[0], pool->getResults()[1]);
    EXPECT_EQ(contents<uint8_t>(*destination, 16), std::vector<uint8_t>(16, 0x5A));
}

TEST_F(D3D12Recording, ListsExistForTheThreeQueueTypesOnly) {
    for (RenderCommandListType type :
         {RenderCommandListType::DIRECT, RenderCommandListType::COMPUTE, RenderCommandListType::COPY}) {
        // The queue is declared before the list, so the list that refers to it is destroyed first.
        D3D12CommandQueue queue(device(), type);
        D3D12CommandList list(queue);
        ASSERT_TRUE(list.commandList) << static_cast<uint32_t>(type);
        EXPECT_TRUE(list.commandList1) << static_cast<uint32_t>(type);
        EXPECT_TRUE(list.allocator) << static_cast<uint32_t>(type);
    }
    // A type outside the three leaves the list object constructed but without a native list or
    // allocator, so callers can test the pointers instead of facing a failed construction.
    D3D12CommandQueue unknown(device(), static_cast<RenderCommandListType>(9));
    D3D12CommandList none(unknown);
    EXPECT_FALSE(none.commandList);
    EXPECT_FALSE(none.allocator);
}

}  // namespace
}  // namespace d3d12_command_list_test
}  // namespace vantle
