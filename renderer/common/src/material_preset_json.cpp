// The JSON form of a material preset and of its description.
#include <nlohmann/json.hpp>

#include "preset_json.h"
#include "ulvo/material_presets.h"

namespace Ulvo {

using namespace presetJson;

// Overwrites every field named here: an absent key resets its field to the fallback instead of
// keeping the old value. Fallbacks are 0 except for the specular colour, the specular exponent and
// the two alpha multipliers, which are 1. A wrongly typed vector throws partway through, with the
// earlier fields already changed.
void MaterialDescription::readJson(const json& object) {
    rspLightDiffuseMix = readNumber<float>(object, "rspLightDiffuseMix", 0.0f);
    ignoreNormalFactor = readNumber<float>(object, "ignoreNormalFactor", 0.0f);
    uvDetailScale = readNumber<float>(object, "uvDetailScale", 0.0f);
    reflectionFactor = readNumber<float>(object, "reflectionFactor", 0.0f);
    reflectionFresnelFactor = readNumber<float>(object, "reflectionFresnelFactor", 0.0f);
    roughnessFactor = readNumber<float>(object, "roughnessFactor", 0.0f);
    refractionFactor = readNumber<float>(object, "refractionFactor", 0.0f);
    shadowCatcherFactor = readNumber<float>(object, "shadowCatcherFactor", 0.0f);
    specularColor = readFloat3(object, "specularColor", {1.0f, 1.0f, 1.0f});
    specularExponent = readNumber<float>(object, "specularExponent", 1.0f);
    solidAlphaMultiplier = readNumber<float>(object, "solidAlphaMultiplier", 1.0f);
    shadowAlphaMultiplier = readNumber<float>(object, "shadowAlphaMultiplier", 1.0f);
    depthOrderBias = readNumber<float>(object, "depthOrderBias", 0.0f);
    depthDecalBias = readNumber<float>(object, "depthDecalBias", 0.0f);
    shadowRayBias = readNumber<float>(object, "shadowRayBias", 0.0f);
    selfLight = readFloat3(object, "selfLight", {});
    lightGroupMaskBits = readNumber<uint32_t>(object, "lightGroupMaskBits", 0);
    diffuseColorMix = readFloat4(object, "diffuseColorMix", {});
    enabledAttributes = readNumber<uint32_t>(object, "enabledAttributes", 0);
}

// Braced double{} accepts only a widening conversion, so each stored number equals its float
// exactly; a float of 0.1 is written as about 0.100000001. The two bit masks stay integers. Keys
// already in the object are replaced and other keys are kept.
void MaterialDescription::writeJson(json& object) const {
    object["ignoreNormalFactor"] = double{ignoreNormalFactor};
    object["uvDetailScale"] = double{uvDetailScale};
    object["reflectionFactor"] = double{reflectionFactor};
    object["reflectionFresnelFactor"] = double{reflectionFresnelFactor};
    object["roughnessFactor"] = double{roughnessFactor};
    object["refractionFactor"] = double{refractionFactor};
    object["shadowCatcherFactor"] = double{shadowCatcherFactor};
    object["specularColor"] = float3Json(specularColor);
    object["specularExponent"] = double{specularExponent};
    object["solidAlphaMultiplier"] = double{solidAlphaMultiplier};
    object["shadowAlphaMultiplier"] = double{shadowAlphaMultiplier};
    object["depthOrderBias"] = double{depthOrderBias};
    object["depthDecalBias"] = double{depthDecalBias};
    object["shadowRayBias"] = double{shadowRayBias};
    object["selfLight"] = float3Json(selfLight);
    object["lightGroupMaskBits"] = lightGroupMaskBits;
    object["diffuseColorMix"] = float4Json(diffuseColorMix);
    // Read first but written here; members are looked up by key, so the two methods need not agree
    // on order. They do have to agree on key names and on the set of fields.
    object["rspLightDiffuseMix"] = double{rspLightDiffuseMix};
    object["enabledAttributes"] = enabledAttributes;
}

// Returns false when the description is absent; by then the base class has already taken its
// enabled flag, while the fields of this class are untouched. A value that is not an object throws
// from findMember instead of returning false.
bool PresetMaterial::readJson(const json& value) {
    if (!PresetBase::readJson(value)) {
        return false;
    }
    const json* descriptionObject = findMember(value, "description");
    if (descriptionObject == nullptr) {
        return false;
    }
    // Read into a local first, so an exception from a malformed description leaves the current one
    // whole.
    MaterialDescription read;
    read.readJson(*descriptionObject);
    description = read;
    // The description is already replaced at this point, and these fields are assigned one by one,
    // so a lightPresetName that is not a string throws after that change.
    lightPresetName = readString(value, "lightPresetName", "");
    lightPrimColorTint = readNumber<float>(value, "lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = readNumber<float>(value, "lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = readNumber<float>(value, "lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = readNumber<float>(value, "lightEnvAlphaAttenuation", 0.0f);
    // The scale falls back to 1 and interpolation to true, whereas the tints and attenuations
    // above fall back to 0.
    lightScale = readNumber<float>(value, "lightScale", 1.0f);
    interpolationEnabled = readBool(value, "interpolationEnabled", true);
    return true;
}

// Adds to the object the caller passes in, base members first. The keys must match those in
// readJson, because a misspelt key would silently read back as its fallback, or make the whole
// read fail in the case of the description.
bool PresetMaterial::writeJson(json& object) const {
    if (!PresetBase::writeJson(object)) {
        return false;
    }
    // Created explicitly as an object and filled before it is moved into place under its key.
    json descriptionObject = json::object();
    description.writeJson(descriptionObject);
    object["description"] = std::move(descriptionObject);
    object["lightPresetName"] = lightPresetName;
    object["lightPrimColorTint"] = double{lightPrimColorTint};
    object["lightPrimAlphaAttenuation"] = double{lightPrimAlphaAttenuation};
    object["lightEnvColorTint"] = double{lightEnvColorTint};
    object["lightEnvAlphaAttenuation"] = double{lightEnvAlphaAttenuation};
    object["lightScale"] = double{lightScale};
    object["interpolationEnabled"] = interpolationEnabled;
    return true;
}

}  // namespace Ulvo
