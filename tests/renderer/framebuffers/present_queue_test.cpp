// The present queue on the recording backend: the screen viewport, the request ring, dropped
// and blank requests, vertical sync by refresh-rate setting, pacing of generated frames, the
// downsampled image and the measured presentation rate. The test plays the workload thread: it publishes frame progress
// and interpolation targets in the shared resources as that thread does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render_queues_fixture.h"
#include "ulvo/presentation_rate.h"
#include "ulvo/render_target.h"
#include "ulvo/vi_renderer.h"

namespace renderer_framebuffers_tests {
namespace present_queue_test {
namespace {

constexpr uint32_t framebufferAddress = 0x100000;

// A 320 x 240 picture of 16-bit pixels whose framebuffer starts at `address`.
Ulvo::VI pictureAt(uint32_t address) {
    Ulvo::VI vi;
    vi.statusReg = 2;
    vi.widthReg = 320;
    vi.originReg = address + 640;  // the first displayed line follows one line of the framebuffer
    vi.hStartReg = (0x6Cu << 16) | 0x2EC;
    vi.vStartReg = (0x25u << 16) | 0x1FF;
    vi.xScaleReg = 0x200;
    vi.yScaleReg = 0x400;
    return vi;
}

TEST(ScreenViewport, FitsThePictureAlongTheTighterSideAndCentresIt) {
    struct Case {
        uint32_t width, height;
        Ulvo::float2 scale;
        uint32_t downsample;
        bool useVISize;
        float x, y, w, h;
        int32_t left, top, right, bottom;
    };
    const Case cases[] = {
        // 320 x 240 at scale 2 on 1920 x 1080: f = 1080 / 480, pillar-boxed.
        {1920, 1080, {2.0f, 2.0f}, 1, false, 240.0f, 0.0f, 1440.0f, 1080.0f, 240, 0, 1680, 1080},
        // Downsampling by 2 keeps the fit: only the proportions count.
        {1920, 1080, {2.0f, 2.0f}, 2, false, 240.0f, 0.0f, 1440.0f, 1080.0f, 240, 0, 1680, 1080},
        // A square window letter-boxes a 4:3 picture.
        {1000, 1000, {1.0f, 1.0f}, 1, false, 0.0f, 125.0f, 1000.0f, 750.0f, 0, 125, 1000, 875},
        // The VI's own size (320 x 240 here) when black borders are removed.
        {640, 480, {1.0f, 1.0f}, 1, true, 0.0f, 0.0f, 640.0f, 480.0f, 0, 0, 640, 480},
    };
    for (const Case& c : cases) {
        Ulvo::ScreenViewport screen = Ulvo::computeScreenViewport(c.width, c.height, pictureAt(framebufferAddress),
                                                                  c.scale, c.downsample, c.useVISize);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " downsample " << c.downsample);
        EXPECT_FLOAT_EQ(screen.viewport.x, c.x);
        EXPECT_FLOAT_EQ(screen.viewport.y, c.y);
        EXPECT_FLOAT_EQ(screen.viewport.width, c.w);
        EXPECT_FLOAT_EQ(screen.viewport.height, c.h);
        EXPECT_EQ(screen.viewport.minDepth, 0.0f);
        EXPECT_EQ(screen.viewport.maxDepth, 1.0f);
        EXPECT_EQ(screen.scissor.left, c.left);
        EXPECT_EQ(screen.scissor.top, c.top);
        EXPECT_EQ(screen.scissor.right, c.right);
        EXPECT_EQ(screen.scissor.bottom, c.bottom);
    }
}

class PresentQueueTest : public RenderQueuesFixture {
protected:
    void handOver(uint64_t presentId, uint64_t workloadId, const Ulvo::VI& vi) {
        Ulvo::PresentRequest& request = presentQueue->request(presentQueue->writeCursor());
        request.vi = vi;
        request.presentId = presentId;
        request.workloadId = workloadId;
        request.repeat = false;
        presentQueue->advanceToNextPresent();
    }

    // Waits until the request was presented and the thread is between requests.
    void waitShown(uint64_t presentId) {
        presentQueue->waitForPresentId(presentId);
        presentQueue->waitForIdle();
    }

    void configure(Ulvo::UserConfiguration::RefreshRate refreshRate, uint32_t targetRate = 0, uint32_t sourceRate = 0) {
        std::lock_guard lock(shared.configMutex);
        shared.userConfig.refreshRate = refreshRate;
        shared.targetRate = targetRate;
        shared.sourceRate = sourceRate;
    }

