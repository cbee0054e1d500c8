// The preset editors of the library panels, driven by mouse clicks and drags in a headless ImGui
// context: the draw-call editor with its lookup resets, duplicates and presets started from a
// draw call's key, the scene editor's rows and ranges, and the material editor's attribute bits
// and light settings.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imgui_driver.h"
#include "support/scripted_file_dialog.h"
#include "support/temporary_folder.h"
#include "ulvo/draw_call_library_inspector.h"
#include "ulvo/material_library_inspector.h"
#include "ulvo/scene_library_inspector.h"

namespace library_editors_test {

namespace {

using inspector_tests::contains;
using inspector_tests::ImGuiDriver;
using Ulvo::DrawCallKey;
using Ulvo::DrawCallMask;

// The parts hold different numbers, so a field wired to the wrong part shows up: the tests look
// for the texture hashes 11 and 12 in the drawn text and expect a five pixel drag to take combineL
// from 1 to 6.
DrawCallKey sampleKey() {
    DrawCallKey key;
    key.tmemHashes = {11, 12, 13};
    key.combineL = 1;
    key.combineH = 2;
    key.otherModeL = 3;
    key.otherModeH = 4;
    key.geometryMode = 5;
    return key;
}

// Draws the list and the editor together in one frame body, the editor inside besideWindow. Clicks
// on the library controls therefore start at "Panels", those on the list rows at
// "##drawCallPresets", and those on the editor at "Editor".
class DrawCallEditor : public ::testing::Test {
protected:
    DrawCallEditor() {
        Ulvo::PresetDrawCall a;
        a.key = sampleKey();
        a.materialPresetName = "m";
        library.presetMap["a"] = a;
        // Indexing alone creates the entry, so "b" holds a default preset whose key differs from
        // that of "a".
        library.presetMap["b"];
        materials.presetMap["m"];
        materials.presetMap["n"];
        // The body reads the members anew in each frame, so a test may change the library or the
        // inspector directly and see the effect in the next frame.
        imgui.setBody([this] {
            inspector.drawPresetList(library, dialog);
            ImGuiDriver::besideWindow("Editor", [this] {
                inspector.drawPresetEditor(library, materials);
            });
        });
        imgui.frame();
    }

    // Fills the lookup caches with one key's lookup.
    void lookUpAKey() {
        // The result is dropped because the call is made for its side effect: it fills
        // processedKeyHashes, whose emptiness the tests read as the sign of a reset.
        Ulvo::findDrawCallPresets(library, sampleKey(), materials);
        // An ASSERT needs a function returning void, and on failure it leaves only this helper,
        // not the test that called it.
        ASSERT_FALSE(library.processedKeyHashes.empty());
    }

    // The first name is the row and the second the item in it. A row's own label repeats its name,
    // while its other items are reached as, for example, {"b", "##enabled"}.
    bool select(const std::string& name) {
        return imgui.click("##drawCallPresets", {name, name});
    }

