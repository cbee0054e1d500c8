/*
 * Draws the list of draw call presets and an editor for the selected one, changing the library's
 * entries in place. The two halves meet through the selected name: the editor looks it up on each
 * draw, and picking a duplicate there replaces it and asks the list to scroll. A change reported
 * by either half resets the library's lookup. A new preset can also be started from a given key,
 * which only fills the template and raises a flag that the list acts on when it is next drawn.
 */
#include "ulvo/draw_call_library_inspector.h"

#include <imgui.h>

#include <string>

namespace Ulvo {
namespace {

// A box that sets or clears `bit` of `attribute`, then the label, dimmed while the bit is clear;
// under the label as identifier scope. True when the box was toggled.
bool drawAttributeSection(const char* label, uint64_t& attribute, uint64_t bit) {
    // The checkbox label is the same in each section, so without this scope the boxes would share
    // one identity.
    ImGui::PushID(label);
    bool set = (attribute & bit) != 0;
    const bool toggled = ImGui::Checkbox("##Checkbox", &set);
    if (toggled) {
        // The other bits are kept: with attribute 5 and bit 4, clearing the box leaves 1, and
        // setting it again gives 5.
        attribute = set ? attribute | bit : attribute & ~bit;
    }
    ImGui::SameLine();
    if (set) {
        ImGui::Text("%s", label);
    } else {
        ImGui::TextDisabled("%s", label);
    }
    ImGui::PopID();
    return toggled;
}

// Key values move by 1 per pixel, without limits, shown in decimal.
bool dragWord(const char* id, uint32_t& value) {
    return ImGui::DragScalar(id, ImGuiDataType_U32, &value, 1.0f, nullptr, nullptr, "%u");
}

bool dragHash(const char* label, uint64_t& value) {
    return ImGui::DragScalar(label, ImGuiDataType_U64, &value, 1.0f, nullptr, nullptr, "%llu");
}

}  // namespace

// Draws the rows, then any requested popup, then the library controls, and resets the lookup at
// most once however many of them reported a change.
void DrawCallLibraryInspector::drawPresetList(DrawCallLibrary& library, FileDialog& dialog) {
    const bool rowsChanged = drawPresetRows(library, "##drawCallPresets", &scrollToSelected);
    if (newPresetRequested) {
        openNewPresetPopup();
        // Lowering the flag makes one request open the popup once rather than on every draw.
        newPresetRequested = false;
    }
    const bool controlsChanged = drawLibraryControls(library, newPresetTemplate, dialog);
    if (controlsChanged) {
        // Only the key returns to its default here; this line leaves the template's mask as it is.
        newPresetTemplate.key = DrawCallKey{};
    }
    if (controlsChanged || rowsChanged) {
        library.resetLookup();
    }
}

// Draws nothing when no name is selected or when the selected name is no longer in the map.
void DrawCallLibraryInspector::drawPresetEditor(DrawCallLibrary& library, const MaterialLibrary& materials) {
    if (selectedPresetName.empty()) {
        return;
    }
    const auto found = library.presetMap.find(selectedPresetName);
    if (found == library.presetMap.end()) {
        return;
    }
    // A duplicate chosen below changes the selection: the name is kept for the scope.
    const std::string name = found->first;
    PresetDrawCall& preset = found->second;
    // Scoping by preset name gives each preset's widgets their own identity, so widget state does
    // not carry over when the selection changes.
    ImGui::PushID(name.c_str());
    bool changed = drawKeyFields(preset);
    // The compound assignment always makes the call. A short-circuiting "or" would leave the combo
    // undrawn whenever a key field had just changed.
    changed |= drawMaterialCombo(preset, materials);
    // This can change only the selection, not a preset, so it does not count towards the lookup
    // reset.
    drawDuplicates(library, name, preset.key);
    ImGui::PopID();
    if (changed) {
        library.resetLookup();
    }
}

// Each attribute bit decides both its checkbox and whether the matching values are shown. A box
// ticked now reveals its fields in the same draw, while clearing it hides them but leaves the
// numbers in the key.
bool DrawCallLibraryInspector::drawKeyFields(PresetDrawCall& preset) {
    uint64_t& attribute = preset.mask.attribute;
    DrawCallKey& key = preset.key;
    bool changed = drawAttributeSection("Texture hashes", attribute, DrawCallMask::textureBit);
    if ((attribute & DrawCallMask::textureBit) != 0) {
        ImGui::Indent();
        for (int slot = 0; slot < 2; slot++) {
            // Both drags are labelled "Hash", so the slot number is what tells them apart.
            ImGui::PushID(slot);
            changed |= dragHash("Hash", key.tmemHashes[static_cast<size_t>(slot)]);
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    changed |= drawAttributeSection("Combine", attribute, DrawCallMask::combineBit);
    if ((attribute & DrawCallMask::combineBit) != 0) {
        ImGui::SameLine();
        changed |= dragWord("##colorCombinerL", key.combineL);
        ImGui::SameLine();
        changed |= dragWord("##colorCombinerH", key.combineH);
    }
    changed |= drawAttributeSection("Other mode", attribute, DrawCallMask::otherModeBit);
    if ((attribute & DrawCallMask::otherModeBit) != 0) {
        ImGui::SameLine();
        changed |= dragWord("##otherModeL", key.otherModeL);
        ImGui::SameLine();
        changed |= dragWord("##otherModeH", key.otherModeH);
    }
    changed |= drawAttributeSection("Geometry mode", attribute, DrawCallMask::geometryModeBit);
    if ((attribute & DrawCallMask::geometryModeBit) != 0) {
        ImGui::SameLine();
        changed |= dragWord("##geometryMode", key.geometryMode);
    }
    return changed;
}

// Lists "Clear" first, then the materials by name. The preset stores the chosen name, and an empty
// name means no material.
bool DrawCallLibraryInspector::drawMaterialCombo(PresetDrawCall& preset, const MaterialLibrary& materials) {
    bool changed = false;
    if (ImGui::BeginCombo("Material preset", preset.materialPresetName.c_str())) {
        if (ImGui::Selectable("Clear")) {
            preset.materialPresetName.clear();
            changed = true;
        }
        for (const auto& [materialName, material] : materials.presetMap) {
            const bool chosen = !preset.materialPresetName.empty() && preset.materialPresetName == materialName;
            if (ImGui::Selectable(materialName.c_str(), chosen)) {
                preset.materialPresetName = materialName;
                changed = true;
            }
            // Starts the opened list at the current choice instead of at its top.
            if (chosen) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Lists the other presets whose key equals this one; masks are not compared. The heading and
// indent appear with the first match, so a preset without duplicates adds nothing to the window.
void DrawCallLibraryInspector::drawDuplicates(const DrawCallLibrary& library, const std::string& name,
                                              const DrawCallKey& key) {
    bool listed = false;
    for (const auto& [otherName, other] : library.presetMap) {
        if (otherName == name || !(other.key == key)) {
            continue;
        }
        if (!listed) {
            ImGui::NewLine();
            ImGui::Text("Duplicate calls:");
            ImGui::Indent();
            listed = true;
        }
        if (ImGui::Selectable(otherName.c_str())) {
            selectedPresetName = otherName;
            scrollToSelected = true;
            // Leaving the loop still reaches the Unindent below, which balances the Indent made
            // for the first match.
            break;
        }
    }
    if (listed) {
        ImGui::Unindent();
    }
}

// Prepares a template that matches on everything: the three word masks have all bits set, and so
// do the attribute bits. The popup itself waits for the next drawing of the list.
void DrawCallLibraryInspector::editNewPresetFromKey(const DrawCallKey& key) {
    newPresetTemplate.key = key;
    newPresetTemplate.mask.otherModeL = 0xFFFFFFFFu;
    newPresetTemplate.mask.otherModeH = 0xFFFFFFFFu;
    newPresetTemplate.mask.geometryMode = 0xFFFFFFFFu;
    newPresetTemplate.mask.attribute = ~uint64_t{0};
    newPresetRequested = true;
    // Nothing happens to the windows when none is titled so.
    ImGui::SetWindowCollapsed(windowName, false);
    ImGui::SetWindowFocus(windowName);
}

}  // namespace Ulvo