    // What the workload thread leaves behind once it drew the framebuffer at `address`: its
    // record in the shared manager, the address as a display candidate, and its render target
    // at scale 2.
    Ulvo::RenderTarget& drawnFramebuffer(uint32_t address, uint32_t downsampleMultiplier = 1) {
        shared.framebufferManager.get(address, 2, 320, 240);
        {
            std::lock_guard lock(shared.candidateMutex);
            shared.displayCandidates = {address};
            shared.candidateSet = {address};
        }
        Ulvo::RenderTarget* target = shared.renderTargetManager.get(
            Ulvo::RenderTargetKey(address, 320, 2, Ulvo::RenderTarget::usageColor), true);
        target->resize(*presentWorker, 640, 480);
        target->resolutionScale = {2.0f, 2.0f};
        target->downsampleMultiplier = downsampleMultiplier;
        return *target;
    }

    void setProgress(uint32_t presented, uint32_t produced, uint32_t total, bool stop) {
        std::lock_guard lock(shared.progressMutex);
        shared.frameProgress[shared.frameProgressIndex] = {presented, produced, total, stop};
    }

    Ulvo::FrameProgress progress() {
        std::lock_guard lock(shared.progressMutex);
        return shared.frameProgress[shared.frameProgressIndex];
    }

    std::vector<std::string> presentCalls() {
        return log->callsStartingWith("swapChain#1.present(");
    }
    std::vector<std::string> presentListCalls(const std::string& operation) {
        return log->callsStartingWith("commandList#2." + operation);
    }
};

TEST_F(PresentQueueTest, OfTwoRequestsHandedOverBeforeTheThreadWakesOnlyTheNewerIsDrawn) {
    setProgress(0, 0, 2, false);
    handOver(1, 0, Ulvo::VI{});
    handOver(2, 0, Ulvo::VI{});
    setupPresentQueue();
    waitShown(2);
    EXPECT_EQ(presentQueue->presentedId(), 2u);
    EXPECT_EQ(presentCalls().size(), 1u);  // the older one was marked presented without drawing
    EXPECT_EQ(progress().presented, 2u);   // and its generated frames counted as shown
}

TEST_F(PresentQueueTest, ABlankPictureShowsBlackAndStillAdvancesThePresentedId) {
    setupPresentQueue();
    handOver(7, 0, Ulvo::VI{});
    waitShown(7);
    EXPECT_EQ(presentQueue->presentedId(), 7u);
    EXPECT_EQ(presentCalls().size(), 1u);
    EXPECT_EQ(presentListCalls("clearColor(").size(), 1u);
    EXPECT_TRUE(presentListCalls("drawInstanced(").empty());
    EXPECT_EQ(log->callsStartingWith("swapChain#1.resize(").size(), 1u);  // the first request sized the swap chain
    std::lock_guard lock(shared.configMutex);
    EXPECT_EQ(shared.swapChainWidth, settings.windowWidth);
    EXPECT_EQ(shared.swapChainHeight, settings.windowHeight);
    EXPECT_TRUE(shared.swapChainSizeChanged);
}

class PresentWaitTest : public PresentQueueTest {
protected:
    void SetUp() override {
        settings.deviceCapabilities.presentWait = true;
        PresentQueueTest::SetUp();
    }
};

TEST_F(PresentWaitTest, ManualRefreshTurnsVerticalSyncOffAndSkipsThePresentWait) {
    using RefreshRate = Ulvo::UserConfiguration::RefreshRate;
    struct Case {
        RefreshRate refreshRate;
        std::vector<std::string> vsyncCalls;
        size_t waits;
    };
    // Vertical sync starts on: only a change of the setting is applied.
    const Case cases[] = {{RefreshRate::Manual, {"swapChain#1.setVsyncEnabled(false)"}, 0},
                          {RefreshRate::Original, {"swapChain#1.setVsyncEnabled(true)"}, 1},
                          {RefreshRate::Display, {}, 1},
                          {RefreshRate::Manual, {"swapChain#1.setVsyncEnabled(false)"}, 0}};
    setupPresentQueue();
    uint64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.refreshRate));
        configure(c.refreshRate);
        log->clear();
        handOver(++id, 0, Ulvo::VI{});
        waitShown(id);
        EXPECT_EQ(log->callsStartingWith("swapChain#1.setVsyncEnabled("), c.vsyncCalls);
        EXPECT_EQ(log->callsStartingWith("swapChain#1.wait(").size(), c.waits);
        EXPECT_EQ(presentCalls().size(), 1u);
    }
}

