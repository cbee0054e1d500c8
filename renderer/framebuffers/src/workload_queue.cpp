/*
 * Consumes the workloads that a producer places in a ring. One thread takes a slot, waits for the
 * present request that preceded it and hands the slot to processing_. A second thread sends small
 * compute dispatches while idle work is active and the command list is free. setup creates the
 * renderers before it starts either thread. stop clears running_ first, then wakes the conditions
 * the threads may sleep on and joins them. Other threads follow progress through
 * processedWorkloadId_, which is guarded by processedMutex_.
 */
#include "ulvo/workload_queue.h"

#include "ulvo/present_queue.h"
#include "ulvo/shared_resources.h"
#include "ulvo/thread_utilities.h"

namespace Ulvo {

namespace {

constexpr uint64_t timerSamples = 120;
constexpr uint32_t queryCount = 2;  // timestamps around one submission

// Each pointer is atomic on its own, so a getter can run on a render thread while SetRenderHooks
// stores a new value.
struct RenderHooks {
    std::atomic<RenderHookInit> init{nullptr};
    std::atomic<RenderHookDraw> draw{nullptr};
    std::atomic<RenderHookDeinit> deinit{nullptr};
};

RenderHooks& renderHooks() {
    // Being a function-local static, the record is built on first use, so hooks can be set during
    // another file's static initialisation.
    static RenderHooks hooks;
    return hooks;
}

// Wakes everyone waiting on `condition` after a flag they test was changed outside `mutex`:
// taking the mutex once orders the change before any waiter's next test.
void wakeAll(std::mutex& mutex, std::condition_variable& condition) {
    { std::lock_guard lock(mutex); }
    condition.notify_all();
}

}  // namespace

void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    renderHooks().init = init;
    renderHooks().draw = draw;
    renderHooks().deinit = deinit;
}

RenderHookInit GetRenderHookInit() {
    return renderHooks().init;
}
RenderHookDraw GetRenderHookDraw() {
    return renderHooks().draw;
}
RenderHookDeinit GetRenderHookDeinit() {
    return renderHooks().deinit;
}

WorkloadQueue::WorkloadQueue()
    : processing_([](WorkloadQueue& queue, uint32_t slot) {
          // The default step. replaceWorkloadProcessing swaps in another callable, which the
          // workload thread then calls in its place.
          queue.processWorkloadFrames(slot);
      }),
      timers_{ProfilingTimer(timerSamples), ProfilingTimer(timerSamples), ProfilingTimer(timerSamples),
              ProfilingTimer(timerSamples)} {
    for (Workload& workload : workloads_) {
        workload.reset();
    }
}

WorkloadQueue::~WorkloadQueue() {
    stop();
}

void WorkloadQueue::setup(const Setup& setupRecord) {
    setup_ = setupRecord;
    rspProcessor_ = std::make_unique<RSPProcessor>(*setup_.device);
    rspWorldProcessor_ = std::make_unique<RSPWorldProcessor>(*setup_.device);
    framebufferRenderer_ = std::make_unique<FramebufferRenderer>(*setup_.worker, *setup_.shaderLibrary);
    framebufferStorage_ = std::make_unique<RenderFramebufferStorage>(setup_.device);
    queryPool_ = setup_.device->createQueryPool(queryCount);
    passes_ = std::make_unique<ShaderLibraryPasses>(*setup_.shaderLibrary);
    drawDataBuilders_.setup(*setup_.worker);
    // Must be set before the threads start: both loops test it first and would end at once.
    running_.exchange(true);
    workloadThread_ = std::thread([this] {
        workloadThreadLoop();
    });
    idleThread_ = std::thread([this] {
        idleThreadLoop();
    });
}

void WorkloadQueue::stop() {
    // The exchange lets one caller through, so the destructor may follow an explicit stop.
    if (!running_.exchange(false)) {
        return;  // stopped already, or never started: nothing waits
    }
    ring_.wake();
    wakeAll(idleMutex_, idleCondition_);
    if (setup_.presentQueue != nullptr) {
        setup_.presentQueue->wakePresentWaiters();  // the thread may wait for a present id
    }
    if (setup_.sharedResources != nullptr) {
        // Processing may wait for the present thread to show generated frames.
        wakeAll(setup_.sharedResources->progressMutex, setup_.sharedResources->progressCondition);
    }
    if (workloadThread_.joinable()) {
        workloadThread_.join();
    }
    if (idleThread_.joinable()) {
        idleThread_.join();
    }
    // After the join no further id will be marked, so waiters for a later id are released here by
    // the cleared running_.
    wakeAll(processedMutex_, processedCondition_);
}

