/*
 * Shows a library of named presets as rows and edits it through buttons and popups. The rows do
 * not add, remove or rename presets themselves: they note a rename or a confirmed delete in
 * members, and drawLibraryControls acts on it outside the loop over the map. Creating and renaming
 * share one popup, and selectedPresetName tells them apart: empty means a new preset, otherwise it
 * names the one to rename. A true result can also stand for a request that is still waiting.
 */
#include "ulvo/library_inspector.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ulvo/draw_call_presets.h"
#include "ulvo/file_dialog.h"
#include "ulvo/material_presets.h"
#include "ulvo/preset_scene.h"

namespace Ulvo {
namespace {

// Library files are offered and saved as JSON.
const std::vector<FileFilter>& libraryFileFilters() {
    static const std::vector<FileFilter> filters{{"JSON", "json"}};
    return filters;
}

// The x of the row's buttons: 130 pixels left of the region's right edge.
constexpr float rowButtonsFromRight = 130.0f;

}  // namespace

template <typename Preset>
bool LibraryInspector<Preset>::drawPresetRows(PresetLibrary<Preset>& library, const char* regionId,
                                              bool* scrollToSelected) {
    bool changed = false;
    ImGui::BeginChild(regionId, ImVec2(0.0f, -64.0f), false, ImGuiWindowFlags_None);
    for (auto& [name, preset] : library.presetMap) {
        // The rows repeat labels such as ##enabled; the unique map key as ID keeps them apart.
        ImGui::PushID(name.c_str());
        // Unlike ||, this still calls the function after an earlier row has changed, so no row is
        // skipped.
        changed |= drawPresetRow(name, preset, scrollToSelected);
        ImGui::PopID();
    }
    ImGui::EndChild();
    return changed;
}

template <typename Preset>
bool LibraryInspector<Preset>::drawPresetRow(const std::string& name, Preset& preset, bool* scrollToSelected) {
    bool changed = ImGui::Checkbox("##enabled", &preset.enabled);
    ImGui::SameLine();
    const bool selected = name == selectedPresetName;
    // The selectable spans the row; allowing overlap lets the buttons drawn on top of it receive
    // clicks.
    if (ImGui::Selectable(name.c_str(), selected, ImGuiSelectableFlags_AllowItemOverlap)) {
        selectedPresetName = name;
    }
    // A one-shot request: the flag is cleared once the selected row has been scrolled to the top.
    // A null pointer means no scrolling.
    if (scrollToSelected != nullptr && *scrollToSelected && selected) {
        ImGui::SetScrollHereY(0.0f);
        *scrollToSelected = false;
    }
    ImGui::SameLine(ImGui::GetWindowWidth() - rowButtonsFromRight);
    if (ImGui::Button("Rename##preset")) {
        // Popup IDs depend on the ID stack, which here holds the child region and the row's name.
        // The flag leaves the opening to drawLibraryControls, where the popup is also begun.
        renameRequested = true;
        selectedPresetName = name;
        copyNameToBuffer(name);
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete##preset")) {
        ImGui::OpenPopup(deletePresetPopupId);
    }
    if (ImGui::BeginPopupModal(deletePresetPopupId)) {
        ImGui::Text("Are you sure you want to delete this preset?");
        if (ImGui::Button("OK##deletePopup")) {
            ImGui::CloseCurrentPopup();
            // Erasing here would destroy the entry drawPresetRows is iterating over, and name with
            // it.
            presetNameToDelete = name;
            changed = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##deletePopup")) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    return changed;
}

template <typename Preset>
void LibraryInspector<Preset>::copyNameToBuffer(const std::string& name) {
    // Names longer than the buffer keep their first 255 bytes.
    const size_t length = std::min(name.size(), sizeof(presetNameBuffer) - 1);
    std::memcpy(presetNameBuffer, name.data(), length);
    // memcpy adds no terminator; length is at most one less than the buffer size, so this index is
    // in range.
    presetNameBuffer[length] = '\0';
}

template <typename Preset>
void LibraryInspector<Preset>::openNewPresetPopup() {
    ImGui::OpenPopup(newPresetPopupId);
    // The empty selection is what tells drawNamePopup to create instead of rename.
    selectedPresetName.clear();
    presetNameBuffer[0] = '\0';
}

template <typename Preset>
bool LibraryInspector<Preset>::drawLibraryControls(PresetLibrary<Preset>& library, const Preset& presetTemplate,
                                                   FileDialog& dialog) {
    bool changed = false;
    // Carries out a delete confirmed in a row. Dropping a matching selection keeps it from naming
    // a preset that is gone.
    if (!presetNameToDelete.empty()) {
        library.presetMap.erase(presetNameToDelete);
        if (selectedPresetName == presetNameToDelete) {
            selectedPresetName.clear();
        }
        presetNameToDelete.clear();
        changed = true;
    }
    ImGui::NewLine();
    const bool newPresetClicked = ImGui::Button("New preset");
    ImGui::SameLine();
    const bool loadClicked = ImGui::Button("Load library");
    ImGui::SameLine();
    const bool saveClicked = ImGui::Button("Save library");
    if (newPresetClicked) {
        openNewPresetPopup();
    }
    if (renameRequested) {
        ImGui::OpenPopup(newPresetPopupId);
        renameRequested = false;
    }
    if (loadClicked) {
        libraryPath = dialog.getOpenFilename(libraryFileFilters());
        if (!libraryPath.empty()) {
            // Removes the old presets so that none remain beside the loaded ones. It waits for a
            // chosen path, so cancelling the dialog keeps the library.
            library.presetMap.clear();
            library.load(libraryPath);
            changed = true;
        }
    }
    if (saveClicked) {
        libraryPath = dialog.getSaveFilename(libraryFileFilters());
        if (!libraryPath.empty()) {
            library.save(libraryPath);
            changed = true;
        }
    }
    if (ImGui::BeginPopupModal(newPresetPopupId, nullptr, ImGuiWindowFlags_None)) {
        changed |= drawNamePopup(library, presetTemplate);
        ImGui::EndPopup();
    }
    return changed;
}

template <typename Preset>
bool LibraryInspector<Preset>::drawNamePopup(PresetLibrary<Preset>& library, const Preset& presetTemplate) {
    ImGui::InputText("##newPresetName", presetNameBuffer, sizeof(presetNameBuffer));
    const std::string name = presetNameBuffer;
    const bool valid = !name.empty();
    // A preset may keep its own name, which changes nothing. When renaming a with b in the
    // library, a is accepted and b is taken.
    const bool taken = name != selectedPresetName && library.presetMap.contains(name);
    bool changed = false;
    ImGui::BeginDisabled(!valid || taken);
    if (ImGui::Button("OK")) {
        if (selectedPresetName.empty()) {
            library.presetMap[name] = presetTemplate;
            changed = true;
        } else if (name != selectedPresetName) {
            // The preset keeps its values under the new name; one that is gone (the library was
            // loaded again meanwhile) has nothing to move.
            auto node = library.presetMap.extract(selectedPresetName);
            if (!node.empty()) {
                // Changing the extracted node's key moves the preset without copying it. The
                // insert finds the key free, because OK is disabled for a taken name.
                node.key() = name;
                library.presetMap.insert(std::move(node));
                selectedPresetName = name;
                changed = true;
            }
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
        ImGui::CloseCurrentPopup();
    }
    if (!valid) {
        ImGui::Text("Please enter a valid name.");
    }
    if (taken) {
        ImGui::Text("That name is already being used.");
    }
    return changed;
}

// The member templates are defined in this source file, so these instantiations give other files
// something to link against; another preset type needs its own line.
template class LibraryInspector<PresetDrawCall>;
template class LibraryInspector<PresetMaterial>;
template class LibraryInspector<PresetScene>;

}  // namespace Ulvo
