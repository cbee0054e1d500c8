#pragma once
// The road of each finished frame of display-list work from the renderer core to the GPU. The
// State fills the workload in the ring slot at the write cursor on the Gfx Thread and hands it
// over at the display processor's full sync (advanceToNextWorkload); the "Ulvo Workload" thread
// takes the handed-over slots in order, waits until the present request that preceded each has
// been shown, and processes it (frame pacing and recording) while the State fills the next. A
// second thread, "Ulvo Idle", keeps the GPU fed with an empty compute dispatch about once a
// millisecond while the user asks for idle work, giving way to recording through a try-lock.
//
// Ring: four slots in a CursorRing whose done cursor is the slot finished last (which a paused
// re-submission and the present thread may still read): the producer may not move the write
// cursor onto it, so at most two handed-over workloads wait or are in processing while the
// producer fills a third. A full ring makes the producer wait until the done cursor advances.
//
// Threads: one producer (the Gfx Thread through the State and the Application) hands over,
// re-submits and resets; the producer and the present thread wait. Every wait of the queue's
// threads and every wait for a workload id ends when the queue stops; the hand-over has no such
// exit, so the producer stops handing over before it destroys the queue. The present queue and
// this one wait on each other: both stop before either is destroyed.
// Lock order: processingMutex, then the shared resources' configMutex, then progressMutex,
// candidateMutex or idleMutex; processingMutex, then targetMutex, then workerMutex. The ring's
// mutex and processedMutex are taken alone.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "ulvo/cursor_ring.h"
#include "ulvo/draw_data_builders.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/framebuffer_renderer.h"
#include "ulvo/framebuffer_storage.h"
#include "ulvo/interpolation_state.h"
#include "ulvo/profiling_timer.h"
#include "ulvo/queue_rings.h"
#include "ulvo/render_target.h"
#include "ulvo/render_target_manager.h"
#include "ulvo/render_worker.h"
#include "ulvo/rsp_processor.h"
#include "ulvo/shader_library.h"
#include "ulvo/shader_library_passes.h"
#include "ulvo/timing.h"
#include "ulvo/user_configuration.h"
#include "ulvo/workload.h"
#include "ulvo/workload_configuration.h"
#include "ulvo/workload_frame_pacing.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class BufferUploader;
struct FrameProgress;
class PresentQueue;
class RasterShaderCache;
class SharedResources;
class TextureCache;

// The host's render hooks: called with the interface and device right after device creation,
// by the present thread with its command list and the swap-chain framebuffer before each
// present, and during teardown. All empty by default; this system's host installs none.
using RenderHookInit = void (*)(vantle::RenderInterface*, vantle::RenderDevice*);
using RenderHookDraw = void (*)(vantle::RenderCommandList*, vantle::RenderFramebuffer*);
using RenderHookDeinit = void (*)();
void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit);
RenderHookInit GetRenderHookInit();
RenderHookDraw GetRenderHookDraw();
RenderHookDeinit GetRenderHookDeinit();

// One display frame of a workload, as frame pacing asks for it to be recorded.
struct WorkloadFrame {
    // The matching states: the current one lists the ring slots to draw; the previous one is
    // what the current one was matched against. The frame interpolates (builds interpolated
    // matrices and runs the world pass) when the previous state was itself matched.
    InterpolationState* currentState = nullptr;
    const InterpolationState* previousState = nullptr;
    const WorkloadConfiguration* configuration = nullptr;
    // The inspector's cut-off: the last framebuffer pair and the last draw call to record;
    // negative records everything.
    int32_t lastPairIndex = -1;
    int32_t lastCallIndex = -1;
    float curFrameWeight = 1.0f;   // where between the two game frames this frame lies
    float prevFrameWeight = 0.0f;  // where the frame shown before it lay (for motion)
    float frameTime = 0.0f;        // seconds this frame stands for
    // The framebuffer the screen shows (usage 0 when none was found) and its pair's index (-1).
    RenderTargetKey displayTargetKey;
    int32_t displayPairIndex = -1;
    // The target a generated frame goes to instead of the displayed framebuffer's own, and its
    // position + 1 (0 when there is none).
    RenderTarget* interpolationTarget = nullptr;
    uint32_t interpolationIndex = 0;
    // What the match reported. velocitiesUploaded is cleared once the frame's command list has
    // consumed the velocity upload, so the following frames of the workload do not wait for it.
    InterpolationMatchResult match;
};

