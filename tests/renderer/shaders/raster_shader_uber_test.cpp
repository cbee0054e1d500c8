// The uber raster pipelines on the recording backend: how the eight pipelines are split over
// the creation threads and ordered behind pipeline 0 (seen through a device that notes which
// thread creates what), the records and layout they are made from, the three noise pipelines,
// waiting and releasing, and the inputs that create nothing or fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <regex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "forwarding_device.h"
#include "raster_shader_modules.h"
#include "support/recording_render_backend.h"
#include "support/recording_render_objects.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_uber.h"
#include "ulvo/shader_library.h"

namespace renderer_shaders_tests {
namespace raster_shader_uber_test {
namespace {

using test_support::RecordingPipeline;
using test_support::RecordingPipelineLayout;
using vantle::RenderBlend;
using vantle::RenderBlendOperation;
using vantle::RenderFormat;
using Uber = Ulvo::RasterShaderUber;

// One uber pipeline's creation as the device saw it.
struct Creation {
    // The value Uber::pipelineIndex gives for the pipeline's fixed state, 0 to 7 for the eight
    // uber pipelines.
    uint32_t index;
    std::thread::id thread;
    bool finished;  // false: the creation began
};

// How the device treats the creation of uber pipeline 0.
enum class FirstPipeline {
    Created,
    Held,      // created once the test releases it
    Null,      // creation fails
    Throwing,  // creation raises an error
};

// Passes everything to a recording device and notes, for every graphics pipeline made with
// the uber pixel program, which index it has (from its depth and alpha blend state) and on
// which thread its creation began and ended.
class CreationOrderDevice final : public ForwardingDevice {
public:
    // Takes ownership of the recording device and hands it to the base class, whose device_ the
    // override below uses for the real creation. The treatment of pipeline 0 is fixed for the life
    // of the device.
    CreationOrderDevice(std::unique_ptr<vantle::RenderDevice> device, FirstPipeline first)
        : ForwardingDevice(std::move(device)), first_(first) {}

    std::unique_ptr<vantle::RenderPipeline> createGraphicsPipeline(
        const vantle::RenderGraphicsPipelineDesc& desc) override {
        // The uber program is recognised by the address of its bytecode, not by its contents. The
        // multisample program RasterUberMSPS has another address, so pipelines made with it take
        // the branch for other pipelines: they leave no Creation and are not subject to the
        // FirstPipeline treatment.
        const bool uber = test_support::RecordingShader::sourceOf(desc.pixelShader).bytecode ==
                          Ulvo::raster_shaders::RasterUberPS.data();
        if (!uber) {
            // The lock is held until the recording device returns, so these creations run one at a
            // time even when several threads arrive together.
            std::lock_guard<std::mutex> lock(mutex_);
            otherPipelineThreads.push_back(std::this_thread::get_id());
            return device_->createGraphicsPipeline(desc);
        }
        // Rebuilds the index from the three states that tell the eight pipelines apart. Depth
        // function LESS counts 1, depth write 2 and a destination alpha factor of ONE 4, so a
        // description with depth write and ONE but without LESS gives 2 + 4 = 6.
        const uint32_t index =
            Uber::pipelineIndex(desc.depthFunction == vantle::RenderComparisonFunction::LESS, desc.depthWriteEnabled,
                                desc.renderTargetBlend[0].dstBlendAlpha == RenderBlend::ONE);
        // Noted before any waiting or failing, so that a thread which starts too early leaves its
        // record ahead of the end of pipeline 0.
        note(index, false);
        std::unique_ptr<vantle::RenderPipeline> pipeline;
        // With FirstPipeline::Null no branch is taken for index 0: the pointer stays null, the end
        // is still noted and null is returned.
        if (index != 0 || first_ == FirstPipeline::Created) {
            pipeline = device_->createGraphicsPipeline(desc);
        } else if (first_ == FirstPipeline::Held) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waiting gives up the mutex, so other threads can still add their records meanwhile.
            // The predicate covers a release that came before the wait began. After 60 seconds
            // without a release the expectation fails and the creation goes on, so the test ends
            // instead of hanging.
            EXPECT_TRUE(released_.wait_for(lock, std::chrono::seconds(60), [this] {
                return release_;
            })) << "pipeline 0 was never released";
            // Keeps the creation itself outside the mutex, which the other threads need for their
            // notes.
            lock.unlock();
            pipeline = device_->createGraphicsPipeline(desc);
        } else if (first_ == FirstPipeline::Throwing) {
            // The throw skips the note after the branches, so the end is recorded here. That keeps
            // two records for every uber creation, whatever its outcome.
            note(index, true);
            throw std::runtime_error("device lost");
        }
        note(index, true);
        return pipeline;
    }

