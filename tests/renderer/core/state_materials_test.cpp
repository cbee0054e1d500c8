// Draw-call materials at full sync: the defaults with their decal and no-depth variants, the
// attributes of matching material presets in match order, and the lights of light presets, both
// the global ones and those a preset attaches at the call's position.
#include <gtest/gtest.h>

#include <string>

#include "state_fixture.h"
#include "ulvo/state.h"

namespace state_tests {
namespace state_materials_test {
namespace {

using Ulvo::MaterialAttribute;
using Ulvo::materialAttributeBit;

// These tests hand hand-made draw calls and presets to the state, run its material step and
// compare the results exactly. Each test fills the preset maps and world transforms first, because
// applyTo records the calls and applies the materials in one go. The outcome is then read from the
// workload: one material per call, in call order, and a single light list that receives both
// global and attached lights. Exact float comparison works because the expected values are either
// the same literals or products of binary fractions.
constexpr uint32_t zDecal = 3u << 10;
constexpr uint32_t depthCompare = 0x10;

// Only x, radius and red vary, so a test can recognise a light by its x alone. The fixed y, z and
// colour parts differ from one another, which makes a swapped component show up.
Ulvo::LightRecord light(float x, float radius, float red) {
    Ulvo::LightRecord record;
    record.position = {x, 2.0f, 3.0f};
    record.color = {red, 0.5f, 0.25f};
    record.radius = radius;
    record.secondColor = {red, 1.0f, 1.0f};
    record.parameterC = 7.0f;
    return record;
}

class MaterialsTest : public DrawCallTest {
protected:
    // Draw calls of one perspective projection, materials applied.
    void applyTo(std::initializer_list<Ulvo::DrawCall> calls) {
        // The pair is opened even when the list is empty, so the material step can also be run on
        // a workload without calls.
        Ulvo::FramebufferPair& pair = openPair(0x100000, 2, 320, 0x200000);
        for (const Ulvo::DrawCall& call : calls) {
            pair.addDrawCall(call);
        }
        state_->applyMaterials(workload());
    }
    const Ulvo::DrawCallMaterial& material(size_t index) {
        return workload().drawData.callMaterials.at(index);
    }
    // A draw-call preset matching every call, naming `material`.
    void presetFor(const std::string& name, const std::string& material) {
        // No match criterion is set, which is what lets the preset match every call. Adding the
        // same name again replaces the earlier preset.
        Ulvo::PresetDrawCall preset;
        preset.materialPresetName = material;
        state_->drawCallPresets.presetMap[name] = preset;
    }
};

// The first two calls both lack depth compare, yet only the overlay becomes fully self-lit with an
// empty light mask. That shows the decal mode is checked first.
TEST_F(MaterialsTest, DefaultsFollowTheDepthMode) {
    Ulvo::DrawCall decal;
    decal.otherModeL = zDecal;  // no depth compare either: decal wins
    Ulvo::DrawCall overlay;     // neither compares nor updates depth
    Ulvo::DrawCall depthTested;
    depthTested.otherModeL = depthCompare;
    applyTo({decal, overlay, depthTested});

    ASSERT_EQ(workload().drawData.callMaterials.size(), 3u);
    EXPECT_EQ(material(0).depthOrderBias, 0.02f);
    EXPECT_EQ(material(0).depthDecalBias, 0.02f);
    EXPECT_EQ(material(0).selfLight, (Ulvo::float3{}));
    EXPECT_EQ(material(0).lightGroupMaskBits, 0xFFFFFFFFu);
    EXPECT_EQ(material(1).selfLight, (Ulvo::float3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(material(1).lightGroupMaskBits, 0u);
    EXPECT_EQ(material(1).depthOrderBias, 0.0f);
    EXPECT_EQ(material(2).selfLight, (Ulvo::float3{}));
    EXPECT_EQ(material(2).lightGroupMaskBits, 0xFFFFFFFFu);
    EXPECT_EQ(material(2).specularExponent, 5.0f);
    EXPECT_EQ(material(2).specularColor, (Ulvo::float3{0.5f, 0.5f, 0.5f}));
}

TEST_F(MaterialsTest, EnabledAttributesOverrideInMatchOrderAndOthersStay) {
    Ulvo::PresetMaterial shiny;
    shiny.description.specularExponent = 20.0f;
    shiny.description.roughnessFactor = 0.75f;
    shiny.description.depthDecalBias = 0.5f;
    shiny.description.rspLightDiffuseMix = 0.25f;
    shiny.description.shadowRayBias = 9.0f;  // bit 12 is no attribute: stays 1.0
    // A description value takes effect only if its bit is set here.
    shiny.description.enabledAttributes = materialAttributeBit(MaterialAttribute::SpecularExponent) |
                                          materialAttributeBit(MaterialAttribute::RoughnessFactor) |
                                          materialAttributeBit(MaterialAttribute::DepthDecalBias) |
                                          materialAttributeBit(MaterialAttribute::RspLightDiffuseMix) | (1u << 12);
    Ulvo::PresetMaterial duller;
    duller.description.specularExponent = 2.0f;
    duller.description.enabledAttributes = materialAttributeBit(MaterialAttribute::SpecularExponent);
    duller.interpolationEnabled = false;
    // By name "duller" comes before "shiny", the reverse of the draw-call presets "a" and "b" that
    // refer to them. An exponent of 2 rather than 20 therefore shows that the order of the
    // draw-call presets decides.
    state_->materialPresets.presetMap = {{"duller", duller}, {"shiny", shiny}};
    presetFor("a", "shiny");
    presetFor("b", "duller");  // matched later: its exponent wins
    Ulvo::DrawCall call;
    call.otherModeL = depthCompare;
    applyTo({call});

    EXPECT_EQ(material(0).specularExponent, 2.0f);
    EXPECT_EQ(material(0).roughnessFactor, 0.75f);
    EXPECT_EQ(material(0).depthDecalBias, 0.5f);
    EXPECT_EQ(material(0).rspLightDiffuseMix, 0.25f);
    EXPECT_EQ(material(0).enabledAttributes, 0u);  // word 0 is never a preset's
    EXPECT_EQ(material(0).shadowRayBias, 1.0f);
    // This switch lands on the recorded call, not in its material, so it is read from the
    // projection; the local call was copied and does not change.
    EXPECT_EQ(lastProjection().drawCalls[0].interpolationEnabled, 0);
}

// Both the presets and the lights of "second" are listed out of name order, so insertion order
// would give a different result. The x values 8 and 9 belong to switched-off entries and must not
// appear.
TEST_F(MaterialsTest, GlobalLightsComeFromEnabledPresetsAndLightsInNameOrder) {
    Ulvo::LightPreset second;
    second.lights = {{"b", {light(2.0f, 1.0f, 1.0f), true}}, {"a", {light(1.0f, 1.0f, 1.0f), true}}};
    Ulvo::LightPreset first;
    first.lights = {{"off", {light(9.0f, 1.0f, 1.0f), false}}, {"on", {light(3.0f, 1.0f, 1.0f), true}}};
    Ulvo::LightPreset disabled;
    disabled.enabled = false;
    disabled.lights = {{"x", {light(8.0f, 1.0f, 1.0f), true}}};
    state_->lightPresets.presetMap = {{"second", second}, {"first", first}, {"disabled", disabled}};
    applyTo({});

    ASSERT_EQ(workload().lights.size(), 3u);
    EXPECT_EQ(workload().lights[0].position.x, 3.0f);  // "first"'s enabled light
    EXPECT_EQ(workload().lights[1].position.x, 1.0f);  // "second": a, then b
    EXPECT_EQ(workload().lights[2].position.x, 2.0f);
}

TEST_F(MaterialsTest, PresetLightsSitAtTheCallScaledAndTinted) {
    Ulvo::LightPreset lamp;
    // Being disabled also keeps the lamp out of the global lights, so the single light found later
    // can only be the attached one.
    lamp.enabled = false;  // a preset's own switch does not matter when a material names it
    lamp.lights = {{"bulb", {light(1.0f, 3.0f, 0.5f), true}}, {"off", {light(5.0f, 1.0f, 1.0f), false}}};
    state_->lightPresets.presetMap = {{"lamp", lamp}};
    Ulvo::PresetMaterial glowing;
    glowing.lightPresetName = "lamp";
    glowing.lightScale = 2.0f;
    // At 1.0 the primitive colour multiplies in fully: (0.5, 0.5, 0.25) times (0.5, 1, 0) gives
    // (0.25, 0.5, 0). The attenuation below changes the radius but not the colours.
    glowing.lightPrimColorTint = 1.0f;
    glowing.lightEnvAlphaAttenuation = 0.5f;
    state_->materialPresets.presetMap = {{"glowing", glowing}};
    presetFor("any", "glowing");

    Ulvo::float4x4 world = Ulvo::identityMatrix4();
    // The last row holds the translation. With scale 2 the bulb's offset (1, 2, 3) becomes (2, 4,
    // 6), which added to (10, 20, 30) gives (12, 24, 36).
    world[3] = {10.0f, 20.0f, 30.0f, 1.0f};
    workload().drawData.worldTransforms.push_back(world);
    Ulvo::DrawCall call;
    call.maxWorldIndex = 1;
    call.primColor = {0.5f, 1.0f, 0.0f, 1.0f};
    call.envColor = {1.0f, 1.0f, 1.0f, 0.5f};
    applyTo({call});

    ASSERT_EQ(workload().lights.size(), 1u);
    const Ulvo::LightRecord& attached = workload().lights[0];
    EXPECT_EQ(attached.position, (Ulvo::float3{12.0f, 24.0f, 36.0f}));  // twice the offset, at the call
    EXPECT_EQ(attached.radius, 6.0f * 0.75f);                           // doubled, then 1 + (0.5 - 1) x 0.5
    EXPECT_EQ(attached.color, (Ulvo::float3{0.25f, 0.5f, 0.0f}));       // tinted by the primitive colour
    EXPECT_EQ(attached.secondColor, (Ulvo::float3{0.25f, 1.0f, 0.0f}));
    EXPECT_EQ(attached.parameterC, 7.0f);  // the rest as in the preset
}

TEST_F(MaterialsTest, UnknownLightPresetsAndMissingMaterialsAttachNothing) {
    Ulvo::PresetMaterial dark;
    dark.lightPresetName = "nowhere";
    dark.description.specularExponent = 3.0f;
    dark.description.enabledAttributes = materialAttributeBit(MaterialAttribute::SpecularExponent);
    state_->materialPresets.presetMap = {{"dark", dark}};
    presetFor("a", "dark");
    // This preset matches after "a" but names a material that does not exist; it must be skipped
    // without undoing the exponent already set by "dark".
    presetFor("b", "missing");
    Ulvo::DrawCall call;
    call.otherModeL = depthCompare;
    applyTo({call});
    EXPECT_TRUE(workload().lights.empty());
    // The default exponent is 5, so 3 proves that a failed light lookup does not stop the
    // material's attributes from being applied.
    EXPECT_EQ(material(0).specularExponent, 3.0f);
}

}  // namespace
}  // namespace state_materials_test
}  // namespace state_tests
