// The workload queue's ring, its waits and its two threads on the recording backend. The
// processing of a workload (frame pacing and recording) is played by the test: it notes the
// slot, publishes the workload as processed and finishes the slot, as the real one does at its
// end, and can be held at a gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "render_queues_fixture.h"

namespace renderer_framebuffers_tests {
namespace workload_queue_test {
namespace {

class WorkloadQueueTest : public RenderQueuesFixture {
protected:
    // Processing that notes each slot, waits at `holdSlot0` while processing slot 0 for the
    // first time, then publishes and finishes the slot unless the workload is paused.
    void startPlayedProcessing() {
        setupWorkloadQueue([this](Ulvo::WorkloadQueue& queue, uint32_t slot) {
            Ulvo::Workload& workload = queue.workload(slot);
            {
                std::lock_guard lock(mutex);
                processedSlots.push_back(slot);
            }
            if (slot == 0 && !slot0Finished.load()) {
                holdSlot0.waitOpen();
            }
            queue.markWorkloadProcessed(workload.handoffId);
            if (!workload.paused) {
                if (slot == 0) {
                    slot0Finished.store(true);
                }
                queue.advanceDoneCursor();
            }
        });
    }

    // Stamps the slot at the write cursor as the State does and hands it over.
    void handOver(uint64_t id, bool paused = false) {
        Ulvo::Workload& workload = workloadQueue->workload(workloadQueue->writeCursor());
        workload.handoffId = id;
        workload.paused = paused;
        workloadQueue->advanceToNextWorkload();
    }

    std::vector<uint32_t> slots() {
        std::lock_guard lock(mutex);
        return processedSlots;
    }

