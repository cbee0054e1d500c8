// The recording of one display frame on the recording backend: render-target sizing of tall
// framebuffers, the shared depth target, colour-is-depth pairs, the interpolation target drawn
// into directly or resolved into, the inspector's cut-off, the frame's timers and the texture
// cache's lock around the GPU's use of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/recording_render_backend.h"
#include "support/render_records_text.h"
#include "ulvo/framebuffer_pair.h"
#include "workload_recording_fixture.h"

namespace workload_recording_tests {
namespace workload_recording_test {
namespace {

using test_support::objectName;

// Each test fills slot 0, takes a frame of it and records that on its own thread, then looks at
// the targets, the renderer or the call log. The queue has no present queue here, so workloads are
// never handed over.
class WorkloadRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One and four samples: the resolve test switches to four. Region resolves are switched on
        // here and hardware resolve is asked of the surroundings below, because that test looks
        // for resolveTextureRegion in the log.
        settings.sampleCountsSupported = 0x1 | 0x4;
        settings.deviceCapabilities.resolveRegion = true;
        renderInterface = test_support::CreateRecordingInterface(log, settings);
        device = renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        surroundings = std::make_unique<RecordingSurroundings>(*renderInterface, *device, true);
        queue = std::make_unique<Ulvo::WorkloadQueue>();
        surroundings->setupQueue(*queue);
        // Tests add pairs straight away, so slot 0 has to start without any.
        workload().reset();
    }

    void TearDown() override {
        // The queue holds plain pointers into the surroundings, so it goes first. The device
        // follows with the members, after all that was made on it.
        queue.reset();
        surroundings.reset();
    }

    Ulvo::Workload& workload() {
        return queue->workload(0);
    }
    Ulvo::SharedResources& shared() {
        return surroundings->shared;
    }

    // Records one frame of slot 0 with the configuration, as frame pacing would.
    void record(Ulvo::WorkloadFrame& frame) {
        queue->processWorkload(frame);
    }
    Ulvo::WorkloadFrame frame() {
        return surroundings->frameOf(*queue, configuration);
    }

    Ulvo::RenderTarget* colorTarget(uint32_t address, uint32_t width) {
        // The same size, 2, and usage that addPair gives a colour image, so address and width are
        // enough to name the target a pair was drawn into.
        return shared().renderTargetManager.get({address, width, 2, Ulvo::RenderTarget::usageColor}, true);
    }

    // Describes the frame recorded last: read it after record() and before the next one.
    const Ulvo::FramebufferRenderer& renderer() {
        return queue->framebufferRenderer();
    }

