// The RSP processors on the recording backend: the cursors one update moves, the bindings it
// writes (with the buffers and views the workload's own upload made), the passes recorded for
// an update, and the processors the State and the workload queue make for themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "render_queues_fixture.h"
#include "support/recording_render_backend.h"
#include "support/render_records_text.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/rsp_processor.h"
#include "ulvo/shader_library.h"
#include "ulvo/state_subsystems.h"
#include "ulvo/workload.h"

namespace renderer_framebuffers_tests {
namespace rsp_processor_test {
namespace {

using test_support::objectName;
using Ulvo::DrawDataBufferIndex;
using Ulvo::OutputBufferIndex;
using Strings = std::vector<std::string>;

// Gives the float's 32 bit pattern as a decimal number, the form in which the expected push
// constants below are written; 0.5f becomes "1056964608".
std::string bits(float value) {
    return std::to_string(std::bit_cast<uint32_t>(value));
}

// Each test gets its own device, worker, uploader and workload on a backend that writes its calls
// to `log`. The tests drive a processor in two steps, first `updateDrawData` with `refs()`, then
// `recordCommandList` inside `recorded()`, and compare the processor's fields, the cursors in the
// workload and the logged text.
class RSPProcessorTest : public ::testing::Test {
protected:
    // The order follows the dependencies: the interface makes the device, and the library, worker
    // and uploader are all built from that device.
    void SetUp() override {
        renderInterface = test_support::CreateRecordingInterface(log);
        device = renderInterface->createDevice("");
        // A fatal assertion, because the lines below dereference the device; when it fails, SetUp
        // returns here and the test body is not run.
        ASSERT_NE(device, nullptr);
        library = std::make_unique<Ulvo::ShaderLibrary>(false, true);
        library->setupCommonShaders(*renderInterface, *device);
        worker = std::make_unique<Ulvo::RenderWorker>(device.get(), "Workload Graphics",
                                                      vantle::RenderCommandListType::DIRECT);
        uploader = std::make_unique<Ulvo::BufferUploader>(device.get());
        workload.reset();
    }

    // Destroys the uploader while the workload is still alive. Left to the member order, the
    // workload, declared last, would go first.
    void TearDown() override {
        uploader.reset();
    }

    // Appends `count` vertices and `modifyWords` words of the modify array, then uploads what is
    // new and sizes the outputs as the full sync does. The world pass's two matrix buffers that
    // the workload thread fills get a buffer each.
    void appendAndUpload(uint32_t count, uint32_t modifyWords = 0) {
        // Every per-vertex array must grow in step: three floats each for position and velocity,
        // two each for texture coordinates and their velocities, four bytes of normal or colour,
        // and one entry in each index array.
        Ulvo::DrawData& d = workload.drawData;
        for (uint32_t v = 0; v < count; v++) {
            d.positions.insert(d.positions.end(), {1.0f, 2.0f, 3.0f});
            d.velocities.insert(d.velocities.end(), 3, 0.0f);
            d.texcoords.insert(d.texcoords.end(), 2, 0.0f);
            d.texcoordVelocities.insert(d.texcoordVelocities.end(), 2, 0.0f);
            d.normalColors.insert(d.normalColors.end(), {10, 20, 30, 40});
            d.viewProjIndices.push_back(0);
            d.worldIndices.push_back(0);
            d.fogIndices.push_back(0);
            d.lightIndices.push_back(0);
            d.lightCounts.push_back(0);
            d.lookAtIndices.push_back(0);
        }
        // Counted in words, not pairs, so a test can leave half a pair at the end: 7 words hold
        // three pairs and one word over.
        d.modifyPositions.insert(d.modifyPositions.end(), modifyWords, 0u);
        // `resize(1)` rather than an append keeps a single entry however often a test calls this
        // helper, which suits the index 0 that every vertex uses.
        d.rspFogs.resize(1);
        d.rspLights.resize(1);
        d.rspLookAts.resize(1);
        // The ranges have to be worked out before the upload that uses them, and they are
        // committed last, after both uploads have been waited for. The output buffers are sized in
        // between. None of this moves the output cursors; the processors' updates do that.
        workload.updateUploadRanges();
        workload.uploadDrawData(*worker, *uploader);
        uploader->wait();
        workload.ensureOutputBuffers(*device);
        workload.uploadTransforms(*worker, *uploader);
        uploader->wait();
        workload.commitUploadRanges();
        for (DrawDataBufferIndex matrices : {DrawDataBufferIndex::PrevWorldMats, DrawDataBufferIndex::InvTWorldMats}) {
            Ulvo::DrawDataBuffer& buffer = d.buffer(matrices);
            // The check keeps a buffer made by an earlier call, so a second append neither
            // replaces it nor changes the name the log knows it by.
            if (buffer.gpuBuffer == nullptr) {
                buffer.gpuBuffer = device->createBuffer({64, vantle::RenderHeapType::DEFAULT, 0, false});
            }
        }
    }

