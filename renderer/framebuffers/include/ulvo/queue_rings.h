#pragma once
// The workload and present queues' rings as the Gfx Thread sees them: the slot it fills, the
// hand-over, the repeat of a paused frame and the waits. The display-list State reaches the
// queues only through these (tests give it recording fakes).
#include <cstdint>
#include <mutex>

#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/present_request.h"
#include "ulvo/workload.h"

namespace Ulvo {

// The workload queue's ring of four workloads (Ulvo::WorkloadQueue) as the Gfx Thread sees it.
class WorkloadRing {
public:
    virtual ~WorkloadRing() = default;

    // The slot the Gfx Thread fills; it is the Gfx Thread's until the full sync hands it over.
    virtual uint32_t writeCursor() const = 0;
    virtual Workload& workload(uint32_t index) = 0;
    // Hands the slot at the write cursor to the workload thread and moves the cursor on; waits
    // while all four slots are in use.
    virtual void advanceToNextWorkload() = 0;
    // The slot handed over last.
    virtual uint32_t previousWorkloadIndex() const = 0;
    // Records the slot handed over last once more (a paused frame).
    virtual void submitWorkload() = 0;
    // Returns once the workload thread has processed the workload of that hand-off id.
    virtual void waitForWorkloadId(uint64_t id) = 0;
    // Returns once the workload thread has nothing left to do.
    virtual void waitForIdle() = 0;
};

// The present queue's ring of four requests (Ulvo::PresentQueue) as the Gfx Thread sees it.
class PresentRing {
public:
    virtual ~PresentRing() = default;

    // The request the Gfx Thread fills next, and its slot.
    virtual uint32_t writeCursor() const = 0;
    virtual PresentRequest& request(uint32_t index) = 0;
    // Hands the request at the write cursor to the present thread and moves the cursor on;
    // waits while all four requests are in use.
    virtual void advanceToNextPresent() = 0;
    // The request handed over last.
    virtual uint32_t previousPresentIndex() const = 0;
    // Presents the request handed over last once more (a paused frame).
    virtual void submitPresent() = 0;
    // Returns once the present thread has presented the request of that present id.
    virtual void waitForPresentId(uint64_t id) = 0;
    // Returns once the present thread has nothing left to do.
    virtual void waitForIdle() = 0;
    // The debug switch toggled by F3: while it is set, nothing is presented early.
    virtual bool debugFlag() const = 0;
    // The change textures of the requests' write-changes operations, shared with the present
    // thread under `changePoolMutex`.
    virtual FramebufferChangePool& changePool() = 0;
    virtual std::mutex& changePoolMutex() = 0;
};

}  // namespace Ulvo
