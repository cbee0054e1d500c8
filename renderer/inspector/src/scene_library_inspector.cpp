/*
 * Draws the ImGui panels that list scene presets and edit the selected one's lighting, global
 * illumination, tone mapping and eye adaption values. The editor writes straight into the preset
 * stored in the library and, having no return value, does not tell its caller about edits. Two
 * small helpers give its drags a common speed and format.
 */
#include "ulvo/scene_library_inspector.h"

#include <imgui.h>

#include <limits>

namespace Ulvo {
namespace {

constexpr float dragSpeed = 0.01f;
constexpr const char* dragFormat = "%.3f";

void dragValue(const char* label, float& value, float minimum, float maximum) {
    ImGui::DragFloat(label, &value, dragSpeed, minimum, maximum, dragFormat);
}

// The r, g and b of a colour; its w is not edited.
void dragColor(const char* label, float4& color) {
    // Passes x as the start of three consecutive floats.
    ImGui::DragFloat3(label, &color.x, dragSpeed, 0.0f, 100.0f, dragFormat);
}

}  // namespace

// The result comes from the library controls alone; nothing from drawing the rows is reported.
bool SceneLibraryInspector::drawPresetList(SceneLibrary& library, FileDialog& dialog) {
    drawPresetRows(library, "##scenePresets", nullptr);
    return drawLibraryControls(library, PresetScene{}, dialog);
}

// Draws nothing when no preset is selected or the selected name is not in the library.
void SceneLibraryInspector::drawPresetEditor(SceneLibrary& library) {
    if (selectedPresetName.empty()) {
        return;
    }
    const auto found = library.presetMap.find(selectedPresetName);
    if (found == library.presetMap.end()) {
        return;
    }
    PresetScene& scene = found->second;
    ImGui::PushID(found->first.c_str());
    ImGui::Checkbox("Estimate Ambient", &scene.estimateAmbientLight);
    // The estimate uses an intensity, the manual mode two colours; the side not shown keeps its
    // values, so switching back restores them.
    if (scene.estimateAmbientLight) {
        dragValue("Ambient Intensity", scene.ambientLightIntensity, 0.0f, std::numeric_limits<float>::max());
    } else {
        dragColor("Ambient Base Color", scene.ambientBaseColor);
        dragColor("Ambient No GI Color", scene.ambientNoGIColor);
    }
    dragColor("Eye Light Diffuse Color", scene.eyeLightDiffuseColor);
    dragColor("Eye Light Specular Color", scene.eyeLightSpecularColor);
    dragValue("GI Diffuse Strength", scene.giDiffuseStrength, 0.0f, 100.0f);
    dragValue("GI Background Strength", scene.giBackgroundStrength, 0.0f, 100.0f);
    dragValue("Exposure", scene.tonemapExposure, 0.0f, 20.0f);
    dragValue("White Point", scene.tonemapWhite, 0.0f, 10.0f);
    dragValue("Black Level", scene.tonemapBlack, 0.0f, 10.0f);
    // The labels keep the spelling the panel has always shown.
    dragValue("Eye Adaption Minimum", scene.minLuminance, -20.0f, 20.0f);
    dragValue("Eye Adaption Range", scene.luminanceRange, -20.0f, 20.0f);
    dragValue("Eye Adaption Update Time", scene.lumaUpdateTime, 0.0f, 4.0f);
    ImGui::PopID();
}

}  // namespace Ulvo