    void releaseFirstPipeline() {
        {
            // The flag changes under the mutex the waiter checks it with, so the change cannot
            // fall between its check and its sleep and be missed. The scope ends before the
            // notification, so the woken thread does not run straight into a held lock.
            std::lock_guard<std::mutex> lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

    // Returns a copy made under the lock, so the caller can walk it without holding up threads
    // that may still be creating.
    std::vector<Creation> creations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return creations_;
    }

    std::vector<std::thread::id> otherPipelineThreads;  // guarded by mutex_ while creating

private:
    // Appending under one mutex gives the records of all threads a single order. The tests read
    // positions in this list as before and after.
    void note(uint32_t index, bool finished) {
        std::lock_guard<std::mutex> lock(mutex_);
        creations_.push_back({index, std::this_thread::get_id(), finished});
    }

    const FirstPipeline first_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::vector<Creation> creations_;
};

// What a test varies about the device and the library. The defaults are eight-bit colour, neither
// optional capability, and a pipeline 0 that is created normally, so start({}) is the plain case.
struct UberSettings {
    bool usesHDR = false;
    bool descriptorIndexing = false;
    bool raytracing = false;
    FirstPipeline first = FirstPipeline::Created;
};

// Holds what an uber object is built from. The object gets a raw device pointer and a reference to
// the library, so a test must let it go before the fixture ends or start runs again; the tests
// that loop do so by creating it inside the loop body.
class RasterShaderUberOnRecorder : public ::testing::Test {
protected:
    // Builds a new interface, device and library, and may be called several times in one test. The
    // log is shared by all of them and is not emptied here, so a test that counts calls clears it
    // first.
    void start(const UberSettings& settings) {
        test_support::RecordingBackendSettings backend;
        backend.deviceCapabilities.descriptorIndexing = settings.descriptorIndexing;
        backend.deviceCapabilities.raytracing = settings.raytracing;
        renderInterface_ = test_support::CreateRecordingInterface(log_, backend);
        device = std::make_unique<CreationOrderDevice>(renderInterface_->createDevice(""), settings.first);
        library = std::make_unique<Ulvo::ShaderLibrary>(settings.usesHDR, true);
        // The samplers must exist before an uber object is created, because its pipeline layout
        // takes them from the library as immutable samplers.
        library->nearestSamplers.setup(*device, vantle::RenderFilter::NEAREST, false);
        library->linearSamplers.setup(*device, vantle::RenderFilter::LINEAR, true);
    }