class WorkloadQueue final : public WorkloadRing {
public:
    static constexpr uint32_t slotCount = CursorRing::slotCount;

    // What the Application hands to setup, copied whole.
    struct Setup {
        vantle::RenderDevice* device = nullptr;
        RenderWorker* worker = nullptr;  // "Workload Graphics": all recording goes to its list
        std::array<BufferUploader*, 3> uploaders{};
        PresentQueue* presentQueue = nullptr;
        SharedResources* sharedResources = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        TextureCache* textureCache = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    };

    // What the workload thread does with the slot it took, with processingMutex held and the
    // preceding present request shown: processWorkloadFrames unless a test replaced it.
    using WorkloadProcessing = std::function<void(WorkloadQueue& queue, uint32_t slot)>;

    // The ring with its four workloads reset and the cursors at 0, 0 and 3; starts no thread.
    WorkloadQueue();
    WorkloadQueue(const WorkloadQueue&) = delete;
    WorkloadQueue& operator=(const WorkloadQueue&) = delete;
    // Stops both threads (see stop), then releases the helpers and last the workloads.
    ~WorkloadQueue() override;

    // Clears running, wakes every condition the threads and waiters wait on (the present
    // queue's waiters too) and joins the threads. Only the first call does anything: after it
    // the queue touches neither the present queue nor the shared resources again. The workload
    // thread waits on the present queue and the present thread on this one, so an owner of both
    // stops both before it destroys either.
    void stop();

    // Copies the record, creates the RSP processor, the RSP world processor, the framebuffer
    // renderer (on the worker, with the shader library), the framebuffer storage and a timestamp
    // query pool of two on the device and sets up the draw-data builders on the worker
    // (replacing earlier ones), then starts "Ulvo Workload" and "Ulvo Idle".
    void setup(const Setup& setupRecord);

    // The producer's side (the Gfx Thread).
    //
    // Hands over the slot at the write cursor: moves the write cursor to the next slot, waiting
    // while that slot is the one the thread finished last, and wakes the thread.
    void advanceToNextWorkload() override;
    // The slot handed over last: the one before the write cursor. Producer thread only.
    uint32_t previousWorkloadIndex() const override;
    // Has the thread process the slot handed over last once more (paused mode).
    void submitWorkload() override;
    // Returns once the workload with this id (or a later one) has had its first frame
    // submitted, or when the queue stops. Id 0 returns at once.
    void waitForWorkloadId(uint64_t id) override;
    // The same wait for a caller on another queue's thread: it also ends once `callerRunning`
    // is false, after that queue has called wakeWorkloadWaiters.
    void waitForWorkloadId(uint64_t id, const std::atomic<bool>& callerRunning);
    void wakeWorkloadWaiters();
    // Returns when the thread is between workloads.
    void waitForIdle() override;
    // Drops the framebuffer storage's framebuffers, the shared depth target and the framebuffer
    // renderer's dummy targets. The caller has drained the queue first (waitForWorkloadId with
    // the last id, then waitForIdle).
    void resetRenderTargets();

    // WorkloadRing: the slot the State fills, and the ring's workloads.
    uint32_t writeCursor() const override;
    Workload& workload(uint32_t index) override {
        return workloads_[index & 3];
    }
    // The four workloads by ring slot.
    std::span<Workload> workloads() {
        return workloads_;
    }

    // Steps of the processing of one workload that the workload thread publishes.
    //
    // Publishes that the workload with this id had its first frame submitted.
    void markWorkloadProcessed(uint64_t id);
    // Marks the slot after the done cursor finished and lets the producer refill the one before.
    void advanceDoneCursor();
    // Switches the idle work on or off (the user setting idleWorkActive, applied by the
    // workload thread with a configuration change).
    void setIdleActive(bool active);

