#pragma once
// Puts the console's video output on the window. At every video-interrupt screen update the
// display-list state fills the present request at the write cursor and hands it over
// (advanceToNextPresent); the "Ulvo Present" thread finds the render target that holds the
// framebuffer the VI shows (or draws that framebuffer straight from console memory when no
// workload drew it), waits until the workload that drew it was recorded, draws it into a
// swap-chain texture with the video-interface pass and presents it, pacing the frames when the
// workload thread generated several for one game frame. Requests overtaken by newer ones are
// marked presented without drawing.
//
// Ring: four requests in a CursorRing whose done cursor is the request the thread finishes
// next; the producer may not move the write cursor onto it, so at most three requests are
// handed over and unfinished. A full ring makes the producer wait until the done cursor
// advances.
//
// Threads: the producer is the Gfx Thread (the display-list state); the workload thread waits
// for present ids; everything else runs on "Ulvo Present". Every wait ends when the queue stops.
// The workload queue and this one wait on each other: both stop before either is destroyed.
// Lock order: presentMutex, then each of the others alone, except changePoolMutex then the
// present worker's recording, and the shared resources' targetMutex held while their
// progressMutex, inspectorMutex and presentedMutex are taken.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "ulvo/application_window.h"
#include "ulvo/cursor_ring.h"
#include "ulvo/framebuffer.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_operation.h"
#include "ulvo/present_request.h"
#include "ulvo/presentation_rate.h"
#include "ulvo/profiling_timer.h"
#include "ulvo/queue_rings.h"
#include "ulvo/rdram_window.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/shader_library_passes.h"
#include "ulvo/user_configuration.h"
#include "ulvo/vi.h"
#include "ulvo/vi_renderer.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class Inspector;
class RenderTarget;
class SharedResources;
class WorkloadQueue;
struct FrameProgress;

class PresentQueue final : public PresentRing {
public:
    static constexpr uint32_t slotCount = CursorRing::slotCount;

    struct Setup {
        ApplicationWindow* window = nullptr;
        vantle::RenderDevice* device = nullptr;
        vantle::RenderSwapChain* swapChain = nullptr;
        RenderWorker* presentWorker = nullptr;  // "Present Graphics"
        WorkloadQueue* workloadQueue = nullptr;
        SharedResources* sharedResources = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
        // Console memory, for showing a framebuffer straight from it.
        RDRAMWindow rdram;
    };

    // An empty ring, cursors at 0; starts no thread.
    PresentQueue();
    PresentQueue(const PresentQueue&) = delete;
    PresentQueue& operator=(const PresentQueue&) = delete;
    // Stops the thread (see stop), then releases the members.
    ~PresentQueue();

    // Clears running, wakes the thread and every waiter (the workload queue's waiters too) and
    // joins the thread, which leaves no acquired texture pending. Only the first call does
    // anything: after it the queue touches neither the workload queue nor the shared resources
    // again. The present thread waits on the workload queue and the workload thread on this
    // one, so an owner of both stops both before it destroys either.
    void stop();

    // Stores the record, creates the video-interface pass and starts "Ulvo Present".
    void setup(const Setup& setupRecord);

    // The producer's side (the Gfx Thread).
    //
    // The request the producer fills: the one at the write cursor.
    PresentRequest& request(uint32_t index) override {
        return requests_[index & 3];
    }
    uint32_t writeCursor() const override;
    // Hands over the request at the write cursor, waiting while the ring is full, and wakes
    // the thread.
    void advanceToNextPresent() override;
    // The request handed over last.
    uint32_t previousPresentIndex() const override;
    // Has the thread show the request handed over last once more (paused mode).
    void submitPresent() override;
    // Returns once the request with this id (or a later one) had its first frame presented or
    // was dropped, or when the queue stops.
    void waitForPresentId(uint64_t id) override;
    // The same wait for a caller on another queue's thread: it also ends once `callerRunning`
    // is false, after that queue has called wakePresentWaiters. So a queue that stops never
    // waits for a present that will not come.
    void waitForPresentId(uint64_t id, const std::atomic<bool>& callerRunning);
    void wakePresentWaiters();
    // Returns when the thread is between requests.
    void waitForIdle() override;
    uint64_t presentedId() const;

