// The Application between setup and end: the host bridge's calls on the Gfx Thread, the
// window's event filter and the debug keys.
#include <atomic>
#include <cstdio>

#include "platform/event_filter.h"
#include "ulvo/application.h"
#include "ulvo/file_dialog.h"
#include "ulvo/inspector.h"
#include "ulvo/interpreter.h"
#include "ulvo/present_queue.h"
#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/rsp.h"
#include "ulvo/shader_library.h"
#include "ulvo/shared_resources.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"
#include "ulvo/vi.h"
#include "ulvo/workload_queue.h"

namespace Ulvo {
namespace {

// The USB usage numbers of F1 to F4.
constexpr uint32_t scancodeF1 = 58;
constexpr uint32_t scancodeF4 = 61;

// A worker thread reads these flags while the key handler flips them.
void invert(std::atomic<bool>& flag) {
    bool value = flag.load();
    // A failed exchange writes the flag's current value into `value`, so each retry negates what
    // is there now and a concurrent flip is not lost.
    while (!flag.compare_exchange_weak(value, !value)) {
    }
}

// A register the host did not supply (a null pointer) reads as 0.
uint32_t readRegister(const uint32_t* reg, uint32_t mask) {
    return reg == nullptr ? 0 : *reg & mask;
}

}  // namespace

void Application::beginGraphicsTask(uint32_t ucodeText, uint32_t ucodeData) {
    state_->rsp->reset();
    interpreter_->loadUCodeGBI(ucodeText, ucodeData, true);
}

// dlStart and dlEnd are byte offsets into rdram. With isHLE the interpreter runs a display list
// and the SP interrupt is raised here afterwards; otherwise it runs a list of RDP commands, for
// which no SP interrupt is raised here. A paused debugger skips both lists but still raises the
// interrupts.
void Application::processDisplayLists(uint8_t* rdram, uint32_t dlStart, uint32_t dlEnd, bool isHLE) {
    if (state_->debugger.paused) {
        // The inspector holds the frame: the game must still see its task finish.
        state_->raiseDPInterrupt();
        if (isHLE) {
            state_->raiseSPInterrupt();
        }
    } else if (isHLE) {
        displayListTimer_.logAndRestart();
        interpreter_->processDisplayList(dlStart, rdram + dlStart);
        state_->raiseSPInterrupt();
    } else {
        // A dlEnd of 0 means that no end is given, and is passed on as null rather than as the
        // start of rdram.
        interpreter_->processRDPList(dlStart, rdram + dlStart, dlEnd != 0 ? rdram + dlEnd : nullptr);
    }
    if (state_->userConfigSaveRequested) {
        // Written only once the workload thread has taken the change, so that the file never
        // holds a configuration the renderer did not run with.
        bool applied = false;
        {
            std::lock_guard lock(sharedResources_->configMutex);
            applied = sharedResources_->userConfigApplied;
        }
        // If the change has not been taken yet, the request stays set and the next call tries
        // again. The lock is already released, so writing the file does not hold up users of
        // configMutex.
        if (applied) {
            saveConfiguration();
            state_->userConfigSaveRequested = false;
        }
    }
}

void Application::updateScreen() {
    appWindow_->installSdlEventFilter();
    screenUpdateTimer_.logAndRestart();
    const std::array<uint32_t*, 14>& r = core_.viRegisters;
    VI vi;
    // The order of core_.viRegisters is fixed by these indices. The masks drop bits outside a
    // field: an origin of 0x80200000, for example, becomes 0x200000 under 0xFFFFFF.
    vi.statusReg = readRegister(r[0], 0xFFFFFFFF);
    vi.originReg = readRegister(r[1], 0xFFFFFF);
    vi.widthReg = readRegister(r[2], 0xFFF);
    vi.intrReg = readRegister(r[3], 0x3FF);
    vi.currentLineReg = readRegister(r[4], 0x3FF);
    vi.burstReg = readRegister(r[5], 0xFFFFFFFF);
    vi.vSyncReg = readRegister(r[6], 0x3FF);
    vi.hSyncReg = readRegister(r[7], 0xFFFFFFFF);
    vi.leapReg = readRegister(r[8], 0xFFFFFFFF);
    vi.hStartReg = readRegister(r[9], 0xFFFFFFFF);
    vi.vStartReg = readRegister(r[10], 0xFFFFFFFF);
    vi.vBurstReg = readRegister(r[11], 0xFFFFFFFF);
    vi.xScaleReg = readRegister(r[12], 0xFFFFFFFF);
    vi.yScaleReg = readRegister(r[13], 0xFFFFFFFF);
    state_->updateScreen(vi, false);
}

void Application::updateUserConfig(bool discardFramebuffers) {
    sharedResources_->setUserConfig(userConfig, discardFramebuffers);
}

void Application::updateEmulatorConfig() {
    sharedResources_->setEmulatorConfig(emulatorConfig);
}

void Application::updateEnhancementConfig() {
    sharedResources_->setEnhancementConfig(enhancementConfig);
}

// Rebuilds everything that depends on the sample count, using userConfig as it stands now. It
// blocks the caller until the queues have drained and the new ubershader pipelines exist. A device
// without programmable sample locations keeps what setup built.
void Application::updateMultisampling() {
    const vantle::RenderDeviceCapabilities& capabilities = device_->getCapabilities();
    if (!capabilities.sampleLocations) {
        return;
    }
    // The waits come first because the steps below destroy shaders, pipelines and render targets
    // that queued work may still use. The counters cover what the State has submitted; the idle
    // waits then cover what the queues are still doing.
    workloadQueue_->waitForWorkloadId(state_->workloadCounter);
    presentQueue_->waitForPresentId(state_->presentCounter);
    workloadQueue_->waitForIdle();
    presentQueue_->waitForIdle();
    // Pending requests and cached pipelines belong to the old sample count, so both are dropped
    // before the library makes its new shaders and the cache is set up with them.
    rasterShaderCache_->clearRequests();
    rasterShaderCache_->clearCaches();
    const vantle::RenderMultisampling multisampling =
        RasterShader::generateMultisamplingLocations(userConfig.msaaSampleCount(), capabilities.sampleLocations);
    shaderLibrary_->setupMultisamplingShaders(*renderInterface_, *device_, multisampling);
    rasterShaderCache_->setup(device_.get(), renderInterface_->getCapabilities().shaderFormat, *shaderLibrary_,
                              multisampling);
    sharedResources_->resetFrameProgress();
    // The old targets go before the manager learns the new multisampling, so targets of two sample
    // counts never mix. The workload queue and the State then drop or renew what they keep for
    // them.
    sharedResources_->renderTargetManager.destroyAll();
    sharedResources_->renderTargetManager.setMultisampling(multisampling);
    workloadQueue_->resetRenderTargets();
    state_->updateMultisampling();
    rasterShaderCache_->getUber()->waitForPipelineCreation();
}

void Application::setFullScreen(bool fullScreen) {
    appWindow_->setFullScreen(fullScreen);
}

std::unique_ptr<Inspector> Application::makeInspector(const std::function<void()>& ui,
                                                      const std::function<void()>& input) {
    auto inspector =
        std::make_unique<Inspector>(device_.get(), swapChain_.get(), graphicsAPI_, appWindow_->windowHandle());
    inspector->userUI = ui;
    inspector->userInput = input;
    // Only the renderer's own inspector, made with an empty ui, gets a settings file, and only
    // when there is a data folder. An installed interface is left without one.
    if (!ui && !paths_.dataPath.empty()) {
        inspector->setIniPath(paths_.imguiPath);
    }
    return inspector;
}

void Application::installUserInterface(std::function<void()> ui, std::function<void()> input) {
    // Before setup or after end there is no queue to show the interface, and the call is dropped
    // without remembering the callbacks.
    if (presentQueue_ == nullptr) {
        return;
    }
    // The inspector is made before ui and input are moved from below. The kept copies let
    // toggleInspector bring the interface back after the renderer's own inspector closes.
    auto inspector = makeInspector(ui, input);
    std::lock_guard lock(presentQueue_->inspectorMutex);
    userUI_ = std::move(ui);
    userInput_ = std::move(input);
    presentQueue_->inspector = std::move(inspector);
}

// Gives no value before setup and after end; the two getters below return 0 then. While the shared
// resources exist, their values are read under configMutex.
std::optional<uint32_t> Application::displayRefreshRate() const {
    if (presentQueue_ == nullptr || sharedResources_ == nullptr) {
        return std::nullopt;
    }
    std::lock_guard lock(sharedResources_->configMutex);
    return sharedResources_->swapChainRate;
}

uint32_t Application::swapChainHeight() const {
    if (sharedResources_ == nullptr) {
        return 0;
    }
    std::lock_guard lock(sharedResources_->configMutex);
    return sharedResources_->swapChainHeight;
}

uint32_t Application::presentationRate() const {
    if (sharedResources_ == nullptr) {
        return 0;
    }
    std::lock_guard lock(sharedResources_->configMutex);
    return sharedResources_->presentedRate;
}

bool Application::usesEventFilters() {
    return userConfig.developerMode;
}

// Returns whether the event was taken. In developer mode the inspector is offered it first, unless
// a file dialog is open; F1 to F4 reach the debug actions only if the inspector leaves them.
bool Application::sdlEventFilter(const platform::SystemEvent& event) {
    const bool dialogOpen = fileDialog_ != nullptr && fileDialog_->isOpen();
    if (userConfig.developerMode && presentQueue_ != nullptr && state_ != nullptr && !dialogOpen) {
        // The lock ends with this block, before debugAction, which may replace the inspector under
        // the same mutex.
        std::lock_guard lock(presentQueue_->inspectorMutex);
        if (presentQueue_->inspector != nullptr && presentQueue_->inspector->handleSdlEvent(event)) {
            return true;
        }
    }
    const std::optional<uint32_t> scancode = event.key_down_scancode();
    if (!scancode || *scancode < scancodeF1 || *scancode > scancodeF4) {
        return false;
    }
    // F1 to F4 become actions 0 to 3: F3 is scancode 60, so 60 - 58 = 2 flips presentFromRam.
    debugAction(static_cast<int>(*scancode - scancodeF1));
    return true;
}

void Application::debugAction(int action) {
    switch (action) {
        case 0:
            toggleInspector();
            break;
        case 1:
            if (workloadQueue_ != nullptr) {
                invert(workloadQueue_->debugFlag);
            }
            break;
        case 2:
            if (presentQueue_ != nullptr) {
                invert(presentQueue_->presentFromRam);
            }
            break;
        case 3:
            if (textureCache_ != nullptr) {
                std::atomic<bool>& enabled = textureCache_->textureMap.replacementsEnabled;
                enabled.store(!enabled.load());
            }
            break;
        default:
            break;
    }
}

void Application::toggleInspector() {
    if (!userConfig.developerMode) {
        std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
        std::fflush(stdout);
        return;
    }
    if (presentQueue_ == nullptr) {
        return;
    }
    // Held through the whole exchange, so the event filter and the game editor, which use the same
    // mutex, do not meet a half-replaced inspector.
    std::lock_guard lock(presentQueue_->inspectorMutex);
    // The renderer's own inspector closes, giving the screen back to the installed interface.
    // Otherwise it opens, in place of the installed interface when that is on the screen: the
    // old inspector goes first, as only one ImGui context is current at a time.
    const bool editorOpen = presentQueue_->inspector != nullptr && !presentQueue_->inspector->userUI;
    presentQueue_->inspector.reset();
    // editorOpen was read before the reset, since the slot is empty by now. With no installed
    // interface, closing the editor leaves it empty.
    if (editorOpen) {
        if (userUI_) {
            presentQueue_->inspector = makeInspector(userUI_, userInput_);
        }
        return;
    }
    presentQueue_->inspector = makeInspector({}, {});
    // The game editor's host reads this flag once and clears it, which tells the editor that a
    // fresh inspector has appeared.
    inspectorCreated_ = true;
}

}  // namespace Ulvo