    // Members are destroyed from the last to the first, so the device goes before its interface,
    // and both before the test lets go of the log.
    test_support::RecordingBackendSettings settings;
    std::shared_ptr<test_support::RenderCallLog> log = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface;
    std::unique_ptr<vantle::RenderDevice> device;
    std::unique_ptr<RecordingSurroundings> surroundings;
    std::unique_ptr<Ulvo::WorkloadQueue> queue;
    Ulvo::WorkloadConfiguration configuration;
};

// The scale is halved when the framebuffer has at least 1.5 times the output's lines and the
// vertical scale is 2 or more. With 240 output lines the limit is 360, and an output height of 0
// gives the same limit. The downsample multiplier is halved along with the scale, 4 to 2, so the
// image after downsampling keeps its size.
TEST_F(WorkloadRecordingTest, FramebuffersMuchTallerThanTheOutputAreDrawnAtHalfTheScale) {
    struct Case {
        const char* what;
        uint32_t outputHeight;
        int32_t rows;
        float scale;
        float expectedScale;
        uint32_t expectedDownsample;
    };
    const Case cases[] = {
        {"1.5 times the output at scale 4", 240, 360, 4.0f, 2.0f, 2},
        {"just below 1.5 times the output", 240, 359, 4.0f, 4.0f, 4},
        {"tall, but a vertical scale below 2", 240, 480, 1.5f, 1.5f, 4},
        {"no output height: 360 lines are tall", 0, 360, 4.0f, 2.0f, 2},
        {"no output height: 359 lines are not", 0, 359, 4.0f, 4.0f, 4},
    };
    uint32_t address = 0x100000;
    for (const Case& c : cases) {
        workload().reset();
        workload().viFramebufferSize = {320, c.outputHeight};
        RecordingSurroundings::addPair(workload(), address, 320, pixels(0, 0, 320, c.rows));
        // Both axes get the same scale, so one expected value serves for x and y.
        configuration.resolutionScale = {c.scale, c.scale, 0.0f, 0.0f};
        configuration.downsampleMultiplier = 4;
        Ulvo::WorkloadFrame f = frame();
        record(f);
        const Ulvo::RenderTarget& target = *colorTarget(address, 320);
        EXPECT_EQ(target.resolutionScale.x, c.expectedScale) << c.what;
        EXPECT_EQ(target.resolutionScale.y, c.expectedScale) << c.what;
        EXPECT_EQ(target.downsampleMultiplier, c.expectedDownsample) << c.what;
        // 360 rows at the halved scale 2 give a target of 640 x 720, while 359 rows at the full
        // scale 4 give 1280 x 1436.
        EXPECT_EQ(target.width, static_cast<uint32_t>(320 * c.expectedScale)) << c.what;
        EXPECT_EQ(target.height, static_cast<uint32_t>(std::lround(c.rows * c.expectedScale))) << c.what;
        address += 0x100000;  // a target of its own
    }
}

// Width and height grow separately. At scale 2 the first pair needs 640 x 240 and the second 320 x
// 400, so the shared target becomes 640 x 400, a size neither pair has alone.
TEST_F(WorkloadRecordingTest, PairsWithoutDepthShareOneDepthTargetAsLargeAsTheLargestPairSoFar) {
    configuration.resolutionScale = {2.0f, 2.0f, 0.0f, 0.0f};
    RecordingSurroundings::addPair(workload(), 0x100000, 320, pixels(0, 0, 320, 120), 1);
    RecordingSurroundings::addPair(workload(), 0x200000, 160, pixels(0, 0, 160, 200), 1);
    Ulvo::WorkloadFrame first = frame();
    record(first);
    Ulvo::RenderTarget* depth = queue->sharedDepthTarget();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->width, 640u);
    EXPECT_EQ(depth->height, 400u);
    ASSERT_EQ(renderer().pairCount(), 2u);
    // Both pairs must point at this very target, not at two of equal size.
    for (uint32_t pair = 0; pair < 2; ++pair) {
        EXPECT_EQ(renderer().pairResources(pair).framebufferEntry->depthTarget, depth) << pair;
    }

    // A smaller pair later leaves it as large as it was.
    workload().reset();
    // It needs only 128 x 128 at scale 2. The same pointer and size afterwards show that the
    // target was neither replaced nor shrunk.
    RecordingSurroundings::addPair(workload(), 0x300000, 64, pixels(0, 0, 64, 64), 1);
    Ulvo::WorkloadFrame second = frame();
    record(second);
    EXPECT_EQ(queue->sharedDepthTarget(), depth);
    EXPECT_EQ(depth->width, 640u);
    EXPECT_EQ(depth->height, 400u);
}

TEST_F(WorkloadRecordingTest, AColorIsDepthPairDrawsIntoItsDepthTargetWhichTakesTheScaleAndMisalignment) {
    // 4:3 shown at 16:9 at vertical scale 2: 320 pixels become 854 (the even width), whose
    // margin to the unwidened 640 is 107, an odd number of target pixels: misaligned by 1.
    configuration.resolutionScale = {2.0f * 4.0f / 3.0f, 2.0f, 0.0f, 0.0f};
    configuration.downsampleMultiplier = 2;
    Ulvo::FramebufferPair& pair = RecordingSurroundings::addPair(workload(), 0x100000, 320, pixels(0, 0, 320, 240), 1);
    // This flag is what turns the pair's colour image into a depth image. addPair left the depth
    // address at 0, so the pair names no separate one.
    pair.flags |= Ulvo::FramebufferPair::depthClearFlag;
    Ulvo::WorkloadFrame f = frame();
    record(f);

    ASSERT_EQ(renderer().pairCount(), 1u);
    const Ulvo::RenderFramebufferEntry& entry = *renderer().pairResources(0).framebufferEntry;
    // The drawing goes to the depth target at the pair's colour address, so the entry has no
    // colour target at all.
    EXPECT_EQ(entry.colorTarget, nullptr);
    Ulvo::RenderTarget* depth =
        shared().renderTargetManager.get({0x100000, 320, 2, Ulvo::RenderTarget::usageDepth}, true);
    EXPECT_EQ(entry.depthTarget, depth);
    // The scale is worked out again from the even width: 854 / 320 is 2.66875, slightly more than
    // the 2.6667 asked for.
    EXPECT_EQ(depth->resolutionScale.x, 854.0f / 320.0f);
    EXPECT_EQ(depth->downsampleMultiplier, 2u);
    // The misalignment is the margin's remainder by the downsample multiplier: 107 divided by 2
    // leaves 1, and 1 more pixel brings it to a multiple of 2.
    EXPECT_EQ(depth->misalignX, 1u);
    EXPECT_EQ(depth->invMisalignX, 1);
    EXPECT_EQ(depth->width, 854u);
    EXPECT_EQ(queue->sharedDepthTarget(), nullptr);
    // From here on this name hides the fixture's record(), so the frame has to be recorded above.
    Ulvo::Framebuffer* record = shared().framebufferManager.find(0x100000);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->usedAsDepth);
    EXPECT_EQ(record->lastWriteKind, Ulvo::Framebuffer::writeDepth);
}