    // Bundles the worker, the workload's arrays and buffers, and the two frame weights for an
    // update. An update made through it moves `usedBytes` in the workload itself, which is why the
    // tests read the cursors back from there. The default weights 0 and 1 serve tests that do not
    // look at them.
    Ulvo::RSPDrawDataRefs refs(float previous = 0.0f, float current = 1.0f) {
        Ulvo::DrawData& d = workload.drawData;
        return {*worker, d, d.buffers, d.outputBuffers, previous, current};
    }

    // The names are looked up at the time of the call, so expected text has to be built while the
    // buffer in question is still in place.
    std::string name(DrawDataBufferIndex index) {
        return objectName(workload.drawData.buffer(index).gpuBuffer.get());
    }
    std::string name(OutputBufferIndex index) {
        return objectName(workload.drawData.outputBuffer(index).buffer.get());
    }
    // `at()` throws when the buffer has no view of that number, so a wrong expectation fails the
    // test instead of reading past the end.
    std::string view(DrawDataBufferIndex index, size_t number) {
        return objectName(workload.drawData.buffer(index).formattedViews.at(number).get());
    }
    // This byte count is the cursor of an output range: divided by the bytes per vertex it gives
    // the first vertex of the next update. 240 bytes of 16-byte positions mean that 15 vertices
    // are done.
    uint64_t used(OutputBufferIndex index) {
        return workload.drawData.outputBuffer(index).usedBytes;
    }

    // The commands recorded by `record`, between a begin and an end of the worker's list.
    template <typename Record>
    Strings recorded(Record record) {
        // Drops all earlier calls, including the descriptor writes of the updates, so anything a
        // test needs from those must be read before this runs.
        log->clear();
        worker->commandList->begin();
        record();
        worker->commandList->end();
        Strings calls = log->callsStartingWith("commandList#");
        // Cuts off the first and last call, the begin and end made above. A pass that records
        // nothing therefore gives an empty list. It relies on both being logged, as the iterators
        // would cross otherwise.
        return Strings(calls.begin() + 1, calls.end() - 1);
    }

