// The game editor the Application installs as its State's inspector, with its host over the
// Application: the present queue's inspector slot and mutex, the inspectorCreated flag,
// updateMultisampling, the running API, the workload queue's ubershader switches, the file
// dialogs and the worker threads' timers.
#include <memory>
#include <utility>

#include "platform/window.h"
#include "ulvo/application.h"
#include "ulvo/application_window.h"
#include "ulvo/draw_call_library_inspector.h"
#include "ulvo/game_editor.h"
#include "ulvo/inspector.h"
#include "ulvo/material_library_inspector.h"
#include "ulvo/present_queue.h"
#include "ulvo/scene_library_inspector.h"
#include "ulvo/state.h"
#include "ulvo/workload_queue.h"

namespace Ulvo {

class Application::EditorHost final : public GameEditorHost {
public:
    explicit EditorHost(Application& application) : application_(application) {}

    std::recursive_mutex& inspectorMutex() override {
        return application_.presentQueue_->inspectorMutex;
    }
    Inspector* inspector() override {
        return application_.presentQueue_->inspector.get();
    }
    bool takeInspectorCreated() override {
        return std::exchange(application_.inspectorCreated_, false);
    }
    void updateMultisampling() override {
        application_.updateMultisampling();
    }
    UserConfiguration::GraphicsAPI runningGraphicsAPI() const override {
        return application_.graphicsAPI();
    }
    std::atomic<bool>* ubershadersOnlyFlag() override {
        return &application_.workloadQueue_->ubershadersOnly;
    }
    std::atomic<bool>* viewUbershadersFlag() override {
        return &application_.workloadQueue_->viewUbershaders;
    }
    FileDialog* fileDialog() override {
        return application_.fileDialog_.get();
    }
    WorkerTimers workerTimers() override {
        const WorkloadQueue& workloads = *application_.workloadQueue_;
        return {&application_.presentQueue_->presentTimer(), &workloads.profilingTimer(WorkloadQueue::rendererCpuTimer),
                &workloads.profilingTimer(WorkloadQueue::rendererGpuTimer),
                &workloads.profilingTimer(WorkloadQueue::matchingTimer),
                &workloads.profilingTimer(WorkloadQueue::workloadTimer)};
    }

private:
    Application& application_;
};

namespace {

// The State's records of the frame being inspected.
InspectedFrame inspectedFrameOf(State& state) {
    InspectedFrame frame;
    frame.camera = &state.debugger.camera;
    if (state.shared.appWindow != nullptr && state.shared.appWindow->windowHandle() != nullptr) {
        frame.input = &state.shared.appWindow->windowHandle()->input();
    }
    if (state.shared.workloadQueue != nullptr) {
        frame.workload = &state.shared.workloadQueue->workload(state.inspectedWorkloadIndex);
    }
    frame.vi = &state.lastVI;
    frame.worker = state.shared.framebufferGraphicsWorker;
    if (state.framebufferManager != nullptr) {
        frame.framebufferManager = &state.framebufferManager->manager();
    }
    frame.textureCache = state.shared.textureCache;
    return frame;
}

// What one inspection of the State edits and shows: its records and the objects it shares.
EditedState editedStateOf(State& state) {
    EditedState edited;
    edited.userConfig = state.shared.userConfig;
    edited.emulatorConfig = state.shared.emulatorConfig;
    edited.enhancementConfig = state.shared.enhancementConfig;
    edited.sharedResources = state.shared.sharedResources;
    edited.userConfigSaveRequested = &state.userConfigSaveRequested;
    edited.shaderLibrary = state.shared.shaderLibrary;
    edited.rasterShaderCache = state.shared.rasterShaderCache;
    edited.displayListAPITimer = state.shared.displayListTimer;
    edited.displayListCPUTimer = &state.displayListTimer;
    edited.updateScreenAPITimer = state.shared.updateScreenTimer;
    edited.updateScreenVIChangedTimer = &state.viChangedTimer;
    edited.updateScreenCPUTimer = &state.updateScreenTimer;
    edited.textureCache = state.shared.textureCache;
    edited.textureDumpPath = &state.textureDumpPath;
    edited.dumpedTextureHashes = &state.textureManager.dumpedHashes;
    edited.device = state.shared.device;
    edited.swapChain = state.shared.swapChain;
    edited.appWindow = state.shared.appWindow;
    edited.frame = inspectedFrameOf(state);
    return edited;
}

// The editor with the host it borrows and the preset libraries' panels, owned together.
class ApplicationGameEditor final : public StateInspector {
public:
    // The Debugger tab edits the State's debugger settings in place.
    ApplicationGameEditor(std::unique_ptr<GameEditorHost> host, State& state, FileDialog* fileDialog)
        : host_(std::move(host)),
          editor_(*host_, createDebuggerPanels(state.debugger, drawCallLibraryInspector_, fileDialog)) {}

    void inspect(State& state) override {
        editor_.inspectEdited(editedStateOf(state));
    }

private:
    std::unique_ptr<GameEditorHost> host_;
    // The draw-call library's panel takes the presets the debugger asks for; no page draws the
    // scene and material libraries' panels.
    DrawCallLibraryInspector drawCallLibraryInspector_;
    SceneLibraryInspector sceneLibraryInspector_;
    MaterialLibraryInspector materialLibraryInspector_;
    GameEditor editor_;
};

}  // namespace

std::unique_ptr<StateInspector> Application::createGameEditor() {
    return std::make_unique<ApplicationGameEditor>(std::make_unique<EditorHost>(*this), *state_, fileDialog_.get());
}

}  // namespace Ulvo