TEST_F(WorkloadRecordingTest, TheDisplayedPairDrawsIntoTheInterpolationTargetOrIsResolvedIntoIt) {
    configuration.resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    RecordingSurroundings::addPair(workload(), 0x100000, 320, pixels(0, 0, 320, 240), 1);
    // Address, width, size and usage are those of the pair's colour image. The frame carries both
    // this key and the pair's index to say which drawing is displayed.
    const Ulvo::RenderTargetKey displayKey(0x100000, 320, 2, Ulvo::RenderTarget::usageColor);

    // One sample: the pair's colour target is the interpolation target, with framebuffers of
    // its own, and the redirection ends with the frame.
    Ulvo::RenderTarget single(0x100000, Ulvo::RenderTarget::usageColor, {}, false);
    Ulvo::WorkloadFrame f = frame();
    f.displayTargetKey = displayKey;
    f.displayPairIndex = 0;
    f.interpolationTarget = &single;
    f.interpolationIndex = 2;
    record(f);
    const Ulvo::RenderFramebufferEntry& entry = *renderer().pairResources(0).framebufferEntry;
    EXPECT_EQ(entry.colorTarget, &single);
    // The interpolation index becomes part of the framebuffer key, so framebuffers made for this
    // target are kept apart from those of the pair's usual one.
    EXPECT_EQ(entry.key.discriminator, 2u);
    EXPECT_EQ(single.width, 320u);
    // Looked up after the frame, the key must lead to the manager's own target again. Had the
    // redirection stayed, `single` would come back here.
    Ulvo::RenderTarget* own = shared().renderTargetManager.get(displayKey, false);
    EXPECT_NE(own, &single);
    EXPECT_TRUE(own->isEmpty());  // never drawn

    // Four samples: the pair draws into its own target, then one resolve into the
    // interpolation target, which takes the target's size.
    shared().renderTargetManager.setMultisampling({4});
    Ulvo::RenderTarget resolved(0x100000, Ulvo::RenderTarget::usageColor, {}, false);
    const Ulvo::RenderTargetKey multisampledKey(0x400000, 320, 2, Ulvo::RenderTarget::usageColor);
    // A new address gives the pair a target first made after the switch to four samples. The one
    // at 0x100000 dates from before it.
    workload().framebufferPairs[0].colorAddress = 0x400000;
    Ulvo::WorkloadFrame g = frame();
    g.displayTargetKey = multisampledKey;
    g.displayPairIndex = 0;
    g.interpolationTarget = &resolved;
    g.interpolationIndex = 1;
    // Drops the first frame's calls, so that the count below covers this frame alone.
    log->clear();
    record(g);
    Ulvo::RenderTarget* multisampled = shared().renderTargetManager.get(multisampledKey, false);
    EXPECT_EQ(multisampled->sampleCount(), 4u);
    // Unlike the single-sample frame, the entry keeps the pair's own target, and the interpolation
    // target is reached by the resolve only.
    EXPECT_EQ(renderer().pairResources(0).framebufferEntry->colorTarget, multisampled);
    EXPECT_EQ(resolved.width, multisampled->width);
    EXPECT_EQ(resolved.height, multisampled->height);
    size_t resolves = 0;
    for (const std::string& call : log->calls()) {
        // The destination is the first argument, so the text matches only resolves into the
        // interpolation target and not those that might read from it.
        if (call.find("resolveTextureRegion(" + objectName(resolved.texture.get())) != std::string::npos) {
            resolves++;
        }
    }
    EXPECT_EQ(resolves, 1u);
}

