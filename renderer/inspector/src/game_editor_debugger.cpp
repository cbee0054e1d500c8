/*
 * Steers the debug camera with the game view's mouse and turns a right click on the picture into a
 * framebuffer position, at which the panels then gather draw calls. The panels sit behind an
 * interface; the implementation here forwards to a debugger inspector it owns and a preset
 * inspector it borrows. Each frame updateCameraAndPicking handles the camera, then picking, then
 * the pick popup, while drawTab draws the inspector and may pass a key on as a new preset.
 */
#include "ulvo/game_editor_debugger.h"

#include <imgui.h>

#include <algorithm>
#include <mutex>

#include "ulvo/debugger_camera.h"
#include "ulvo/debugger_inspector.h"
#include "ulvo/debugger_state.h"
#include "ulvo/draw_call_library_inspector.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/shared_resources.h"
#include "ulvo/user_configuration.h"
#include "ulvo/vi.h"
#include "ulvo/vi_renderer.h"
#include "ulvo/workload.h"

namespace Ulvo {
namespace {

// The Debugger tab's inspector, with the draw-call library's inspector taking the presets it
// asks for.
class InspectorDebuggerPanels final : public DebuggerPanels {
public:
    InspectorDebuggerPanels(DebuggerState& state, DrawCallLibraryInspector& presets, FileDialog* fileDialog)
        : inspector_(state, fileDialog), presets_(presets) {}