    std::mutex mutex;
    std::vector<uint32_t> processedSlots;
    Gate holdSlot0;
    std::atomic<bool> slot0Finished{false};
};

TEST_F(WorkloadQueueTest, AFreshRingTakesTwoHandOversAndTheThirdWaitsUntilSlotZeroIsDone) {
    startPlayedProcessing();                                // slot 0 is held until the third hand-over is under way
    EXPECT_EQ(workloadQueue->previousWorkloadIndex(), 3u);  // write cursor 0
    handOver(1);
    EXPECT_EQ(workloadQueue->previousWorkloadIndex(), 0u);
    handOver(2);
    EXPECT_EQ(workloadQueue->writeCursor(), 2u);

    bool slot0WasDoneWhenItReturned = false;
    std::thread producer([&] {
        handOver(3);  // the next slot, 3, is the done cursor until slot 0 is finished
        slot0WasDoneWhenItReturned = slot0Finished.load();
    });
    holdSlot0.open();
    producer.join();
    EXPECT_TRUE(slot0WasDoneWhenItReturned);
    EXPECT_EQ(workloadQueue->writeCursor(), 3u);
    workloadQueue->waitForWorkloadId(3);
    EXPECT_EQ(slots(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(WorkloadQueueTest, SetupGivesEachDrawDataBuilderItsOwnUploader) {
    Ulvo::DrawDataBuilders& builders = workloadQueue->drawDataBuilders();
    EXPECT_EQ(builders.viewProjectionBuilder.uploader(), nullptr);
    startPlayedProcessing();
    const Ulvo::BufferUploader* uploaders[] = {builders.viewProjectionBuilder.uploader(),
                                               builders.worldTransformBuilder.uploader(),
                                               builders.tileBuilder.uploader(), builders.lookAtBuilder.uploader()};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(uploaders[i], nullptr);
        for (size_t j = 0; j < i; ++j) {
            EXPECT_NE(uploaders[i], uploaders[j]);
        }
    }
}

TEST_F(WorkloadQueueTest, SubmitWorkloadProcessesTheLastHandedOverSlotOnceMore) {
    holdSlot0.open();
    startPlayedProcessing();
    handOver(1);
    workloadQueue->waitForWorkloadId(1);
    workloadQueue->waitForIdle();

    // Paused mode: the State re-stamps the previous slot and re-submits it.
    Ulvo::Workload& previous = workloadQueue->workload(workloadQueue->previousWorkloadIndex());
    previous.handoffId = 2;
    previous.paused = true;
    workloadQueue->submitWorkload();
    workloadQueue->waitForWorkloadId(2);
    workloadQueue->waitForIdle();
    EXPECT_EQ(slots(), (std::vector<uint32_t>{0, 0}));

    // The paused pass did not finish the slot again: two more hand-overs still fit.
    handOver(3);
    handOver(4);
    workloadQueue->waitForWorkloadId(4);
    EXPECT_EQ(slots(), (std::vector<uint32_t>{0, 0, 1, 2}));
}

TEST_F(WorkloadQueueTest, WaitsForIdsReturnAtOnceForZeroAndWhenTheQueueIsDestroyed) {
    holdSlot0.open();
    startPlayedProcessing();
    workloadQueue->waitForWorkloadId(0);

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        workloadQueue->waitForWorkloadId(99);  // never reached
        returned = true;
    });
    while (workloadQueue->workloadIdWaiters() == 0) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned);
    workloadQueue.reset();
    waiter.join();
    EXPECT_TRUE(returned);
}

TEST_F(WorkloadQueueTest, DestroyingAQueueWhoseThreadWaitsEndsBothThreadsWithoutProcessing) {
    startPlayedProcessing();
    workloadQueue.reset();  // joins "Ulvo Workload" (waiting for a slot) and "Ulvo Idle"
    EXPECT_TRUE(slots().empty());
}

TEST_F(WorkloadQueueTest, AWorkloadWaitingForItsPresentIsReleasedWhenItsQueueStops) {
    // The present queue runs but never shows present 5: the workload thread waits for it.
    setupPresentQueue();
    startPlayedProcessing();
    Ulvo::Workload& workload = workloadQueue->workload(0);
    workload.presentCounter = 5;
    handOver(1);
    workloadQueue->stop();  // would hang if the wait had no exit for its own queue
    EXPECT_TRUE(slots().empty());
}

TEST_F(WorkloadQueueTest, IdleWorkIsOneEmptyDispatchAtATimeOnlyWhileSwitchedOnAndTheWorkerIsFree) {
    holdSlot0.open();
    startPlayedProcessing();
    const std::string dispatch = "commandList#1.dispatch(1, 1, 1)";

    // Off: the thread sleeps on its condition; a processed workload shows it dispatched nothing.
    handOver(1);
    workloadQueue->waitForWorkloadId(1);
    EXPECT_EQ(countCalls(dispatch), 0u);

    // On: an empty 1 x 1 x 1 group of the idle pipeline, one per pass, a millisecond apart.
    const auto switchedOn = std::chrono::steady_clock::now();
    workloadQueue->setIdleActive(true);
    waitForLog([&](const std::vector<std::string>& calls) {
        return std::count(calls.begin(), calls.end(), dispatch) >= 5;
    });
    EXPECT_GE(std::chrono::steady_clock::now() - switchedOn, std::chrono::milliseconds(4));
    std::vector<std::string> calls = log->callsStartingWith("commandList#1.");
    auto first = std::find(calls.begin(), calls.end(), dispatch);
    ASSERT_GE(first - calls.begin(), 3);
    EXPECT_EQ(*(first - 3), "commandList#1.begin()");
    EXPECT_EQ(*(first + 1), "commandList#1.end()");

    // While recording holds the worker, nothing is dispatched.
    {
        std::lock_guard worker(workloadQueue->workerMutex());
        const size_t before = countCalls(dispatch);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        EXPECT_EQ(countCalls(dispatch), before);
    }
    workloadQueue->setIdleActive(false);
}

TEST_F(WorkloadQueueTest, SetUpMakesTheFramebufferRendererAndTheRenderTargetResetDropsItsDummies) {
    setupWorkloadQueue([](Ulvo::WorkloadQueue&, uint32_t) {});
    // Set-up made the renderer on the queue's worker: its dummies come from the device.
    Ulvo::FramebufferRenderer& renderer = workloadQueue->framebufferRenderer();
    log->clear();
    renderer.createDummyTargets(*workloadWorker, false, 1.0f, {});
    std::vector<std::string> dummies;
    for (const std::string& call : log->calls()) {
        if (call.find(".setName(") != std::string::npos && call.find("Framebuffer Renderer") != std::string::npos) {
            dummies.push_back(call.substr(0, call.find('.')));
        }
    }
    ASSERT_EQ(dummies.size(), 2u);

    log->clear();
    workloadQueue->resetRenderTargets();
    for (const std::string& dummy : dummies) {
        EXPECT_EQ(log->callsStartingWith(dummy + ".destroy()").size(), 1u) << dummy;
    }
}

TEST(RenderHooks, NoneAreInstalledUntilTheHostSetsThem) {
    EXPECT_EQ(Ulvo::GetRenderHookInit(), nullptr);
    EXPECT_EQ(Ulvo::GetRenderHookDraw(), nullptr);
    EXPECT_EQ(Ulvo::GetRenderHookDeinit(), nullptr);
}

}  // namespace
}  // namespace workload_queue_test
}  // namespace renderer_framebuffers_tests
