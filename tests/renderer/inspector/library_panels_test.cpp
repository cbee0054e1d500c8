// The preset library panels driven by mouse clicks in a headless ImGui context, with a scripted
// file dialog: what every panel's list and library controls do (the same tests run on the
// draw-call, scene and material panels), then each panel's own editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imgui_driver.h"
#include "support/scripted_file_dialog.h"
#include "support/temporary_folder.h"
#include "ulvo/draw_call_library_inspector.h"
#include "ulvo/material_library_inspector.h"
#include "ulvo/scene_library_inspector.h"

namespace library_panels_test {

namespace {

using inspector_tests::contains;
using inspector_tests::ImGuiDriver;
using Kind = Ulvo::FileDialog::Kind;

// How the shared tests reach each panel: its list region, its list and editor, a preset that
// differs from every template, and the template a new preset gets.
struct DrawCallPanel {
    using Preset = Ulvo::PresetDrawCall;
    using Library = Ulvo::DrawCallLibrary;
    using Inspector = Ulvo::DrawCallLibraryInspector;
    // The list's child region, used as the window name when a test clicks a row. It must equal the
    // label the inspector draws with, or no row is found.
    static constexpr const char* region = "##drawCallPresets";

    static void drawList(Inspector& inspector, Library& library, Ulvo::FileDialog& dialog) {
        inspector.drawPresetList(library, dialog);
    }
    static void drawEditor(Inspector& inspector, Library& library) {
        // The temporary library lives until the call returns. Being empty, it offers the editor no
        // material presets to choose from.
        inspector.drawPresetEditor(library, Ulvo::MaterialLibrary{});
    }
    // Differs from a new preset in several fields, so a rename, a load or a creation that loses or
    // mixes up values is noticed.
    static Preset sample() {
        Preset preset;
        preset.enabled = false;
        preset.key.combineL = 5;
        preset.mask.attribute = Ulvo::DrawCallMask::combineBit;
        preset.materialPresetName = "shiny";
        return preset;
    }
    // This inspector keeps a template that can change while it runs, so the expected values are
    // read from it. The copy keeps them as they were before the preset is created.
    static Preset expectedTemplate(const Inspector& inspector) {
        return inspector.newPresetTemplate;
    }
    // Compares field by field, so a field added to the preset is only covered by the shared tests
    // once it is added here.
    static bool same(const Preset& a, const Preset& b) {
        return a.enabled == b.enabled && a.key == b.key && a.mask.attribute == b.mask.attribute &&
               a.mask.otherModeL == b.mask.otherModeL && a.mask.otherModeH == b.mask.otherModeH &&
               a.mask.geometryMode == b.mask.geometryMode && a.materialPresetName == b.materialPresetName;
    }
};

struct ScenePanel {
    using Preset = Ulvo::PresetScene;
    using Library = Ulvo::SceneLibrary;
    using Inspector = Ulvo::SceneLibraryInspector;
    static constexpr const char* region = "##scenePresets";

    static void drawList(Inspector& inspector, Library& library, Ulvo::FileDialog& dialog) {
        inspector.drawPresetList(library, dialog);
    }
    static void drawEditor(Inspector& inspector, Library& library) {
        inspector.drawPresetEditor(library);
    }
    static Preset sample() {
        Preset preset;
        preset.enabled = false;
        preset.tonemapWhite = 7.0f;
        preset.estimateAmbientLight = false;
        return preset;
    }
    // The scene inspector has no template to ask, so a new preset is expected to equal a default
    // one.
    static Preset expectedTemplate(const Inspector&) {
        return Preset{};
    }
    // Compares a selection of fields: those that sample() changes and a few it leaves alone, which
    // must keep their defaults.
    static bool same(const Preset& a, const Preset& b) {
        return a.enabled == b.enabled && a.estimateAmbientLight == b.estimateAmbientLight &&
               a.tonemapWhite == b.tonemapWhite && a.tonemapExposure == b.tonemapExposure &&
               a.ambientBaseColor == b.ambientBaseColor && a.lumaUpdateTime == b.lumaUpdateTime;
    }
};

struct MaterialPanel {
    using Preset = Ulvo::PresetMaterial;
    using Library = Ulvo::MaterialLibrary;
    using Inspector = Ulvo::MaterialLibraryInspector;
    static constexpr const char* region = "##materialPresets";