    void pickCallsAtCursor(Workload& workload, float2 cursor) override {
        inspector_.pickCallsAtCursor(workload, cursor);
    }
    bool drawCallPickPopup(Workload& workload) override {
        return inspector_.drawCallPickPopup(workload);
    }
    void draw(RenderWorker*, const VI& vi, Workload& workload, FramebufferManager* framebufferManager,
              TextureCache* textureCache, DrawCallKey& key, bool& createPreset) override {
        inspector_.draw(vi, workload, framebufferManager, textureCache, key, createPreset);
    }
    void editNewPresetFromKey(const DrawCallKey& key) override {
        presets_.editNewPresetFromKey(key);
    }

private:
    DebuggerInspector inspector_;
    // Held by reference, so the preset inspector has to outlive these panels; inspector_ is owned
    // and goes with them.
    DrawCallLibraryInspector& presets_;
};

// A window coordinate of ImGui as the camera's integer cursor; clamped so that no position
// overflows the conversion.
int32_t cursorCoordinate(float value) {
    // Exact as a float and inside int32_t's range, which ends near 2.147e9. Converting a float
    // beyond that range is undefined, so 3.0e9 is cut to 1000000000 first.
    constexpr float limit = 1.0e9f;
    return static_cast<int32_t>(std::clamp(value, -limit, limit));
}

}  // namespace

std::unique_ptr<DebuggerPanels> createDebuggerPanels(DebuggerState& state, DrawCallLibraryInspector& presets,
                                                     FileDialog* fileDialog) {
    return std::make_unique<InspectorDebuggerPanels>(state, presets, fileDialog);
}

// Gathers what cursorInFramebuffer needs. The shared values are copied under one hold of
// configMutex, so they belong together; the lock ends with the inner block, before the user
// configuration is read.
PicturePlacement readPicturePlacement(SharedResources& shared, const UserConfiguration& user) {
    PicturePlacement placement;
    {
        std::lock_guard lock(shared.configMutex);
        placement.swapChainWidth = shared.swapChainWidth;
        placement.swapChainHeight = shared.swapChainHeight;
        placement.resolutionScale = shared.resolutionScale;
        placement.useVISize = shared.enhancementConfig.removeBlackBorders;
    }
    // Taking the maximum while the value is still signed stops a negative setting from wrapping to
    // a huge unsigned multiplier.
    placement.downsampleMultiplier = static_cast<uint32_t>(std::max(user.downsampleMultiplier, 1));
    return placement;
}

// Maps a window position to framebuffer pixels. The offset from the viewport's centre is divided
// by half the viewport's size, giving -1 to 1 inside it, then scaled to half the framebuffer and
// moved to its centre. Nothing is clamped, so a position outside the picture can give a negative
// result or one beyond the framebuffer size.
std::optional<float2> cursorInFramebuffer(float2 mouse, const VI& vi, const PicturePlacement& placement) {
    const uint2 framebufferSize = vi.fbSize();
    if (placement.swapChainWidth == 0 || placement.swapChainHeight == 0 || framebufferSize.x == 0 ||
        framebufferSize.y == 0 || !(placement.resolutionScale.y != 0.0f)) {
        return std::nullopt;
    }
    const ScreenViewport screen =
        computeScreenViewport(placement.swapChainWidth, placement.swapChainHeight, vi, placement.resolutionScale,
                              placement.downsampleMultiplier, placement.useVISize);
    const vantle::RenderViewport& viewport = screen.viewport;
    // The negated comparison rejects NaN along with zero and negative sizes, ahead of the
    // divisions below.
    if (!(viewport.width > 0.0f) || !(viewport.height > 0.0f)) {
        return std::nullopt;
    }
    const float halfWidth = viewport.width / 2.0f;
    const float halfHeight = viewport.height / 2.0f;
    const float aspect = placement.resolutionScale.x / placement.resolutionScale.y;
    const float halfFramebufferWidth = static_cast<float>(framebufferSize.x) / 2.0f;
    const float halfFramebufferHeight = static_cast<float>(framebufferSize.y) / 2.0f;
    // With a viewport at x 160 and 960 wide, a framebuffer 320 wide and equal scales (aspect 1),
    // mouse x 880 gives (880 - 640) / 480 = 0.5, then 0.5 * 160 + 160 = 240.
    const float x =
        (mouse.x - (viewport.x + halfWidth)) / halfWidth * aspect * halfFramebufferWidth + halfFramebufferWidth;
    const float y = (mouse.y - (viewport.y + halfHeight)) / halfHeight * halfFramebufferHeight + halfFramebufferHeight;
    return float2{x, y};
}

GameEditorDebugger::GameEditorDebugger(std::unique_ptr<DebuggerPanels> panels) : panels_(std::move(panels)) {}

bool GameEditorDebugger::updateCameraAndPicking(const InspectedFrame& frame, bool inspectorCreated,
                                                SharedResources& shared, const UserConfiguration& user) {
    if (frame.camera != nullptr) {
        if (inspectorCreated) {
            frame.camera->enabled = false;
        }
        if (frame.camera->enabled) {
            updateCamera(*frame.camera, frame.input);
        }
    }
    // pick and the popup call dereference both pointers without a check of their own, so this test
    // has to stay ahead of them.
    if (frame.workload == nullptr || frame.vi == nullptr) {
        return false;
    }
    pick(frame, shared, user);
    return panels_->drawCallPickPopup(*frame.workload);
}

void GameEditorDebugger::updateCamera(DebuggerCamera& camera, const platform::InputDevices* input) {
    if (!ImGui::IsMousePosValid()) {
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    DebuggerCameraControls controls;
    controls.uiCapturesMouse = io.WantCaptureMouse;
    if (input != nullptr) {
        controls = DebuggerCameraControls::read(*input, io.WantCaptureMouse);
    }
    const int2 cursor{cursorCoordinate(io.MousePos.x), cursorCoordinate(io.MousePos.y)};
    const int2 displaySize{cursorCoordinate(io.DisplaySize.x), cursorCoordinate(io.DisplaySize.y)};
    camera.update(lastCursor_, cursor, displaySize, controls);
}

void GameEditorDebugger::pick(const InspectedFrame& frame, SharedResources& shared, const UserConfiguration& user) {
    const ImGuiIO& io = ImGui::GetIO();
    // The false argument turns off repeat, so holding the button gives one pick. Clicks that ImGui
    // wants for its own windows are left alone.
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) || io.WantCaptureMouse || !ImGui::IsMousePosValid()) {
        return;
    }
    const std::optional<float2> cursor =
        cursorInFramebuffer(float2{io.MousePos.x, io.MousePos.y}, *frame.vi, readPicturePlacement(shared, user));
    if (cursor) {
        panels_->pickCallsAtCursor(*frame.workload, *cursor);
    }
}

void GameEditorDebugger::drawTab(const InspectedFrame& frame) {
    if (frame.workload == nullptr || frame.vi == nullptr) {
        return;
    }
    DrawCallKey key;
    bool createPreset = false;
    panels_->draw(frame.worker, *frame.vi, *frame.workload, frame.framebufferManager, frame.textureCache, key,
                  createPreset);
    if (createPreset) {
        panels_->editNewPresetFromKey(key);
    }
}

}  // namespace Ulvo
