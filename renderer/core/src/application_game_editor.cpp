// The game editor the Application installs as its State's inspector, with its host over the
// Application: the present queue's inspector slot and mutex, the inspectorCreated flag,
// updateMultisampling, the running API, the workload queue's ubershader switches, the file
// dialogs and the worker threads' timers.
#include <memory>
#include <utility>

#include "ulvo/application.h"
#include "ulvo/game_editor.h"
#include "ulvo/inspector.h"
#include "ulvo/present_queue.h"
#include "ulvo/state.h"
#include "ulvo/workload_queue.h"

namespace Ulvo {

class Application::EditorHost final : public GameEditorHost {
public:
    explicit EditorHost(Application& application) : application_(application) {}

    std::recursive_mutex& inspectorMutex() override { return application_.presentQueue_->inspectorMutex; }
    Inspector* inspector() override { return application_.presentQueue_->inspector.get(); }
    bool takeInspectorCreated() override { return std::exchange(application_.inspectorCreated_, false); }
    void updateMultisampling() override { application_.updateMultisampling(); }
    UserConfiguration::GraphicsAPI runningGraphicsAPI() const override { return application_.graphicsAPI(); }
    std::atomic<bool>* ubershadersOnlyFlag() override { return &application_.workloadQueue_->ubershadersOnly; }
    std::atomic<bool>* viewUbershadersFlag() override { return &application_.workloadQueue_->viewUbershaders; }
    FileDialog* fileDialog() override { return application_.fileDialog_.get(); }
    WorkerTimers workerTimers() override {
        const WorkloadQueue& workloads = *application_.workloadQueue_;
        return {&application_.presentQueue_->presentTimer(),
                &workloads.profilingTimer(WorkloadQueue::rendererCpuTimer),
                &workloads.profilingTimer(WorkloadQueue::rendererGpuTimer),
                &workloads.profilingTimer(WorkloadQueue::matchingTimer),
                &workloads.profilingTimer(WorkloadQueue::workloadTimer)};
    }

private:
    Application& application_;
};

namespace {

// The editor with the host it borrows, owned together.
class ApplicationGameEditor final : public StateInspector {
public:
    // The Debugger tab edits the State's debugger settings in place.
    ApplicationGameEditor(std::unique_ptr<GameEditorHost> host, State& state, FileDialog* fileDialog)
        : host_(std::move(host)),
          editor_(*host_, createDebuggerPanels(state.debugger, state.drawCallLibraryInspector, fileDialog)) {}

    void inspect(State& state) override { editor_.inspect(state); }

private:
    std::unique_ptr<GameEditorHost> host_;
    GameEditor editor_;
};

}  // namespace

std::unique_ptr<StateInspector> Application::createGameEditor() {
    return std::make_unique<ApplicationGameEditor>(std::make_unique<EditorHost>(*this), *state_, fileDialog_.get());
}

}  // namespace Ulvo