    // Replaces what the workload thread does with a taken slot. For tests only, before setup.
    void replaceWorkloadProcessing(WorkloadProcessing processing);
    // Replaces the clock that frame pacing measures the game frame's time budget with. For
    // tests only, before setup.
    void replacePacingClock(TimingClock& clock) {
        pacingClock_ = &clock;
    }

    // The vertex passes of the workload thread, made by setup.
    RSPProcessor& rspProcessor() {
        return *rspProcessor_;
    }
    RSPWorldProcessor& rspWorldProcessor() {
        return *rspWorldProcessor_;
    }
    // The framebuffer pairs' recorder of the workload thread, made by setup.
    FramebufferRenderer& framebufferRenderer() {
        return *framebufferRenderer_;
    }

    // How many callers wait in waitForWorkloadId now.
    uint32_t workloadIdWaiters();
    // Exclusive use of the worker's command list: recording holds it from begin to the fence
    // wait; the idle thread only tries it.
    std::mutex& workerMutex() {
        return workerMutex_;
    }
    // The per-frame draw-data builders; the workload thread's.
    DrawDataBuilders& drawDataBuilders() {
        return drawDataBuilders_;
    }

    // Records and submits one display frame of the workloads the frame's current state lists,
    // and waits for it on the GPU: builds the frame's draw data, sizes the render targets of
    // every framebuffer pair, brings them up to date with the console framebuffers they stand
    // for, records the pairs between their framebuffer operations, draws the displayed pair into
    // the interpolation target (directly, or by a resolve when multisampled) and samples the
    // CPU and GPU times. Holds the shared resources' targetMutex for the whole call and
    // workerMutex from the start of the command list to the end of the fence wait; the texture
    // cache stays locked from before its snapshot until the frame has finished on the GPU.
    // The workload thread's (frame pacing calls it with processingMutex held).
    void processWorkload(WorkloadFrame& frame);

    // Turns the workload in `slot` into display frames (frame pacing): updates the frame
    // configuration, chooses and builds the interpolation states, scans the display candidates,
    // decides the number of frames and their weights, matches the workload against the previous
    // one, publishes the progress for the present thread, records each frame with
    // processWorkload within the game frame's time budget (abandoning the rest when a newer
    // workload waits), marks the workload processed after its first frame and, unless it is a
    // paused repeat, moves the done cursor. The workload thread's, with processingMutex held.
    void processWorkloadFrames(uint32_t slot);
    // Derives `configuration` for a video output of `outputSize` from the shared settings and
    // publishes the resolution scale and the target rate; after a swap-chain resize or a
    // discarding settings change, waits until the present thread has shown every produced frame
    // and drops every render target, tile copy and interpolation target; applies a changed idle
    // work setting. Takes the shared resources' configMutex for the whole call. The workload
    // thread's.
    void updateConfiguration(uint2 outputSize, WorkloadConfiguration& configuration);
    // The pacing accumulators and the current interpolation state of the workload thread; read
    // them only while it is idle.
    const FramePacing& framePacing() const {
        return framePacing_;
    }
    const InterpolationState& currentInterpolationState() const {
        return interpolationStates_[currentStateIndex_];
    }

    // Indices of the profiling timers, in the order the inspector plots them.
    enum TimerIndex : uint32_t {
        rendererCpuTimer = 0,
        rendererGpuTimer = 1,
        matchingTimer = 2,
        workloadTimer = 3
    };
    // "Renderer (CPU)", "Renderer (GPU)", "Matching" and "Workload". Written by the workload
    // thread only.
    const ProfilingTimer& profilingTimer(TimerIndex index) const {
        return timers_[index];
    }
    // The depth target of framebuffer pairs without a depth image; null until one is recorded.
    RenderTarget* sharedDepthTarget() const {
        return sharedDepthTarget_.get();
    }

    // Set from the developer inspector; read while a frame is recorded.
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> viewUbershaders{false};
    // The developer's F2 switch; the workload thread's recording is to read it.
    std::atomic<bool> debugFlag{false};

private:
    void workloadThreadLoop();
    void idleThreadLoop();
    bool waitForIdleWork();
    void dispatchIdleWork();