TEST_F(WorkloadRecordingTest, FramebuffersRememberWhatEachPairDrewAndTakeOverWhatTheOtherKindDrewLast) {
    configuration.resolutionScale = {2.0f, 2.0f, 0.0f, 0.0f};
    Ulvo::FramebufferManager& framebuffers = shared().framebufferManager;

    // A pair writing depth: both framebuffers record the scaled areas drawn into them.
    Ulvo::FramebufferPair& writing =
        RecordingSurroundings::addPair(workload(), 0x100000, 320, pixels(0, 0, 320, 240), 1);
    // A depth address other than 0 gives the pair a depth framebuffer of its own, and depthWrite
    // makes the pair count as its last writer.
    writing.depthAddress = 0x200000;
    writing.depthWrite = true;
    writing.depthDrawArea = pixels(0, 0, 100, 50);
    // A pair only reading another depth image, which was never written as colour: that depth
    // framebuffer is left as it was.
    Ulvo::FramebufferPair& reading =
        RecordingSurroundings::addPair(workload(), 0x300000, 320, pixels(0, 0, 320, 240), 1);
    reading.depthAddress = 0x400000;
    reading.depthRead = true;
    reading.depthDrawArea = pixels(0, 0, 100, 50);
    Ulvo::WorkloadFrame first = frame();
    record(first);
    const Ulvo::Framebuffer& color = *framebuffers.find(0x100000);
    EXPECT_EQ(color.lastWriteKind, Ulvo::Framebuffer::writeColor);
    // Areas are kept in target pixels: 320 x 240 at scale 2 is 640 x 480, and the depth area of
    // 100 x 50 below becomes 200 x 100.
    EXPECT_EQ(color.modifiedArea, pixels(0, 0, 640, 480));
    const Ulvo::Framebuffer& depth = *framebuffers.find(0x200000);
    EXPECT_EQ(depth.lastWriteKind, Ulvo::Framebuffer::writeDepth);
    EXPECT_EQ(depth.fmt, Ulvo::FramebufferManager::depthFormat);
    EXPECT_EQ(depth.modifiedArea, pixels(0, 0, 200, 100));
    // The framebuffer is known because a pair read it, but reading does not count as a write.
    EXPECT_EQ(framebuffers.find(0x400000)->lastWriteKind, Ulvo::Framebuffer::writeNone);

    // The depth image 0x200000 drawn as colour next: its depth target's contents are converted
    // into the colour target first. A colour hazard instead clears the colour target.
    workload().reset();
    // The first frame left depth as the last write at this address. Drawing colour here is what
    // makes the conversion necessary.
    RecordingSurroundings::addPair(workload(), 0x200000, 320, pixels(0, 0, 320, 240), 1);
    Ulvo::FramebufferPair& hazard =
        RecordingSurroundings::addPair(workload(), 0x100000, 320, pixels(0, 0, 320, 240), 1);
    // The first frame drew colour at 0x100000, so that target has contents which the clear has to
    // remove.
    hazard.colorHazard = true;
    log->clear();
    Ulvo::WorkloadFrame second = frame();
    record(second);
    Ulvo::RenderTarget* depthTarget =
        shared().renderTargetManager.get({0x200000, 320, 2, Ulvo::RenderTarget::usageDepth}, true);
    // This set is needed only to read the target as a copy source, so its presence shows that the
    // conversion took place.
    EXPECT_NE(depthTarget->copySourceSet, nullptr) << "the depth target was never read for the conversion";
    EXPECT_EQ(framebuffers.find(0x200000)->lastWriteKind, Ulvo::Framebuffer::writeColor);
    const std::string clearOfHazard = objectName(colorTarget(0x100000, 320)->textureFramebuffer.get());
    // The clear of the whole target on the worker's list: its framebuffer bound, then cleared.
    const std::vector<std::string> calls =
        log->callsStartingWith(objectName(surroundings->worker->commandList.get()) + ".");
    bool cleared = false;
    // The two calls must be neighbours, or a clear of some other framebuffer could pass for this
    // one. Testing i + 1 against the size also ends the loop at once for an empty list.
    for (size_t i = 0; i + 1 < calls.size() && !cleared; ++i) {
        cleared = calls[i].find(".setFramebuffer(" + clearOfHazard + ")") != std::string::npos &&
                  calls[i + 1].find(".clearColor(0") != std::string::npos;
    }
    EXPECT_TRUE(cleared) << "the colour hazard did not clear the colour target";
}

