#pragma once
// The scene preset library's panel: the list with its library controls, and the editor of the
// selected preset's lighting and tone-mapping values. Edits change the library only: scene
// presets are never drawn.
#include "ulvo/library_inspector.h"
#include "ulvo/preset_scene.h"

namespace Ulvo {

class SceneLibraryInspector : public LibraryInspector<PresetScene> {
public:
    // The list, then the library controls with a new preset as template; true when the library
    // changed or was written.
    bool drawPresetList(SceneLibrary& library, FileDialog& dialog);
    // Draws nothing unless selectedPresetName names a preset of the library. "Ambient
    // Intensity" shows while the ambient light is estimated, the two ambient colours while not.
    void drawPresetEditor(SceneLibrary& library);
};

}  // namespace Ulvo
