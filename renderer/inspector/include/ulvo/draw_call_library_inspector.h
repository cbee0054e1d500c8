#pragma once
// The draw-call preset library's panel: the list with its library controls, and the editor of
// the selected preset (the attribute sections with the key's values, the material preset, the
// presets that share its key). Every change to the presets empties the library's lookup caches,
// so that the next lookup of each key matches the presets again. The Debugger tab starts a new
// preset from a draw call's key through editNewPresetFromKey.
#include "ulvo/draw_call_presets.h"
#include "ulvo/library_inspector.h"

namespace Ulvo {

class DrawCallLibraryInspector : public LibraryInspector<PresetDrawCall> {
public:
    // The list and then the library controls, with newPresetTemplate as template; a preset
    // created there resets the template's key to zero (its mask stays).
    void drawPresetList(DrawCallLibrary& library, FileDialog& dialog);
    // Draws nothing unless selectedPresetName names a preset of the library.
    void drawPresetEditor(DrawCallLibrary& library, const MaterialLibrary& materials);
    // The next drawPresetList opens the name popup for a new preset that tests every field of
    // `key` with full masks; the window titled windowName is brought forward.
    void editNewPresetFromKey(const DrawCallKey& key);

    char windowName[32] = "Draw call library";
    PresetDrawCall newPresetTemplate;
    bool newPresetRequested = false;
    bool scrollToSelected = false;  // scroll the list once to put the selected row at its top

private:
    bool drawKeyFields(PresetDrawCall& preset);
    bool drawMaterialCombo(PresetDrawCall& preset, const MaterialLibrary& materials);
    void drawDuplicates(const DrawCallLibrary& library, const std::string& name, const DrawCallKey& key);
};

}  // namespace Ulvo
