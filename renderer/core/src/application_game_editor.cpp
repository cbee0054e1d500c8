// The game editor's host over the Application that owns it.
#include <memory>
#include <utility>

#include "ulvo/application.h"
#include "ulvo/game_editor.h"
#include "ulvo/inspector.h"
#include "ulvo/present_queue.h"
#include "ulvo/state.h"
#include "ulvo/workload_queue.h"

namespace Ulvo {
namespace {

class ApplicationEditorHost final : public GameEditorHost {
public:
    explicit ApplicationEditorHost(Application& application) : application_(application) {}

    std::recursive_mutex& inspectorMutex() override { return application_.presentQueue->inspectorMutex; }
    Inspector* inspector() override { return application_.presentQueue->inspector.get(); }
    bool takeInspectorCreated() override { return std::exchange(application_.inspectorCreated, false); }
    void updateMultisampling() override { application_.updateMultisampling(); }
    UserConfiguration::GraphicsAPI runningGraphicsAPI() const override { return application_.graphicsAPI(); }
    std::atomic<bool>* ubershadersOnlyFlag() override { return &application_.workloadQueue->ubershadersOnly; }
    std::atomic<bool>* viewUbershadersFlag() override { return &application_.workloadQueue->viewUbershaders; }
    FileDialog* fileDialog() override { return application_.fileDialog.get(); }
    WorkerTimers workerTimers() override {
        const WorkloadQueue& workloads = *application_.workloadQueue;
        return {&application_.presentQueue->presentTimer(),
                &workloads.profilingTimer(WorkloadQueue::rendererCpuTimer),
                &workloads.profilingTimer(WorkloadQueue::rendererGpuTimer),
                &workloads.profilingTimer(WorkloadQueue::matchingTimer),
                &workloads.profilingTimer(WorkloadQueue::workloadTimer)};
    }

private:
    Application& application_;
};

// The editor with the host it borrows, owned together.
class ApplicationGameEditor final : public StateInspector {
public:
    // The Debugger tab edits the State's debugger settings in place.
    explicit ApplicationGameEditor(Application& application)
        : host_(application),
          editor_(host_, createDebuggerPanels(application.state->debugger, application.state->drawCallLibraryInspector,
                                              application.fileDialog.get())) {}

    void inspect(State& state) override { editor_.inspect(state); }

private:
    ApplicationEditorHost host_;
    GameEditor editor_;
};

}  // namespace

std::unique_ptr<StateInspector> createApplicationGameEditor(Application& application) {
    return std::make_unique<ApplicationGameEditor>(application);
}

}  // namespace Ulvo