// Both limits name the last index still drawn, and -1 means no limit. The call index counts
// through the whole workload, not within a pair.
TEST_F(WorkloadRecordingTest, TheCutOffLimitsPairsAndCallsAndNeverReachesBeyondTheWorkload) {
    configuration.resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    struct Case {
        const char* what;
        int32_t lastPair;
        int32_t lastCall;
        uint32_t pairs;
        uint32_t instructions;
    };
    // Three pairs of two calls give 6 instructions. A last call of 2 keeps calls 0 to 2: two from
    // the first pair, one from the second and none from the third, which still counts as a pair.
    // Pair index 7 is cut to the three that exist.
    const Case cases[] = {
        {"everything", -1, -1, 3, 6},
        {"the first pair", 0, -1, 1, 2},
        {"the first pair's first call", 0, 0, 1, 1},
        {"a pair index beyond the workload's pairs", 7, -1, 3, 6},
        {"calls used up by earlier pairs", -1, 2, 3, 3},
    };
    for (const Case& c : cases) {
        workload().reset();
        for (uint32_t pair = 0; pair < 4; ++pair) {
            RecordingSurroundings::addPair(workload(), 0x100000 * (pair + 1), 64, pixels(0, 0, 64, 64), 2);
        }
        // addPair has raised the count to 4. Going by the vector's size instead of the count would
        // give 4 pairs and 8 instructions in the first case.
        workload().framebufferPairCount = 3;  // the fourth entry is a stale one, kept for reuse
        Ulvo::WorkloadFrame f = frame();
        f.lastPairIndex = c.lastPair;
        f.lastCallIndex = c.lastCall;
        record(f);
        EXPECT_EQ(renderer().pairCount(), c.pairs) << c.what;
        EXPECT_EQ(renderer().instructions().size(), c.instructions) << c.what;
    }
}

TEST_F(WorkloadRecordingTest, EachFrameGivesOneTimerSampleAndKeepsEvictedTexturesUntilItsFenceWasWaitedFor) {
    configuration.resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    RecordingSurroundings::addPair(workload(), 0x100000, 320, pixels(0, 0, 320, 240), 1);
    auto evicted = std::make_unique<Ulvo::Texture>();
    evicted->decodedTexture =
        device->createTexture(vantle::RenderTextureDesc::Texture2D(4, 4, vantle::RenderFormat::R8G8B8A8_UNORM));
    // Taken now, because the move below leaves `evicted` null and the object's name is needed to
    // find its destruction in the log.
    const std::string evictedName = objectName(evicted->decodedTexture.get());
    {
        // The eviction list belongs to the texture map, which is guarded by this mutex.
        std::lock_guard lock(surroundings->textureCache->textureMapMutex);
        surroundings->textureCache->textureMap.evictedTextures.push_back(std::move(evicted));
    }
    // Only the difference matters: both indices are read before the two frames, and each frame
    // must move them on by one.
    const uint32_t gpuSamples = queue->profilingTimer(Ulvo::WorkloadQueue::rendererGpuTimer).index();
    const uint32_t cpuSamples = queue->profilingTimer(Ulvo::WorkloadQueue::rendererCpuTimer).index();
    log->clear();

    Ulvo::WorkloadFrame f = frame();
    f.match.velocitiesUploaded = true;
    record(f);
    EXPECT_FALSE(f.match.velocitiesUploaded);  // consumed by this frame's command list
    // The same frame serves again, now with its velocity flag cleared.
    record(f);

    EXPECT_EQ(queue->profilingTimer(Ulvo::WorkloadQueue::rendererGpuTimer).index(), gpuSamples + 2);
    EXPECT_EQ(queue->profilingTimer(Ulvo::WorkloadQueue::rendererCpuTimer).index(), cpuSamples + 2);
    const std::vector<std::string> calls = log->calls();
    const auto destroyed = std::find(calls.begin(), calls.end(), evictedName + ".destroy()");
    ASSERT_NE(destroyed, calls.end());
    // The search stops at the first wait on the worker's fence, which belongs to the first of the
    // two frames. The order asked for is a timestamp, then this wait, then the texture's
    // destruction.
    const auto firstWait = std::find_if(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.find("waitForCommandFence(" + objectName(surroundings->worker->commandFence.get())) !=
               std::string::npos;
    });
    ASSERT_NE(firstWait, calls.end());
    EXPECT_LT(firstWait, destroyed) << "an evicted texture went before the frame had finished on the GPU";
    const auto firstTimestamp = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.find(".writeTimestamp(") != std::string::npos;
    });
    // A timestamp that was never written fails here too: the search then gives end(), which is not
    // before the wait.
    EXPECT_LT(firstTimestamp, firstWait);
}