    Ulvo::DrawCallLibrary library;
    Ulvo::MaterialLibrary materials;
    Ulvo::DrawCallLibraryInspector inspector;
    test_support::ScriptedFileDialog dialog;
    test_support::TemporaryFolder folder;
    // Declared last so that it is destroyed first: its body points at the members above, which
    // must outlive it.
    ImGuiDriver imgui;
};

// Runs a chain of user actions on one library. Before each action a lookup fills the cache, and
// afterwards the cache must be empty exactly when the case says that the action resets it.
TEST_F(DrawCallEditor, EveryChangeToThePresetsResetsTheLookupAndNothingElseDoes) {
    struct Case {
        const char* action;
        std::function<bool()> perform;
        bool resets;
    };
    // The order matters, since the cases share their state: the rename popup opened by one case is
    // cancelled by the next, "a" is selected before its sections are edited, and "b" is deleted
    // last because earlier cases click its row.
    const Case cases[] = {
        {"select a row",
         [&] {
             return select("b");
         },
         false},
        {"tick a row",
         [&] {
             return imgui.click("##drawCallPresets", {"b", "##enabled"});
         },
         true},
        {"cancel a deletion",
         [&] {
             // The && stops at the first click that fails, so the popup is only addressed once the
             // row's button was hit.
             return imgui.click("##drawCallPresets", {"b", "Delete##preset"}) &&
                    imgui.click("Delete preset", {"Cancel##deletePopup"});
         },
         false},
        {"ask for a new name",
         [&] {
             // The reset is expected as soon as the name is asked for, before anything is renamed.
             // The popup stays open for the next case.
             return imgui.click("##drawCallPresets", {"b", "Rename##preset"});
         },
         true},
        {"cancel the name",
         [&] {
             return imgui.click("New preset name", {"Cancel"});
         },
         false},
        {"cancel a load",
         [&] {
             // No answer has been scripted up to this point, so the dialog acts as if the user had
             // cancelled it, and the presets and the lookup stay as they were.
             return imgui.click("Panels", {"Load library"});
         },
         false},
        {"save",
         [&] {
             // Saving leaves the presets as they are, yet the lookup is expected to be reset here
             // too.
             dialog.answers = {folder.path() / "saved.json"};
             return imgui.click("Panels", {"Save library"});
         },
         true},
        {"select the edited preset",
         [&] {
             // The editor shows the selected preset only, so the three cases after this one depend
             // on this click.
             return select("a");
         },
         false},
        {"switch a section",
         [&] {
             // The path goes from the preset to its section and then to the section's checkbox.
             // "##Checkbox" occurs in several sections, so the section name is needed to tell them
             // apart.
             return imgui.click("Editor", {"a", "Geometry mode", "##Checkbox"});
         },
         true},
        {"choose a material",
         [&] {
             // An open combo is a window of its own, so the choice is a second click with
             // "##Combo_00" as its window instead of "Editor".
             return imgui.click("Editor", {"a", "Material preset"}) && imgui.click("##Combo_00", {"n"});
         },
         true},
        {"clear the material",
         [&] {
             return imgui.click("Editor", {"a", "Material preset"}) && imgui.click("##Combo_00", {"Clear"});
         },
         true},
        {"confirm a deletion",
         [&] {
             return imgui.click("##drawCallPresets", {"b", "Delete##preset"}) &&
                    imgui.click("Delete preset", {"OK##deletePopup"});
         },
         true},
    };
    // Kept out of the table because it empties the library, while the checks that follow the loop
    // still need "a".
    const Case emptyingLoad{"load a file that cannot be opened",
                            [&] {
                                // Nothing writes this file into the temporary folder, so opening
                                // it fails.
                                dialog.answers = {folder.path() / "missing.json"};
                                ::testing::internal::CaptureStderr();
                                // The result is kept in a variable so that the capture of stderr
                                // is ended before returning, whether or not the click succeeded.
                                const bool clicked = imgui.click("Panels", {"Load library"});
                                ::testing::internal::GetCapturedStderr();
                                return clicked;
                            },
                            true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        lookUpAKey();
        // A fatal check, because the later cases build on the state this action leaves behind.
        ASSERT_TRUE(c.perform());
        EXPECT_EQ(library.processedKeyHashes.empty(), c.resets);
    }
    // The end state shows that the actions did their work besides resetting the lookup: one
    // section bit is set, the material was chosen and cleared again, and "b" is gone.
    const Ulvo::PresetDrawCall& a = library.presetMap.at("a");
    EXPECT_EQ(a.mask.attribute, DrawCallMask::geometryModeBit);
    EXPECT_EQ(a.materialPresetName, "");
    EXPECT_EQ(library.presetMap.count("b"), 0u);

    SCOPED_TRACE(emptyingLoad.action);
    lookUpAKey();
    // This load destroys the map's entries, so the reference a taken above must not be read from
    // here on.
    ASSERT_TRUE(emptyingLoad.perform());
    EXPECT_TRUE(library.processedKeyHashes.empty());
    EXPECT_TRUE(library.presetMap.empty());
}

// Follows the attribute mask of "a" from no bits to two bits and back to one, and checks that a
// section's fields are drawn when its bit is set.
TEST_F(DrawCallEditor, SectionsSwitchTheirBitAndShowTheKeysFieldsWhileSet) {
    ASSERT_TRUE(select("a"));
    const std::string before = imgui.text();
    EXPECT_TRUE(contains(before, "Texture hashes"));
    // The section title is written with a small h, so "Hash" with a capital can only come from the
    // fields inside the opened section.
    EXPECT_FALSE(contains(before, "Hash"));
    ASSERT_TRUE(imgui.click("Editor", {"a", "Texture hashes", "##Checkbox"}));
    ASSERT_TRUE(imgui.click("Editor", {"a", "Combine", "##Checkbox"}));
    // The second click must add its bit to the first. The comparison is exact, so a stray third
    // bit would fail as well.
    EXPECT_EQ(library.presetMap.at("a").mask.attribute, DrawCallMask::textureBit | DrawCallMask::combineBit);
    const std::string after = imgui.text();
    EXPECT_TRUE(contains(after, "Hash"));
    EXPECT_TRUE(contains(after, "11"));
    EXPECT_TRUE(contains(after, "12"));
    // The fields edit the key: the low combiner word dragged 5 pixels to the right.
    ASSERT_TRUE(imgui.drag("Editor", {"a", "##colorCombinerL"}, 5.0f));
    // The drag adds one per pixel: combineL starts at 1 in the sample key, and 1 + 5 = 6.
    EXPECT_EQ(library.presetMap.at("a").key.combineL, 6u);
    ASSERT_TRUE(imgui.click("Editor", {"a", "Combine", "##Checkbox"}));
    EXPECT_EQ(library.presetMap.at("a").mask.attribute, DrawCallMask::textureBit);
}

// Presets "a", "c" and "d" hold the same key and "b" the default one, so "b" has no duplicates to
// show while "a" lists the other two.
TEST_F(DrawCallEditor, APresetSharingAnothersKeyListsItUnderDuplicateCalls) {
    library.presetMap["c"].key = sampleKey();
    library.presetMap["d"].key = sampleKey();
    ASSERT_TRUE(select("b"));
    EXPECT_FALSE(contains(imgui.text(), "Duplicate calls:"));
    ASSERT_TRUE(select("a"));
    const std::string text = imgui.text();
    ASSERT_TRUE(contains(text, "Duplicate calls:"));
    // The preset list also draws "c" and "d", so only the text from the heading onwards is
    // searched. The check above ensures that find returns a valid position.
    const std::string listed = text.substr(text.find("Duplicate calls:"));
    EXPECT_TRUE(contains(listed, "c"));
    EXPECT_TRUE(contains(listed, "d"));
    // A listed duplicate is a link: clicking it in the editor of "a" selects that preset.
    ASSERT_TRUE(imgui.click("Editor", {"a", "d"}));
    EXPECT_EQ(inspector.selectedPresetName, "d");
    // The body draws the list before the editor, so a request raised by the editor waits until the
    // list of the next frame scrolls and clears it.
    EXPECT_TRUE(inspector.scrollToSelected);
    // The next list scrolls to it once.
    imgui.frame();
    EXPECT_FALSE(inspector.scrollToSelected);
}

// Follows one template through two creations: the first preset takes the key and the full masks,
// the second a default key and the same masks.
TEST_F(DrawCallEditor, APresetStartedFromAKeyTestsEveryPartOfItAndTheNextTemplateKeepsTheMasks) {
    // A preset is selected first so that the emptied selection below is a visible change.
    ASSERT_TRUE(select("a"));
    inspector.editNewPresetFromKey(sampleKey());
    // With all bits set a mask leaves no bit of its word out of the comparison, so the new preset
    // starts as strict as it can be.
    EXPECT_EQ(inspector.newPresetTemplate.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(inspector.newPresetTemplate.mask.otherModeH, 0xFFFFFFFFu);
    EXPECT_EQ(inspector.newPresetTemplate.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_EQ(inspector.newPresetTemplate.mask.attribute, ~uint64_t{0});
    // The call only records a request. The next frame opens the popup, drops the selection and
    // clears the request, so that the popup is not opened again in later frames.
    imgui.frame();
    EXPECT_TRUE(imgui.popupOpen("New preset name"));
    EXPECT_EQ(inspector.selectedPresetName, "");
    EXPECT_FALSE(inspector.newPresetRequested);

    std::strcpy(inspector.presetNameBuffer, "picked");
    ASSERT_TRUE(imgui.click("New preset name", {"OK"}));
    const Ulvo::PresetDrawCall& picked = library.presetMap.at("picked");
    EXPECT_EQ(picked.key, sampleKey());
    EXPECT_EQ(picked.mask.attribute, ~uint64_t{0});
    EXPECT_EQ(picked.mask.geometryMode, 0xFFFFFFFFu);
    // A preset made from a key must match that same key, even with all mask bits set.
    EXPECT_TRUE(picked.matches(sampleKey()));
    // Creating the preset puts the template's key back to its default but leaves the masks full,
    // which is what the preset "next" below inherits.
    EXPECT_EQ(inspector.newPresetTemplate.key, DrawCallKey{});
    EXPECT_EQ(inspector.newPresetTemplate.mask.attribute, ~uint64_t{0});

    ASSERT_TRUE(imgui.click("Panels", {"New preset"}));
    std::strcpy(inspector.presetNameBuffer, "next");
    ASSERT_TRUE(imgui.click("New preset name", {"OK"}));
    EXPECT_EQ(library.presetMap.at("next").key, DrawCallKey{});
    EXPECT_EQ(library.presetMap.at("next").mask.otherModeH, 0xFFFFFFFFu);
}

// Draws the scene editor without its list, so the selection is set directly and not by clicking a
// row.
class SceneEditor : public ::testing::Test {
protected:
    SceneEditor() {
        library.presetMap["dusk"];
        inspector.selectedPresetName = "dusk";
        imgui.setBody([this] {
            inspector.drawPresetEditor(library);
        });
        imgui.frame();
    }

    // Returns the library's own entry and not a copy, so the tests see the edits made by the
    // panel, and their own writes show up in the next frame.
    Ulvo::PresetScene& dusk() {
        return library.presetMap.at("dusk");
    }

    Ulvo::SceneLibrary library;
    Ulvo::SceneLibraryInspector inspector;
    ImGuiDriver imgui;
};

TEST_F(SceneEditor, EstimatingTheAmbientLightShowsItsIntensityInPlaceOfTheColours) {
    const char* alwaysShown[] = {"Estimate Ambient",
                                 "Eye Light Diffuse Color",
                                 "Eye Light Specular Color",
                                 "GI Diffuse Strength",
                                 "GI Background Strength",
                                 "Exposure",
                                 "White Point",
                                 "Black Level",
                                 "Eye Adaption Minimum",
                                 "Eye Adaption Range",
                                 "Eye Adaption Update Time"};
    struct Case {
        bool estimating;
        bool intensityShown;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.estimating);
        // Clicks only when the value differs from the wanted one, so the test holds whichever
        // value a new preset starts with.
        if (dusk().estimateAmbientLight != c.estimating) {
            ASSERT_TRUE(imgui.click("Panels", {"dusk", "Estimate Ambient"}));
        }
        EXPECT_EQ(dusk().estimateAmbientLight, c.estimating);
        const std::string text = imgui.text();
        // The intensity and the two colour rows exclude each other, so one flag gives the expected
        // answer for all three.
        EXPECT_EQ(contains(text, "Ambient Intensity"), c.intensityShown);
        EXPECT_EQ(contains(text, "Ambient Base Color"), !c.intensityShown);
        EXPECT_EQ(contains(text, "Ambient No GI Color"), !c.intensityShown);
        for (const char* label : alwaysShown) {
            EXPECT_TRUE(contains(text, label)) << label;
        }
    }
}

// Each value moves by 0.01 a pixel within its range, in place in the library.
TEST_F(SceneEditor, DragsMoveByTheirSpeedWithinTheirRanges) {
    dusk().estimateAmbientLight = false;
    // Draws the layout with the colour rows once before the first drag looks for its item.
    imgui.frame();
    struct Case {
        const char* label;
        // Gives the field by reference, so one accessor both sets the start value and reads the
        // result. The lambdas must spell out float&, since a deduced return type would be a plain
        // float, which cannot bind to this signature.
        std::function<float&(Ulvo::PresetScene&)> field;
        float minimum;
        float maximum;
    };
    const Case cases[] = {
        {"GI Diffuse Strength",
         [](Ulvo::PresetScene& s) -> float& {
             return s.giDiffuseStrength;
         },
         0.0f, 100.0f},
        {"GI Background Strength",
         [](Ulvo::PresetScene& s) -> float& {
             return s.giBackgroundStrength;
         },
         0.0f, 100.0f},
        {"Exposure",
         [](Ulvo::PresetScene& s) -> float& {
             return s.tonemapExposure;
         },
         0.0f, 20.0f},
        {"White Point",
         [](Ulvo::PresetScene& s) -> float& {
             return s.tonemapWhite;
         },
         0.0f, 10.0f},
        {"Black Level",
         [](Ulvo::PresetScene& s) -> float& {
             return s.tonemapBlack;
         },
         0.0f, 10.0f},
        {"Eye Adaption Minimum",
         [](Ulvo::PresetScene& s) -> float& {
             return s.minLuminance;
         },
         -20.0f, 20.0f},
        {"Eye Adaption Range",
         [](Ulvo::PresetScene& s) -> float& {
             return s.luminanceRange;
         },
         -20.0f, 20.0f},
        {"Eye Adaption Update Time",
         [](Ulvo::PresetScene& s) -> float& {
             return s.lumaUpdateTime;
         },
         0.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The start value 1 lies inside all the ranges, the narrowest of which is 0 to 4, so the
        // first drag to 1.5 is never cut off.
        c.field(dusk()) = 1.0f;
        ASSERT_TRUE(imgui.drag("Panels", {"dusk", c.label}, 50.0f));
        // 50 pixels at 0.01 each add 0.5. The tolerance allows for float rounding.
        EXPECT_NEAR(c.field(dusk()), 1.5f, 1e-4f);
        // A million pixels would add 10000, far above the largest maximum of 100, so the value
        // must stop at its limit.
        ASSERT_TRUE(imgui.drag("Panels", {"dusk", c.label}, 1e6f));
        EXPECT_EQ(c.field(dusk()), c.maximum);
        // Starting from the maximum, this drag would subtract 1000, which passes even the lowest
        // minimum of -20.
        ASSERT_TRUE(imgui.drag("Panels", {"dusk", c.label}, -100000.0f));
        EXPECT_EQ(c.field(dusk()), c.minimum);
    }
}

// Draws the material editor, whose return value tells whether the current frame changed the
// preset.
class MaterialEditor : public ::testing::Test {
protected:
    MaterialEditor() {
        // 0x5 sets bits 0 and 2, so the bit test starts with some rows on and others off.
        library.presetMap["metal"].description.enabledAttributes = 0x5;
        inspector.selectedPresetName = "metal";
        lights.presetMap["lamp"];
        lights.presetMap["torch"];
        imgui.setBody([this] {
            changed = inspector.drawPresetEditor(library, lights);
        });
        imgui.frame();
    }

    // Clicks the item and tells whether any frame of the click reported a change.
    bool clickReportsChange(const std::string& window, const std::vector<std::string>& path) {
        bool reported = false;
        // The result is gathered with |= because a click spans several frames, and a later frame
        // without a change would otherwise wipe out the report.
        imgui.setBody([this, &reported] {
            reported |= inspector.drawPresetEditor(library, lights);
        });
        // EXPECT and not ASSERT: the function returns a value, and the body must be put back even
        // when the click fails.
        EXPECT_TRUE(imgui.click(window, path));
        // The temporary body refers to a local variable, so it has to be replaced before
        // returning, or the next frame would write to a variable that no longer exists.
        imgui.setBody([this] {
            changed = inspector.drawPresetEditor(library, lights);
        });
        return reported;
    }

    Ulvo::PresetMaterial& metal() {
        return library.presetMap.at("metal");
    }

    Ulvo::MaterialLibrary library;
    Ulvo::LightLibrary lights;
    Ulvo::MaterialLibraryInspector inspector;
    ImGuiDriver imgui;
    bool changed = false;
};

// Switches each listed row twice and compares the whole attribute word, so a row that touches a
// foreign bit fails.
TEST_F(MaterialEditor, EachRowSwitchesOnlyItsOwnBit) {
    struct Case {
        const char* label;
        uint32_t bit;
    };
    const Case cases[] = {
        {"Ignore normal factor", 1u << 0},   {"Reflection factor", 1u << 2},  {"Specular color", 1u << 7},
        {"Depth order bias", 1u << 11},      {"Depth decal bias", 1u << 18},  {"Shadow ray bias", 1u << 13},
        {"Light group mask bits", 1u << 15}, {"Diffuse color mix", 1u << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const uint32_t before = metal().description.enabledAttributes;
        EXPECT_TRUE(clickReportsChange("Panels", {"metal", c.label, ""}));
        // The exclusive or covers both directions. From 0x5, "Reflection factor" clears bit 2 and
        // gives 0x1, while "Specular color" sets bit 7 and gives 0x85.
        EXPECT_EQ(metal().description.enabledAttributes, before ^ c.bit);
        EXPECT_TRUE(clickReportsChange("Panels", {"metal", c.label, ""}));
        EXPECT_EQ(metal().description.enabledAttributes, before);
    }
    // A set bit shows its value control; "Depth decal bias" is bit 18, not 12.
    EXPECT_TRUE(clickReportsChange("Panels", {"metal", "Depth decal bias", ""}));
    // The starting 0x5 plus bit 18, which is 0x40000.
    EXPECT_EQ(metal().description.enabledAttributes, 0x40005u);
    metal().description.depthDecalBias = 1.0f;
    ASSERT_TRUE(imgui.drag("Panels", {"metal", "Depth decal bias", "##value"}, 50.0f));
    EXPECT_NEAR(metal().description.depthDecalBias, 1.5f, 1e-4f);
}

TEST_F(MaterialEditor, TheLightSettingsShowOnlyWhileALightPresetIsChosen) {
    EXPECT_FALSE(contains(imgui.text(), "Light scale"));
    // Opening the combo changes nothing.
    EXPECT_FALSE(clickReportsChange("Panels", {"metal", "Light preset"}));
    ASSERT_TRUE(imgui.click("##Combo_00", {"torch"}));
    EXPECT_EQ(metal().lightPresetName, "torch");
    const std::string text = imgui.text();
    for (const char* label : {"Light scale", "Light prim color tint", "Light prim alpha attenuation",
                              "Light env color tint", "Light env alpha attenuation"}) {
        EXPECT_TRUE(contains(text, label)) << label;
    }
    metal().lightPrimColorTint = 0.5f;
    ASSERT_TRUE(imgui.drag("Panels", {"metal", "##lightPrimColorTint"}, 1e6f));
    // The drag would go far beyond the range, so the tint stops at its upper limit of 1.
    EXPECT_EQ(metal().lightPrimColorTint, 1.0f);

    ASSERT_TRUE(imgui.click("Panels", {"metal", "Light preset"}));
    // Clearing counts as a change and must hide the light settings again, as the empty name means
    // that no light preset is chosen.
    EXPECT_TRUE(clickReportsChange("##Combo_00", {"Clear"}));
    EXPECT_EQ(metal().lightPresetName, "");
    EXPECT_FALSE(contains(imgui.text(), "Light scale"));

    // In this editor "##enabled" switches the preset's interpolationEnabled, whereas in the list
    // the same label stands for the preset's own enabled flag.
    EXPECT_TRUE(clickReportsChange("Panels", {"metal", "##enabled"}));
    EXPECT_FALSE(metal().interpolationEnabled);
}

}  // namespace

}  // namespace library_editors_test
