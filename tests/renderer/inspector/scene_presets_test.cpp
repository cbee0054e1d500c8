// Scene presets in library files: the reader's own defaults for missing keys, the exact text a
// default preset is written as and that it reads back unchanged, colours read from their first
// three numbers with w 0, and elements that stop a load with the JSON library's error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temporary_folder.h"
#include "ulvo/preset_scene.h"

namespace scene_presets_test {

namespace {

using nlohmann::json;
using Ulvo::PresetScene;
using Ulvo::SceneLibrary;

// Exact float comparison with no tolerance, w included, because the tests check both that written
// values come back bit for bit and that w comes back as 0.
bool sameColor(const Ulvo::float4& a, const Ulvo::float4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Every member of two presets, compared one by one so that a failure names the field.
void expectSameScene(const PresetScene& actual, const PresetScene& expected) {
    EXPECT_EQ(actual.enabled, expected.enabled);
    EXPECT_EQ(actual.estimateAmbientLight, expected.estimateAmbientLight);
    EXPECT_EQ(actual.ambientLightIntensity, expected.ambientLightIntensity);
    // The colours go through sameColor, so a failure here names the field but does not print the
    // four components, unlike the EXPECT_EQ lines.
    EXPECT_TRUE(sameColor(actual.ambientBaseColor, expected.ambientBaseColor));
    EXPECT_TRUE(sameColor(actual.ambientNoGIColor, expected.ambientNoGIColor));
    EXPECT_TRUE(sameColor(actual.eyeLightDiffuseColor, expected.eyeLightDiffuseColor));
    EXPECT_TRUE(sameColor(actual.eyeLightSpecularColor, expected.eyeLightSpecularColor));
    EXPECT_EQ(actual.giDiffuseStrength, expected.giDiffuseStrength);
    EXPECT_EQ(actual.giBackgroundStrength, expected.giBackgroundStrength);
    EXPECT_EQ(actual.tonemapExposure, expected.tonemapExposure);
    EXPECT_EQ(actual.tonemapWhite, expected.tonemapWhite);
    EXPECT_EQ(actual.tonemapBlack, expected.tonemapBlack);
    EXPECT_EQ(actual.minLuminance, expected.minLuminance);
    EXPECT_EQ(actual.luminanceRange, expected.luminanceRange);
    EXPECT_EQ(actual.lumaUpdateTime, expected.lumaUpdateTime);
}

// GoogleTest builds a new fixture object for each test, so a test gets its own folder and file
// names such as "scenes.json" cannot meet those of another test.
class ScenePresetFiles : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const {
        return folder_.path() / name;
    }

    // Binary mode keeps the bytes as they were written, which matters for an exact text
    // comparison. A file that cannot be opened gives an empty string, not an error, so the
    // caller's own check has to catch that.
    std::string readFile(const std::filesystem::path& path) const {
        std::ifstream stream(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    // Loads the text as a file into the library; what the load printed.
    std::string loadPrinting(SceneLibrary& library, const std::string& text, bool& loaded) {
        {
            // The inner block closes the stream, which flushes the text to disk before load reads
            // it. Opening also truncates, so a second call replaces the text of the first.
            std::ofstream stream(file("scenes.json"), std::ios::binary);
            stream << text;
        }
        ::testing::internal::CaptureStderr();
        // The result of load goes out through the reference because the return value is the
        // captured text. GetCapturedStderr ends the capture begun just before, and GoogleTest
        // allows one stderr capture at a time, so the two calls must stay paired.
        loaded = library.load(file("scenes.json"));
        return ::testing::internal::GetCapturedStderr();
    }

    test_support::TemporaryFolder folder_;
};

TEST_F(ScenePresetFiles, AnElementWithOnlyANameReadsTheReadersOwnDefaults) {
    SceneLibrary library;
    library.fromJson(json::parse(R"({"presets": [{"name": "bare"}]})"));
    ASSERT_EQ(library.presetMap.count("bare"), 1u);
    // These values differ from a default-constructed PresetScene, which the next test shows with
    // enabled true and tonemapExposure 0.35. Each compared field is therefore set by hand, so that
    // a change to the struct's initializers cannot silently change what this test expects of the
    // reader.
    PresetScene expected;
    expected.enabled = false;
    expected.estimateAmbientLight = true;
    expected.ambientLightIntensity = 0.03f;
    expected.ambientBaseColor = {};
    expected.ambientNoGIColor = {};
    expected.eyeLightDiffuseColor = {};
    expected.eyeLightSpecularColor = {};
    expected.giDiffuseStrength = 0.0f;
    expected.giBackgroundStrength = 0.0f;
    expected.tonemapExposure = 0.0f;
    expected.tonemapWhite = 0.0f;
    expected.tonemapBlack = 0.0f;
    expected.minLuminance = 0.0f;
    expected.luminanceRange = 0.0f;
    expected.lumaUpdateTime = 0.0f;
    expectSameScene(library.presetMap.at("bare"), expected);
}

TEST_F(ScenePresetFiles, ADefaultPresetIsWrittenInFullAndReadsBackUnchanged) {
    SceneLibrary library;
    // The expression statement is the insertion: operator[] adds a default-constructed preset
    // under the missing name.
    library.presetMap["default"];
    // A w that is not 0 is neither written nor read back.
    PresetScene& tinted = library.presetMap["tinted"];
    tinted.ambientBaseColor.w = 7.0f;
    // False differs from both the struct's default and the reader's default, which are true, so
    // getting false back proves that the value came from the file.
    tinted.estimateAmbientLight = false;
    ASSERT_TRUE(library.save(file("written.json")));
    const std::string text = readFile(file("written.json"));
    // The keys are in alphabetical order because the JSON library's default object type sorts
    // them. Floats are widened to double before printing, so 0.03f appears as
    // 0.029999999329447746, while 1.5 and 0.5 are exact. The indentation is part of the match:
    // with four spaces a level, an element of "presets" closes at eight and its members sit at
    // twelve.
    const std::string expectedDefault = R"({
            "ambientBaseColor": [
                0.029999999329447746,
                0.029999999329447746,
                0.029999999329447746
            ],
            "ambientLightIntensity": 0.029999999329447746,
            "ambientNoGIColor": [
                0.029999999329447746,
                0.029999999329447746,
                0.029999999329447746
            ],
            "enabled": true,
            "estimateAmbientLight": true,
            "eyeLightDiffuseColor": [
                0.00800000037997961,
                0.00800000037997961,
                0.00800000037997961
            ],
            "eyeLightSpecularColor": [
                0.004000000189989805,
                0.004000000189989805,
                0.004000000189989805
            ],
            "giBackgroundStrength": 0.5,
            "giDiffuseStrength": 1.5,
            "lumaUpdateTime": 1.100000023841858,
            "luminanceRange": 0.0,
            "minLuminance": 0.30000001192092896,
            "name": "default",
            "tonemapBlack": 0.0,
            "tonemapExposure": 0.3499999940395355,
            "tonemapWhite": 1.0499999523162842
        })";
    // The search runs over the whole text because the file also holds the "tinted" preset.
    EXPECT_NE(text.find(expectedDefault), std::string::npos) << text;

    SceneLibrary reread;
    ASSERT_TRUE(reread.load(file("written.json")));
    ASSERT_EQ(reread.presetMap.size(), 2u);
    // A written preset contains every key, so the reader's own defaults play no part and the
    // struct's defaults must come back.
    expectSameScene(reread.presetMap.at("default"), PresetScene{});
    PresetScene expectedTinted = tinted;
    // The saved w of 7 is the one difference expected after the round trip; the false
    // estimateAmbientLight copied from tinted must survive.
    expectedTinted.ambientBaseColor.w = 0.0f;
    expectSameScene(reread.presetMap.at("tinted"), expectedTinted);
}

TEST_F(ScenePresetFiles, ColoursReadTheirFirstThreeNumbersWithWZero) {
    SceneLibrary library;
    // The first colour has a fourth number, which must be ignored and not land in w. The second
    // mixes an integer, a boolean and a negative number, which the JSON library all converts to
    // float.
    library.fromJson(json::parse(R"({"presets": [{"name": "a", "ambientBaseColor": [0.1, 0.2, 0.3, 0.4],
        "eyeLightSpecularColor": [1, true, -2.5]}]})"));
    const PresetScene& read = library.presetMap.at("a");
    EXPECT_TRUE(sameColor(read.ambientBaseColor, {0.1f, 0.2f, 0.3f, 0.0f}));
    // True becomes 1, and -2.5 stays as it is, so colours are not clamped to 0..1 on reading.
    EXPECT_TRUE(sameColor(read.eyeLightSpecularColor, {1.0f, 1.0f, -2.5f, 0.0f}));
}

