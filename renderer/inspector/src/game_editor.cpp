/*
 * Draws the game editor window and passes the edited settings on to the renderer. A frame is drawn
 * under the host's inspector mutex; the Configuration tab changes the configuration objects in
 * place and reports by flags which kinds changed. Once the mutex is released, a changed sample
 * count updates multisampling and the flagged configurations are published to the shared
 * resources. The other tabs are drawn by their own helpers, with the debugger also updated before
 * the window so that a pick can bring its tab forward.
 */
#include "ulvo/game_editor.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <utility>

#include "ulvo/game_editor_textures.h"
#include "ulvo/inspector.h"
#include "ulvo/profiling_timer.h"
#include "ulvo/render_target.h"
#include "ulvo/shader_library.h"
#include "ulvo/shared_resources.h"
#include "vantle/render_interface.h"

namespace Ulvo {
namespace {

using API = UserConfiguration::GraphicsAPI;

constexpr const char* restartMessage = "You must restart the application for this change to be applied.";

// A combo over a configuration enum whose values are the items' positions; true on a change.
template <typename Enum, size_t N>
bool enumCombo(const char* label, Enum& value, const char* const (&items)[N]) {
    // The cast works both ways only while the enum counts from zero in the order of the items.
    // Reordering either one would make the combo show and store the wrong choice.
    int position = static_cast<int>(value);
    if (!ImGui::Combo(label, &position, items, static_cast<int>(N))) {
        return false;
    }
    value = static_cast<Enum>(position);
    return true;
}

// A double input written "%.6f".
bool doubleInput(const char* label, double& value) {
    // Zero steps leave out the plus and minus buttons, so the value is typed.
    return ImGui::InputDouble(label, &value, 0.0, 0.0, "%.6f");
}

bool intInput(const char* label, int32_t& value) {
    // The buttons step by 1, or by 100 with Ctrl held. No range is applied here; the user settings
    // edited this way go through validate before they are published.
    return ImGui::InputInt(label, &value, 1, 100);
}

void separatedTitle(const char* title) {
    ImGui::Separator();
    ImGui::Text("%s", title);
    ImGui::Separator();
}

// The "Antialiasing" combo over the choices the device offers; true on a change.
bool antialiasingCombo(UserConfiguration::Antialiasing& value, const AntialiasingChoices& choices) {
    static const char* const names[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
    const auto nameOf = [](UserConfiguration::Antialiasing item) {
        // Names are looked up by the enum's value, and one beyond the table gives an empty label
        // instead of a read past its end.
        const auto position = static_cast<size_t>(item);
        return position < std::size(names) ? names[position] : "";
    };
    bool changed = false;
    // The disabled scope surrounds the whole combo and is closed outside its branch, because it
    // has to end whether or not the list is open.
    ImGui::BeginDisabled(!choices.enabled);
    // The preview shows the current value even when the device does not offer it; nothing replaces
    // it until the user picks another.
    if (ImGui::BeginCombo("Antialiasing", nameOf(value))) {
        for (UserConfiguration::Antialiasing item : choices.items) {
            // Choosing the item already set is not a change, so it does not cause a save or a
            // publish.
            if (ImGui::Selectable(nameOf(item), item == value) && item != value) {
                value = item;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    return changed;
}

// Where the window first opens and the size it keeps to: left alone, ImGui fits a new window
// to what it measured of its content in its first frames, which for these tabs is a narrow
// column taller than the screen, and a layout file may hold any size.
constexpr float windowMargin = 16.0f;
const ImVec2 windowFirstSize{640.0f, 560.0f};
const ImVec2 windowSmallestSize{480.0f, 360.0f};

// The smaller of each side.
ImVec2 smallerSides(ImVec2 a, ImVec2 b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y)};
}

// Opens the window at the top left at its first size and keeps it between its smallest size and
// the screen, the screen winning on a display smaller than both.
void placeWindow() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The margin is taken off both sides, so 1280 x 720 leaves 1248 x 688. The floor of 1 keeps
    // the limits positive when the display reports a size of zero.
    const ImVec2 room{std::max(display.x - 2 * windowMargin, 1.0f), std::max(display.y - 2 * windowMargin, 1.0f)};
    ImGui::SetNextWindowPos({windowMargin, windowMargin}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(smallerSides(windowFirstSize, room), ImGuiCond_FirstUseEver);
    // Unlike the position and size above, the limits apply on every frame, and so also to a size
    // from a layout file. On a 400 x 300 display the room is 368 x 268, which becomes both the
    // smallest and the largest size.
    ImGui::SetNextWindowSizeConstraints(smallerSides(windowSmallestSize, room), room);
}

}  // namespace

// An empty result means there is nothing to tell the user. Availability is checked first, so an
// API the platform lacks never asks for a restart.
std::string graphicsAPIMessage(API chosen, API running) {
    if (!UserConfiguration::isGraphicsAPISupported(chosen)) {
        return "This API is not available on this platform!";
    }
    // The choice is resolved before the comparison, so an automatic choice that leads to the
    // running API shows no restart message.
    if (UserConfiguration::resolveGraphicsAPI(chosen) != running) {
        return restartMessage;
    }
    return {};
}

AntialiasingChoices antialiasingChoices(const vantle::RenderDevice& device, bool usesHDR) {
    using Antialiasing = UserConfiguration::Antialiasing;
    // Colour and depth buffers are used together, so only sample counts that both formats support
    // remain. The masks carry each count as its own bit: 15 for colour and 7 for depth leave 7,
    // which rules out a count of 8.
    const uint32_t supported = device.getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR)) &
                               device.getSampleCountsSupported(RenderTarget::depthBufferFormat());
    AntialiasingChoices choices;
    // No antialiasing needs no support from the device, so the list is never empty.
    choices.items.push_back(Antialiasing::None);
    for (Antialiasing item : {Antialiasing::MSAA2X, Antialiasing::MSAA4X, Antialiasing::MSAA8X}) {
        if ((supported & UserConfiguration::msaaSampleCountOf(item)) != 0) {
            choices.items.push_back(item);
        }
    }
    // Without sample locations the list is still filled, but the combo is greyed out.
    choices.enabled = device.getCapabilities().sampleLocations;
    return choices;
}

// The debugger takes over the panels; the editor reaches them only through it afterwards.
GameEditor::GameEditor(GameEditorHost& host, std::unique_ptr<DebuggerPanels> debuggerPanels)
    : host_(host), debugger_(std::move(debuggerPanels)) {}

void GameEditor::inspectEdited(const EditedState& edited) {
    // The configuration is edited in place while drawing, so the old sample count has to be read
    // first for the comparison below.
    const uint32_t sampleCountBefore = edited.userConfig->msaaSampleCount();
    EditorChanges changes;
    {
        // The lock covers the inspector lookup and the whole ImGui frame. Its block ends before
        // the multisampling update and the publishing, so those calls run without this mutex held.
        std::lock_guard lock(host_.inspectorMutex());
        Inspector* inspector = host_.inspector();
        // Without an inspector there is no window to draw and so no change to publish.
        if (inspector == nullptr) {
            return;
        }
        inspector->newFrame();
        // The frame is ended on every exit, so the inspector's own lock is released too.
        struct FrameEnd {
            // Being declared after the lock, this object is destroyed before it, so endFrame still
            // runs under the host's mutex.
            Inspector* inspector;
            ~FrameEnd() {
                inspector->endFrame();
            }
        } frameEnd{inspector};
        // A user interface set on the inspector replaces the editor window for the frame, and the
        // return also skips the steps after the block.
        if (inspector->userUI) {
            inspector->userUI();
            return;
        }
        try {
            changes = drawWindow(edited);
        } catch (const std::exception& error) {
            // The windows and tab bars left open are closed, so the frame can still end.
            ImGui::ErrorCheckEndFrameRecover(nullptr);
            // A frame that failed midway reports no changes, so publishChanges does nothing for
            // it.
            changes = {};
            std::fprintf(stderr, "[ulvo] The game editor window failed: %s\n", error.what());
        }
    }
    // The effective sample count is compared rather than a flag, so other setting changes do not
    // update multisampling.
    if (edited.userConfig->msaaSampleCount() != sampleCountBefore) {
        host_.updateMultisampling();
    }
    publishChanges(edited, changes);
}

EditorChanges GameEditor::drawWindow(const EditedState& edited) {
    const bool inspectorCreated = host_.takeInspectorCreated();
    // Runs before the window is begun, so camera and picking also work while it is collapsed, and
    // the result is ready when the Debugger tab is submitted.
    const bool callPicked =
        debugger_.updateCameraAndPicking(edited.frame, inspectorCreated, *edited.sharedResources, *edited.userConfig);
    // Only the Configuration tab fills these flags; while another tab is shown they stay false.
    EditorChanges changes;
    placeWindow();
    if (ImGui::Begin("Game editor")) {
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Configuration")) {
                changes = drawConfigurationTab(edited);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Textures")) {
                drawTexturesTab(
                    {edited.textureCache, host_.fileDialog(), edited.textureDumpPath, edited.dumpedTextureHashes});
                ImGui::EndTabItem();
            }
            // The flag is passed only in a frame with a pick, which brings the tab forward once
            // and leaves the user free to switch away.
            if (ImGui::BeginTabItem("Debugger", nullptr, callPicked ? ImGuiTabItemFlags_SetSelected : 0)) {
                debugger_.drawTab(edited.frame);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) {
                drawRenderTab(host_, edited);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    // End is due even when Begin returned false, unlike EndTabBar and EndTabItem, which belong
    // only to a call that returned true.
    ImGui::End();
    return changes;
}

EditorChanges GameEditor::drawConfigurationTab(const EditedState& edited) {
    // Each list must follow the numbering of the enum it is used with, since enumCombo stores the
    // chosen position as the value.
    static const char* const apis[] = {"D3D12", "Vulkan", "Metal", "Automatic"};
    static const char* const resolutions[] = {"Original", "Window Integer Scale", "Manual"};
    static const char* const filterings[] = {"Nearest", "Linear", "Pixel Scaling"};
    static const char* const aspects[] = {"Original", "Expand", "Manual"};
    static const char* const upscales[] = {"Original", "Scaled Only", "All"};
    static const char* const refreshRates[] = {"Original", "Display", "Manual"};
    static const char* const colorFormats[] = {"Standard", "High", "Automatic"};
    static const char* const resolves[] = {"Disabled", "Enabled", "Automatic"};
    static const char* const presentations[] = {"Console", "Skip Buffering", "Present Early"};

    UserConfiguration& user = *edited.userConfig;
    EmulatorConfiguration& emulator = *edited.emulatorConfig;
    EnhancementConfiguration& enhancement = *edited.enhancementConfig;
    // The format is remembered once, before the combo can alter it. The restart message depends on
    // this first value, so going back to it removes the message.
    if (!firstColorFormat_) {
        firstColorFormat_ = user.internalColorFormat;
    }
    EditorChanges changes;

    separatedTitle("User Configuration (persistent)");
    // The |= always evaluates its right side, so each widget is drawn; a short-circuiting || would
    // hide the later ones after the first change.
    changes.userChanged |= enumCombo("Graphics API", user.graphicsAPI, apis);
    const std::string apiMessage = graphicsAPIMessage(user.graphicsAPI, host_.runningGraphicsAPI());
    if (!apiMessage.empty()) {
        ImGui::Text("%s", apiMessage.c_str());
    }
    // Resolution and aspect ratio edits have a flag of their own because publishChanges hands it
    // to setUserConfig separately.
    changes.resolutionChanged |= enumCombo("Resolution Mode", user.resolution, resolutions);
    // The multiplier is offered only in manual mode, but its value is kept while another mode is
    // chosen.
    if (user.resolution == UserConfiguration::Resolution::Manual) {
        changes.resolutionChanged |= doubleInput("Resolution Multiplier", user.resolutionMultiplier);
    }
    changes.userChanged |= intInput("Downsample Multiplier", user.downsampleMultiplier);
    // Without a device nothing is known to be supported: the setting is shown, not offered.
    const bool usesHDR = edited.shaderLibrary != nullptr && edited.shaderLibrary->usesHDR;
    const AntialiasingChoices choices = edited.device != nullptr ? antialiasingChoices(*edited.device, usesHDR)
                                                                 : AntialiasingChoices{{user.antialiasing}, false};
    changes.userChanged |= antialiasingCombo(user.antialiasing, choices);
    changes.userChanged |= enumCombo("Filtering", user.filtering, filterings);
    changes.resolutionChanged |= enumCombo("Aspect Ratio Mode", user.aspectRatio, aspects);
    if (user.aspectRatio == UserConfiguration::AspectRatio::Manual) {
        changes.resolutionChanged |= doubleInput("Aspect Ratio", user.aspectTarget);
    }
    // The extended GBI ratio raises only the general flag, unlike the main aspect ratio above.
    changes.userChanged |= enumCombo("Extended GBI Aspect Ratio Mode", user.extAspectRatio, aspects);
    if (user.extAspectRatio == UserConfiguration::AspectRatio::Manual) {
        changes.userChanged |= doubleInput("Extended GBI Aspect Ratio", user.extAspectTarget);
    }
    changes.userChanged |= enumCombo("Upscale 2D Mode", user.upscale2D, upscales);
    changes.userChanged |= enumCombo("Refresh Rate Mode", user.refreshRate, refreshRates);
    if (user.refreshRate == UserConfiguration::RefreshRate::Manual) {
        changes.userChanged |= intInput("Refresh Rate Target", user.refreshRateTarget);
    }
    changes.userChanged |= enumCombo("Color Format", user.internalColorFormat, colorFormats);
    if (user.internalColorFormat != *firstColorFormat_) {
        ImGui::Text("%s", restartMessage);
    }
    if (enumCombo("Hardware Resolve", user.hardwareResolve, resolves)) {
        changes.userChanged = true;
        if (edited.shaderLibrary != nullptr) {
            // The library is updated at once, apart from the later publishing. Both Enabled and
            // Automatic turn its flag on.
            edited.shaderLibrary->usesHardwareResolve =
                user.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
        }
    }
    changes.userChanged |= ImGui::Checkbox("Three-Point Filtering", &user.threePointFiltering);
    changes.userChanged |= ImGui::Checkbox("High Performance State", &user.idleWorkActive);

    separatedTitle("Emulator Configuration (not persistent)");
    ImGui::Text("Dither");
    ImGui::Indent();
    // Emulator settings have their own flag, and publishing them does not request a save.
    changes.emulatorChanged |= ImGui::Checkbox("Post Blend Noise", &emulator.ditherNoise);
    changes.emulatorChanged |= ImGui::Checkbox("Post Blend Noise Negative", &emulator.ditherNoiseNegative);
    ImGui::Unindent();
    ImGui::Text("Framebuffer");
    ImGui::Indent();
    changes.emulatorChanged |= ImGui::Checkbox("Render to RAM", &emulator.framebufferRenderToRAM);
    changes.emulatorChanged |= ImGui::Checkbox("Copy with GPU", &emulator.framebufferCopyWithGPU);
    ImGui::Unindent();

    // Only the records the worker threads read are published; the other enhancements take
    // effect in the State's own configuration at once.
    separatedTitle("Enhancement Configuration (not persistent)");
    ImGui::Text("Framebuffer");
    ImGui::Indent();
    ImGui::Checkbox("Reinterpretation Fix ULS", &enhancement.reinterpretationFixULS);
    ImGui::Unindent();
    ImGui::Text("Presentation");
    ImGui::Indent();
    // The text after ## is part of the ID only, so the label reads "Mode".
    changes.enhancementChanged |= enumCombo("Mode##Presentation", enhancement.presentationMode, presentations);
    changes.enhancementChanged |= ImGui::Checkbox("Remove Black Borders", &enhancement.removeBlackBorders);
    ImGui::Unindent();
    ImGui::Text("Rect");
    ImGui::Indent();
    changes.enhancementChanged |= ImGui::Checkbox("Fix LR with Scissor", &enhancement.fixRectLR);
    ImGui::Unindent();
    ImGui::Text("F3DEX");
    ImGui::Indent();
    ImGui::Checkbox("Force Branch", &enhancement.forceBranch);
    ImGui::Unindent();
    ImGui::Text("S2DEX");
    ImGui::Indent();
    ImGui::Checkbox("Fix Bilerp Mismatch", &enhancement.fixBilerpMismatch);
    ImGui::Checkbox("Framebuffer Fast Path", &enhancement.framebufferFastPath);
    ImGui::Unindent();
    ImGui::Text("Textures");
    ImGui::Indent();
    changes.enhancementChanged |= ImGui::Checkbox("Scale LOD", &enhancement.scaleLOD);
    ImGui::Unindent();
    return changes;
}

// Hands over only the configurations whose flags are set; with none set, nothing is saved or sent.
void GameEditor::publishChanges(const EditedState& edited, const EditorChanges& changes) {
    SharedResources& shared = *edited.sharedResources;
    if (changes.userChanged || changes.resolutionChanged) {
        *edited.userConfigSaveRequested = true;
        // Validation comes before the handover, so the shared resources receive the checked
        // values.
        edited.userConfig->validate();
        shared.setUserConfig(*edited.userConfig, changes.resolutionChanged);
    }
    // Enhancement and emulator settings go to the shared resources without a save request, in line
    // with their "not persistent" titles.
    if (changes.enhancementChanged) {
        shared.setEnhancementConfig(*edited.enhancementConfig);
    }
    if (changes.emulatorChanged) {
        shared.setEmulatorConfig(*edited.emulatorConfig);
    }
}

}  // namespace Ulvo
