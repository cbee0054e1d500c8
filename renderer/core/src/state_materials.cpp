// Draw-call materials at full sync: every call's default material, overridden by the material
// presets its draw-call presets name, and the lights of the light presets.
#include "ulvo/state.h"

namespace Ulvo {
namespace {

// The mode is the two-bit field at bits 10 and 11 of otherModeL. With 0xC00, the shift gives 3 and
// the call counts as a decal; with 0x800 it gives 2 and it does not.
constexpr uint32_t zModeShift = 10;
constexpr uint32_t zModeDecal = 3;
constexpr uint32_t depthCompareAndUpdateBits = 0x30;
constexpr float decalBias = 0.02f;

// The material a call starts with: the defaults, with depth biases for decals and full self
// light outside every light group for calls that neither compare nor update depth (2D overlays).
DrawCallMaterial defaultMaterial(uint32_t otherModeL) {
    DrawCallMaterial material;
    // The decal test comes first, so a decal that neither compares nor updates depth gets the two
    // biases and keeps the default light settings. One set bit of the 0x30 mask is enough to skip
    // the overlay branch.
    if (((otherModeL >> zModeShift) & 3) == zModeDecal) {
        material.depthOrderBias = decalBias;
        material.depthDecalBias = decalBias;
    } else if ((otherModeL & depthCompareAndUpdateBits) == 0) {
        material.selfLight = {1.0f, 1.0f, 1.0f};
        material.lightGroupMaskBits = 0;
    }
    return material;
}

// Every attribute whose bit the description enables takes the description's value.
void applyAttributes(DrawCallMaterial& material, const MaterialDescription& d) {
    // A clear bit leaves the target as it is, so the value from the defaults or from an earlier
    // preset survives. Applying several descriptions in a row therefore layers them.
    const auto take = [&d](MaterialAttribute attribute, auto& target, const auto& value) {
        if ((d.enabledAttributes & materialAttributeBit(attribute)) != 0) {
            target = value;
        }
    };
    using A = MaterialAttribute;
    take(A::IgnoreNormalFactor, material.ignoreNormalFactor, d.ignoreNormalFactor);
    take(A::UVDetailScale, material.uvDetailScale, d.uvDetailScale);
    take(A::ReflectionFactor, material.reflectionFactor, d.reflectionFactor);
    take(A::ReflectionFresnelFactor, material.reflectionFresnelFactor, d.reflectionFresnelFactor);
    take(A::RoughnessFactor, material.roughnessFactor, d.roughnessFactor);
    take(A::RefractionFactor, material.refractionFactor, d.refractionFactor);
    take(A::ShadowCatcherFactor, material.shadowCatcherFactor, d.shadowCatcherFactor);
    take(A::SpecularColor, material.specularColor, d.specularColor);
    take(A::SpecularExponent, material.specularExponent, d.specularExponent);
    take(A::SolidAlphaMultiplier, material.solidAlphaMultiplier, d.solidAlphaMultiplier);
    take(A::ShadowAlphaMultiplier, material.shadowAlphaMultiplier, d.shadowAlphaMultiplier);
    take(A::DepthOrderBias, material.depthOrderBias, d.depthOrderBias);
    take(A::DepthDecalBias, material.depthDecalBias, d.depthDecalBias);
    take(A::ShadowRayBias, material.shadowRayBias, d.shadowRayBias);
    take(A::SelfLight, material.selfLight, d.selfLight);
    take(A::LightGroupMaskBits, material.lightGroupMaskBits, d.lightGroupMaskBits);
    take(A::DiffuseColorMix, material.diffuseColorMix, d.diffuseColorMix);
    take(A::RspLightDiffuseMix, material.rspLightDiffuseMix, d.rspLightDiffuseMix);
}

// Each channel times 1 + (tint colour - 1) x tint.
float3 tinted(float3 color, float4 tint, float amount) {
    // An amount of 0 leaves the colour unchanged and an amount of 1 multiplies it by the tint. A
    // tint channel of 0.5 with amount 0.5 gives 1 + (0.5 - 1) x 0.5 = 0.75 of the channel. The
    // tint's fourth component plays no part.
    return {color.x * (1.0f + (tint.x - 1.0f) * amount), color.y * (1.0f + (tint.y - 1.0f) * amount),
            color.z * (1.0f + (tint.z - 1.0f) * amount)};
}

}  // namespace

// Appends to workload.lights and callMaterials without clearing them. Lights of enabled presets go
// in first, at their stored positions; lights attached to single calls follow as the calls are
// visited.
void State::applyMaterials(Workload& workload) {
    for (const auto& [presetName, preset] : lightPresets.presetMap) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto& [lightName, light] : preset.lights) {
            if (light.enabled) {
                workload.lights.push_back(light.light);
            }
        }
    }
    for (uint32_t p = 0; p < workload.framebufferPairCount; ++p) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; ++j) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount; ++k) {
                DrawCall& call = projection.drawCalls[k];
                call.interpolationEnabled = 1;
                call.material = defaultMaterial(call.otherModeL);
                // The key is built from the call and the workload's tiles, so callTiles must be
                // filled before this method runs.
                const DrawCallKey key = makeDrawCallKey(call, workload.drawData.callTiles);
                // Matches are applied in the order returned: for an attribute that two presets
                // enable, the later one wins, while the lights of both are added.
                for (int32_t position : findDrawCallPresets(drawCallPresets, key, materialPresets)) {
                    const PresetMaterial& preset = drawCallPresets.materialCopies[static_cast<size_t>(position)];
                    applyAttributes(call.material, preset.description);
                    // This setting has no enable bit, so each match overwrites it and the last one
                    // decides.
                    call.interpolationEnabled = preset.interpolationEnabled ? 1 : 0;
                    attachPresetLights(workload, call, preset);
                }
                // One entry is pushed per visited call, matched or not, which keeps callMaterials
                // in the order of pairs, projections and calls.
                workload.drawData.callMaterials.push_back(call.material);
            }
        }
    }
}