    std::recursive_mutex inspectorMutex;  // the inspector slot and its drawing
    // The user interface drawn over every presented frame (the renderer's inspector or the
    // host's overlay), installed, replaced and destroyed under inspectorMutex; the queue
    // destroys the one it holds after its thread has stopped.
    std::unique_ptr<Inspector> inspector;
    // Change textures of the requests' WriteChanges operations, filled by the display-list state.
    FramebufferChangePool& changePool() override {
        return changePool_;
    }
    std::mutex& changePoolMutex() override {
        return changePoolMutex_;
    }
    // Debug switch (F3): always show the framebuffer straight from console memory; while it is
    // set the State presents nothing early.
    std::atomic<bool> presentFromRam{false};
    bool debugFlag() const override {
        return presentFromRam.load();
    }
    // The time between presents ("Present" of the inspector). Written by the present thread
    // only; the inspector reads it as statistics.
    const ProfilingTimer& presentTimer() const {
        return presentTimer_;
    }

private:
    // What one present works with, copied from the shared resources under configMutex.
    struct PresentSettings {
        float2 resolutionScale{1.0f, 1.0f};
        EnhancementConfiguration::PresentationMode presentationMode =
            EnhancementConfiguration::PresentationMode::Console;
        bool removeBlackBorders = false;
        UserConfiguration::RefreshRate refreshRate = UserConfiguration::RefreshRate::Original;
        UserConfiguration::Filtering filtering = UserConfiguration::Filtering::Linear;
        uint32_t sourceRate = 0;
        uint32_t targetRate = 0;
    };
    // The image one present shows and the lock it holds over the render targets.
    struct ShownImage {
        RenderTarget* target = nullptr;
        uint32_t frames = 1;
        std::unique_lock<std::mutex> targetLock;  // owns the shared targetMutex when held
    };

    void threadLoop();
    void startThread();
    void finishThread();
    void updateSwapChain();
    void updateRefreshRate();
    void updateDisplayTiming();
    void dropRequest(const PresentRequest& request);
    void publishPresentedId(uint64_t id);
    void finishRequest(PresentRequest& request);
    void presentRequest(const PresentRequest& request);
    PresentSettings readSettings() const;
    void performOperations(const PresentRequest& request, float2 resolutionScale);
    // Step by step, what the request shows: the target of the displayed framebuffer, or the
    // framebuffer drawn from console memory; none for a blank VI.
    void findShownImage(const PresentRequest& request, const PresentSettings& settings, FrameProgress& progress,
                        ShownImage& shown);
    Framebuffer* markDisplayedCandidate(const PresentRequest& request, const PresentSettings& settings,
                                        Framebuffer* framebuffer);
    RenderTarget* targetFromRam(const VI& vi, ShownImage& shown);
    void createSwapChainFramebuffers();
    // Chooses the target of frame `index` of `shown.frames` and the presented count to publish;
    // may lower shown.frames when the workload thread stopped producing.
    RenderTarget* frameTarget(uint32_t index, ShownImage& shown, FrameProgress& progress, uint32_t& presented);
    // Draws `target` (or black) into an acquired swap-chain texture; the index of the texture
    // when one was acquired.
    bool drawFrame(RenderTarget* target, const PresentRequest& request, const PresentSettings& settings,
                   uint32_t& textureIndex);
    // Presents an acquired texture (pacing and vertical sync first) and, after a successful
    // present, measures the presentation rate.
    void presentFrame(uint32_t textureIndex, const PresentSettings& settings);
    // Stores a measured rate in the shared resources (under their configuration mutex).
    void publishPresentedRate(std::optional<uint32_t> rate);

    // Shared with the Gfx Thread under changePoolMutex_.
    std::mutex changePoolMutex_;
    FramebufferChangePool changePool_;

    Setup setup_;
    std::unique_ptr<ShaderLibraryPasses> passes_;
    std::array<PresentRequest, slotCount> requests_;
    std::atomic<bool> running_{false};
    CursorRing ring_{0, running_};  // the done cursor starts at the request finished next

    // Guarded by presentedMutex_.
    uint64_t presentedId_ = 0;
    mutable std::mutex presentedMutex_;
    std::condition_variable presentedCondition_;

    std::mutex presentMutex_;  // held while the thread processes one request

    // The present thread's own.
    Framebuffer ramFramebuffer_;  // a framebuffer shown straight from console memory
    FramebufferChangePool ramChangePool_;
    std::vector<std::unique_ptr<vantle::RenderFramebuffer>> swapChainFramebuffers_;
    std::unique_ptr<vantle::RenderCommandSemaphore> acquireSemaphore_;
    std::vector<std::unique_ptr<vantle::RenderCommandSemaphore>> presentSemaphores_;
    std::unique_ptr<VIRenderer> viRenderer_;
    ProfilingTimer presentTimer_{120};
    PresentationRateMeter rateMeter_;
    platform::TimePoint lastPresentTime_{};
    bool hasPresented_ = false;  // lastPresentTime_ is set
    VIHistory viHistory_;
    bool presentWaitSupported_ = false;
    bool displayTiming_ = false;
    bool swapChainValid_ = false;
    uint32_t lastDisplayRate_ = UINT32_MAX;

    std::thread thread_;
};

}  // namespace Ulvo