// The queue's own thread records every handed-over workload, as frame pacing will, while the
// idle thread keeps dispatching on the same worker: run under ThreadSanitizer by the test script.
TEST(WorkloadRecordingThreads, HandedOverWorkloadsAreRecordedWhileIdleWorkRuns) {
    auto log = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface = test_support::CreateRecordingInterface(log);
    std::unique_ptr<vantle::RenderDevice> device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    // The surroundings, the present queue, the configuration and the counter are used from the
    // queue's thread, so they are declared before the queue and outlive it.
    RecordingSurroundings surroundings(*renderInterface, *device, false);
    Ulvo::PresentQueue presentQueue;  // not set up: shows every present at once
    Ulvo::WorkloadConfiguration configuration;
    configuration.resolutionScale = {2.0f, 2.0f, 0.0f, 0.0f};
    std::atomic<uint32_t> recorded{0};
    auto queue = std::make_unique<Ulvo::WorkloadQueue>();
    surroundings.setupQueue(*queue, &presentQueue, [&](Ulvo::WorkloadQueue& q, uint32_t slot) {
        const uint32_t slots[] = {slot};
        // `current` is rebuilt for each slot. That needs no lock, since only the queue's thread
        // touches it while workloads are under way.
        surroundings.current.build(q.workloads(), slots);
        Ulvo::WorkloadFrame frame;
        frame.currentState = &surroundings.current;
        frame.previousState = &surroundings.previous;
        frame.configuration = &configuration;
        q.processWorkload(frame);
        // Counted before the workload is published, so that once the wait for the last id returns
        // the count is complete.
        recorded++;
        // The id is read while the slot is still held. Moving the done cursor frees the slot, and
        // the producer may then reset it for a later workload.
        q.markWorkloadProcessed(q.workload(slot).handoffId);
        q.advanceDoneCursor();
    });
    queue->setIdleActive(true);

    // More hand-overs than the ring has slots, so the slots are reused and the producer can run
    // into a full ring.
    constexpr uint64_t workloads = 24;
    for (uint64_t id = 1; id <= workloads; ++id) {
        // The slot at the write cursor belongs to the producer until it is handed over, so it can
        // be reset and filled without a lock.
        Ulvo::Workload& workload = queue->workload(queue->writeCursor());
        workload.reset();
        // Ids 1, 2, 3 and 4 give 120, 180, 240 and 60 rows, and then the heights repeat.
        const int32_t rows = 60 + static_cast<int32_t>(id % 4) * 60;  // targets grow now and then
        RecordingSurroundings::addPair(workload, 0x100000, 320, pixels(0, 0, 320, rows), 2);
        RecordingSurroundings::addPair(workload, 0x200000, 160, pixels(0, 0, 160, 120), 1);
        // Ids start at 1, because a wait for id 0 returns at once and would prove nothing.
        workload.handoffId = id;
        queue->advanceToNextWorkload();
    }
    queue->waitForWorkloadId(workloads);
    // The last id is published before its slot is finished, so this second wait covers the rest of
    // the processing.
    queue->waitForIdle();
    queue->setIdleActive(false);
    EXPECT_EQ(recorded.load(), workloads);
    // The queue is new, so the index equals the number of frames: idle dispatches on the same
    // worker add no samples to this timer.
    EXPECT_EQ(queue->profilingTimer(Ulvo::WorkloadQueue::rendererGpuTimer).index(), workloads);
    // Ends the queue's threads while the locals that the processing refers to are still alive.
    queue.reset();
}

}  // namespace
}  // namespace workload_recording_test
}  // namespace workload_recording_tests