    static void drawList(Inspector& inspector, Library& library, Ulvo::FileDialog& dialog) {
        inspector.drawPresetList(library, dialog);
    }
    static void drawEditor(Inspector& inspector, Library& library) {
        inspector.drawPresetEditor(library, Ulvo::LightLibrary{});
    }
    // The attribute word 0x5 includes bit 2, the bit of the reflection factor, so the value set
    // below belongs to an attribute that is switched on.
    static Preset sample() {
        Preset preset;
        preset.enabled = false;
        preset.description.enabledAttributes = 0x5;
        preset.description.reflectionFactor = 0.5f;
        preset.lightScale = 3.0f;
        return preset;
    }
    static Preset expectedTemplate(const Inspector&) {
        return Preset{};
    }
    static bool same(const Preset& a, const Preset& b) {
        return a.enabled == b.enabled && a.description.enabledAttributes == b.description.enabledAttributes &&
               a.description.reflectionFactor == b.description.reflectionFactor && a.lightScale == b.lightScale &&
               a.lightPresetName == b.lightPresetName && a.interpolationEnabled == b.interpolationEnabled;
    }
};

// Holds the tests that the panels share. The Panel type supplies the library, the inspector and
// the calls that differ, so a test body stays the same for each of the three.
template <typename Panel>
class LibraryPanelTest : public ::testing::Test {
protected:
    using Preset = typename Panel::Preset;

    LibraryPanelTest() {
        // "a" carries the sample values and starts disabled, while "b" is a default preset.
        // Several tests rely on this difference and on the count of two.
        library.presetMap["a"] = Panel::sample();
        library.presetMap["b"];
        imgui.setBody([this] {
            // The list and the editor share one window here, so the text of a frame contains both.
            Panel::drawList(inspector, library, dialog);
            Panel::drawEditor(inspector, library);
        });
        imgui.frame();
    }

    // Passing the preset's name as the item clicks the row itself. Other labels reach its checkbox
    // and its buttons.
    bool clickRow(const std::string& name, const std::string& item) {
        return imgui.click(Panel::region, {name, item});
    }
    bool clickControl(const std::string& label) {
        return imgui.click("Panels", {label});
    }
    // Creating and renaming use this same popup, so both kinds of test go through this helper.
    bool clickNamePopup(const std::string& label) {
        return imgui.click("New preset name", {label});
    }
    // Puts the name straight into the inspector's buffer in place of sending key presses.
    void typeName(const std::string& name) {
        // Strictly less, because one byte is needed for the terminator. On failure this returns
        // from the helper only.
        ASSERT_LT(name.size(), sizeof(inspector.presetNameBuffer));
        std::copy(name.begin(), name.end(), inspector.presetNameBuffer);
        // Ends the name where it stops, since the copy leaves older bytes behind it: "other"
        // written over "renamed" would otherwise keep the old ending.
        inspector.presetNameBuffer[name.size()] = '\0';
        // Lets the popup judge the new name, so that its message and the state of its OK button
        // are current before the test looks at them.
        imgui.frame();
    }
    std::filesystem::path file(const std::string& name) const {
        return folder.path() / name;
    }

