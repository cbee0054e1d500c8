// The JSON form of a scene preset.
#include <nlohmann/json.hpp>

#include "preset_json.h"
#include "ulvo/preset_scene.h"

namespace Ulvo {

using namespace presetJson;

namespace {

// Colours are stored as r, g, b; w is 0 after reading.
float4 readColor(const json& object, const char* key) {
    const float3 color = readFloat3(object, key, {});
    return {color.x, color.y, color.z, 0.0f};
}

// Drops w, so a colour of (1, 2, 3, 4) is stored as [1, 2, 3] and comes back as (1, 2, 3, 0).
json colorJson(const float4& color) {
    return float3Json({color.x, color.y, color.z});
}

}  // namespace

// Returns false before touching a scene field when the base part refuses the element, and the
// library then skips that preset. A member of the wrong type raises an error instead, which leaves
// the remaining fields unread and ends the load.
bool PresetScene::readJson(const json& value) {
    if (!PresetBase::readJson(value)) {
        return false;
    }
    estimateAmbientLight = readBool(value, "estimateAmbientLight", true);
    // Missing members don't keep the field's current value: this one becomes 0.03, the ambient
    // estimate becomes true, and the colours and other numbers become zero.
    ambientLightIntensity = readNumber<float>(value, "ambientLightIntensity", 0.03f);
    ambientBaseColor = readColor(value, "ambientBaseColor");
    ambientNoGIColor = readColor(value, "ambientNoGIColor");
    eyeLightDiffuseColor = readColor(value, "eyeLightDiffuseColor");
    eyeLightSpecularColor = readColor(value, "eyeLightSpecularColor");
    giDiffuseStrength = readNumber<float>(value, "giDiffuseStrength", 0.0f);
    giBackgroundStrength = readNumber<float>(value, "giBackgroundStrength", 0.0f);
    tonemapExposure = readNumber<float>(value, "tonemapExposure", 0.0f);
    tonemapWhite = readNumber<float>(value, "tonemapWhite", 0.0f);
    tonemapBlack = readNumber<float>(value, "tonemapBlack", 0.0f);
    minLuminance = readNumber<float>(value, "minLuminance", 0.0f);
    luminanceRange = readNumber<float>(value, "luminanceRange", 0.0f);
    lumaUpdateTime = readNumber<float>(value, "lumaUpdateTime", 0.0f);
    return true;
}

// The keys must match those in readJson, since a misspelt one would silently read back as its
// default.
bool PresetScene::writeJson(json& object) const {
    if (!PresetBase::writeJson(object)) {
        return false;
    }
    object["estimateAmbientLight"] = estimateAmbientLight;
    // Widening to double is exact, so reading the number back gives the same float. The text shows
    // the float's true value: 0.03f is written as 0.029999999329447746.
    object["ambientLightIntensity"] = double{ambientLightIntensity};
    object["ambientBaseColor"] = colorJson(ambientBaseColor);
    object["ambientNoGIColor"] = colorJson(ambientNoGIColor);
    object["eyeLightDiffuseColor"] = colorJson(eyeLightDiffuseColor);
    object["eyeLightSpecularColor"] = colorJson(eyeLightSpecularColor);
    object["giDiffuseStrength"] = double{giDiffuseStrength};
    object["giBackgroundStrength"] = double{giBackgroundStrength};
    object["tonemapExposure"] = double{tonemapExposure};
    object["tonemapWhite"] = double{tonemapWhite};
    object["tonemapBlack"] = double{tonemapBlack};
    object["minLuminance"] = double{minLuminance};
    object["luminanceRange"] = double{luminanceRange};
    object["lumaUpdateTime"] = double{lumaUpdateTime};
    return true;
}

}  // namespace Ulvo
