#pragma once
// A scene preset: scene-wide lighting and tone-mapping settings (estimated or given ambient
// light, the light at the eye, global-illumination strengths, exposure, white point and black
// level, eye adaptation). The renderer's per-frame scene settings are such a record, holding the
// defaults below.
#include "ulvo/preset_base.h"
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
};

}  // namespace Ulvo
