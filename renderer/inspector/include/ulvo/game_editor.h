#pragma once
// The "Game editor" window that developer mode shows over the game: live settings, texture-pack
// controls, the draw-call debugger and timing statistics. The State builds it at every display
// list's full-sync command and, while the debugger is paused, once per video tick (through its
// inspector, which hands the editor the State's records as an EditedState), on the Gfx Thread,
// inside an ImGui frame that the present thread then draws.
//
// Settings edited here take effect in the State's configuration records at once; after the
// window is closed, changed records are published to the worker threads through the shared
// resources (under their mutex), and a changed antialiasing setting reaches the host's
// updateMultisampling only then, with no inspector lock held (the present thread's draw takes
// the same lock while it waits for the queues the update drains).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ulvo/game_editor_debugger.h"
#include "ulvo/game_editor_render.h"
#include "ulvo/user_configuration.h"

namespace vantle {
class RenderDevice;
class RenderSwapChain;
}  // namespace vantle

namespace Ulvo {

class ApplicationWindow;
class FileDialog;
class Inspector;
class ProfilingTimer;
class RasterShaderCache;
class ShaderLibrary;
class SharedResources;
class TextureCache;

// What the game editor reaches of the Application that owns the inspector.
class GameEditorHost {
public:
    virtual ~GameEditorHost() = default;

    // The present queue's inspector mutex and the inspector it guards (null while closed).
    virtual std::recursive_mutex& inspectorMutex() = 0;
    virtual Inspector* inspector() = 0;
    // True once after the inspector was opened anew (the Application's inspectorCreated flag,
    // cleared by the call).
    virtual bool takeInspectorCreated() = 0;
    // Applies a changed antialiasing setting; called with no inspector lock held.
    virtual void updateMultisampling() = 0;
    // The graphics API the renderer runs on (D3D12 or Vulkan).
    virtual UserConfiguration::GraphicsAPI runningGraphicsAPI() const = 0;
    // The workload queue's two ubershader switches, read by the workload thread (null: none).
    virtual std::atomic<bool>* ubershadersOnlyFlag() = 0;
    virtual std::atomic<bool>* viewUbershadersFlag() = 0;
    // The file dialogs of the Textures tab (null: every dialog counts as cancelled).
    virtual FileDialog* fileDialog() = 0;
    // The worker threads' timers of the Render tab.
    virtual WorkerTimers workerTimers() = 0;
};

// What one inspection edits and shows: the State's records, borrowed for the call.
struct EditedState {
    UserConfiguration* userConfig = nullptr;
    EmulatorConfiguration* emulatorConfig = nullptr;
    EnhancementConfiguration* enhancementConfig = nullptr;
    SharedResources* sharedResources = nullptr;
    bool* userConfigSaveRequested = nullptr;
    ShaderLibrary* shaderLibrary = nullptr;          // its hardware-resolve flag; may be null
    RasterShaderCache* rasterShaderCache = nullptr;  // its shader count; may be null
    // The timers of the Render tab that the State reaches; a null timer is not listed.
    const ProfilingTimer* displayListAPITimer = nullptr;
    const ProfilingTimer* displayListCPUTimer = nullptr;
    const ProfilingTimer* updateScreenAPITimer = nullptr;
    const ProfilingTimer* updateScreenVIChangedTimer = nullptr;
    const ProfilingTimer* updateScreenCPUTimer = nullptr;
    // The Textures tab's: the texture cache (null: the tab is empty), the dump folder and the
    // hashes dumped so far.
    TextureCache* textureCache = nullptr;
    std::filesystem::path* textureDumpPath = nullptr;
    std::set<uint64_t>* dumpedTextureHashes = nullptr;
    // The device (the antialiasing choices and the device lines), the swap chain and the
    // window (their refresh rates); each may be null.
    vantle::RenderDevice* device = nullptr;
    vantle::RenderSwapChain* swapChain = nullptr;
    const ApplicationWindow* appWindow = nullptr;
    // The debugger's camera, inspected workload and VI; empty: no camera, picking or browsing.
    InspectedFrame frame{};
};

// The marks of one window: which records the user changed, and the sample count before.
struct EditorChanges {
    bool userChanged = false;
    bool resolutionChanged = false;
    bool enhancementChanged = false;
    bool emulatorChanged = false;
};

// The message under the "Graphics API" combo: "This API is not available on this platform!"
// when `chosen` is not available here, "You must restart the application for this change to be
// applied." when it resolves to another API than `running`, otherwise empty.
std::string graphicsAPIMessage(UserConfiguration::GraphicsAPI chosen, UserConfiguration::GraphicsAPI running);

// The "Antialiasing" combo's items: the sample counts (None always) that the device supports
// both for the colour targets (of the shader library's precision) and for depth, and whether
// the combo can be changed (only with programmable sample locations).
struct AntialiasingChoices {
    std::vector<UserConfiguration::Antialiasing> items;
    bool enabled = false;
};
AntialiasingChoices antialiasingChoices(const vantle::RenderDevice& device, bool usesHDR);

class GameEditor final {
public:
    GameEditor(GameEditorHost& host, std::unique_ptr<DebuggerPanels> debuggerPanels);

    // Builds the window over `edited` (the steps below), then publishes what changed:
    //   1. under the inspector mutex: nothing when no inspector is open; the host's userUI
    //      alone when it is installed; otherwise the "Game editor" window with its tabs;
    //   2. the mutex released, a changed sample count calls updateMultisampling;
    //   3. a user or resolution change requests saving ulvo.json, validates the user
    //      configuration and publishes a copy (discarding framebuffers on a resolution change);
    //      an enhancement or emulator change publishes that record.
    // Nothing thrown while the window is built leaves with the mutex held.
    void inspectEdited(const EditedState& edited);

    // The window alone, between an inspector frame's newFrame and endFrame; returns its marks.
    EditorChanges drawWindow(const EditedState& edited);

    // Publication of one window's marks (step 3 above).
    static void publishChanges(const EditedState& edited, const EditorChanges& changes);

private:
    EditorChanges drawConfigurationTab(const EditedState& edited);

    GameEditorHost& host_;
    // The colour format seen the first time the window was drawn in this run.
    std::optional<UserConfiguration::InternalColorFormat> firstColorFormat_;
    GameEditorDebugger debugger_;
};

}  // namespace Ulvo
