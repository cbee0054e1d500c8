#pragma once
// The game editor's draw-call debugger: the free camera the mouse flies through a captured frame,
// right-click picking of the draw calls under the cursor, and the "Debugger" tab. The camera is
// the State's (it is copied into every workload the State stamps); the panels that browse a
// workload, list the picked calls and keep the draw-call preset library are reached through
// DebuggerPanels. Everything here runs on the thread that builds the ImGui frame, inside
// that frame.
#include <cstdint>
#include <memory>
#include <optional>

#include "ulvo/vector_math.h"

namespace platform {
class InputDevices;
}

namespace Ulvo {

class DrawCallLibraryInspector;
class FileDialog;
class FramebufferManager;
class RenderWorker;
class SharedResources;
class TextureCache;
struct DebuggerCamera;
struct DebuggerState;
struct DrawCallKey;
struct UserConfiguration;
struct VI;
struct Workload;

// What the debugger inspects in one inspector frame, borrowed from the State for the frame. A
// null camera skips the camera step; without a workload and a VI nothing is picked or browsed.
struct InspectedFrame {
    DebuggerCamera* camera = nullptr;
    const platform::InputDevices* input = nullptr;  // the camera's buttons and keys; null: none held
    Workload* workload = nullptr;                   // the inspected workload
    const VI* vi = nullptr;                         // the VI of the last screen update
    RenderWorker* worker = nullptr;                 // the "Framebuffer Graphics" worker
    FramebufferManager* framebufferManager = nullptr;
    TextureCache* textureCache = nullptr;
};

// The draw-call debugger's panels: the Debugger tab's browser of a workload, its pick list and
// popup, and the draw-call preset library's editor.
class DebuggerPanels {
public:
    virtual ~DebuggerPanels() = default;

    // Lists the draw calls of `workload` that cover `cursor` (pixels of the VI framebuffer, x to
    // the right, y down), nearest first, and opens the pick popup when any was hit.
    virtual void pickCallsAtCursor(Workload& workload, float2 cursor) = 0;
    // Draws the pick popup while it is open; true when a call was chosen in this frame.
    virtual bool drawCallPickPopup(Workload& workload) = 0;
    // Draws the Debugger tab's content. `createPreset` is set false first and comes back true
    // when the user asked for a draw-call preset of the call whose key was written to `key`.
    virtual void draw(RenderWorker* worker, const VI& vi, Workload& workload, FramebufferManager* framebufferManager,
                      TextureCache* textureCache, DrawCallKey& key, bool& createPreset) = 0;
    // Starts a new draw-call preset matching `key` in the preset library's editor:
    // DrawCallLibraryInspector::editNewPresetFromKey.
    virtual void editNewPresetFromKey(const DrawCallKey& key) = 0;
};

// The panels of the product: a DebuggerInspector over the State's debugger settings `state`
// (its file dialog may be null) and, for new presets, the draw-call library's inspector.
std::unique_ptr<DebuggerPanels> createDebuggerPanels(DebuggerState& state, DrawCallLibraryInspector& presets,
                                                     FileDialog* fileDialog);

// Where the picture is shown on the swap chain, as the present thread places it.
struct PicturePlacement {
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    float2 resolutionScale{1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    bool useVISize = false;  // the picture is the VI's own size (black borders removed)
};

// The placement under the shared resources' mutex, with the user configuration's downsample.
PicturePlacement readPicturePlacement(SharedResources& shared, const UserConfiguration& user);

// The window position `mouse` in pixels of the VI framebuffer: relative to the centre of the
// picture's screen viewport in half viewport sizes, x widened by the resolution scale's aspect
// (x over y: an expanded picture shows more than the framebuffer's width), then to the
// framebuffer's size. A cursor outside the picture maps outside the framebuffer. None when the
// viewport or the framebuffer has no area.
std::optional<float2> cursorInFramebuffer(float2 mouse, const VI& vi, const PicturePlacement& placement);

class GameEditorDebugger {
public:
    explicit GameEditorDebugger(std::unique_ptr<DebuggerPanels> panels);

    // Before the window, in the inspector frame:
    //   - a newly opened inspector (`inspectorCreated`) switches the free camera off;
    //   - while it is on, the camera moves with the mouse between the last and this frame's
    //     cursor, in display sizes;
    //   - a right click the UI does not take picks the calls under the cursor; the pick popup
    //     is drawn.
    // Returns true when a call was chosen in the popup: the Debugger tab is selected.
    bool updateCameraAndPicking(const InspectedFrame& frame, bool inspectorCreated, SharedResources& shared,
                                const UserConfiguration& user);

    // The Debugger tab's content; a preset asked for there goes to the preset editor.
    void drawTab(const InspectedFrame& frame);

private:
    void updateCamera(DebuggerCamera& camera, const platform::InputDevices* input);
    void pick(const InspectedFrame& frame, SharedResources& shared, const UserConfiguration& user);

    std::unique_ptr<DebuggerPanels> panels_;
    int2 lastCursor_{0, 0};
};

}  // namespace Ulvo
