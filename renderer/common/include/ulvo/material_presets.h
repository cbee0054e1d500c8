#pragma once
// Material presets: named sets of per-draw-call material attributes, each switched on by one bit
// of a bit set, with a light preset to attach at the draw call and the factors by which its
// lights take on the call's colours; and the light presets they name. A material preset applies
// only through a draw-call preset that names it. The libraries belong to the State and are used
// on its thread only.
//
// In a library file a material preset is {"enabled", "description", "lightPresetName",
// "lightPrimColorTint", "lightPrimAlphaAttenuation", "lightEnvColorTint",
// "lightEnvAlphaAttenuation", "lightScale", "interpolationEnabled"}, the description an object
// with one key per field below ("specularColor" and "selfLight" three numbers,
// "diffuseColorMix" four).
#include <cstdint>
#include <map>
#include <string>

#include "ulvo/light_estimate.h"
#include "ulvo/preset_base.h"
#include "ulvo/preset_library.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

// The bit of MaterialDescription::enabledAttributes that switches each attribute on. Bits 12 and
// 19 to 31 switch nothing on.
enum class MaterialAttribute : uint32_t {
    IgnoreNormalFactor = 0,
    UVDetailScale = 1,
    ReflectionFactor = 2,
    ReflectionFresnelFactor = 3,
    RoughnessFactor = 4,
    RefractionFactor = 5,
    ShadowCatcherFactor = 6,
    SpecularColor = 7,
    SpecularExponent = 8,
    SolidAlphaMultiplier = 9,
    ShadowAlphaMultiplier = 10,
    DepthOrderBias = 11,
    ShadowRayBias = 13,
    SelfLight = 14,
    LightGroupMaskBits = 15,
    DiffuseColorMix = 16,
    RspLightDiffuseMix = 17,
    DepthDecalBias = 18,
};

constexpr uint32_t materialAttributeBit(MaterialAttribute attribute) {
    return 1u << static_cast<uint32_t>(attribute);
}

// The material attributes a preset supplies, each switched on by its bit in enabledAttributes.
struct MaterialDescription {
    float rspLightDiffuseMix = 0.0f;
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor;
    float specularExponent = 0.0f;
    float solidAlphaMultiplier = 0.0f;
    float shadowAlphaMultiplier = 0.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    float3 selfLight;
    uint32_t lightGroupMaskBits = 0;
    float4 diffuseColorMix;
    uint32_t enabledAttributes = 0;

    // Reads every field, a missing key giving its own default: 1 for the specular colour and
    // exponent and both alpha multipliers, 0 for the rest.
    void readJson(const nlohmann::json& object);
    void writeJson(nlohmann::json& object) const;
};

// Its enabled flag is not consulted when the preset is applied.
struct PresetMaterial : PresetBase {
    MaterialDescription description;
    std::string lightPresetName;  // empty: no lights
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;

    // An element without "description" gives no preset.
    bool readJson(const nlohmann::json& value) override;
    bool writeJson(nlohmann::json& object) const override;
};

// Material presets by name, in byte order of the names.
using MaterialLibrary = PresetLibrary<PresetMaterial>;

// One light of a light preset: the 80-byte record the workload's lights hold.
struct PresetLight {
    LightRecord light;
    bool enabled = true;
};

struct LightPreset {
    bool enabled = true;
    std::map<std::string, PresetLight> lights;  // by name
};

// Light presets by name, filled by whoever edits presets; they are not read from a file.
struct LightLibrary {
    std::map<std::string, LightPreset> presetMap;
};

}  // namespace Ulvo
