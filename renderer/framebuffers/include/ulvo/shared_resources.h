#pragma once
// What the Gfx Thread (through the display-list state and the Application), the workload thread
// and the present thread exchange: the published configuration copies and their change flags,
// the swap-chain size and rates, the shared framebuffer and render-target managers, the
// framebuffers the screen may show, the interpolation targets and the progress of the display
// frames generated for one present request. The Application creates and owns it.
//
// Grouped by the lock that guards each part (see each group's comment). Lock order on the
// workload thread: configMutex, then progressMutex, candidateMutex or the workload queue's idle
// lock; targetMutex on its own. The present thread takes each of them alone, and progressMutex
// while holding targetMutex.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "ulvo/framebuffer_manager.h"
#include "ulvo/render_target.h"
#include "ulvo/render_target_manager.h"
#include "ulvo/user_configuration.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

// Progress of the display frames generated for one present request. The workload thread plans
// `total` frames and counts those it recorded in `produced`; the present thread counts those it
// showed in `presented`; `stop` says no further frame will be produced. `reset` is set by a
// change of antialiasing: the frames counted so far were drawn into targets that are gone.
struct FrameProgress {
    uint32_t presented = 0;
    uint32_t produced = 0;
    uint32_t total = 0;
    bool stop = false;
    bool reset = false;
};

class SharedResources {
public:
    SharedResources() = default;
    SharedResources(const SharedResources&) = delete;
    SharedResources& operator=(const SharedResources&) = delete;

    // Each copies the record under configMutex. setUserConfig also marks the configuration as
    // waiting to be taken, asks for the framebuffers to be discarded or not, and clears
    // userConfigApplied.
    void setUserConfig(const UserConfiguration& config, bool discard);
    void setEmulatorConfig(const EmulatorConfiguration& config);
    void setEnhancementConfig(const EnhancementConfiguration& config);
    // Under configMutex: stores the swap chain's size, setting swapChainSizeChanged when it
    // differs from the stored one; stores the display's refresh rate.
    void setSwapChainSize(uint32_t width, uint32_t height);
    void setSwapChainRate(uint32_t rate);
    // Under progressMutex, with a broadcast: sets the reset flag of both progress records.
    void resetFrameProgress();

    // Guarded by configMutex.
    uint32_t swapChainWidth = 0;  // written by the present thread
    uint32_t swapChainHeight = 0;
    uint32_t swapChainRate = 0;          // refresh rate of the display the window is on, in hertz
    float2 resolutionScale{1.0f, 1.0f};  // written by the workload thread for each workload
    uint32_t targetRate = 0;             // display frames per second wanted; 0 follows the game
    uint32_t sourceRate = 0;             // the game's frames per second; 0 unknown
    // Presents per second over the present thread's last measuring interval, in thousandths;
    // 0 until the first interval has been measured. Written by the present thread.
    uint32_t presentedRate = 0;
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    bool userConfigChanged = true;    // a published userConfig waits to be taken
    bool discardFramebuffers = true;  // the next workload clears the shared framebuffer state first
    bool userConfigApplied = false;   // the workload thread took the last published userConfig
    std::mutex configMutex;

    // Used by the workload and present threads; the manager's own lock guards its map.
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;

    // Guarded by candidateMutex: the colour framebuffers the screen may show, newest pair first.
    std::vector<uint32_t> displayCandidates;
    std::unordered_set<uint32_t> candidateSet;
    std::mutex candidateMutex;

    // Guarded by progressMutex, with a broadcast of progressCondition after every change.
    std::vector<std::unique_ptr<RenderTarget>> interpolationTargets;
    std::array<FrameProgress, 2> frameProgress{};
    uint32_t frameProgressIndex = 0;
    std::mutex progressMutex;
    std::condition_variable progressCondition;

    // Held by the workload thread while it records a frame and by the present thread while it
    // shows a render target that is not a display candidate.
    std::mutex targetMutex;
};

}  // namespace Ulvo
