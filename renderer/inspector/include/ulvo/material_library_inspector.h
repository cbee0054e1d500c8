#pragma once
// The material preset library's panel: the list with its library controls, and the editor of the
// selected preset: one row per material attribute (a box for its bit and, while set, its value),
// the light preset with its settings, and the interpolation switch. An edited material reaches
// drawing only if the draw-call library has not copied it yet.
#include "ulvo/library_inspector.h"
#include "ulvo/material_presets.h"

namespace Ulvo {

class MaterialLibraryInspector : public LibraryInspector<PresetMaterial> {
public:
    // The list, then the library controls with a new preset as template.
    void drawPresetList(MaterialLibrary& library, FileDialog& dialog);
    // Draws nothing unless selectedPresetName names a preset of the library; the "Light preset"
    // combo lists the light presets' names, and the light settings show while one is chosen.
    // True when any value changed.
    bool drawPresetEditor(MaterialLibrary& library, const LightLibrary& lights);
};

}  // namespace Ulvo
