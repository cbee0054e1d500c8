// Frame pacing of the workload queue on the recording backend: how many frames each workload is
// recorded as, the progress record and the interpolation targets the present thread reads, the
// interpolation states of paused repeats, the discard after a swap-chain resize, the budget's
// skipped frames and a queue stopped in the middle. The tests call the pacing on their own
// thread and play the present thread themselves; the pacing clock stands still unless a test
// moves it, so no frame is skipped for a slow machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "pacing_clocks.h"
#include "support/recording_render_backend.h"
#include "ulvo/framebuffer.h"
#include "ulvo/framebuffer_pair.h"
#include "workload_recording_fixture.h"

namespace workload_recording_tests {
namespace workload_pacing_test {
namespace {

constexpr uint32_t shownAddress = 0x100000;
constexpr uint16_t shownWidth = 320;

class WorkloadPacingTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.sampleCountsSupported = 0x1 | 0x4;
        settings.deviceCapabilities.resolveRegion = true;
        renderInterface = test_support::CreateRecordingInterface(log, settings);
        device = renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        surroundings = std::make_unique<RecordingSurroundings>(*renderInterface, *device, true);
        makeQueue(clock);
    }

    void TearDown() override {
        queue.reset();
        surroundings.reset();
    }

    void makeQueue(Ulvo::TimingClock& pacingClock) {
        queue = std::make_unique<Ulvo::WorkloadQueue>();
        queue->replacePacingClock(pacingClock);
        surroundings->setupQueue(*queue);
    }

    Ulvo::SharedResources& shared() {
        return surroundings->shared;
    }

    void targetRate(uint32_t rate) {
        std::lock_guard lock(shared().configMutex);
        shared().userConfig.refreshRate = Ulvo::UserConfiguration::RefreshRate::Manual;
        shared().userConfig.refreshRateTarget = static_cast<int32_t>(rate);
    }

    // Slot `slot` as the game's workload at `sourceRate`, its last pair drawing into the
    // framebuffer the screen shows (which the present thread marked when `shown`).
    Ulvo::Workload& prepareWorkload(uint32_t slot, uint32_t sourceRate, uint64_t presentId, bool shown = true) {
        Ulvo::Workload& workload = queue->workload(slot);
        workload.reset();
        RecordingSurroundings::addPair(workload, 0x300000, 64, pixels(0, 0, 64, 64), 1);
        RecordingSurroundings::addPair(workload, shownAddress, shownWidth, pixels(0, 0, 320, 240), 1);
        workload.refreshRate = sourceRate;
        workload.viFramebufferSize = {320, 240};
        workload.presentCounter = presentId;
        workload.handoffId = presentId + 1;
        shared().framebufferManager.get(shownAddress, 2, shownWidth, 240).displayed.store(shown);
        return workload;
    }

    uint64_t framesRecorded() {
        return queue->profilingTimer(Ulvo::WorkloadQueue::rendererGpuTimer).index();
    }
    uint64_t matchesRun() {
        return queue->profilingTimer(Ulvo::WorkloadQueue::matchingTimer).index();
    }

    Ulvo::FrameProgress currentProgress() {
        std::lock_guard lock(shared().progressMutex);
        return shared().frameProgress[shared().frameProgressIndex];
    }

    size_t interpolationTargets() {
        std::lock_guard lock(shared().progressMutex);
        return shared().interpolationTargets.size();
    }

    // What the present thread does once it has shown every frame of the current record.
    void showAllFrames() {
        {
            std::lock_guard lock(shared().progressMutex);
            Ulvo::FrameProgress& progress = shared().frameProgress[shared().frameProgressIndex];
            progress.presented = progress.total;
        }
        shared().progressCondition.notify_all();
    }