    // Only starts the creation: the pipelines may still be in the making when this returns, so
    // callers wait before they look at them. The default multisampling is one sample.
    std::unique_ptr<Uber> create(uint32_t threadCount, const vantle::RenderMultisampling& multisampling = {},
                                 vantle::RenderShaderFormat format = vantle::RenderShaderFormat::SPIRV) {
        return std::make_unique<Uber>(device.get(), format, multisampling, *library, threadCount);
    }

    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<CreationOrderDevice> device;
    std::unique_ptr<Ulvo::ShaderLibrary> library;
};

// Gives access to what the recording backend kept about a pipeline. The argument must be a
// non-null pipeline of that backend, so call this after waiting for the creation. A function that
// returns a value cannot use ASSERT_NE, hence the EXPECT.
const RecordingPipeline& recorded(const vantle::RenderPipeline* pipeline) {
    const auto* recording = dynamic_cast<const RecordingPipeline*>(pipeline);
    EXPECT_NE(recording, nullptr);
    return *recording;
}

// The indices each creation thread made, in order, by the order the threads first appeared.
std::vector<std::vector<uint32_t>> indicesByThread(const std::vector<Creation>& creations) {
    std::vector<std::thread::id> threads;
    // Runs parallel to threads: lists[i] belongs to threads[i]. If thread A begins 0, B begins 1
    // and A then begins 3, the result is {{0, 3}, {1}}.
    std::vector<std::vector<uint32_t>> lists;
    for (const Creation& creation : creations) {
        // Each creation has a begin and an end record; counting the begin alone lists an index
        // once.
        if (creation.finished) {
            continue;
        }
        auto found = std::find(threads.begin(), threads.end(), creation.thread);
        if (found == threads.end()) {
            threads.push_back(creation.thread);
            lists.emplace_back();
            // push_back may move the elements and leave the old iterator invalid, so it is taken
            // again from the new end.
            found = threads.end() - 1;
        }
        lists[found - threads.begin()].push_back(creation.index);
    }
    return lists;
}

struct ListsCase {
    // The count passed to the constructor, not the number of threads expected: 0 still yields one
    // list, and 16 yields eight.
    uint32_t threadCount;
    std::vector<std::vector<uint32_t>> lists;  // by first index
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// output instead of raw bytes.
void PrintTo(const ListsCase& lists, std::ostream* out) {
    *out << lists.threadCount << " threads";
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class CreationLists : public RasterShaderUberOnRecorder, public ::testing::WithParamInterface<ListsCase> {};

// Pipeline 0 is held until the constructor has returned, so a thread that did not wait for it
// would have had every chance to begin before it ends.
TEST_P(CreationLists, SplitTheEightPipelinesByIndexModuloTheThreadCountBehindPipelineZero) {
    const ListsCase& wanted = GetParam();
    start({.first = FirstPipeline::Held});
    std::unique_ptr<Uber> uber = create(wanted.threadCount);
    // Must come before the wait. The wait joins the creation threads, and with pipeline 0 still
    // held it would last until the device's time limit. Reaching this line at all shows that the
    // constructor does not wait for pipeline 0.
    device->releaseFirstPipeline();
    uber->waitForPipelineCreation();

    const std::vector<Creation> creations = device->creations();
    ASSERT_EQ(creations.size(), 16u);
    std::vector<std::vector<uint32_t>> lists = indicesByThread(creations);
    // Which thread appears first is up to the scheduler, so the lists are sorted by their first
    // index. The order inside a list is left as it happened, so each thread must also have gone
    // through its indices in ascending order. With three threads, index modulo 3 gives {0, 3, 6},
    // {1, 4, 7} and {2, 5}.
    std::sort(lists.begin(), lists.end());
    EXPECT_EQ(lists, wanted.lists);

    // The end record of pipeline 0 is the dividing point: before it the list may hold nothing but
    // the begin record of pipeline 0 itself.
    const auto firstDone = std::find_if(creations.begin(), creations.end(), [](const Creation& c) {
        return c.index == 0 && c.finished;
    });
    ASSERT_NE(firstDone, creations.end());
    for (auto c = creations.begin(); c != firstDone; c++) {
        EXPECT_EQ(c->index, 0u) << "pipeline " << c->index << " began before pipeline 0 was created";
    }
    // The test thread is the constructing thread, so this shows that uber pipelines are made on
    // the creation threads even when one thread is asked for.
    for (const Creation& creation : creations) {
        EXPECT_NE(creation.thread, std::this_thread::get_id()) << "pipeline " << creation.index;
    }
    // The noise pipelines are made on the constructing thread.
    ASSERT_EQ(device->otherPipelineThreads.size(), 3u);
    for (std::thread::id thread : device->otherPipelineThreads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    for (uint32_t i = 0; i < Uber::pipelineCount; i++) {
        EXPECT_NE(uber->pipelines[i], nullptr) << "pipeline " << i;
    }
}

// The counts cover a single thread, zero (which behaves as one), a count that does not divide
// eight, and more threads than pipelines, where eight threads get one pipeline each.
INSTANTIATE_TEST_SUITE_P(Counts, CreationLists,
                         ::testing::Values(ListsCase{1, {{0, 1, 2, 3, 4, 5, 6, 7}}},
                                           ListsCase{0, {{0, 1, 2, 3, 4, 5, 6, 7}}},
                                           ListsCase{3, {{0, 3, 6}, {1, 4, 7}, {2, 5}}},
                                           ListsCase{16, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}}),
                         [](const ::testing::TestParamInfo<ListsCase>& info) {
                             return "Threads" + std::to_string(info.param.threadCount);
                         });

TEST_F(RasterShaderUberOnRecorder, GetPipelineIndexesByDepthTestDepthWriteAndCoverageAdd) {
    start({});
    std::unique_ptr<Uber> uber = create(4);
    uber->waitForPipelineCreation();
    struct Flags {
        bool zCmp, zUpd, cvgAdd;
        uint32_t index;
    };
    // The index is zCmp + 2 * zUpd + 4 * cvgAdd: the fourth case, without depth test but with the
    // other two, gives 0 + 2 + 4 = 6. Each flag occurs both set and clear, so swapped arguments or
    // weights show up.
    for (const Flags& flags : {Flags{false, false, false, 0}, Flags{true, false, false, 1},
                               Flags{false, true, false, 2}, Flags{false, true, true, 6}, Flags{true, true, true, 7}}) {
        EXPECT_EQ(uber->getPipeline(flags.zCmp, flags.zUpd, flags.cvgAdd), uber->pipelines[flags.index].get())
            << "index " << flags.index;
        // The pipeline at an index has that index's fixed state.
        const vantle::RenderGraphicsPipelineDesc& desc = *recorded(uber->pipelines[flags.index].get()).graphicsDesc;
        EXPECT_EQ(desc.depthFunction == vantle::RenderComparisonFunction::LESS, flags.zCmp);
        EXPECT_EQ(desc.depthWriteEnabled, flags.zUpd);
        EXPECT_EQ(desc.renderTargetBlend[0].dstBlendAlpha == RenderBlend::ONE, flags.cvgAdd);
    }
}

TEST_F(RasterShaderUberOnRecorder, TheFirstWaitReleasesTheUberShadersAndLaterWaitsReturnAtOnce) {
    start({});
    std::unique_ptr<Uber> uber = create(2);
    EXPECT_NE(uber->vertexShader, nullptr);
    EXPECT_NE(uber->pixelShader, nullptr);
    // The names are read now because the wait destroys both shaders, and the log lines looked up
    // afterwards start with these names.
    const std::string vertexName = test_support::objectName(uber->vertexShader.get());
    const std::string pixelName = test_support::objectName(uber->pixelShader.get());
    uber->waitForPipelineCreation();
    EXPECT_TRUE(uber->pipelinesCreated);
    EXPECT_EQ(uber->vertexShader, nullptr);
    EXPECT_EQ(uber->pixelShader, nullptr);
    EXPECT_TRUE(uber->pipelineThreads.empty());
    EXPECT_TRUE(uber->pipelineCreations.empty());
    EXPECT_EQ(log_->callsStartingWith(vertexName + ".destroy").size(), 1u);
    EXPECT_EQ(log_->callsStartingWith(pixelName + ".destroy").size(), 1u);

    // Emptied so that whatever the second wait does would be the only content. The device's own
    // records are not cleared, and their count staying at 16 shows that nothing was created again.
    log_->clear();
    uber->waitForPipelineCreation();
    EXPECT_TRUE(log_->calls().empty());
    EXPECT_EQ(device->creations().size(), 16u);
}

// Every pipeline, shader and layout made is destroyed once, the pipelines before the layout
// they were made with.
TEST_F(RasterShaderUberOnRecorder, DestroyingWithoutWaitingJoinsTheThreadsAndReleasesEverything) {
    start({});
    // Drops the calls made by start, so the counts below cover the uber object alone.
    log_->clear();
    std::unique_ptr<Uber> uber = create(3);
    uber.reset();
    // Eight begins and eight ends: the destructor returned only after the threads had finished
    // their whole lists, not just the pipeline they were at.
    EXPECT_EQ(device->creations().size(), 16u);
    // Group 1 is the new object's name and group 2 its kind. The name must stand right before the
    // closing bracket, so objects that appear earlier among the arguments are not taken for the
    // created one.
    const std::regex createdObject(R"(^device#\d+\.create\w+\(.*\b((pipeline|shader|pipelineLayout)#\d+)\)$)");
    const std::regex destroyedObject(R"(^((pipeline|shader|pipelineLayout)#\d+)\.destroy\(\)$)");
    // Kind of object to the positions of its calls in the log. The positions are kept rather than
    // a count because the order of destruction is compared below.
    std::map<std::string, std::vector<size_t>> created;
    std::map<std::string, std::vector<size_t>> destroyed;
    const std::vector<std::string> calls = log_->calls();
    for (size_t i = 0; i < calls.size(); i++) {
        std::smatch match;
        if (std::regex_match(calls[i], match, createdObject)) {
            created[match[2]].push_back(i);
        } else if (std::regex_match(calls[i], match, destroyedObject)) {
            destroyed[match[2]].push_back(i);
        }
    }
    // Eight uber and three noise pipelines.
    EXPECT_EQ(created["pipeline"].size(), 11u);
    // The uber vertex and pixel shaders and one pixel shader for each of the three noise
    // pipelines, which share the uber vertex program.
    EXPECT_EQ(created["shader"].size(), 5u);
    EXPECT_EQ(created["pipelineLayout"].size(), 1u);
    for (const char* kind : {"pipeline", "shader", "pipelineLayout"}) {
        EXPECT_EQ(destroyed[kind].size(), created[kind].size()) << kind;
    }
    // Asserted, not just expected, because element 0 is read in the loop that follows.
    ASSERT_EQ(destroyed["pipelineLayout"].size(), 1u);
    for (size_t pipeline : destroyed["pipeline"]) {
        EXPECT_LT(pipeline, destroyed["pipelineLayout"][0]);
    }
}

// The eight records: the uber programs, the raster layout, alpha blend on, culling off, depth
// clipping off, the library's colour precision and the given multisampling.
TEST_F(RasterShaderUberOnRecorder, EveryPipelineComesFromTheUberProgramsWithTheRasterRecordFlags) {
    for (const bool usesHDR : {false, true}) {
        SCOPED_TRACE(usesHDR ? "high precision" : "eight bits");
        start({.usesHDR = usesHDR});
        // Four samples select the multisample pixel program, which the device above does not count
        // as uber. The checks therefore read the recorded pipelines and not the creation records.
        const vantle::RenderMultisampling multisampling = Ulvo::RasterShader::generateMultisamplingLocations(4, true);
        std::unique_ptr<Uber> uber = create(8, multisampling);
        uber->waitForPipelineCreation();
        for (uint32_t i = 0; i < Uber::pipelineCount; i++) {
            SCOPED_TRACE("pipeline " + std::to_string(i));
            const RecordingPipeline& pipeline = recorded(uber->pipelines[i].get());
            const vantle::RenderGraphicsPipelineDesc& desc = *pipeline.graphicsDesc;
            EXPECT_EQ(desc.pipelineLayout, uber->pipelineLayout.get());
            EXPECT_EQ(pipeline.vertexShader.bytecode, Ulvo::raster_shaders::RasterUberVS.data());
            EXPECT_EQ(pipeline.vertexShader.entryPointName, "VSMain");
            EXPECT_EQ(pipeline.pixelShader.bytecode, Ulvo::raster_shaders::RasterUberMSPS.data());
            EXPECT_EQ(pipeline.pixelShader.entryPointName, "PSMain");
            // Dual-source blending: the factor is the alpha of the pixel program's second output,
            // so the colour becomes source * a + target * (1 - a).
            EXPECT_EQ(desc.renderTargetBlend[0].srcBlend, RenderBlend::SRC1_ALPHA);
            EXPECT_EQ(desc.renderTargetBlend[0].dstBlend, RenderBlend::INV_SRC1_ALPHA);
            EXPECT_EQ(desc.cullMode, vantle::RenderCullMode::NONE);
            EXPECT_FALSE(desc.depthClipEnabled);
            EXPECT_EQ(desc.renderTargetFormat[0],
                      usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM);
            EXPECT_EQ(desc.depthTargetFormat, RenderFormat::D32_FLOAT);
            EXPECT_EQ(desc.multisampling.sampleCount, 4u);
            EXPECT_TRUE(desc.multisampling.sampleLocationsEnabled);
            // A sample position away from the first is compared to show that the given positions
            // arrive in the description, not merely the sample count.
            EXPECT_EQ(desc.multisampling.sampleLocations[1].x, multisampling.sampleLocations[1].x);
            EXPECT_EQ(desc.inputSlotsCount, 3u);
        }
    }
}

TEST_F(RasterShaderUberOnRecorder, OneSampleTakesTheSingleSamplePixelProgram) {
    start({});
    std::unique_ptr<Uber> uber = create(1);
    uber->waitForPipelineCreation();
    // One pipeline stands for all eight here; 5 is the one with depth test and coverage add, 1 +
    // 4.
    EXPECT_EQ(recorded(uber->pipelines[5].get()).pixelShader.bytecode, Ulvo::raster_shaders::RasterUberPS.data());
}

struct NoiseCase {
    const char* name;
    // A pointer to the member, so that one loop can check the three pipelines of whichever uber
    // object it is applied to.
    std::unique_ptr<vantle::RenderPipeline> Uber::*member;
    std::span<const uint32_t> program;
    RenderBlendOperation colourOperation;
};

TEST_F(RasterShaderUberOnRecorder, TheNoisePipelinesBlendTheirProgramOverTheTargetColourOnly) {
    start({.usesHDR = true});
    std::unique_ptr<Uber> uber = create(2);
    uber->waitForPipelineCreation();
    const NoiseCase cases[] = {
        {"add", &Uber::postBlendDitherNoiseAddPipeline, Ulvo::raster_shaders::PostBlendDitherNoiseAddPS,
         RenderBlendOperation::ADD},
        {"subtract", &Uber::postBlendDitherNoiseSubPipeline, Ulvo::raster_shaders::PostBlendDitherNoiseSubPS,
         RenderBlendOperation::REV_SUBTRACT},
        {"subtract negative", &Uber::postBlendDitherNoiseSubNegativePipeline,
         Ulvo::raster_shaders::PostBlendDitherNoiseSubNegativePS, RenderBlendOperation::REV_SUBTRACT},
    };
    for (const NoiseCase& noise : cases) {
        SCOPED_TRACE(noise.name);
        const RecordingPipeline& pipeline = recorded(((*uber).*noise.member).get());
        const vantle::RenderGraphicsPipelineDesc& desc = *pipeline.graphicsDesc;
        EXPECT_EQ(desc.pipelineLayout, uber->pipelineLayout.get());
        EXPECT_EQ(pipeline.vertexShader.bytecode, Ulvo::raster_shaders::RasterUberVS.data());
        EXPECT_EQ(pipeline.pixelShader.bytecode, noise.program.data());
        EXPECT_EQ(pipeline.pixelShader.entryPointName, "PSMain");
        const vantle::RenderBlendDesc& blend = desc.renderTargetBlend[0];
        EXPECT_TRUE(blend.blendEnabled);
        // Both colour factors are ONE, so the operation alone decides the result: ADD gives target
        // + noise and REV_SUBTRACT gives target - noise. A target of 100 and noise of 3 become 103
        // or 97.
        EXPECT_EQ(blend.srcBlend, RenderBlend::ONE);
        EXPECT_EQ(blend.dstBlend, RenderBlend::ONE);
        EXPECT_EQ(blend.blendOp, noise.colourOperation);
        // Pins the numeric values of the enumeration as well, so renumbering it would fail here
        // even though the comparison by name still held.
        EXPECT_EQ(static_cast<uint32_t>(blend.blendOp), noise.colourOperation == RenderBlendOperation::ADD ? 1u : 3u);
        // Alpha becomes source * 0 + target * 1, so the target keeps its alpha although the write
        // mask lets all four channels through.
        EXPECT_EQ(blend.srcBlendAlpha, RenderBlend::ZERO);
        EXPECT_EQ(blend.dstBlendAlpha, RenderBlend::ONE);
        EXPECT_EQ(blend.blendOpAlpha, RenderBlendOperation::ADD);
        EXPECT_EQ(blend.renderTargetWriteMask, 15);
        EXPECT_FALSE(desc.depthEnabled);
        EXPECT_FALSE(desc.depthWriteEnabled);
        // The depth format stays that of the eight uber pipelines although depth is neither tested
        // nor written.
        EXPECT_EQ(desc.depthTargetFormat, RenderFormat::D32_FLOAT);
        EXPECT_EQ(desc.renderTargetCount, 1u);
        EXPECT_EQ(desc.renderTargetFormat[0], RenderFormat::R16G16B16A16_UNORM);
        EXPECT_EQ(desc.cullMode, vantle::RenderCullMode::NONE);
        EXPECT_EQ(desc.primitiveTopology, vantle::RenderPrimitiveTopology::TRIANGLE_LIST);
        EXPECT_EQ(desc.inputSlotsCount, 3u);
        EXPECT_EQ(desc.inputElementsCount, 3u);
        EXPECT_EQ(desc.multisampling.sampleCount, 1u);
    }
}

void expectSameRanges(const RecordingPipelineLayout::Set& set, const vantle::RenderDescriptorSetDesc& expected) {
    // Guards the indexing below. An assertion leaves only this helper, so the calling test goes on
    // to its next set.
    ASSERT_EQ(set.ranges.size(), expected.descriptorRangesCount);
    for (size_t r = 0; r < set.ranges.size(); r++) {
        EXPECT_EQ(set.ranges[r].type, expected.descriptorRanges[r].type) << "range " << r;
        EXPECT_EQ(set.ranges[r].count, expected.descriptorRanges[r].count) << "range " << r;
        EXPECT_EQ(set.ranges[r].binding, expected.descriptorRanges[r].binding) << "range " << r;
        EXPECT_EQ(set.ranges[r].immutableSampler == nullptr, expected.descriptorRanges[r].immutableSampler == nullptr);
        if (set.ranges[r].immutableSampler != nullptr) {
            // Samplers are compared by identity, which works because the expected set is built
            // from the same library as the layout. Of a range with several samplers the first is
            // compared.
            EXPECT_EQ(set.ranges[r].immutableSampler[0], expected.descriptorRanges[r].immutableSampler[0]);
        }
    }
    EXPECT_EQ(set.lastRangeIsBoundless, expected.lastRangeIsBoundless);
    EXPECT_EQ(set.boundlessRangeSize, expected.boundlessRangeSize);
}

// The raster layout: the 32-byte RasterParams range for the vertex and pixel stages, then the
// common set, the texture-cache set twice (bounded without descriptor indexing, boundless
// with it) and the framebuffer set.
TEST_F(RasterShaderUberOnRecorder, TheLayoutHoldsRasterParamsAndTheFourSetsOfTheDevice) {
    // The capabilities are switched together: ray tracing changes what the common set is built
    // with, descriptor indexing what the texture-cache sets are built with.
    for (const UberSettings settings : {UberSettings{.descriptorIndexing = false, .raytracing = false},
                                        UberSettings{.descriptorIndexing = true, .raytracing = true}}) {
        SCOPED_TRACE(settings.descriptorIndexing ? "descriptor indexing, ray tracing" : "neither");
        start(settings);
        std::unique_ptr<Uber> uber = create(1);
        uber->waitForPipelineCreation();
        const auto* layout = dynamic_cast<const RecordingPipelineLayout*>(uber->pipelineLayout.get());
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->pushConstantRanges.size(), 1u);
        const vantle::RenderPushConstantRange& range = layout->pushConstantRanges[0];
        EXPECT_EQ(range.binding, 0u);
        EXPECT_EQ(range.set, 0u);
        EXPECT_EQ(range.offset, 0u);
        EXPECT_EQ(range.size, 32u);
        EXPECT_EQ(range.stageFlags, 5u);
        ASSERT_EQ(layout->sets.size(), 4u);
        // The expected sets are built here with the same classes and the device's capabilities,
        // then compared range by range with what the layout recorded.
        const Ulvo::RasterCommonDescriptorSet common(library->linearSamplers, library->nearestSamplers,
                                                     settings.raytracing);
        const Ulvo::TextureCacheDescriptorSet textures(0, settings.descriptorIndexing);
        const Ulvo::RasterFramebufferDescriptorSet framebuffer;
        expectSameRanges(layout->sets[0], common.descriptorSetDesc);
        expectSameRanges(layout->sets[1], textures.descriptorSetDesc);
        expectSameRanges(layout->sets[2], textures.descriptorSetDesc);
        expectSameRanges(layout->sets[3], framebuffer.descriptorSetDesc);
        // Compares with the named limits directly, since the comparison above would also hold if
        // the descriptor set class chose the wrong count for both sides.
        EXPECT_EQ(layout->sets[1].ranges[0].count, settings.descriptorIndexing
                                                       ? Ulvo::TextureCacheDescriptorSet::boundlessTextureCount
                                                       : Ulvo::TextureCacheDescriptorSet::boundedTextureCount);
    }
}

TEST_F(RasterShaderUberOnRecorder, AFormatWithoutRasterProgramsCreatesNothing) {
    struct FormatCase {
        vantle::RenderShaderFormat format;
        const char* line;
    };
    const FormatCase cases[] = {
        {vantle::RenderShaderFormat::DXIL,
         "The raster shaders have no DXIL form on this platform; the raster pipelines are not created.\n"},
        {vantle::RenderShaderFormat::UNKNOWN,
         "The raster shaders have no form for shader format 0; the raster pipelines are not created.\n"},
    };
    for (const FormatCase& formatCase : cases) {
        start({});
        log_->clear();
        // The capture has to begin before the construction, and is read before the wait: the
        // message comes from the constructor itself.
        testing::internal::CaptureStderr();
        std::unique_ptr<Uber> uber = create(4, {}, formatCase.format);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), formatCase.line);
        EXPECT_TRUE(log_->calls().empty());
        EXPECT_EQ(uber->getPipeline(false, false, false), nullptr);
        EXPECT_EQ(uber->pipelineLayout, nullptr);
        EXPECT_EQ(uber->postBlendDitherNoiseAddPipeline, nullptr);
        // With no threads started, the wait has nothing to join and must still return.
        uber->waitForPipelineCreation();
        EXPECT_TRUE(uber->pipelineThreads.empty());
    }
}

// A device that cannot make pipeline 0 leaves it null; the threads waiting for it go on and
// the other seven are made.
TEST_F(RasterShaderUberOnRecorder, AFailedFirstPipelineLeavesNoThreadWaiting) {
    struct FailureCase {
        FirstPipeline first;
        const char* line;
    };
    for (const FailureCase& failure :
         {FailureCase{FirstPipeline::Null, "Failed to create uber raster pipeline 0.\n"},
          FailureCase{FirstPipeline::Throwing, "Failed to create uber raster pipeline 0: device lost\n"}}) {
        // With eight threads pipeline 0 is alone on its thread and the seven others depend on its
        // outcome. If a failure did not wake them, the wait below would never return.
        start({.first = failure.first});
        testing::internal::CaptureStderr();
        std::unique_ptr<Uber> uber = create(8);
        uber->waitForPipelineCreation();
        // Read after the wait, because the line is printed during the creation and not by the
        // constructor. In the throwing case the exception has to be caught on its thread, as one
        // that escapes a std::thread ends the process; its text follows the colon. The exact match
        // also shows that no other pipeline reported a failure.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), failure.line);
        EXPECT_EQ(uber->getPipeline(false, false, false), nullptr);
        for (uint32_t i = 1; i < Uber::pipelineCount; i++) {
            EXPECT_NE(uber->pipelines[i], nullptr) << "pipeline " << i;
        }
    }
}

}  // namespace
}  // namespace raster_shader_uber_test
}  // namespace renderer_shaders_tests
