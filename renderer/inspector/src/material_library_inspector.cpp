/*
 * Draws the ImGui panels that list material presets and edit the selected one. The editor looks up
 * the selected name in the library and works directly on the stored preset, so an edit takes
 * effect at once and there is no separate apply step. A static table drives the attribute part:
 * each row ties a bit of the description's mask to a field and a widget, and one loop draws them
 * all. The light preset and interpolation settings follow. Each drawing helper returns whether the
 * user changed something this frame, and the editor merges those results into its own return
 * value.
 */
#include "ulvo/material_library_inspector.h"

#include <imgui.h>

#include <limits>

namespace Ulvo {
namespace {

// Selects the widget in drawValueControl and, with it, the type the row's pointer must lead to:
// one, three or four consecutive floats, or a uint32_t for WordInput.
enum class ValueControl {
    Drag1,
    Drag3,
    Drag4,
    WordInput
};

// One attribute row of the editor: its label, its bit, how its value is edited and where the
// value is in the description.
struct AttributeRow {
    // Doubles as the ImGui ID scope of the row, so two rows must not share a label.
    const char* label;
    MaterialAttribute attribute;
    ValueControl control;
    // Change in value per pixel of mouse movement. WordInput ignores this and both limits, which
    // is why its row holds zeros.
    float speed;
    float minimum;
    float maximum;
    // Returns the address of the field, untyped so that one table can hold floats, vectors and the
    // mask. The compiler cannot check it against `control`; a mismatch would make the widget read
    // and write the wrong memory.
    void* (*value)(MaterialDescription&);
};

// In the order the editor shows them; rspLightDiffuseMix has no row.
const AttributeRow attributeRows[] = {
    {"Ignore normal factor", MaterialAttribute::IgnoreNormalFactor, ValueControl::Drag1, 1.0f, 0.0f, 1.0f,
     [](MaterialDescription& d) -> void* {
         return &d.ignoreNormalFactor;
     }},
    {"UV detail scale", MaterialAttribute::UVDetailScale, ValueControl::Drag1, 0.01f, -50.0f, 50.0f,
     [](MaterialDescription& d) -> void* {
         return &d.uvDetailScale;
     }},
    {"Reflection factor", MaterialAttribute::ReflectionFactor, ValueControl::Drag1, 0.01f, 0.0f, 1.0f,
     [](MaterialDescription& d) -> void* {
         return &d.reflectionFactor;
     }},
    {"Reflection fresnel factor", MaterialAttribute::ReflectionFresnelFactor, ValueControl::Drag1, 0.01f, 0.0f, 1.0f,
     [](MaterialDescription& d) -> void* {
         return &d.reflectionFresnelFactor;
     }},
    {"Roughness factor", MaterialAttribute::RoughnessFactor, ValueControl::Drag1, 0.001f, 0.0f, 1.0f,
     [](MaterialDescription& d) -> void* {
         return &d.roughnessFactor;
     }},
    {"Refraction factor", MaterialAttribute::RefractionFactor, ValueControl::Drag1, 0.01f, 0.0f, 2.0f,
     [](MaterialDescription& d) -> void* {
         return &d.refractionFactor;
     }},
    {"Shadow catcher factor", MaterialAttribute::ShadowCatcherFactor, ValueControl::Drag1, 0.01f, 0.0f, 1.0f,
     [](MaterialDescription& d) -> void* {
         return &d.shadowCatcherFactor;
     }},
    {"Specular color", MaterialAttribute::SpecularColor, ValueControl::Drag3, 0.01f, 0.0f, 100.0f,
     [](MaterialDescription& d) -> void* {
         // The address of x stands for the whole vector: Drag3 goes on to the two floats that
         // follow it.
         return &d.specularColor.x;
     }},
    {"Specular exponent", MaterialAttribute::SpecularExponent, ValueControl::Drag1, 0.1f, 0.0f, 1000.0f,
     [](MaterialDescription& d) -> void* {
         return &d.specularExponent;
     }},
    {"Solid alpha multiplier", MaterialAttribute::SolidAlphaMultiplier, ValueControl::Drag1, 0.01f, 0.0f, 10.0f,
     [](MaterialDescription& d) -> void* {
         return &d.solidAlphaMultiplier;
     }},
    {"Shadow alpha multiplier", MaterialAttribute::ShadowAlphaMultiplier, ValueControl::Drag1, 0.01f, 0.0f, 10.0f,
     [](MaterialDescription& d) -> void* {
         return &d.shadowAlphaMultiplier;
     }},
    {"Depth order bias", MaterialAttribute::DepthOrderBias, ValueControl::Drag1, 0.01f, -10000.0f, 10000.0f,
     [](MaterialDescription& d) -> void* {
         return &d.depthOrderBias;
     }},
    {"Depth decal bias", MaterialAttribute::DepthDecalBias, ValueControl::Drag1, 0.01f, 0.0f, 1000.0f,
     [](MaterialDescription& d) -> void* {
         return &d.depthDecalBias;
     }},
    {"Shadow ray bias", MaterialAttribute::ShadowRayBias, ValueControl::Drag1, 1.0f, 0.0f, 1000.0f,
     [](MaterialDescription& d) -> void* {
         return &d.shadowRayBias;
     }},
    {"Self light", MaterialAttribute::SelfLight, ValueControl::Drag3, 0.01f, 0.0f, 10.0f,
     [](MaterialDescription& d) -> void* {
         return &d.selfLight.x;
     }},
    {"Diffuse color mix", MaterialAttribute::DiffuseColorMix, ValueControl::Drag4, 0.01f, 0.0f, 1.0f,
     [](MaterialDescription& d) -> void* {
         return &d.diffuseColorMix.x;
     }},
    {"Light group mask bits", MaterialAttribute::LightGroupMaskBits, ValueControl::WordInput, 0.0f, 0.0f, 0.0f,
     [](MaterialDescription& d) -> void* {
         return &d.lightGroupMaskBits;
     }},
};

// ImGui rounds dragged values to the displayed precision, so three decimals are also the finest
// step a drag can store. The roughness speed of 0.001 is exactly that step.
constexpr const char* dragFormat = "%.3f";

// Edits the value in place and returns true in a frame where it changed. Every case uses the same
// hidden label, so the caller must have pushed an ID of its own for the row.
bool drawValueControl(const AttributeRow& row, void* value) {
    switch (row.control) {
        case ValueControl::Drag1:
            return ImGui::DragFloat("##value", static_cast<float*>(value), row.speed, row.minimum, row.maximum,
                                    dragFormat);
        case ValueControl::Drag3:
            return ImGui::DragFloat3("##value", static_cast<float*>(value), row.speed, row.minimum, row.maximum,
                                     dragFormat);
        case ValueControl::Drag4:
            return ImGui::DragFloat4("##value", static_cast<float*>(value), row.speed, row.minimum, row.maximum,
                                     dragFormat);
        case ValueControl::WordInput: {
            // The mask is unsigned: shown and stepped as a 32-bit unsigned integer.
            const uint32_t step = 1;
            // Step of the + and - buttons while Ctrl is held.
            const uint32_t fastStep = 100;
            return ImGui::InputScalar("##value", ImGuiDataType_U32, value, &step, &fastStep, "%u");
        }
    }
    // Reached only if `control` holds none of the enumerators.
    return false;
}

// The box for the row's bit, the label (greyed while the bit is clear) and, while set, the value.
bool drawAttributeRow(const AttributeRow& row, MaterialDescription& description) {
    ImGui::PushID(row.label);
    const uint32_t bit = materialAttributeBit(row.attribute);
    // A local copy, because the checkbox needs a bool to write to; the result goes back into the
    // mask below.
    bool set = (description.enabledAttributes & bit) != 0;
    bool changed = false;
    if (ImGui::Checkbox("", &set)) {
        // Touches this row's bit alone: with a mask of 0101 and bit 0100, unticking gives 0001 and
        // ticking again gives 0101. The field itself keeps its value while the bit is clear, so
        // ticking brings the old setting back.
        description.enabledAttributes =
            set ? description.enabledAttributes | bit : description.enabledAttributes & ~bit;
        changed = true;
    }
    ImGui::SameLine();
    // Tests the state after the click, so the value control appears in the same frame the box is
    // ticked.
    if (set) {
        ImGui::Text("%s", row.label);
        ImGui::SameLine();
        changed |= drawValueControl(row, row.value(description));
    } else {
        ImGui::TextDisabled("%s", row.label);
    }
    ImGui::PopID();
    return changed;
}

// Stores the chosen preset by name, not by reference. The preview shows the stored name even if
// `lights` has no preset called that.
bool drawLightPresetCombo(PresetMaterial& material, const LightLibrary& lights) {
    bool changed = false;
    if (ImGui::BeginCombo("Light preset", material.lightPresetName.c_str())) {
        if (ImGui::Selectable("Clear")) {
            material.lightPresetName.clear();
            changed = true;
        }
        for (const auto& [name, light] : lights.presetMap) {
            const bool chosen = !material.lightPresetName.empty() && material.lightPresetName == name;
            if (ImGui::Selectable(name.c_str(), chosen)) {
                material.lightPresetName = name;
                changed = true;
            }
            // Must directly follow the Selectable, since the default focus applies to the last
            // item submitted; it opens the list at the current choice.
            if (chosen) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// The visible label is separate text on the left, so `id` should start with ## to keep ImGui from
// printing it again. The lower limit is always 0.
bool drawLightSetting(const char* label, const char* id, float& value, float speed, float maximum) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    return ImGui::DragFloat(id, &value, speed, 0.0f, maximum, dragFormat);
}

bool drawLightSettings(PresetMaterial& material) {
    // The largest float leaves the scale without a practical upper limit while still giving ImGui
    // a valid range, so the lower limit of 0 applies to drags.
    bool changed =
        drawLightSetting("Light scale", "##lightScale", material.lightScale, 0.5f, std::numeric_limits<float>::max());
    changed |=
        drawLightSetting("Light prim color tint", "##lightPrimColorTint", material.lightPrimColorTint, 0.01f, 1.0f);
    changed |= drawLightSetting("Light prim alpha attenuation", "##lightPrimAlphaAttenuation",
                                material.lightPrimAlphaAttenuation, 0.01f, 1.0f);
    changed |= drawLightSetting("Light env color tint", "##lightEnvColorTint", material.lightEnvColorTint, 0.01f, 1.0f);
    changed |= drawLightSetting("Light env alpha attenuation", "##lightEnvAlphaAttenuation",
                                material.lightEnvAlphaAttenuation, 0.01f, 1.0f);
    return changed;
}

}  // namespace

void MaterialLibraryInspector::drawPresetList(MaterialLibrary& library, FileDialog& dialog) {
    drawPresetRows(library, "##materialPresets", nullptr);
    drawLibraryControls(library, PresetMaterial{}, dialog);
}

// Returns true if any control changed the preset this frame, and false without drawing when
// nothing is selected or the selected name is no longer in the library.
bool MaterialLibraryInspector::drawPresetEditor(MaterialLibrary& library, const LightLibrary& lights) {
    if (selectedPresetName.empty()) {
        return false;
    }
    const auto found = library.presetMap.find(selectedPresetName);
    if (found == library.presetMap.end()) {
        return false;
    }
    PresetMaterial& material = found->second;
    // Scopes the widget IDs to this preset, so that ImGui state such as a drag in progress does
    // not carry over when the selection changes. Both early returns come before the push, which
    // keeps it paired with PopID.
    ImGui::PushID(found->first.c_str());
    bool changed = false;
    for (const AttributeRow& row : attributeRows) {
        // The call stands on the right of |=, which always evaluates it; a short-circuiting ||
        // would stop drawing rows after the first change.
        changed |= drawAttributeRow(row, material.description);
    }
    ImGui::NewLine();
    changed |= drawLightPresetCombo(material, lights);
    // Follows the combo so that a choice or a clear shows or hides these settings in the same
    // frame. Hidden settings keep their values.
    if (!material.lightPresetName.empty()) {
        changed |= drawLightSettings(material);
    }
    ImGui::Text("Interpolation");
    ImGui::SameLine();
    changed |= ImGui::Checkbox("##enabled", &material.interpolationEnabled);
    ImGui::PopID();
    return changed;
}

}  // namespace Ulvo