void WorkloadQueue::advanceToNextWorkload() {
    ring_.advanceWrite();
}

uint32_t WorkloadQueue::previousWorkloadIndex() const {
    return ring_.previousIndex();
}

uint32_t WorkloadQueue::writeCursor() const {
    return ring_.writeCursor();
}

void WorkloadQueue::submitWorkload() {
    ring_.resubmit();
}

void WorkloadQueue::waitForWorkloadId(uint64_t id) {
    const std::atomic<bool> callerRunning{true};
    waitForWorkloadId(id, callerRunning);
}

// Returns for any of three reasons without saying which: the id or a later one was processed, the
// queue stopped, or the caller's own flag was cleared. Whoever clears that flag calls
// wakeWorkloadWaiters so that it is tested again.
void WorkloadQueue::waitForWorkloadId(uint64_t id, const std::atomic<bool>& callerRunning) {
    std::unique_lock lock(processedMutex_);
    idWaiters_++;
    processedCondition_.wait(lock, [&] {
        return processedWorkloadId_ >= id || !running_.load() || !callerRunning.load();
    });
    idWaiters_--;
}

void WorkloadQueue::wakeWorkloadWaiters() {
    wakeAll(processedMutex_, processedCondition_);
}

uint32_t WorkloadQueue::workloadIdWaiters() {
    std::lock_guard lock(processedMutex_);
    return idWaiters_;
}

void WorkloadQueue::waitForIdle() {
    // The workload thread holds this mutex while it handles a slot, so acquiring it waits for that
    // slot to finish.
    std::lock_guard lock(processingMutex_);
}

void WorkloadQueue::resetRenderTargets() {
    if (framebufferStorage_) {
        framebufferStorage_->clear();
    }
    sharedDepthTarget_.reset();
    if (framebufferRenderer_) {
        framebufferRenderer_->releaseDummyTargets();
    }
}

void WorkloadQueue::markWorkloadProcessed(uint64_t id) {
    {
        std::lock_guard lock(processedMutex_);
        // The id moves forward only: after 9, marking 8 changes nothing, so waiters already
        // satisfied stay satisfied.
        if (id > processedWorkloadId_) {
            processedWorkloadId_ = id;
        }
    }
    processedCondition_.notify_all();
}

void WorkloadQueue::advanceDoneCursor() {
    ring_.advanceDone();
}

void WorkloadQueue::setIdleActive(bool active) {
    {
        std::lock_guard lock(idleMutex_);
        idleActive_ = active;
    }
    idleCondition_.notify_all();
}

void WorkloadQueue::replaceWorkloadProcessing(WorkloadProcessing processing) {
    processing_ = std::move(processing);
}

void WorkloadQueue::workloadThreadLoop() {
    setThreadName("Ulvo Workload");
    while (running_.load()) {
        const std::optional<CursorRing::Taken> taken = ring_.take();
        // No slot was handed out, so the loop returns to its running_ test.
        if (!taken) {
            continue;
        }
        const uint32_t slot = taken->slot;
        std::lock_guard processing(processingMutex_);
        // A workload does not start before the present request that preceded it was shown.
        setup_.presentQueue->waitForPresentId(workloads_[slot].presentCounter, running_);
        // The present wait also ends on a stop; the slot is then left unprocessed.
        if (!running_.load()) {
            continue;
        }
        processing_(*this, slot);
    }
}

bool WorkloadQueue::waitForIdleWork() {
    std::unique_lock lock(idleMutex_);
    idleCondition_.wait(lock, [&] {
        return idleActive_ || !running_.load();
    });
    return running_.load();
}

void WorkloadQueue::dispatchIdleWork() {
    std::unique_lock worker(workerMutex_, std::try_to_lock);
    if (!worker.owns_lock()) {
        return;  // recording has the command list; idle work never delays it
    }
    const ShaderRecord& idle = setup_.shaderLibrary->idle;
    vantle::RenderCommandList& list = *setup_.worker->commandList;
    list.begin();
    list.setPipeline(idle.pipeline.get());
    list.setComputePipelineLayout(idle.pipelineLayout.get());
    list.dispatch(1, 1, 1);
    list.end();
    setup_.worker->execute();
    // Waiting with workerMutex_ still held means the command list is no longer in use when
    // recording acquires it.
    setup_.worker->wait();
}

void WorkloadQueue::idleThreadLoop() {
    setThreadName("Ulvo Idle");
    while (waitForIdleWork()) {
        dispatchIdleWork();
        // Also spaces out the attempts when the try-lock fails, so this thread does not spin while
        // a frame is recorded.
        sleepMilliseconds(1);
    }
}

}  // namespace Ulvo
