#pragma once
// The "Debugger" tab of the renderer's inspector: it freezes the renderer on one frame's
// workload and browses what the display-list interpreter recorded for it (framebuffer pairs,
// projections, draw calls, VI registers, warnings, S2D commands, fog, lights, look-ats and
// vertex modifications), highlights draw calls in the game image, chooses a framebuffer image
// to show instead of the VI output, starts the free camera from a projection and lists the calls
// under a right click. Everything runs on the thread that builds the inspector frame.
#include <cstdint>
#include <optional>
#include <vector>

#include "ulvo/vector_math.h"
#include "ulvo/workload.h"

namespace Ulvo {

class FileDialog;
class FramebufferManager;
class TextureCache;
struct DebuggerState;
struct DrawCallKey;
struct VI;

// The highlight colours (RGBA8, red in the top byte) the tab writes into the workload's calls.
uint32_t hoverHighlightColor();
// By the call's texture tiles that use a native sampler: all, some, none, or no tile at all.
uint32_t nativeSamplerHighlightColor(const Workload& workload, const DrawCall& call);
// By the transform group of the call's smallest model-matrix index: grey for group 0, else a
// colour drawn from the group id (or, for group 0xFFFFFFFF, from the matrix index), the same
// in every frame.
uint32_t transformGroupHighlightColor(const Workload& workload, const DrawCall& call);

// Gives the hover colour to the calls of one S2D command (a run of calls of one projection).
void highlightS2DCommandCalls(Workload& workload, const FastPathGroup& command);

// "Frame stats" of one workload.
struct FrameStatistics {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t framebufferPairs = 0;
    // Pairs flagged to be rendered before the next one samples from them, and the last pair.
    uint32_t rdramSynchronizations = 0;
};

class DebuggerInspector {
public:
    // The settings the State copies into every workload and present request (pause, the
    // viewed framebuffer pair, the interpolation weight, the free camera) are the State's own:
    // the inspector edits them in place. All take their initial values here. The file dialog
    // (null: every dialog counts as cancelled) serves the replacement panels and the dumps.
    explicit DebuggerInspector(DebuggerState& state, FileDialog* fileDialog = nullptr);

    int32_t revealLoadOperation = -1;  // workload-wide index opened during a reveal; -1 none
    int32_t revealTextureTile = -1;
    DrawCallIndices selectedCall;  // the call a reveal opens
    // The call under the mouse in the pick popup; none while no line is hovered.
    std::optional<DrawCallIndices> hoveredCall;
    // The next draw opens exactly the headers on the path to selectedCall, closes every other
    // one and scrolls to the call.
    bool revealSelection = false;
    std::vector<DrawCallIndices> pickedCalls;  // the pick popup's lines
    bool& paused;
    bool viewDepthBuffer = false;
    int32_t& viewFramebuffer;  // the pair whose image is shown; -1 the VI output
    uint32_t viewedImageAddress = 0;
    int32_t viewDrawCall = -1;
    float& interpolationWeight;
    DebuggerCamera& freeCamera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;

    // The whole tab inside the child window "##debugger". `createPreset` is set false first and
    // true when "Create draw call mod" was pressed; `key` then holds that call's key.
    void draw(const VI& vi, Workload& workload, FramebufferManager* framebufferManager, TextureCache* textureCache,
              DrawCallKey& key, bool& createPreset);

    // Turns the free camera on with the view and projection of that projection's transform.
    void initCameraFromProjection(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);
    // Gives the hover colour to that call, when the workload holds it.
    void highlightCall(Workload& workload, const DrawCallIndices& indices) const;

    // One pass over the workload: the viewed image address, the statistics and a new highlight
    // colour for every call but the hovered one.
    FrameStatistics updateFrame(Workload& workload);
    // A click on a warning: selects the call it names (kind 2) or the last call whose load
    // operations (kind 0) or texture tiles (kind 1) hold its index, and starts a reveal.
    void revealWarning(const Workload& workload, const WorkloadWarning& warning);

    // Lists the calls under `cursor` (pixels of the VI framebuffer) nearest first and opens the
    // pick popup; a point over no call changes nothing.
    void pickCallsAtCursor(const Workload& workload, float2 cursor);
    // Draws the pick popup while it is open; true when a call was chosen (revealSelection).
    bool drawCallPickPopup(Workload& workload);

private:
    void drawViewControls(const Workload& workload);
    void drawFreeCamera(const Workload& workload);
    void drawWarnings(const Workload& workload);
    void drawS2DCommands(Workload& workload, TextureCache* textureCache);
    void drawRecordLists(const DrawData& data);
    void drawFramebufferPairs(Workload& workload, FramebufferManager* framebufferManager, TextureCache* textureCache,
                              DrawCallKey& key, bool& createPreset);

    FileDialog* fileDialog_;
};

// Draws the VI registers' collapsing header "VI" with every field decoded.
void drawVIRegisters(const VI& vi);

}  // namespace Ulvo