TEST_F(PresentQueueTest, GeneratedFramesArePacedToTheTargetRate) {
    Ulvo::RenderTarget& target = drawnFramebuffer(framebufferAddress);
    for (int i = 0; i < 2; i++) {
        shared.interpolationTargets.push_back(std::make_unique<Ulvo::RenderTarget>(
            framebufferAddress, Ulvo::RenderTarget::usageColor, target.multisampling, false));
        shared.interpolationTargets.back()->resize(*presentWorker, 640, 480);
    }
    setProgress(0, 2, 3, false);  // three frames planned, the two generated ones recorded
    configure(Ulvo::UserConfiguration::RefreshRate::Manual, 60, 20);
    setupPresentQueue();
    handOver(1, 0, pictureAt(framebufferAddress));
    waitShown(1);

    ASSERT_EQ(presentCalls().size(), 3u);
    EXPECT_EQ(progress().presented, 2u);  // the two generated frames
    const auto starts = swapChain->presentStarts();
    ASSERT_EQ(starts.size(), 3u);
    for (size_t i = 1; i < starts.size(); i++) {
        EXPECT_GE(starts[i] - starts[i - 1], std::chrono::nanoseconds(1'000'000'000 / 60)) << "present " << i + 1;
    }
    EXPECT_EQ(presentListCalls("drawInstanced(3, 1, 0, 0)").size(), 3u);
}

TEST_F(PresentQueueTest, AWaitForAGeneratedFrameEndsWhenTheQueueStops) {
    drawnFramebuffer(framebufferAddress);
    setProgress(0, 0, 3, false);  // three frames planned, none generated yet, none to come
    setupPresentQueue();
    handOver(1, 0, pictureAt(framebufferAddress));
    presentQueue->waitForPresentId(1);  // published with the first frame, before the wait
    presentQueue.reset();               // would hang if the wait had no exit
    EXPECT_EQ(presentCalls().size(), 1u);
}

TEST_F(PresentQueueTest, ADownsampledTargetIsShownFromItsDownsampledTextureAtHalfSize) {
    drawnFramebuffer(framebufferAddress, 2);
    setupPresentQueue();
    handOver(1, 0, pictureAt(framebufferAddress));
    waitShown(1);
    std::vector<std::string> constants = presentListCalls("setGraphicsPushConstants(");
    ASSERT_EQ(constants.size(), 1u);
    // videoResolution = 320 x 240 x scale 2 / 2, textureResolution = 640 x 480 / 2, gamma 1.
    const auto word = [](float value) {
        return std::to_string(std::bit_cast<uint32_t>(value));
    };
    const std::string expected = "commandList#2.setGraphicsPushConstants(0, [" + word(320.0f) + ", " + word(240.0f) +
                                 ", " + word(320.0f) + ", " + word(240.0f) + ", " + word(1.0f) + "], 0, 20)";
    EXPECT_EQ(constants[0], expected);
    EXPECT_FALSE(presentListCalls("dispatch(").empty());  // the box filter ran
}

TEST_F(PresentQueueTest, AFullRingMakesTheProducerWaitUntilARequestIsDone) {
    setupWorkloadQueue([](Ulvo::WorkloadQueue&, uint32_t) {});
    setupPresentQueue();
    for (uint64_t id = 1; id <= 3; id++) {
        handOver(id, 0, Ulvo::VI{});
        waitShown(id);
    }
    // The done cursor is 3; requests waiting for workload 1 fill the ring up to write cursor 2.
    for (uint64_t id = 4; id <= 6; id++) {
        handOver(id, 1, Ulvo::VI{});
    }
    ASSERT_EQ(presentQueue->writeCursor(), 2u);
    uint64_t presentedWhenItReturned = 0;
    std::thread producer([&] {
        handOver(7, 1, Ulvo::VI{});
        presentedWhenItReturned = presentQueue->presentedId();
    });
    workloadQueue->markWorkloadProcessed(1);
    producer.join();
    EXPECT_GE(presentedWhenItReturned, 4u);  // a request of the full ring had been finished first
    waitShown(7);
    EXPECT_EQ(presentQueue->writeCursor(), 3u);
}

TEST_F(PresentQueueTest, DestroyingTheQueueEndsItsThreadsWaitForAWorkloadThatNeverComes) {
    setupWorkloadQueue([](Ulvo::WorkloadQueue&, uint32_t) {}, false);
    setupPresentQueue();
    handOver(1, 5, Ulvo::VI{});  // workload 5 is never recorded
    while (workloadQueue->workloadIdWaiters() == 0) {
        std::this_thread::yield();
    }
    presentQueue.reset();  // would hang if the present thread's wait had no exit for its own queue
    EXPECT_EQ(presentCalls().size(), 0u);
}

// The presents' times in milliseconds, and the rates in thousandths of frames per second that
// the presents closing an interval publish, in order.
TEST(PresentationRateMeter, EachIntervalOfASecondOrMoreGivesItsPresentsOverItsLength) {
    struct Case {
        const char* what;
        std::vector<int64_t> presents;
        std::vector<uint32_t> rates;
    };
    auto steady = [](int64_t first, int64_t last, int64_t step) {
        std::vector<int64_t> times;
        for (int64_t t = first; t <= last; t += step) {
            times.push_back(t);
        }
        return times;
    };
    std::vector<int64_t> fifty_then_twenty_five = steady(0, 1000, 20);
    for (int64_t t : steady(1040, 2000, 40)) {
        fifty_then_twenty_five.push_back(t);
    }
    const Case cases[] = {
        {"a first present only begins the first interval", {0}, {}},
        {"a second's worth of presents is not yet an interval", steady(0, 980, 20), {}},
        {"50 Hz, then 25 Hz", fifty_then_twenty_five, {50000, 25000}},
        {"one present after a pause of three seconds", {0, 3000}, {333}},
        {"an interval ends at the first present past a second", {0, 600, 1200}, {1666}},
        {"7 ms apart: 143 presents over 1,001 ms", steady(0, 1015, 7), {142857}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ulvo::PresentationRateMeter meter;
        const platform::TimePoint start{};
        std::vector<uint32_t> rates;
        for (int64_t t : c.presents) {
            if (std::optional<uint32_t> rate = meter.recordPresent(start + std::chrono::milliseconds(t))) {
                rates.push_back(*rate);
            }
        }
        EXPECT_EQ(rates, c.rates);
    }
}

// The present thread measures every successful present: nothing is published before its first
// interval has passed, and what it publishes is at most the presents made per second.
TEST_F(PresentQueueTest, TheMeasuredPresentationRateIsPublishedInTheSharedResources) {
    auto presentedRate = [&] {
        std::lock_guard lock(shared.configMutex);
        return shared.presentedRate;
    };
    setupPresentQueue();
    handOver(1, 0, Ulvo::VI{});
    waitShown(1);
    EXPECT_EQ(presentedRate(), 0u);

    uint64_t id = 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (presentedRate() == 0 && std::chrono::steady_clock::now() < deadline) {
        handOver(++id, 0, Ulvo::VI{});
        waitShown(id);
    }
    const uint32_t rate = presentedRate();
    EXPECT_GT(rate, 0u);
    EXPECT_LE(rate, presentCalls().size() * 1000u);
}

TEST_F(PresentQueueTest, StartHandOverPresentAndDestroyRunCleanOneHundredTimes) {
    for (int cycle = 0; cycle < 100; cycle++) {
        presentQueue = std::make_unique<Ulvo::PresentQueue>();
        workloadQueue = std::make_unique<Ulvo::WorkloadQueue>();
        setupWorkloadQueue([](Ulvo::WorkloadQueue& queue, uint32_t slot) {
            queue.markWorkloadProcessed(queue.workload(slot).handoffId);
            queue.advanceDoneCursor();
        });
        setupPresentQueue();
        Ulvo::Workload& workload = workloadQueue->workload(workloadQueue->writeCursor());
        workload.handoffId = 1;
        workload.presentCounter = 0;
        workloadQueue->advanceToNextWorkload();
        handOver(1, 1, Ulvo::VI{});
        presentQueue->waitForPresentId(1);
        ASSERT_EQ(presentQueue->presentedId(), 1u) << "cycle " << cycle;
        presentQueue->waitForIdle();
        // Each queue's thread waits on the other: both stop before either goes.
        workloadQueue->stop();
        presentQueue->stop();
        workloadQueue.reset();
        presentQueue.reset();
    }
}

}  // namespace
}  // namespace present_queue_test
}  // namespace renderer_framebuffers_tests
