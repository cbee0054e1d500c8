#pragma once
// What every preset library panel shares: the list of presets (an enable box, the name to select,
// "Rename##preset" and "Delete##preset" with its confirmation), the library controls ("New
// preset", "Load library", "Save library") and the "New preset name" popup that creates or
// renames a preset. The panels are immediate-mode Dear ImGui code drawn into whatever window is
// current; they own no window and keep only the fields below between frames. They run on the
// thread that builds the inspector's ImGui frame, between its begin and end.
#include <filesystem>
#include <string>

#include "ulvo/preset_library.h"

namespace Ulvo {

class FileDialog;

template <typename Preset>
class LibraryInspector {
public:
    // Carries out a confirmed deletion, draws the three buttons and the name popup. "Load
    // library" empties the library before loading the chosen file, so a file that cannot be
    // opened leaves it empty (still a change); a cancelled dialog changes nothing. A new preset
    // takes every value of `presetTemplate` and is not selected; a new name keeps the preset's
    // values and its selection. True when the library changed or was written (a deletion, a load,
    // a save, a creation or a new name).
    bool drawLibraryControls(PresetLibrary<Preset>& library, const Preset& presetTemplate, FileDialog& dialog);

    char newPresetPopupId[32] = "New preset name";
    char deletePresetPopupId[32] = "Delete preset";
    std::string selectedPresetName;     // empty: none; while naming, the preset being renamed
    std::string presetNameToDelete;     // a confirmed deletion, done by the next drawLibraryControls
    char presetNameBuffer[256] = {};    // the name popup's text, at most 255 bytes
    bool renameRequested = false;       // open the name popup at the next drawLibraryControls
    std::filesystem::path libraryPath;  // the last path a dialog returned; empty after a cancel

protected:
    // The rows of the list in a child region `regionId` that leaves 64 pixels below it. With
    // `scrollToSelected` set, the selected row is scrolled to the region's top once. True when a
    // row changed something: an enable box, a rename asked for or a deletion confirmed.
    bool drawPresetRows(PresetLibrary<Preset>& library, const char* regionId, bool* scrollToSelected);
    // Empties the selection and the name for a new preset and opens the name popup.
    void openNewPresetPopup();

private:
    bool drawPresetRow(const std::string& name, Preset& preset, bool* scrollToSelected);
    // The name popup's body; true when it created or renamed a preset.
    bool drawNamePopup(PresetLibrary<Preset>& library, const Preset& presetTemplate);
    void copyNameToBuffer(const std::string& name);
};

}  // namespace Ulvo