// Each bad element stops the load after the preset before it, with the JSON library's text.
TEST_F(ScenePresetFiles, ElementsOfTheWrongShapeStopTheLoad) {
    struct Case {
        const char* element;
        const char* message;
    };
    // A short array fails at its third read, index 2, and a null fails in the middle of a colour.
    // The conversion is one-way: the number 1 is refused as a boolean here, although true is
    // accepted as a colour component.
    const Case cases[] = {
        {R"({"name": "bad", "ambientBaseColor": [0.1, 0.2]})", "array index 2 is out of range"},
        {R"({"name": "bad", "ambientNoGIColor": 0.5})", "cannot use at() with number"},
        {R"({"name": "bad", "estimateAmbientLight": 1})", "type must be boolean, but is number"},
        {R"({"name": "bad", "tonemapWhite": "bright"})", "type must be number, but is string"},
        {R"({"name": "bad", "eyeLightDiffuseColor": [0, null, 0]})", "type must be number, but is null"},
        {R"({"name": "bad", "enabled": "yes"})", "type must be boolean, but is string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // A new library for each case keeps a "kept" preset from an earlier case from satisfying
        // the checks below. The flag starts as true so that false has to come from load.
        SceneLibrary library;
        bool loaded = true;
        const std::string printed = loadPrinting(library,
                                                 std::string(R"({"presets": [{"name": "kept", "tonemapWhite": 2}, )") +
                                                     c.element + R"(, {"name": "after"}]})",
                                                 loaded);
        EXPECT_FALSE(loaded);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // One preset means three things: "kept" was stored before the error, the bad element was
        // not stored half-read, and "after" was not reached. A failed load therefore leaves the
        // library partly filled, not empty.
        ASSERT_EQ(library.presetMap.size(), 1u);
        EXPECT_EQ(library.presetMap.at("kept").tonemapWhite, 2.0f);
    }
}

TEST_F(ScenePresetFiles, ALaterElementOfTheSameNameReplacesAllOfTheEarlierAndAnEmptyNameAddsNothing) {
    SceneLibrary library;
    library.fromJson(json::parse(R"({"presets": [
        {"name": "dusk", "enabled": true, "tonemapWhite": 3, "estimateAmbientLight": false},
        {"name": "", "tonemapWhite": 9},
        {"name": "dusk", "lumaUpdateTime": 2}]})"));
    // Two of the three elements share a name and the empty name is skipped, which leaves one
    // entry.
    ASSERT_EQ(library.presetMap.size(), 1u);
    const PresetScene& dusk = library.presetMap.at("dusk");
    EXPECT_FALSE(dusk.enabled);
    EXPECT_TRUE(dusk.estimateAmbientLight);
    // The earlier 3 is gone and the reader's default of 0 stands, since the second "dusk" does not
    // give this key. Merging the two elements would leave 3 here.
    EXPECT_EQ(dusk.tonemapWhite, 0.0f);
    EXPECT_EQ(dusk.lumaUpdateTime, 2.0f);
}

}  // namespace

}  // namespace scene_presets_test