    // Recording of one frame (workload_queue_recording.cpp).
    struct PairTargets;
    struct FrameRecording;
    bool preparePairTargets(const FrameRecording& recording, uint32_t pairIndex, PairTargets& targets);
    void recordWorkloadFrame(FrameRecording& recording);
    void prepareRenderTargets(FrameRecording& recording);
    void preparePairInstructions(FrameRecording& recording);
    void prepareTileScales(FrameRecording& recording);
    void addFrameUploaders(FrameRecording& recording);
    void recordPairs(FrameRecording& recording);
    void synchronizeAndDrawPair(FrameRecording& recording, uint32_t pairIndex, const PairTargets& targets,
                                uint32_t& drawn);
    bool reloadRowsFromRAMCopy(FrameRecording& recording, uint32_t pairIndex, Framebuffer& framebuffer,
                               RenderTarget& target, int32_t kind, uint32_t imageFmt);
    void copyFromLastWrite(Framebuffer& framebuffer, RenderTarget& target);
    void sampleGpuTime();

    // Frame pacing (workload_queue_pacing.cpp).
    struct DisplayTarget;
    struct PacedWorkload;
    void discardRenderTargets();
    void chooseInterpolationStates(uint32_t slot, bool paused);
    void scanDisplayCandidates(const Workload& workload, DisplayTarget& display);
    void selectProgressRecord(PacedWorkload& paced);
    void ensureInterpolationTargets(const PacedWorkload& paced);
    void recordPacedFrames(PacedWorkload& paced);
    bool waitForPresentedFrame(const PacedWorkload& paced, uint32_t targetIndex);
    void publishProducedFrame(PacedWorkload& paced, bool stop);
    void finishProgressRecord(FrameProgress& progress);

    Setup setup_;
    WorkloadProcessing processing_;
    std::array<Workload, slotCount> workloads_;
    std::atomic<bool> running_{false};
    CursorRing ring_{3, running_};  // the done cursor starts at the slot finished last

    // Guarded by processedMutex_.
    uint64_t processedWorkloadId_ = 0;
    uint32_t idWaiters_ = 0;
    std::mutex processedMutex_;
    std::condition_variable processedCondition_;

    // Guarded by idleMutex_.
    bool idleActive_ = false;
    std::mutex idleMutex_;
    std::condition_variable idleCondition_;

    std::mutex workerMutex_;      // the worker's command list: recording or the idle dispatch
    std::mutex processingMutex_;  // held by the workload thread while it processes one slot

    // Owned helpers, made by setup.
    std::unique_ptr<FramebufferRenderer> framebufferRenderer_;
    std::unique_ptr<RenderFramebufferStorage> framebufferStorage_;
    std::unique_ptr<RSPProcessor> rspProcessor_;
    std::unique_ptr<RSPWorldProcessor> rspWorldProcessor_;
    std::unique_ptr<RenderTarget> sharedDepthTarget_;  // made by recording when a pair has no depth
    std::unique_ptr<vantle::RenderQueryPool> queryPool_;
    std::unique_ptr<ShaderLibraryPasses> passes_;  // the shader library as framebuffer passes
    FramebufferChangePool changePool_;
    // "Renderer (CPU)", "Renderer (GPU)", "Matching" and "Workload", plotted by the inspector.
    std::array<ProfilingTimer, 4> timers_;
    // The current and the previous matching state of frame interpolation.
    std::array<InterpolationState, 2> interpolationStates_;
    uint32_t previousStateIndex_ = 1;
    uint32_t currentStateIndex_ = 0;
    DrawDataBuilders drawDataBuilders_;
    // Frame pacing state of the workload thread, kept for its whole life.
    WorkloadConfiguration configuration_;
    FramePacing framePacing_;
    uint64_t lastPresentId_ = 0;  // present id of the last workload the thread took
    TimingClock* pacingClock_ = &steadyTimingClock();

    // Scratch of the workload thread's recording, emptied where used and kept for its capacity.
    ResizedTargets resizedTargets_;  // targets whose textures were re-created
    std::vector<std::pair<RenderTarget*, RenderTarget*>> colorDepthPairs_;
    std::vector<BufferUploader*> waitUploaders_;  // uploaders whose copies the frame's list records

    std::thread workloadThread_;
    std::thread idleThread_;
};

}  // namespace Ulvo
