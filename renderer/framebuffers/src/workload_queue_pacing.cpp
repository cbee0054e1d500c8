// Frame pacing on the "Ulvo Workload" thread: one workload becomes one or more display frames,
// each recorded by processWorkload, with their progress published to the present thread.
//
// Every wait here on the shared progress condition also ends when the queue stops: the queue's
// destructor broadcasts that condition, and a stopping queue records no further frame.
#include <utility>

#include "ulvo/framebuffer.h"
#include "ulvo/framebuffer_pair.h"
#include "ulvo/shared_resources.h"
#include "ulvo/timing.h"
#include "ulvo/workload_queue.h"

namespace Ulvo {

// The framebuffer the screen shows, found among the workload's pairs; usage 0 when none.
struct WorkloadQueue::DisplayTarget {
    RenderTargetKey key;
    int32_t pairIndex = -1;

    bool found() const {
        return key.usage != 0;
    }
};

// One workload while frame pacing turns it into display frames.
struct WorkloadQueue::PacedWorkload {
    PacedWorkload(Workload& workload, TimingClock& clock) : workload(workload), timer(clock) {}

    Workload& workload;
    Timer timer;  // since the workload's start
    DisplayTarget display;
    InterpolationMatchResult match;
    bool interpolating = false;
    uint32_t sampleCount = 1;
    FramePacing::Plan plan;
    bool newPresentId = false;             // the workload began a new present request
    FrameProgress* oldProgress = nullptr;  // the record of the previous present request
    FrameProgress* progress = nullptr;     // this workload's record
};

void WorkloadQueue::processWorkloadFrames(uint32_t slot) {
    SharedResources& shared = *setup_.sharedResources;
    Workload& workload = workloads_[slot & 3];
    PacedWorkload paced(workload, *pacingClock_);
    ProfilingTimer& workloadProfile = timers_[workloadTimer];
    workloadProfile.start();

    updateConfiguration(workload.viFramebufferSize, configuration_);
    chooseInterpolationStates(slot & 3, workload.paused);
    scanDisplayCandidates(workload, paced.display);

    const uint32_t targetRate = configuration_.targetRate;
    const uint32_t sourceRate = workload.refreshRate;
    if (targetRate != 0) {
        ProfilingTimer& matching = timers_[matchingTimer];
        matching.clear();
        matching.start();
        paced.match = interpolationStates_[currentStateIndex_].match(
            *setup_.worker, workloads_, interpolationStates_[previousStateIndex_], *setup_.uploaders[1]);
        matching.end();
        matching.log();
    }
    paced.interpolating = interpolatesFrames(sourceRate, targetRate, workload.paused, paced.display.found());
    paced.plan = framePacing_.plan(sourceRate, targetRate, paced.interpolating);
    {
        std::lock_guard config(shared.configMutex);  // the present thread reads it
        shared.sourceRate = sourceRate;
    }
    paced.sampleCount = shared.renderTargetManager.multisampling().sampleCount;

    selectProgressRecord(paced);
    ensureInterpolationTargets(paced);
    recordPacedFrames(paced);

    {
        std::lock_guard config(shared.configMutex);
        if (shared.userConfigChanged) {
            shared.userConfigApplied = true;
            shared.userConfigChanged = false;
        }
    }
    // A paused repeat keeps its slot: the producer may submit it again.
    if (!workload.paused && running_.load()) {
        advanceDoneCursor();
    }
    workloadProfile.end();
    workloadProfile.log();
    workloadProfile.clear();
}

void WorkloadQueue::updateConfiguration(uint2 outputSize, WorkloadConfiguration& configuration) {
    SharedResources& shared = *setup_.sharedResources;
    bool discard = false;
    bool idleActive = false;
    bool configChanged = false;
    {
        std::lock_guard config(shared.configMutex);
        const bool resized = std::exchange(shared.swapChainSizeChanged, false);
        configuration = deriveWorkloadConfiguration(outputSize, shared);
        shared.resolutionScale = {configuration.resolutionScale[0], configuration.resolutionScale[1]};
        shared.targetRate = configuration.targetRate;
        // The discard request is taken here, so one made while the targets go is kept for the
        // next workload.
        discard = std::exchange(shared.discardFramebuffers, false) || resized;
        configChanged = shared.userConfigChanged;
        idleActive = shared.userConfig.idleWorkActive;
    }
    // Without configMutex: the discard waits for the present thread, and a thread changing the
    // settings meanwhile must not wait for it in turn.
    if (discard) {
        discardRenderTargets();
    }
    if (configChanged) {
        setIdleActive(idleActive);
    }
}

void WorkloadQueue::discardRenderTargets() {
    SharedResources& shared = *setup_.sharedResources;
    {
        // The present thread may still show frames drawn into the targets about to go.
        std::unique_lock progress(shared.progressMutex);
        const FrameProgress& current = shared.frameProgress[shared.frameProgressIndex];
        shared.progressCondition.wait(progress, [&] {
            return current.presented >= current.produced || !running_.load();
        });
    }
    {
        std::lock_guard candidates(shared.candidateMutex);
        framebufferStorage_->clear();
        shared.renderTargetManager.destroyAll();
        shared.framebufferManager.clearTileCopies();
    }
    {
        // The present thread reads the list under progressMutex.
        std::lock_guard progress(shared.progressMutex);
        shared.interpolationTargets.clear();
    }
    shared.progressCondition.notify_all();
}

void WorkloadQueue::chooseInterpolationStates(uint32_t slot, bool paused) {
    const std::vector<uint32_t>& described = interpolationStates_[currentStateIndex_].workloadIndices;
    // A paused repeat of the workload the current state describes keeps both states, so its
    // frames are drawn again with the same interpolation.
    const bool keep = paused && (described.empty() || described.front() == slot);
    if (!keep) {
        previousStateIndex_ = currentStateIndex_;
        currentStateIndex_ = (currentStateIndex_ - 1) & 1;
    }
    const uint32_t slots[] = {slot};
    interpolationStates_[currentStateIndex_].build(workloads_, slots);
}

void WorkloadQueue::scanDisplayCandidates(const Workload& workload, DisplayTarget& display) {
    SharedResources& shared = *setup_.sharedResources;
    std::lock_guard candidates(shared.candidateMutex);
    shared.displayCandidates.clear();
    shared.candidateSet.clear();
    display = DisplayTarget{};
    // Newest pair first: the last pair drawing into a framebuffer is the one the screen shows.
    for (uint32_t index = workload.framebufferPairCount; index-- > 0;) {
        const FramebufferPair& pair = workload.framebufferPairs[index];
        if (pair.colorDrawArea.isEmpty() || shared.candidateSet.contains(pair.colorAddress)) {
            continue;
        }
        shared.candidateSet.insert(pair.colorAddress);
        if (!pair.checkBlenderPattern()) {
            continue;
        }
        shared.displayCandidates.push_back(pair.colorAddress);
        if (display.found()) {
            continue;
        }
        const Framebuffer* framebuffer = shared.framebufferManager.find(pair.colorAddress);
        if (framebuffer != nullptr && framebuffer->displayed.load()) {
            display.key = RenderTargetKey(pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTarget::usageColor);
            display.pairIndex = static_cast<int32_t>(index);
        }
    }
}

void WorkloadQueue::selectProgressRecord(PacedWorkload& paced) {
    SharedResources& shared = *setup_.sharedResources;
    {
        std::unique_lock progress(shared.progressMutex);
        paced.oldProgress = &shared.frameProgress[shared.frameProgressIndex];
        const FrameProgress& old = *paced.oldProgress;
        if (paced.workload.presentCounter != lastPresentId_) {
            shared.frameProgressIndex ^= 1;
            lastPresentId_ = paced.workload.presentCounter;
            paced.newPresentId = true;
        } else if (paced.interpolating) {
            // The same present request again: its frames shown so far must all have been shown.
            shared.progressCondition.wait(progress, [&] {
                return old.presented == 0 || old.presented >= old.produced || !running_.load();
            });
        }
        paced.progress = &shared.frameProgress[shared.frameProgressIndex];
        *paced.progress = FrameProgress{0, 0, paced.plan.frames, false};
    }
    shared.progressCondition.notify_all();
}

void WorkloadQueue::ensureInterpolationTargets(const PacedWorkload& paced) {
    SharedResources& shared = *setup_.sharedResources;
    const uint32_t needed = interpolationTargetsNeeded(paced.plan.frames, paced.interpolating, paced.sampleCount);
    const bool usesHDR = shared.renderTargetManager.usesHDR();
    std::lock_guard progress(shared.progressMutex);
    while (shared.interpolationTargets.size() < needed) {
        shared.interpolationTargets.push_back(std::make_unique<RenderTarget>(
            paced.display.key.address, RenderTarget::usageColor, vantle::RenderMultisampling{}, usesHDR));
    }
}

void WorkloadQueue::recordPacedFrames(PacedWorkload& paced) {
    SharedResources& shared = *setup_.sharedResources;
    const uint32_t frames = paced.plan.frames;
    FrameBudget budget(paced.workload.refreshRate, paced.timer.elapsedMicroseconds(), frames);
    uint32_t targetIndex = 0;
    bool dropped = false;
    bool stopped = false;
    for (uint32_t i = 0; i < frames && !stopped && running_.load(); ++i) {
        if (budget.skips(i, paced.timer.elapsedMicroseconds())) {
            framePacing_.countShown(1);  // behind the game: the frame counts as shown
            dropped = true;
            continue;
        }
        WorkloadFrame frame;
        frame.currentState = &interpolationStates_[currentStateIndex_];
        frame.previousState = &interpolationStates_[previousStateIndex_];
        frame.configuration = &configuration_;
        frame.frameTime = paced.plan.frameTime;
        frame.displayTargetKey = paced.display.key;
        frame.displayPairIndex = paced.display.pairIndex;
        frame.match = paced.match;
        const bool generated = paced.interpolating && (paced.sampleCount > 1 || i > 0);
        if (paced.interpolating) {
            const FrameWeights weights = framePacing_.nextWeights();
            frame.prevFrameWeight = weights.previous;
            frame.curFrameWeight = weights.current;
        } else if (paced.workload.paused) {
            frame.curFrameWeight = paced.workload.interpolationWeight;
            frame.prevFrameWeight = 1.0f - frame.curFrameWeight;
        }
        if (generated) {
            if (!waitForPresentedFrame(paced, targetIndex)) {
                break;
            }
            std::lock_guard progress(shared.progressMutex);
            frame.interpolationTarget = shared.interpolationTargets[targetIndex].get();
            frame.interpolationIndex = targetIndex + 1;
            targetIndex += 1;
        }

        const Timer recordTimer(*pacingClock_);
        processWorkload(frame);
        budget.addRecorded(recordTimer.elapsedMicroseconds());
        // The velocities uploaded by the match are consumed by the first recorded frame.
        paced.match = frame.match;
        if (i == 0) {
            markWorkloadProcessed(paced.workload.handoffId);
        }
        if (generated) {
            stopped = i + 1 < frames && ring_.newerWaiting();
            publishProducedFrame(paced, stopped);
            if (stopped) {
                framePacing_.countShown(frames - i - 1);  // abandoned for the newer workload
            }
        }
    }
    if (dropped && !stopped) {
        finishProgressRecord(*paced.progress);
    }
}

// Before a generated frame reuses interpolation target `targetIndex`, the present thread must
// have shown what the previous present request drew into it. False when the queue stops.
bool WorkloadQueue::waitForPresentedFrame(const PacedWorkload& paced, uint32_t targetIndex) {
    if (!paced.newPresentId) {
        return running_.load();
    }
    SharedResources& shared = *setup_.sharedResources;
    std::unique_lock progress(shared.progressMutex);
    const FrameProgress& old = *paced.oldProgress;
    if (old.produced <= targetIndex || old.presented > targetIndex) {
        return running_.load();
    }
    shared.progressCondition.wait(progress, [&] {
        return old.presented > targetIndex || !running_.load();
    });
    framePacing_.notePresentWait();  // the present thread lags: the next workload drops a frame
    return running_.load();
}

void WorkloadQueue::publishProducedFrame(PacedWorkload& paced, bool stop) {
    SharedResources& shared = *setup_.sharedResources;
    {
        std::lock_guard progress(shared.progressMutex);
        paced.progress->stop = stop;
        paced.progress->produced += 1;
    }
    shared.progressCondition.notify_all();
}

void WorkloadQueue::finishProgressRecord(FrameProgress& progress) {
    SharedResources& shared = *setup_.sharedResources;
    {
        std::lock_guard lock(shared.progressMutex);
        progress.stop = true;
    }
    shared.progressCondition.notify_all();
}

}  // namespace Ulvo