    test_support::RecordingBackendSettings settings;
    std::shared_ptr<test_support::RenderCallLog> log = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface;
    std::unique_ptr<vantle::RenderDevice> device;
    std::unique_ptr<RecordingSurroundings> surroundings;
    ManualClock clock;
    std::unique_ptr<Ulvo::WorkloadQueue> queue;
};

TEST_F(WorkloadPacingTest, FollowingTheGameRecordsEachWorkloadOnceWithoutMatchingOrTargets) {
    prepareWorkload(0, 20, 1);
    queue->processWorkloadFrames(0);
    EXPECT_EQ(framesRecorded(), 1u);
    EXPECT_EQ(matchesRun(), 0u);
    EXPECT_EQ(interpolationTargets(), 0u);
    const Ulvo::FrameProgress progress = currentProgress();
    EXPECT_EQ(progress.total, 1u);
    EXPECT_EQ(progress.produced, 0u);
    EXPECT_FALSE(progress.stop);
    EXPECT_EQ(queue->framePacing().targetTicks(), 0);

    std::lock_guard lock(shared().configMutex);
    EXPECT_EQ(shared().sourceRate, 20u);
    EXPECT_EQ(shared().targetRate, 0u);
    EXPECT_TRUE(shared().userConfigApplied);  // the first workload takes the published settings
    EXPECT_FALSE(shared().userConfigChanged);
    EXPECT_FALSE(shared().discardFramebuffers);
}

TEST_F(WorkloadPacingTest, AFasterDisplayGetsGeneratedFramesIntoInterpolationTargetsOfTheShownFramebuffer) {
    struct Case {
        const char* what;
        uint32_t sourceRate;
        uint32_t target;
        uint32_t samples;
        bool shown;
        uint64_t frames;
        uint32_t produced;
        size_t targets;
    };
    const Case cases[] = {
        {"20 on 60", 20, 60, 1, true, 3, 2, 2},
        {"20 on 60, multisampled: every frame resolved into a target", 20, 60, 4, true, 3, 3, 3},
        {"target at the game's rate", 60, 60, 1, true, 1, 0, 0},
        {"unknown source rate", 0, 60, 1, true, 1, 0, 0},
        {"shown framebuffer not drawn by the workload", 20, 60, 1, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeQueue(clock);
        {
            std::lock_guard lock(shared().configMutex);
            shared().discardFramebuffers = true;  // every target made afresh
        }
        {
            std::lock_guard lock(shared().progressMutex);
            shared().frameProgress = {};
        }
        shared().renderTargetManager.setMultisampling({c.samples});
        targetRate(c.target);
        prepareWorkload(0, c.sourceRate, 1, c.shown);
        queue->processWorkloadFrames(0);
        EXPECT_EQ(framesRecorded(), c.frames);
        EXPECT_EQ(matchesRun(), 1u);  // a target rate always matches
        const Ulvo::FrameProgress progress = currentProgress();
        EXPECT_EQ(progress.total, c.frames);
        EXPECT_EQ(progress.produced, c.produced);
        EXPECT_FALSE(progress.stop);
        std::lock_guard lock(shared().progressMutex);
        ASSERT_EQ(shared().interpolationTargets.size(), c.targets);
        for (const auto& target : shared().interpolationTargets) {
            EXPECT_EQ(target->address, shownAddress);
            EXPECT_EQ(target->sampleCount(), 1u);
            EXPECT_FALSE(target->isEmpty());  // drawn into or resolved into
        }
        std::lock_guard candidates(shared().candidateMutex);
        EXPECT_EQ(shared().displayCandidates, (std::vector<uint32_t>{shownAddress, 0x300000}));
    }
}

TEST_F(WorkloadPacingTest, TheNextPresentRequestWaitsForTheOldOneToShowATargetBeforeDrawingIntoIt) {
    targetRate(60);
    prepareWorkload(0, 20, 1);
    queue->processWorkloadFrames(0);
    ASSERT_EQ(currentProgress().produced, 2u);
    const uint32_t firstRecord = shared().frameProgressIndex;

    // The present thread has shown the first generated frame only when the next workload starts.
    {
        std::lock_guard lock(shared().progressMutex);
        shared().frameProgress[firstRecord].presented = 1;
    }
    prepareWorkload(1, 20, 2);
    std::thread pacing([&] {
        queue->processWorkloadFrames(1);
    });
    // The present thread goes on: it shows the rest of the old record.
    {
        std::lock_guard lock(shared().progressMutex);
        shared().frameProgress[firstRecord].presented = 3;
    }
    shared().progressCondition.notify_all();
    pacing.join();
    EXPECT_NE(shared().frameProgressIndex, firstRecord);
    EXPECT_EQ(currentProgress().total, 3u);
    EXPECT_EQ(currentProgress().produced, 2u);
    EXPECT_EQ(framesRecorded(), 6u);
}

TEST_F(WorkloadPacingTest, APausedRepeatKeepsItsInterpolationStatesAndAnyOtherWorkloadSwapsThem) {
    prepareWorkload(0, 20, 1);
    queue->processWorkloadFrames(0);
    const Ulvo::InterpolationState* first = &queue->currentInterpolationState();
    ASSERT_EQ(first->workloadIndices, (std::vector<uint32_t>{0}));

    Ulvo::Workload& repeat = prepareWorkload(0, 20, 2);
    repeat.paused = true;
    repeat.interpolationWeight = 0.25f;
    queue->processWorkloadFrames(0);
    EXPECT_EQ(&queue->currentInterpolationState(), first);
    EXPECT_EQ(framesRecorded(), 2u);  // a paused workload is recorded once

    Ulvo::Workload& other = prepareWorkload(1, 20, 3);
    other.paused = true;  // paused, but a different slot than the state describes
    queue->processWorkloadFrames(1);
    EXPECT_NE(&queue->currentInterpolationState(), first);
    EXPECT_EQ(queue->currentInterpolationState().workloadIndices, (std::vector<uint32_t>{1}));

    prepareWorkload(2, 20, 4);
    queue->processWorkloadFrames(2);
    EXPECT_EQ(&queue->currentInterpolationState(), first);
}

TEST_F(WorkloadPacingTest, AResizeDiscardsEveryTargetAfterThePresentThreadShowedWhatWasProduced) {
    prepareWorkload(0, 20, 1);
    queue->processWorkloadFrames(0);
    const Ulvo::RenderTargetKey shownKey(shownAddress, shownWidth, 2, Ulvo::RenderTarget::usageColor);
    ASSERT_FALSE(shared().renderTargetManager.get(shownKey, true)->isEmpty());

    shared().framebufferManager.tileCopies()[7] = Ulvo::TileCopy{};
    {
        std::lock_guard lock(shared().progressMutex);
        for (int i = 0; i < 2; ++i) {
            shared().interpolationTargets.push_back(std::make_unique<Ulvo::RenderTarget>(
                shownAddress, Ulvo::RenderTarget::usageColor, vantle::RenderMultisampling{}, false));
        }
        Ulvo::FrameProgress& progress = shared().frameProgress[shared().frameProgressIndex];
        progress.produced = 2;
        progress.presented = 1;  // one generated frame still to show
    }
    {
        std::lock_guard lock(shared().configMutex);
        shared().swapChainSizeChanged = true;
    }
    Ulvo::Workload& empty = queue->workload(1);
    empty.reset();
    empty.presentCounter = 2;
    empty.handoffId = 2;
    std::thread pacing([&] {
        queue->processWorkloadFrames(1);
    });
    size_t targetsWhenShown = 0;
    {
        std::lock_guard lock(shared().progressMutex);
        targetsWhenShown = shared().interpolationTargets.size();
        shared().frameProgress[shared().frameProgressIndex].presented = 2;
    }
    shared().progressCondition.notify_all();
    pacing.join();
    EXPECT_EQ(targetsWhenShown, 2u);
    EXPECT_EQ(interpolationTargets(), 0u);
    EXPECT_TRUE(shared().renderTargetManager.get(shownKey, true)->isEmpty());
    EXPECT_TRUE(shared().framebufferManager.tileCopies().empty());
    std::lock_guard lock(shared().configMutex);
    EXPECT_FALSE(shared().swapChainSizeChanged);
}

TEST_F(WorkloadPacingTest, FramesBehindTheBudgetAreSkippedAndTheRecordIsStopped) {
    // Every reading of the clock is 30 ms later: the second frame is already behind its share
    // of the 50 ms game frame.
    SteppingClock slow(30000);
    makeQueue(slow);
    targetRate(60);
    prepareWorkload(0, 20, 1);
    queue->processWorkloadFrames(0);
    EXPECT_EQ(framesRecorded(), 1u);
    const Ulvo::FrameProgress progress = currentProgress();
    EXPECT_EQ(progress.total, 3u);
    EXPECT_EQ(progress.produced, 0u);
    EXPECT_TRUE(progress.stop);  // the present thread shows what was produced and no more
    // The skipped frames count as shown: the next workload starts on time.
    EXPECT_EQ(queue->framePacing().sourceTicks(), 60);
}

TEST_F(WorkloadPacingTest, ASettingsChangeIsMarkedAppliedAndDiscardsTheTargetsOnlyWhenItAsksTo) {
    prepareWorkload(0, 20, 1);
    queue->processWorkloadFrames(0);
    const Ulvo::RenderTargetKey shownKey(shownAddress, shownWidth, 2, Ulvo::RenderTarget::usageColor);
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discarding" : "keeping");
        shared().setUserConfig(shared().userConfig, discard);
        queue->workload(1).reset();
        queue->processWorkloadFrames(1);  // draws nothing
        EXPECT_EQ(shared().renderTargetManager.get(shownKey, true)->isEmpty(), discard);
        std::lock_guard lock(shared().configMutex);
        EXPECT_TRUE(shared().userConfigApplied);
        EXPECT_FALSE(shared().userConfigChanged);
        EXPECT_FALSE(shared().discardFramebuffers);
    }
}

// The queue's own thread paces handed-over workloads while the test stops it at any point,
// also while the thread waits for frames the present thread never shows: destruction always
// ends. Run under ThreadSanitizer by the test script.
TEST(WorkloadPacingThreads, StartRunResizeSettingsPauseAndShutdownEndCleanly) {
    auto log = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface = test_support::CreateRecordingInterface(log);
    std::unique_ptr<vantle::RenderDevice> device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    RecordingSurroundings surroundings(*renderInterface, *device, false);
    Ulvo::PresentQueue presentQueue;  // not set up: every present counts as shown at once
    Ulvo::SharedResources& shared = surroundings.shared;
    for (uint32_t cycle = 0; cycle < 100; ++cycle) {
        // In even cycles the test plays the present thread, showing every produced frame; in odd
        // ones nobody does, so the workload thread may wait for them when the queue goes.
        const bool presenting = cycle % 2 == 0;
        bool playing = presenting;
        std::thread presentPlayer;
        if (presenting) {
            presentPlayer = std::thread([&] {
                std::unique_lock lock(shared.progressMutex);
                while (true) {
                    shared.progressCondition.wait(lock, [&] {
                        return !playing || shared.frameProgress[0].presented < shared.frameProgress[0].produced ||
                               shared.frameProgress[1].presented < shared.frameProgress[1].produced;
                    });
                    if (!playing) {
                        return;
                    }
                    for (Ulvo::FrameProgress& progress : shared.frameProgress) {
                        progress.presented = progress.produced;
                    }
                    shared.progressCondition.notify_all();
                }
            });
        }
        auto queue = std::make_unique<Ulvo::WorkloadQueue>();
        surroundings.setupQueue(*queue, &presentQueue, nullptr);  // the product's processing
        {
            std::lock_guard lock(shared.configMutex);
            shared.userConfig.refreshRate = Ulvo::UserConfiguration::RefreshRate::Manual;
            shared.userConfig.refreshRateTarget = 60;
        }
        shared.framebufferManager.get(shownAddress, 2, 32, 24).displayed.store(true);
        const uint64_t handOvers = 1 + cycle % 3;
        for (uint64_t id = 1; id <= handOvers; ++id) {
            Ulvo::Workload& workload = queue->workload(queue->writeCursor());
            workload.reset();
            RecordingSurroundings::addPair(workload, shownAddress, 32, pixels(0, 0, 32, 24), 1);
            workload.refreshRate = 20;
            workload.viFramebufferSize = {32, 24};
            workload.presentCounter = id;
            workload.handoffId = id;
            if (id == 2) {
                std::lock_guard lock(shared.configMutex);
                shared.swapChainSizeChanged = true;  // the window was resized
            }
            if (id == 3) {
                shared.setUserConfig(shared.userConfig, true);  // a discarding settings change
            }
            queue->advanceToNextWorkload();
        }
        if (presenting) {
            // The last workload again, paused, once the thread has caught up.
            queue->waitForWorkloadId(handOvers);
            queue->waitForIdle();
            Ulvo::Workload& repeat = queue->workload(queue->previousWorkloadIndex());
            repeat.paused = true;
            repeat.handoffId = handOvers + 1;
            queue->submitWorkload();
            queue->waitForWorkloadId(handOvers + 1);
        }
        queue.reset();
        {
            std::lock_guard lock(shared.progressMutex);
            playing = false;
            shared.frameProgress = {};
        }
        shared.progressCondition.notify_all();
        if (presentPlayer.joinable()) {
            presentPlayer.join();
        }
    }
}

}  // namespace
}  // namespace workload_pacing_test
}  // namespace workload_recording_tests
