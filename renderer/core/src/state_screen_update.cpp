// The screen update of every video tick: whether a new picture is presented, and which.
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ulvo/framebuffer_manager.h"
#include "ulvo/state.h"

namespace Ulvo {

// Decides for one video tick whether to present. An ordinary tick updates the VI history, then
// looks for changed memory behind the picture; a forced one skips the history and presents
// regardless.
void State::updateScreen(const VI& vi, bool forced) {
    if (debugger.paused && !forced) {
        representPaused();
        // Tested again because the call above can run the inspector, which may end the pause. The
        // tick then continues normally.
        if (debugger.paused) {
            return;
        }
    }
    PresentRing& presents = *shared.presentQueue;
    // This slot is filled in place and is handed over only by advanceToNextPresent. If nothing
    // changed, the next tick clears and reuses it.
    PresentRequest& request = presents.request(presents.writeCursor());
    request.ramCopy.clear();
    request.operations.clear();
    const bool early = presentEarlyActive();
    const uint32_t address = vi.fbAddress();
    const uint2 size = vi.fbSize();
    const uint8_t siz = vi.fbSiz();
    const bool visible = vi.visible();

    bool viChanged = false;
    if (!forced) {
        // The comparison has to come before lastVI is replaced. Forced updates leave lastVI alone,
        // so the next ordinary tick still compares with the previous ordinary one.
        viChanged = vi.differs(lastVI);
        lastVI = vi;
        if (visible) {
            if (!viChanged) {
                ticksSinceVIChange += 1;
            } else {
                viChangedTimer.logAndRestart();
                viHistory.pushVI(vi, size.x);
                // The changing tick itself is not yet counted, hence the added 1. For changes at
                // ticks 1 and 3, tick 2 raises the counter to 1 and tick 3 records 2.
                viHistory.pushInterval(static_cast<uint32_t>(ticksSinceVIChange + 1));
                ticksSinceVIChange = 0;
            }
        }
        if (early) {
            // In this mode presents come only from the full sync.
            return;
        }
    }

    updateScreenTimer.start();
    bool fbChanged = false;
    bool ramChanged = false;
    if (visible) {
        fbChanged = uploadDisplayedChanges(request, address, size, siz);
        if (siz >= 2) {
            ramChanged = copyDisplayedBytes(request, address, size, siz);
        }
    }
    if (forced || viChanged || fbChanged || ramChanged) {
        request.vi = vi;
        fillRequestIds(request, false);
        presents.advanceToNextPresent();
        if (!forced && !viChanged && !fbChanged) {
            // A frame the game produced without changing the VI counts for frame-rate detection.
            viHistory.pushInterval(static_cast<uint32_t>(ticksSinceVIChange));
            ticksSinceVIChange = 0;
        }
    }
    updateScreenTimer.end();
}

// Repeats the last workload and present while paused. Both queues must be idle before their
// previous slots are rewritten, since the queues' threads may still be using them.
void State::representPaused() {
    if (shared.userConfig->developerMode) {
        inspect();
    }
    WorkloadRing& workloads = *shared.workloadQueue;
    PresentRing& presents = *shared.presentQueue;
    workloads.waitForWorkloadId(workloadCounter);
    presents.waitForPresentId(presentCounter);
    workloads.waitForIdle();
    presents.waitForIdle();
    // Stamping raises workloadCounter, which fillRequestIds copies into the request, so this order
    // ties the repeated present to the repeated workload.
    stampWorkload(workloads.workload(workloads.previousWorkloadIndex()), true);
    fillRequestIds(presents.request(presents.previousPresentIndex()), true);
    // The same workload is recorded again and presented with the inspector's current settings.
    workloads.submitWorkload();
    presents.submitPresent();
}

// Applies the CPU's writes to the displayed image when a framebuffer of the same address, width
// and pixel size is known. An unchanged hash ends the work before the GPU is involved.
bool State::uploadDisplayedChanges(PresentRequest& request, uint32_t address, uint2 size, uint8_t siz) {
    Framebuffer* framebuffer = framebufferManager->find(address);
    if (framebuffer == nullptr || framebuffer->width != size.x || framebuffer->siz != siz) {
        return false;
    }
    const uint64_t hash = FramebufferManager::hashRam(rdram, *framebuffer);
    if (hash == framebuffer->ramHash) {
        return false;
    }
    PresentRing& presents = *shared.presentQueue;
    {
        RenderWorker& worker = *shared.framebufferGraphicsWorker;
        // Locals are destroyed in reverse order, so the pool's lock is released before this
        // execution object ends.
        RenderWorkerExecution execution(worker);
        // The change pool is the present thread's too.
        std::lock_guard<std::mutex> lock(presents.changePoolMutex());
        const uint32_t addresses[] = {address};
        std::vector<uint32_t> setAside;
        framebufferManager->uploadRamChanges(worker, addresses, presents.changePool(), rdram, false, request.operations,
                                             setAside, *shaderPasses);
        framebufferManager->performOperations(worker, presents.changePool(), *shaderPasses, shared.textureCache,
                                              request.operations, renderTargets, submissionCounter);
    }
    // The new hash is stored only when changes were really written; otherwise the next tick checks
    // the same memory again.
    if (!request.operations.empty() && request.operations[0].kind == FramebufferOperationKind::WriteChanges) {
        framebuffer->ramHash = hash;
        return true;
    }
    request.operations.clear();
    return false;
}

bool State::copyDisplayedBytes(PresentRequest& request, uint32_t address, uint2 size, uint8_t siz) {
    // VI registers can describe a framebuffer larger than console memory (an end field below its
    // start makes a huge height): the copy holds at most as many bytes as console memory, and
    // bytes past its end read as zero.
    const uint64_t wanted = (uint64_t{size.x} * size.y) << (siz - 1);
    const uint64_t length = std::min<uint64_t>(wanted, rdram.size());
    request.ramCopy.assign(length, 0);
    // An address past the end leaves nothing to copy, and the request keeps its zeros.
    const uint64_t available = address < rdram.size() ? std::min<uint64_t>(length, rdram.size() - address) : 0;
    if (available > 0) {
        std::memcpy(request.ramCopy.data(), rdram.range(address, available), available);
    }
    const uint64_t digest = XXH3_64bits(request.ramCopy.data(), request.ramCopy.size());
    const bool changed = digest != lastDisplayedRamHash;
    // The digest is stored on forced updates too, so the next tick does not report the same bytes
    // as changed.
    lastDisplayedRamHash = digest;
    return changed;
}

void State::fillRequestIds(PresentRequest& request, bool repeat) {
    presentCounter += 1;
    request.presentId = presentCounter;
    request.workloadId = workloadCounter;
    request.repeat = repeat;
    request.debuggerCall = debugger.selection.callIndex;
    request.debuggerSelection = debugger.selectedPair >= 0;
}

// The counter is raised before it is stored, so the workload carries the same id that a following
// fillRequestIds puts in its request.
void State::stampWorkload(Workload& workload, bool paused) {
    workloadCounter += 1;
    workload.handoffId = workloadCounter;
    workload.presentCounter = presentCounter;
    workload.debuggerCamera = debugger.camera;
    workload.debuggerSelection = debugger.selection;
    workload.debuggerView = debugger.view;
    workload.interpolationWeight = debugger.interpolationWeight;
    workload.paused = paused;
}

}  // namespace Ulvo