void State::attachPresetLights(Workload& workload, const DrawCall& call, const PresetMaterial& material) {
    if (material.lightPresetName.empty()) {
        return;
    }
    const auto found = lightPresets.presetMap.find(material.lightPresetName);
    if (found == lightPresets.presetMap.end()) {
        return;
    }
    // The lights sit around the call's model: the translation of its last world transform.
    const std::vector<float4x4>& worlds = workload.drawData.worldTransforms;
    const float3 origin = call.maxWorldIndex < worlds.size() ? rowXYZ(worlds[call.maxWorldIndex][3]) : float3{};
    const float scale = material.lightScale;
    for (const auto& [name, preset] : found->second.lights) {
        if (!preset.enabled) {
            continue;
        }
        // The light is changed on a copy, so the preset keeps its own values and the next call
        // starts from them again.
        LightRecord light = preset.light;
        // Scaling comes before the move to the model: x = 10 with scale 2 and origin 100 lands at
        // 120.
        light.position = light.position * scale + origin;
        light.radius *= scale;
        if (material.lightPrimColorTint > 0.0f) {
            light.color = tinted(light.color, call.primColor, material.lightPrimColorTint);
            light.secondColor = tinted(light.secondColor, call.primColor, material.lightPrimColorTint);
        }
        if (material.lightPrimAlphaAttenuation > 0.0f) {
            // With alpha 0.5 and attenuation 1 the radius is halved; alpha 1 leaves it alone. The
            // environment factor below multiplies this result further.
            light.radius *= 1.0f + (call.primColor.w - 1.0f) * material.lightPrimAlphaAttenuation;
        }
        if (material.lightEnvColorTint > 0.0f) {
            light.color = tinted(light.color, call.envColor, material.lightEnvColorTint);
            light.secondColor = tinted(light.secondColor, call.envColor, material.lightEnvColorTint);
        }
        if (material.lightEnvAlphaAttenuation > 0.0f) {
            light.radius *= 1.0f + (call.envColor.w - 1.0f) * material.lightEnvAlphaAttenuation;
        }
        workload.lights.push_back(light);
    }
}

}  // namespace Ulvo
