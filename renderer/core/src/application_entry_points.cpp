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
    while (!flag.compare_exchange_weak(value, !value)) {
    }
}

uint32_t readRegister(const uint32_t* reg, uint32_t mask) { return reg == nullptr ? 0 : *reg & mask; }

}  // namespace

void Application::processDisplayLists(uint8_t* rdram, uint32_t dlStart, uint32_t dlEnd, bool isHLE) {
    if (state->debugger.paused) {
        // The inspector holds the frame: the game must still see its task finish.
        state->raiseDPInterrupt();
        if (isHLE) {
            state->raiseSPInterrupt();
        }
    } else if (isHLE) {
        displayListTimer.logAndRestart();
        interpreter->processDisplayList(dlStart, rdram + dlStart);
        state->raiseSPInterrupt();
    } else {
        interpreter->processRDPList(dlStart, rdram + dlStart, dlEnd != 0 ? rdram + dlEnd : nullptr);
    }
    if (state->userConfigSaveRequested) {
        // Written only once the workload thread has taken the change, so that the file never
        // holds a configuration the renderer did not run with.
        bool applied = false;
        {
            std::lock_guard lock(sharedResources->configMutex);
            applied = sharedResources->userConfigApplied;
        }
        if (applied) {
            saveConfiguration();
            state->userConfigSaveRequested = false;
        }
    }
}

void Application::updateScreen() {
    appWindow->installSdlEventFilter();
    screenUpdateTimer.logAndRestart();
    const std::array<uint32_t*, 14>& r = core_.viRegisters;
    VI vi;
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
    state->updateScreen(vi, false);
}

void Application::updateUserConfig(bool discardFramebuffers) {
    sharedResources->setUserConfig(userConfig, discardFramebuffers);
}

void Application::updateEmulatorConfig() { sharedResources->setEmulatorConfig(emulatorConfig); }

void Application::updateMultisampling() {
    const vantle::RenderDeviceCapabilities& capabilities = device->getCapabilities();
    if (!capabilities.sampleLocations) {
        return;
    }
    workloadQueue->waitForWorkloadId(state->workloadCounter);
    presentQueue->waitForPresentId(state->presentCounter);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    rasterShaderCache->clearRequests();
    rasterShaderCache->clearCaches();
    const vantle::RenderMultisampling multisampling =
        RasterShader::generateMultisamplingLocations(userConfig.msaaSampleCount(), capabilities.sampleLocations);
    shaderLibrary->setupMultisamplingShaders(*renderInterface, *device, multisampling);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary,
                             multisampling);
    sharedResources->resetFrameProgress();
    sharedResources->renderTargetManager.destroyAll();
    sharedResources->renderTargetManager.setMultisampling(multisampling);
    workloadQueue->resetRenderTargets();
    state->updateMultisampling();
    rasterShaderCache->getUber()->waitForPipelineCreation();
}

void Application::setFullScreen(bool fullScreen) { appWindow->setFullScreen(fullScreen); }

bool Application::usesEventFilters() { return userConfig.developerMode; }

bool Application::sdlEventFilter(const platform::SystemEvent& event) {
    const bool dialogOpen = fileDialog != nullptr && fileDialog->isOpen();
    if (userConfig.developerMode && presentQueue != nullptr && state != nullptr && !dialogOpen) {
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr && presentQueue->inspector->handleSdlEvent(event)) {
            return true;
        }
    }
    const std::optional<uint32_t> scancode = event.key_down_scancode();
    if (!scancode || *scancode < scancodeF1 || *scancode > scancodeF4) {
        return false;
    }
    debugAction(static_cast<int>(*scancode - scancodeF1));
    return true;
}

void Application::debugAction(int action) {
    switch (action) {
        case 0:
            toggleInspector();
            break;
        case 1:
            if (workloadQueue != nullptr) {
                invert(workloadQueue->debugFlag);
            }
            break;
        case 2:
            if (presentQueue != nullptr) {
                invert(presentQueue->presentFromRam);
            }
            break;
        case 3:
            if (textureCache != nullptr) {
                std::atomic<bool>& enabled = textureCache->textureMap.replacementsEnabled;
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
    if (presentQueue == nullptr) {
        return;
    }
    std::lock_guard lock(presentQueue->inspectorMutex);
    if (presentQueue->inspector != nullptr) {
        presentQueue->inspector.reset();
        return;
    }
    auto inspector = std::make_unique<Inspector>(device.get(), swapChain.get(), graphicsAPI_, appWindow->windowHandle());
    if (!paths_.dataPath.empty()) {
        inspector->setIniPath(paths_.imguiPath);
    }
    presentQueue->inspector = std::move(inspector);
    inspectorCreated = true;
}

}  // namespace Ulvo