    typename Panel::Library library;
    typename Panel::Inspector inspector;
    test_support::ScriptedFileDialog dialog;
    test_support::TemporaryFolder folder;
    // Last in the class, so the driver goes away before the objects that its body draws.
    ImGuiDriver imgui;
};

using Panels = ::testing::Types<DrawCallPanel, ScenePanel, MaterialPanel>;
// Runs each typed test once per panel type in the list. A new panel needs a struct like those
// above and an entry there.
TYPED_TEST_SUITE(LibraryPanelTest, Panels);

// In a typed test the fixture is a base class that depends on the type parameter, so its members
// are found only through this->.
TYPED_TEST(LibraryPanelTest, RowsSelectAndSwitchTheirPresets) {
    ASSERT_TRUE(this->clickRow("b", "b"));
    EXPECT_EQ(this->inspector.selectedPresetName, "b");
    // "a" starts disabled, so one click on its checkbox enables it. The selection must stay on
    // "b", as ticking a row does not select it.
    ASSERT_TRUE(this->clickRow("a", "##enabled"));
    EXPECT_TRUE(this->library.presetMap.at("a").enabled);
    EXPECT_TRUE(this->library.presetMap.at("b").enabled);
    EXPECT_EQ(this->inspector.selectedPresetName, "b");
}

// Tries an empty and a taken name before a free one, and checks that only the free one adds a
// preset.
TYPED_TEST(LibraryPanelTest, NewPresetTakesANameNotInUseAndTheTemplatesValuesUnselected) {
    // Selecting "a" first makes it visible that "New preset" drops the selection.
    ASSERT_TRUE(this->clickRow("a", "a"));
    ASSERT_TRUE(this->clickControl("New preset"));
    EXPECT_TRUE(this->imgui.popupOpen("New preset name"));
    EXPECT_EQ(this->inspector.selectedPresetName, "");

    struct Case {
        const char* name;
        const char* message;
    };
    for (const Case& c : {Case{"", "Please enter a valid name."}, Case{"a", "That name is already being used."}}) {
        SCOPED_TRACE(c.name);
        this->typeName(c.name);
        EXPECT_TRUE(contains(this->imgui.text(), c.message));
        // The click itself succeeds, as the button is drawn, but a disabled button must not react:
        // the popup stays open and the library keeps its two presets.
        ASSERT_TRUE(this->clickNamePopup("OK"));
        EXPECT_TRUE(this->imgui.popupOpen("New preset name")) << "a disabled OK closed the popup";
        EXPECT_EQ(this->library.presetMap.size(), 2u);
    }
    // Read before OK is pressed, because creating a preset can alter the draw-call inspector's
    // template.
    const typename TypeParam::Preset expected = TypeParam::expectedTemplate(this->inspector);
    this->typeName("c");
    const std::string text = this->imgui.text();
    EXPECT_FALSE(contains(text, "Please enter a valid name."));
    EXPECT_FALSE(contains(text, "That name is already being used."));
    ASSERT_TRUE(this->clickNamePopup("OK"));
    EXPECT_FALSE(this->imgui.popupOpen("New preset name"));
    ASSERT_EQ(this->library.presetMap.count("c"), 1u);
    EXPECT_TRUE(TypeParam::same(this->library.presetMap.at("c"), expected));
    // The new preset must not have written into the one that was selected before.
    EXPECT_TRUE(TypeParam::same(this->library.presetMap.at("a"), TypeParam::sample()));
    EXPECT_EQ(this->inspector.selectedPresetName, "");
}

TYPED_TEST(LibraryPanelTest, RenameKeepsTheValuesAndTheSelectionUnderTheNewName) {
    // Nothing was selected until now, so this also shows that asking for a rename selects the row
    // and fills the buffer with its present name.
    ASSERT_TRUE(this->clickRow("a", "Rename##preset"));
    EXPECT_TRUE(this->imgui.popupOpen("New preset name"));
    EXPECT_EQ(std::string(this->inspector.presetNameBuffer), "a");
    EXPECT_EQ(this->inspector.selectedPresetName, "a");
    // OK on the unchanged name closes the popup and changes nothing.
    ASSERT_TRUE(this->clickNamePopup("OK"));
    EXPECT_FALSE(this->imgui.popupOpen("New preset name"));
    ASSERT_EQ(this->library.presetMap.size(), 2u);
    EXPECT_TRUE(TypeParam::same(this->library.presetMap.at("a"), TypeParam::sample()));

    ASSERT_TRUE(this->clickRow("a", "Rename##preset"));
    // A preset may keep its own name, as shown above, but may not take that of another.
    this->typeName("b");
    EXPECT_TRUE(contains(this->imgui.text(), "That name is already being used."));
    this->typeName("renamed");
    ASSERT_TRUE(this->clickNamePopup("OK"));
    // The values move to the new name and the old entry disappears, so the selection has to follow
    // or it would point at nothing.
    EXPECT_EQ(this->library.presetMap.count("a"), 0u);
    ASSERT_EQ(this->library.presetMap.count("renamed"), 1u);
    EXPECT_TRUE(TypeParam::same(this->library.presetMap.at("renamed"), TypeParam::sample()));
    EXPECT_EQ(this->inspector.selectedPresetName, "renamed");
    // Cancel leaves a new name unused.
    ASSERT_TRUE(this->clickRow("renamed", "Rename##preset"));
    this->typeName("other");
    ASSERT_TRUE(this->clickNamePopup("Cancel"));
    EXPECT_FALSE(this->imgui.popupOpen("New preset name"));
    EXPECT_EQ(this->library.presetMap.count("other"), 0u);
    EXPECT_EQ(this->inspector.selectedPresetName, "renamed");
}

TYPED_TEST(LibraryPanelTest, AStoredNameLongerThanTheBufferFillsItWithItsFirst255Bytes) {
    // Longer than the name buffer, which the test expects to hold 255 characters and a terminator.
    const std::string longName(300, 'n');
    this->library.presetMap[longName];
    // Draws the added row once before it is clicked.
    this->imgui.frame();
    ASSERT_TRUE(this->clickRow(longName, "Rename##preset"));
    // Building a string from the buffer reads up to the terminator, so the result is 255
    // characters long only if the name was cut and properly ended.
    EXPECT_EQ(std::string(this->inspector.presetNameBuffer), longName.substr(0, 255));
}

TYPED_TEST(LibraryPanelTest, DeletingTheSelectedPresetEmptiesTheSelectionAndTheEditor) {
    ASSERT_TRUE(this->clickRow("a", "a"));
    // Taken while "a" is selected, so it includes the editor's text, for comparison after the
    // deletion.
    const std::string withEditor = this->imgui.text();
    ASSERT_TRUE(this->clickRow("a", "Delete##preset"));
    EXPECT_TRUE(contains(this->imgui.text(), "Are you sure you want to delete this preset?"));
    // Cancel has to leave both the preset and the selection alone.
    ASSERT_TRUE(this->imgui.click("Delete preset", {"Cancel##deletePopup"}));
    EXPECT_EQ(this->library.presetMap.count("a"), 1u);
    EXPECT_EQ(this->inspector.selectedPresetName, "a");

    ASSERT_TRUE(this->clickRow("a", "Delete##preset"));
    ASSERT_TRUE(this->imgui.click("Delete preset", {"OK##deletePopup"}));
    EXPECT_EQ(this->library.presetMap.count("a"), 0u);
    EXPECT_EQ(this->library.presetMap.count("b"), 1u);
    EXPECT_EQ(this->inspector.selectedPresetName, "");
    // Without a selection the editor draws nothing: the frame shows the list and controls only.
    const std::string withoutEditor = this->imgui.text();
    // The text gets shorter because the editor's part is gone along with the row of "a".
    EXPECT_LT(withoutEditor.size(), withEditor.size());
    // A selection naming no existing preset must behave like an empty one. The whole text is
    // compared, so even one extra label from the editor would fail.
    this->inspector.selectedPresetName = "gone";
    EXPECT_EQ(this->imgui.text(), withoutEditor);
}

TYPED_TEST(LibraryPanelTest, LoadAndSaveGoThroughTheDialogs) {
    // Cancelled dialogs ask with the JSON filter and change nothing.
    ASSERT_TRUE(this->clickControl("Load library"));
    ASSERT_TRUE(this->clickControl("Save library"));
    // The dialog records its requests even when no answer is scripted, so both cancelled calls can
    // be examined.
    ASSERT_EQ(this->dialog.requests.size(), 2u);
    EXPECT_EQ(this->dialog.requests[0].kind, Kind::Open);
    EXPECT_EQ(this->dialog.requests[1].kind, Kind::Save);
    for (const auto& request : this->dialog.requests) {
        // The extra parentheses are needed: the preprocessor would otherwise split the macro
        // argument at the comma inside the braces.
        EXPECT_EQ(request.filters, (std::vector<Ulvo::FileFilter>{{"JSON", "json"}}));
    }
    EXPECT_EQ(this->library.presetMap.size(), 2u);

    // Saved, changed, and loaded back: the load replaces the library's content.
    this->dialog.answers = {this->file("saved.json")};
    ASSERT_TRUE(this->clickControl("Save library"));
    // The chosen path is remembered in the inspector after saving.
    EXPECT_EQ(this->inspector.libraryPath, this->file("saved.json"));
    // Exists in memory only, so it must be gone after the load. A load that merged the file into
    // the library would leave three presets.
    this->library.presetMap["extra"];
    this->dialog.answers = {this->file("saved.json")};
    ASSERT_TRUE(this->clickControl("Load library"));
    ASSERT_EQ(this->library.presetMap.size(), 2u);
    EXPECT_TRUE(TypeParam::same(this->library.presetMap.at("a"), TypeParam::sample()));

    // A file that cannot be opened leaves the library empty.
    const std::filesystem::path missing = this->file("missing.json");
    this->dialog.answers = {missing};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(this->clickControl("Load library"));
    // Compares the complete error output, so any further message on stderr would fail the test
    // too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to open file at " + missing.string() + ".\n");
    EXPECT_TRUE(this->library.presetMap.empty());
}

// The second entry is faulty, so the load stops halfway. The entry before it must survive, and the
// panel must go on drawing and reacting to clicks.
TYPED_TEST(LibraryPanelTest, AFileThatStopsMidLoadKeepsThePresetsBeforeAndTheFramesGoOn) {
    {
        // The enclosing block closes the stream at its end, so the file is completely written
        // before the panel reads it.
        std::ofstream stream(this->file("broken.json"));
        // The first entry is complete, while the second has the number 5 where a string is
        // expected.
        stream << R"({"presets": [{"name": "first", "enabled": true, "description": {}}, {"name": 5}]})";
    }
    this->dialog.answers = {this->file("broken.json")};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(this->clickControl("Load library"));
    // Checks only the part of the parser's message that tells the cause, not its exact wording.
    EXPECT_TRUE(contains(::testing::internal::GetCapturedStderr(), "type must be string"));
    // Just "first" is left: the fixture's "a" and "b" were dropped by the load, and the faulty
    // entry was not added.
    ASSERT_EQ(this->library.presetMap.size(), 1u);
    EXPECT_TRUE(this->library.presetMap.at("first").enabled);
    // The click draws further frames, which shows that the failed load did not leave the ImGui
    // frame half finished.
    ASSERT_TRUE(this->clickRow("first", "first"));
    EXPECT_EQ(this->inspector.selectedPresetName, "first");
}

}  // namespace

}  // namespace library_panels_test