    // Created with the fixture, before SetUp hands it to the interface, and shared with the
    // backend, so the tests read the very log that the backend writes.
    std::shared_ptr<test_support::RenderCallLog> log = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface;
    std::unique_ptr<vantle::RenderDevice> device;
    std::unique_ptr<Ulvo::ShaderLibrary> library;
    std::unique_ptr<Ulvo::RenderWorker> worker;
    std::unique_ptr<Ulvo::BufferUploader> uploader;
    // Declared after the device so that it is destroyed before it, along with the buffers the
    // device made for it.
    Ulvo::Workload workload;
};

// Two appends with an update after each show how the start and count follow from the cursors: 10
// vertices give start 0 and count 10, then 5 more give start 10 and count 5.
TEST_F(RSPProcessorTest, UpdatesProcessOnlyTheVerticesAppendedSinceTheCursors) {
    Ulvo::RSPProcessor processor(*device);
    Ulvo::RSPWorldProcessor world(*device);
    appendAndUpload(10, 7);  // 7 words: three whole pairs
    processor.updateDrawData(refs(0.25f, 0.75f));
    world.updateDrawData(refs(0.25f, 0.75f));
    EXPECT_EQ(processor.vertexStart, 0u);
    EXPECT_EQ(processor.vertexCount, 10u);
    EXPECT_EQ(processor.prevFrameWeight, 0.25f);
    EXPECT_EQ(processor.curFrameWeight, 0.75f);
    EXPECT_EQ(processor.modifyCount, 3u);
    EXPECT_EQ(world.vertexStart, 0u);
    EXPECT_EQ(world.vertexCount, 10u);
    EXPECT_EQ(world.prevFrameWeight, 0.25f);
    EXPECT_EQ(world.curFrameWeight, 0.75f);

    // Without a reset of the cursors, the next update takes the five vertices appended since;
    // the modify pass still applies the whole array.
    appendAndUpload(5, 1);
    // The modify array now holds 7 + 1 = 8 words, so the word left over from the first append is
    // completed to a fourth pair.
    processor.updateDrawData(refs(0.0f, 1.0f));
    world.updateDrawData(refs(0.0f, 1.0f));
    EXPECT_EQ(processor.vertexStart, 10u);
    EXPECT_EQ(processor.vertexCount, 5u);
    EXPECT_EQ(processor.modifyCount, 4u);
    EXPECT_EQ(world.vertexStart, 10u);
    EXPECT_EQ(world.vertexCount, 5u);

    struct Case {
        OutputBufferIndex range;
        uint64_t bytesPerVertex;
    };
    // Both updates together have covered 15 vertices, so each cursor must stand at 15 times its
    // element size: 240 bytes for the 16-byte ranges and 120 for the texture coordinates.
    for (Case c : {Case{OutputBufferIndex::ProcessedPositions, 16}, Case{OutputBufferIndex::ProcessedTexcoords, 8},
                   Case{OutputBufferIndex::ProcessedColors, 16}, Case{OutputBufferIndex::WorldPositions, 16},
                   Case{OutputBufferIndex::WorldNormals, 16}, Case{OutputBufferIndex::WorldVelocities, 16}}) {
        EXPECT_EQ(used(c.range), 15 * c.bytesPerVertex) << "range " << static_cast<int>(c.range);
    }
    // Neither processor writes this range, so its cursor must not move with the others.
    EXPECT_EQ(used(OutputBufferIndex::TestedFaceIndices), 0u);

    // The workload thread resets the process ranges before its update: every vertex again.
    workload.resetUploadRangesA();
    // With the cursor back at 0 the count is the full 10 + 5 vertices, although nothing was
    // appended since the last update.
    processor.updateDrawData(refs());
    EXPECT_EQ(processor.vertexStart, 0u);
    EXPECT_EQ(processor.vertexCount, 15u);
    EXPECT_EQ(used(OutputBufferIndex::WorldPositions), 15u * 16u);  // the world cursors are separate
}

// Compares the full text of the descriptor writes, in order, so a swapped index, a wrong stride or
// a missing view shows up as a difference.
TEST_F(RSPProcessorTest, EveryBindingIsWrittenWholeWithItsViewOrStride) {
    Ulvo::RSPProcessor processor(*device);
    Ulvo::RSPWorldProcessor world(*device);
    appendAndUpload(4, 2);
    // Leaves out what the constructors and the upload logged; from here the log holds the writes
    // of the two updates.
    log->clear();
    processor.updateDrawData(refs());
    world.updateDrawData(refs());

    using B = DrawDataBufferIndex;
    using O = OutputBufferIndex;
    // Expected text for a typed buffer: the structured argument is null and the view comes last.
    // `viewNumber` picks among several views of one buffer, as with NormalColors, which is bound
    // once with view 0 and once with view 1.
    const auto formatted = [&](uint32_t index, B buffer, size_t viewNumber = 0) {
        return "setBuffer(" + std::to_string(index) + ", " + name(buffer) + ", 0, null, " + view(buffer, viewNumber) +
               ")";
    };
    // Expected text for a structured buffer, the reverse case: a stride and a first element are
    // given and the view is null. It takes a name instead of an index because both input and
    // output buffers are bound this way.
    const auto structured = [&](uint32_t index, const std::string& buffer, uint32_t stride) {
        return "setBuffer(" + std::to_string(index) + ", " + buffer +
               ", 0, {structureByteStride=" + std::to_string(stride) + ", firstElement=0}, null)";
    };
    // Picks out the writes to one set and strips the set's name. The dot in the prefix keeps a set
    // numbered 1 from also matching sets numbered 10 and up.
    const auto writesTo = [&](const vantle::RenderDescriptorSet& set) {
        const std::string prefix = objectName(&set) + ".";
        Strings calls;
        for (const std::string& call : log->callsStartingWith(prefix)) {
            calls.push_back(call.substr(prefix.size()));
        }
        return calls;
    };

    // Descriptor indices count from 0 in binding order (binding 1 is index 0).
    EXPECT_EQ(writesTo(*processor.processSet->descriptorSet), (Strings{formatted(0, B::Positions),
                                                                       formatted(1, B::Velocities),
                                                                       formatted(2, B::Texcoords),
                                                                       formatted(3, B::TexcoordVelocities),
                                                                       formatted(4, B::NormalColors),
                                                                       formatted(5, B::NormalColors, 1),
                                                                       formatted(6, B::ViewProjIndices),
                                                                       formatted(7, B::WorldIndices),
                                                                       formatted(8, B::FogIndices),
                                                                       formatted(9, B::LightIndices),
                                                                       formatted(10, B::LightCounts),
                                                                       formatted(11, B::LookAtIndices),
                                                                       structured(12, name(B::RspViewports), 24),
                                                                       structured(13, name(B::RspFogs), 8),
                                                                       structured(14, name(B::RspLights), 48),
                                                                       structured(15, name(B::RspLookAts), 24),
                                                                       structured(16, name(B::ViewProjTransforms), 64),
                                                                       structured(17, name(B::WorldTransforms), 64),
                                                                       structured(18, name(O::ProcessedPositions), 16),
                                                                       structured(19, name(O::ProcessedTexcoords), 8),
                                                                       structured(20, name(O::ProcessedColors), 16)}));
    // The modify pass binds the same ProcessedPositions buffer that the process set has at index
    // 18, so it changes the positions in place after the process pass has written them.
    EXPECT_EQ(writesTo(*processor.modifySet->descriptorSet),
              (Strings{formatted(0, B::ModifyPositions), structured(1, name(O::ProcessedPositions), 16)}));
    // The world pass takes view 1 of NormalColors, the normals, and not the colour view. Its
    // output strides of 16 agree with the bytes per vertex that its cursors advance by.
    EXPECT_EQ(writesTo(*world.worldSet->descriptorSet),
              (Strings{formatted(0, B::Positions), formatted(1, B::Velocities), formatted(2, B::NormalColors, 1),
                       formatted(3, B::WorldIndices), structured(4, name(B::WorldTransforms), 64),
                       structured(5, name(B::InvTWorldMats), 64), structured(6, name(B::PrevWorldMats), 64),
                       structured(7, name(O::WorldPositions), 16), structured(8, name(O::WorldNormals), 16),
                       structured(9, name(O::WorldVelocities), 16)}));

    // A second update writes every binding again, though no buffer changed.
    log->clear();
    // No vertices were appended either, so the writes do not depend on there being work to do. The
    // process set has 18 inputs and 3 outputs, 21 bindings in all, and the modify set has 2.
    processor.updateDrawData(refs());
    EXPECT_EQ(writesTo(*processor.processSet->descriptorSet).size(), 21u);
    EXPECT_EQ(writesTo(*processor.modifySet->descriptorSet).size(), 2u);
}

// A missing view must not drop the binding or read past the view list: the buffer is still
// written, with null in the view's place.
TEST_F(RSPProcessorTest, BuffersWithFewerViewsAreWrittenWithNone) {
    Ulvo::RSPProcessor processor(*device);
    Ulvo::RSPWorldProcessor world(*device);
    appendAndUpload(2);
    Ulvo::DrawData& d = workload.drawData;
    d.buffer(DrawDataBufferIndex::NormalColors).formattedViews.resize(1);  // the colour view alone
    // Covers the other case, a buffer with no views at all, so that even view 0 is missing.
    d.buffer(DrawDataBufferIndex::Positions).formattedViews.clear();
    log->clear();
    processor.updateDrawData(refs());
    world.updateDrawData(refs());

    const std::string colours = name(DrawDataBufferIndex::NormalColors);
    const std::string processSet = objectName(processor.processSet->descriptorSet.get());
    const std::string worldSet = objectName(world.worldSet->descriptorSet.get());
    const Strings calls = log->calls();
    // Matches the whole call, so the index, the buffer and the view must all be right at once.
    const auto wrote = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    // The colour binding keeps its view 0. This shows that the lookup is made per view: losing
    // view 1 affects the normal bindings and nothing else.
    EXPECT_TRUE(wrote(processSet + ".setBuffer(4, " + colours + ", 0, null, " +
                      view(DrawDataBufferIndex::NormalColors, 0) + ")"));              // srcCol
    EXPECT_TRUE(wrote(processSet + ".setBuffer(5, " + colours + ", 0, null, null)"));  // srcNorm
    EXPECT_TRUE(wrote(worldSet + ".setBuffer(2, " + colours + ", 0, null, null)"));    // srcNorm
    const std::string positions = name(DrawDataBufferIndex::Positions);
    EXPECT_TRUE(wrote(processSet + ".setBuffer(0, " + positions + ", 0, null, null)"));
    EXPECT_TRUE(wrote(worldSet + ".setBuffer(0, " + positions + ", 0, null, null)"));
}

// Fixes the complete command sequence, because the modify pass works on positions that the process
// pass has just written and must come second, behind a barrier of its own.
TEST_F(RSPProcessorTest, RecordsTheProcessPassThenTheModifyPass) {
    Ulvo::RSPProcessor processor(*device);
    appendAndUpload(3);
    workload.resetUploadRangesA();
    appendAndUpload(62, 10);           // 65 vertices, five pairs
    processor.updateDrawData(refs());  // all 65: the reset came before the first update
    // Puts the three cursors at one vertex by hand, so that the next update starts at 16 / 16 = 1
    // and takes 65 - 1 = 64 vertices. A start other than 0 proves that the push constants carry
    // it.
    workload.drawData.outputBuffer(OutputBufferIndex::ProcessedPositions).usedBytes = 16;
    workload.drawData.outputBuffer(OutputBufferIndex::ProcessedTexcoords).usedBytes = 8;
    workload.drawData.outputBuffer(OutputBufferIndex::ProcessedColors).usedBytes = 16;
    processor.updateDrawData(refs(0.5f, 0.25f));  // vertices 1 to 64

    const std::string positions = name(OutputBufferIndex::ProcessedPositions);
    const std::string texcoords = name(OutputBufferIndex::ProcessedTexcoords);
    const std::string colors = name(OutputBufferIndex::ProcessedColors);
    const std::string list = "commandList#1.";
    // Builds the expected text of one barrier call in which all the buffers get the same access
    // value.
    const auto barriers = [&](int stage, int access, const Strings& buffers) {
        std::string text = list + "barriers(" + std::to_string(stage) + ", [";
        for (size_t i = 0; i < buffers.size(); i++) {
            text += (i > 0 ? ", {buffer=" : "{buffer=") + buffers[i] + ", access=" + std::to_string(access) + "}";
        }
        return text + "], null)";
    };
    const Strings all{positions, texcoords, colors};
    // The process constants are start 1, count 64 and the two weights, four words or 16 bytes; 64
    // vertices fit one group. The modify constant is the pair count, 10 / 2 = 5, in 4 bytes. The
    // second block of barriers names the positions alone, since the modify pass touches no other
    // output.
    EXPECT_EQ(recorded([&] {
                  processor.recordCommandList(*worker, *library, workload.drawData.outputBuffers);
              }),
              (Strings{
                  barriers(2, 2, all),
                  list + "setPipeline(" + objectName(library->rspProcess.pipeline.get()) + ")",
                  list + "setComputePipelineLayout(" + objectName(library->rspProcess.pipelineLayout.get()) + ")",
                  list + "setComputePushConstants(0, [1, 64, " + bits(0.5f) + ", " + bits(0.25f) + "], 0, 16)",
                  list + "setComputeDescriptorSet(" + objectName(processor.processSet->descriptorSet.get()) + ", 0)",
                  list + "dispatch(1, 1, 1)",
                  barriers(1, 1, all),
                  barriers(2, 2, {positions}),
                  list + "setPipeline(" + objectName(library->rspModify.pipeline.get()) + ")",
                  list + "setComputePipelineLayout(" + objectName(library->rspModify.pipelineLayout.get()) + ")",
                  list + "setComputePushConstants(0, [5], 0, 4)",
                  list + "setComputeDescriptorSet(" + objectName(processor.modifySet->descriptorSet.get()) + ", 0)",
                  list + "dispatch(1, 1, 1)",
                  barriers(1, 1, {positions}),
              }));
}

// Differs from the process pass in its closing barrier: this one stays at stage 2 with access 1,
// where the process pass ends with stage 1.
TEST_F(RSPProcessorTest, TheWorldPassEndsWithComputeStageReads) {
    Ulvo::RSPWorldProcessor world(*device);
    appendAndUpload(65);
    world.updateDrawData(refs(0.125f, 0.5f));

    const std::string list = "commandList#1.";
    std::string outputs;
    // Lists the outputs once with '%' in place of the access value, since the opening and closing
    // barriers differ in nothing else.
    for (OutputBufferIndex range :
         {OutputBufferIndex::WorldPositions, OutputBufferIndex::WorldNormals, OutputBufferIndex::WorldVelocities}) {
        outputs += std::string(outputs.empty() ? "" : ", ") + "{buffer=" + name(range) + ", access=%}";
    }
    const auto barriers = [&](char access) {
        std::string text = outputs;
        for (char& c : text) {
            // Replaces every '%' in the text, so the placeholder must not occur in a buffer's
            // name.
            c = c == '%' ? access : c;
        }
        return list + "barriers(2, [" + text + "], null)";
    };
    // 65 vertices are one more than a group of 64 holds, hence the dispatch of 2 groups. The start
    // is 0 because no earlier update moved the world cursors.
    EXPECT_EQ(recorded([&] {
                  world.recordCommandList(*worker, *library, workload.drawData.outputBuffers);
              }),
              (Strings{
                  barriers('2'),
                  list + "setPipeline(" + objectName(library->rspWorld.pipeline.get()) + ")",
                  list + "setComputePipelineLayout(" + objectName(library->rspWorld.pipelineLayout.get()) + ")",
                  list + "setComputePushConstants(0, [0, 65, " + bits(0.125f) + ", " + bits(0.5f) + "], 0, 16)",
                  list + "setComputeDescriptorSet(" + objectName(world.worldSet->descriptorSet.get()) + ", 0)",
                  list + "dispatch(2, 1, 1)",
                  barriers('1'),
              }));
}

// The group count is the vertex or pair count divided by 64 and rounded up. The cases sit on both
// sides of the boundaries: 64 gives 1, 65 gives 2, 128 still gives 2 and 129 gives 3.
TEST_F(RSPProcessorTest, GroupsOf64CoverEveryVertexAndModifyPair) {
    struct Case {
        uint32_t count;
        uint32_t groups;
    };
    for (Case c : {Case{1, 1}, Case{63, 1}, Case{64, 1}, Case{65, 2}, Case{128, 2}, Case{129, 3}}) {
        SCOPED_TRACE(std::to_string(c.count) + " vertices and pairs");
        // Empties the workload so that each case has exactly its own count; otherwise the vertices
        // of the earlier cases would add up.
        workload.reset();
        // Two words make a pair, so the modify pass gets as many pairs as there are vertices and
        // must dispatch the same number of groups.
        appendAndUpload(c.count, 2 * c.count);
        Ulvo::RSPProcessor processor(*device);
        Ulvo::RSPWorldProcessor world(*device);
        processor.updateDrawData(refs());
        world.updateDrawData(refs());
        const auto dispatches = [](const Strings& calls) {
            Strings found;
            for (const std::string& call : calls) {
                if (call.find(".dispatch(") != std::string::npos) {
                    // The added 1 skips the dot, which leaves the call without the command list's
                    // name.
                    found.push_back(call.substr(call.find(".dispatch(") + 1));
                }
            }
            return found;
        };
        const std::string dispatch = "dispatch(" + std::to_string(c.groups) + ", 1, 1)";
        const Ulvo::WorkloadOutputBuffers& outputs = workload.drawData.outputBuffers;
        EXPECT_EQ(dispatches(recorded([&] {
                      processor.recordCommandList(*worker, *library, outputs);
                  })),
                  (Strings{dispatch, dispatch}));  // process, then modify
        EXPECT_EQ(dispatches(recorded([&] {
                      world.recordCommandList(*worker, *library, outputs);
                  })),
                  (Strings{dispatch}));
    }
}

// A pass is recorded whole or not at all. Each pass takes seven commands: a barrier, the pipeline,
// the layout, the push constants, the descriptor set, the dispatch and a closing barrier. Hence
// the sizes 0, 7 and 14 in the table.
TEST_F(RSPProcessorTest, PassesWithNothingToDoAreNotRecorded) {
    struct Case {
        const char* what;
        uint32_t vertices;
        uint32_t modifyWords;
        size_t processCommands;  // recorded by the RSP processor
        size_t worldCommands;
    };
    // The third case rounds down: one word is no whole pair, so the modify pass is left out and
    // the process pass stands alone with 7. In the second case the pair is there, but without
    // vertices there is no output for it to change.
    const Case cases[] = {
        {"no vertices, no modifications", 0, 0, 0, 0},
        {"no vertices, one modification: no output was made", 0, 2, 0, 0},
        {"vertices, a lone modify word", 3, 1, 7, 7},
        {"vertices and a modification", 3, 2, 14, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workload.reset();
        appendAndUpload(c.vertices, c.modifyWords);
        Ulvo::RSPProcessor processor(*device);
        Ulvo::RSPWorldProcessor world(*device);
        processor.updateDrawData(refs());
        world.updateDrawData(refs());
        const Ulvo::WorkloadOutputBuffers& outputs = workload.drawData.outputBuffers;
        EXPECT_EQ(recorded([&] {
                      processor.recordCommandList(*worker, *library, outputs);
                  }).size(),
                  c.processCommands);
        EXPECT_EQ(recorded([&] {
                      world.recordCommandList(*worker, *library, outputs);
                  }).size(),
                  c.worldCommands);
    }
}

// Beyond what callers promise: a cursor left past the vertex count (an update of a workload
// that was emptied without resetting its cursors) and an output buffer whose creation failed.
TEST_F(RSPProcessorTest, ACursorPastTheVerticesOrAMissingOutputRecordsNothing) {
    Ulvo::RSPProcessor processor(*device);
    Ulvo::RSPWorldProcessor world(*device);
    appendAndUpload(8, 4);
    processor.updateDrawData(refs());
    world.updateDrawData(refs());
    // Moves the position cursors to vertex 20 while the workload has 8 vertices. The other cursors
    // stay at 8, so the results below also show that the start is taken from the positions.
    workload.drawData.outputBuffer(OutputBufferIndex::ProcessedPositions).usedBytes = 16 * 20;
    workload.drawData.outputBuffer(OutputBufferIndex::WorldPositions).usedBytes = 16 * 20;
    processor.updateDrawData(refs());
    world.updateDrawData(refs());
    EXPECT_EQ(processor.vertexStart, 20u);
    EXPECT_EQ(processor.vertexCount, 0u);  // not 8 - 20 wrapped to four billion
    EXPECT_EQ(world.vertexCount, 0u);
    // The update leaves a cursor that is too far ahead where it is and does not pull it back to
    // the vertex count.
    EXPECT_EQ(used(OutputBufferIndex::ProcessedPositions), 16u * 20u);
    EXPECT_EQ(used(OutputBufferIndex::ProcessedTexcoords), 8u * 8u);  // the first update's
    const Ulvo::WorkloadOutputBuffers& outputs = workload.drawData.outputBuffers;
    EXPECT_EQ(recorded([&] {
                  world.recordCommandList(*worker, *library, outputs);
              }),
              Strings{});
    // The modify pass does not depend on new vertices: the 4 words still make 2 pairs, so its
    // seven commands are recorded while the process pass is skipped.
    EXPECT_EQ(recorded([&] {
                  processor.recordCommandList(*worker, *library, outputs);
              }).size(),
              7u);  // modify alone

    struct Case {
        OutputBufferIndex missing;
        uint32_t processVertices;
        uint32_t modifyPairs;
        uint32_t worldVertices;
    };
    // Each missing buffer stops just the passes that write it. Without ProcessedPositions both the
    // process and the modify pass have nothing to write to; without the texture coordinates or
    // colours the modify pass keeps its 2 pairs. The world pass goes by its own three outputs.
    for (Case c :
         {Case{OutputBufferIndex::ProcessedPositions, 0, 0, 8}, Case{OutputBufferIndex::ProcessedTexcoords, 0, 2, 8},
          Case{OutputBufferIndex::ProcessedColors, 0, 2, 8}, Case{OutputBufferIndex::WorldPositions, 8, 2, 0},
          Case{OutputBufferIndex::WorldNormals, 8, 2, 0}, Case{OutputBufferIndex::WorldVelocities, 8, 2, 0}}) {
        SCOPED_TRACE("output range " + std::to_string(static_cast<int>(c.missing)) + " missing");
        // Both sets of cursors go back to 0, A for the process ranges and B for the world ranges,
        // so that each case would process all 8 vertices if nothing were missing.
        workload.resetUploadRangesA();
        workload.resetUploadRangesB();
        Ulvo::OutputBuffer& output = workload.drawData.outputBuffer(c.missing);
        // Takes the buffer out without destroying it; the entry's pointer is null during the two
        // updates, and the end of the loop puts the buffer back for the next case.
        std::unique_ptr<vantle::RenderBuffer> kept = std::move(output.buffer);
        processor.updateDrawData(refs());
        world.updateDrawData(refs());
        EXPECT_EQ(processor.vertexCount, c.processVertices);
        EXPECT_EQ(processor.modifyCount, c.modifyPairs);
        EXPECT_EQ(world.vertexCount, c.worldVertices);
        output.buffer = std::move(kept);
    }
}

// The State's vertex pass in the product is an RSP processor over the workload it fills.
TEST_F(RSPProcessorTest, TheProductStateUpdatesAnRSPProcessorOverItsWorkload) {
    std::unique_ptr<Ulvo::StateSubsystems> subsystems = Ulvo::createStateSubsystems();
    log->clear();
    std::unique_ptr<Ulvo::VertexProcessor> vertexPass = subsystems->createRSPProcessor(*device);
    EXPECT_EQ(log->callsStartingWith("device#1.createDescriptorSet").size(), 2u);  // process, modify
    appendAndUpload(5, 2);
    log->clear();
    vertexPass->updateDrawData(*worker, workload, 0.0f, 1.0f);
    EXPECT_EQ(used(OutputBufferIndex::ProcessedPositions), 5u * 16u);
    EXPECT_EQ(used(OutputBufferIndex::ProcessedTexcoords), 5u * 8u);
    // No world processor takes part in this pass, so the world cursor stays at the start.
    EXPECT_EQ(used(OutputBufferIndex::WorldPositions), 0u);
    size_t writes = 0;
    for (const std::string& call : log->calls()) {
        writes += call.find(".setBuffer(") != std::string::npos ? 1 : 0;
    }
    // The 21 bindings of the process set and the 2 of the modify set.
    EXPECT_EQ(writes, 23u);
    // With the cursor already at 5 vertices the count is 0, so the cursor must not advance a
    // second time.
    vertexPass->updateDrawData(*worker, workload, 0.0f, 1.0f);  // nothing new
    EXPECT_EQ(used(OutputBufferIndex::ProcessedPositions), 5u * 16u);
}

// The workload queue's set-up makes the two processors before anything else.
class WorkloadQueueProcessorsTest : public RenderQueuesFixture {};

TEST_F(WorkloadQueueProcessorsTest, SetupMakesBothProcessorsFirst) {
    log->clear();
    // The callback does nothing, as the test looks at nothing but the device calls made during
    // set-up.
    setupWorkloadQueue([](Ulvo::WorkloadQueue&, uint32_t) {});
    const Strings deviceCalls = log->callsStartingWith("device#1.");
    // Three calls for the descriptor sets and at least one after them, which gives "first" a
    // meaning and keeps the indices used below in range.
    ASSERT_GE(deviceCalls.size(), 4u);
    const std::string processSet = objectName(workloadQueue->rspProcessor().processSet->descriptorSet.get());
    const std::string modifySet = objectName(workloadQueue->rspProcessor().modifySet->descriptorSet.get());
    const std::string worldSet = objectName(workloadQueue->rspWorldProcessor().worldSet->descriptorSet.get());
    // Tests for the name just before the call's last character, which is skipped. The size check
    // comes first because the unsigned subtraction would wrap on a call shorter than the name.
    const auto endsWith = [](const std::string& call, const std::string& name) {
        return call.size() > name.size() + 1 && call.compare(call.size() - name.size() - 1, name.size(), name) == 0;
    };
    // The order is fixed too: the RSP processor's process and modify sets, then the world
    // processor's set.
    EXPECT_TRUE(endsWith(deviceCalls[0], processSet)) << deviceCalls[0];
    EXPECT_TRUE(endsWith(deviceCalls[1], modifySet)) << deviceCalls[1];
    EXPECT_TRUE(endsWith(deviceCalls[2], worldSet)) << deviceCalls[2];
}

}  // namespace
}  // namespace rsp_processor_test
}  // namespace renderer_framebuffers_tests
