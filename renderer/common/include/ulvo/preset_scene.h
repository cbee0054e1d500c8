#pragma once
// A scene preset: scene-wide lighting and tone-mapping settings (estimated or given ambient
// light, the light at the eye, global-illumination strengths, exposure, white point and black
// level, eye adaptation). The renderer's per-frame scene settings are such a record, holding the
// defaults below whatever the scene library holds: no operation makes a library preset the
// active scene.
//
// In a library file a scene preset is {"enabled", "estimateAmbientLight",
// "ambientLightIntensity", "ambientBaseColor", "ambientNoGIColor", "eyeLightDiffuseColor",
// "eyeLightSpecularColor", "giDiffuseStrength", "giBackgroundStrength", "tonemapExposure",
// "tonemapWhite", "tonemapBlack", "minLuminance", "luminanceRange", "lumaUpdateTime"}, each
// colour three numbers [r, g, b].
#include "ulvo/preset_base.h"
#include "ulvo/preset_library.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

struct PresetScene : PresetBase {
    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    float4 ambientBaseColor{0.03f, 0.03f, 0.03f, 0.0f};  // r, g, b; w stays 0
    float4 ambientNoGIColor{0.03f, 0.03f, 0.03f, 0.0f};
    float4 eyeLightDiffuseColor{0.008f, 0.008f, 0.008f, 0.0f};
    float4 eyeLightSpecularColor{0.004f, 0.004f, 0.004f, 0.0f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;

    // A missing key reads as its own default, not the one above: true for
    // estimateAmbientLight, 0.03 for the intensity, 0 for every other number and colour. A
    // colour's w reads as 0.
    bool readJson(const nlohmann::json& value) override;
    // Every key; colours as r, g, b (w is not written).
    bool writeJson(nlohmann::json& object) const override;
};

// Scene presets by name, in byte order of the names. They are edited and kept, never drawn.
using SceneLibrary = PresetLibrary<PresetScene>;

}  // namespace Ulvo
