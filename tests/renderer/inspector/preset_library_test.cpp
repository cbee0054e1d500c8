// Preset library files: the written text (name order, key order, indentation, float form),
// loading with its rules for repeated, unnamed and incomplete elements, the conversions of the
// JSON reading rules, the material and draw-call forms with the older draw-call forms, and
// loads and saves that fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/material_presets.h"

namespace preset_library_test {

namespace {

using Ulvo::DrawCallKey;
using Ulvo::DrawCallMask;
using Ulvo::PresetDrawCall;
using Ulvo::PresetMaterial;

// Reads the file's bytes unchanged: binary mode keeps line ends as they are, which the exact
// comparisons of saved text need. A file that cannot be opened gives an empty string rather than
// an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream closes when the function returns, so the text is
// flushed before the caller opens the file to load it.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary);
    stream << text;
}

// googletest builds a new fixture object for each test, so tests share no folder object and can
// use fixed file names. Within one test, repeated loads overwrite the same library.json.
class PresetLibraryFiles : public ::testing::Test {
protected:
    // Only builds a path and creates nothing, so tests can also use it to name files and folders
    // that do not exist.
    std::filesystem::path file(const std::string& name) const {
        return folder_.path() / name;
    }

    // Loads the text into the library as a file; the load's result.
    template <typename Library>
    bool load(Library& library, const std::string& text) {
        // Written directly and not through the library's save, so that malformed, older and
        // incomplete texts can be loaded too.
        writeFile(file("library.json"), text);
        return library.load(file("library.json"));
    }

    // Loads the text and returns what the load printed.
    template <typename Library>
    std::string loadPrinting(Library& library, const std::string& text, bool& loaded) {
        ::testing::internal::CaptureStderr();
        // Runs between the start and the end of the capture. googletest allows one stderr capture
        // at a time, so a caller must not have one open already.
        loaded = load(library, text);
        return ::testing::internal::GetCapturedStderr();
    }

    test_support::TemporaryFolder folder_;
};

// Byte order puts "B" (0x42) before "a" (0x61) and "a" before "b" (0x62). The names are inserted
// in another order, so the order in the file cannot come from insertion.
TEST_F(PresetLibraryFiles, WritesNamesInByteOrderKeysSortedFourSpacesAndShortestDoubles) {
    Ulvo::DrawCallLibrary library;
    for (const char* name : {"b", "B", "a"}) {
        library.presetMap[name].materialPresetName = std::string("m") + name;
    }
    PresetDrawCall& a = library.presetMap["a"];
    a.enabled = false;
    // The other six of the eight hashes stay zero and are still written, as the expected text
    // shows. The second value is the largest 64-bit number, which has to appear as an unsigned
    // integer and not as -1 or in rounded floating-point form.
    a.key.tmemHashes = {1, 18446744073709551615ull};
    a.key.combineL = 2;
    a.key.combineH = 3;
    a.key.otherModeL = 4;
    a.key.otherModeH = 5;
    a.key.geometryMode = 6;
    // The values go to otherModeL, otherModeH, geometryMode, a fourth member and attribute, in
    // that order. The fourth has no key in the expected text; 0x900 appears there as 2304.
    a.mask = {7, 8, 9, 0, 0x900};
    ASSERT_TRUE(library.save(file("draw.json")));
    const std::string text = readFile(file("draw.json"));
    EXPECT_LT(text.find("\"name\": \"B\""), text.find("\"name\": \"a\""));
    EXPECT_LT(text.find("\"name\": \"a\""), text.find("\"name\": \"b\""));
    // Compared as one exact piece of text, so key order, line breaks and indentation are all
    // checked at once. Members sit twelve spaces in: four each for the root object, the presets
    // array and the element. The opening brace's own indentation lies outside the match.
    const std::string expectedA = R"({
            "enabled": false,
            "key": {
                "combineH": 3,
                "combineL": 2,
                "geometryMode": 6,
                "otherModeH": 5,
                "otherModeL": 4,
                "tmemHashes": [
                    1,
                    18446744073709551615,
                    0,
                    0,
                    0,
                    0,
                    0,
                    0
                ]
            },
            "mask": {
                "attribute": 2304,
                "geometryMode": 9,
                "otherModeH": 8,
                "otherModeL": 7
            },
            "materialPresetName": "ma",
            "name": "a"
        })";
    EXPECT_NE(text.find(expectedA), std::string::npos) << text;
    // The first 18 characters run from the opening brace to the bracket of the array; the last 8
    // are the array's closing line, the closing brace and a final newline.
    EXPECT_EQ(text.substr(0, 18), "{\n    \"presets\": [");
    EXPECT_EQ(text.substr(text.size() - 8), "    ]\n}\n");

    Ulvo::MaterialLibrary materials;
    // 0.03 has no exact float. The float nearest to it, widened to a double, prints as
    // 0.029999999329447746, so the file keeps the stored value and not the decimal typed here. 1.5
    // is exact and stays short. The comma in each searched text ensures that no further digits
    // follow.
    materials.presetMap["m"].lightPrimColorTint = 0.03f;
    materials.presetMap["m"].lightScale = 1.5f;
    ASSERT_TRUE(materials.save(file("materials.json")));
    const std::string materialText = readFile(file("materials.json"));
    EXPECT_NE(materialText.find("\"lightPrimColorTint\": 0.029999999329447746,"), std::string::npos) << materialText;
    EXPECT_NE(materialText.find("\"lightScale\": 1.5,"), std::string::npos) << materialText;
}

TEST_F(PresetLibraryFiles, AnEmptyLibraryIsWrittenAsNullAndThatFileDoesNotLoad) {
    Ulvo::MaterialLibrary empty;
    ASSERT_TRUE(empty.save(file("empty.json")));
    // With no presets there is no "presets" member at all, and the document stays a JSON null
    // instead of an object with an empty array.
    EXPECT_EQ(readFile(file("empty.json")), "null\n");
    ::testing::internal::CaptureStderr();
    // The load asks the document for its "presets" member, which a null document cannot answer. So
    // saving an empty library and loading it again reports failure, although the library ends up
    // empty as before.
    EXPECT_FALSE(empty.load(file("empty.json")));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot use at() with null"), std::string::npos);
    EXPECT_TRUE(empty.presetMap.empty());
}

TEST_F(PresetLibraryFiles, LoadingElements) {
    // The three vectors run in parallel: entry i of each describes the same preset.
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> names;  // the library's presets after the load, in order
        std::vector<float> exponents;    // their specular exponents
        std::vector<bool> enabled;
    };
    // The first case shows that replacing is not merging: the second "x" names neither value, so
    // the exponent goes from 2 back to 1 and enabled from true to false. In the last case, the
    // elements without a description are passed over, so "x" keeps its 3 and its enabled state and
    // "y" is never added.
    const Case cases[] = {
        {"a later element of a name replaces the earlier",
         R"({"presets": [{"name": "x", "enabled": true, "description": {"specularExponent": 2}},
                         {"name": "x", "description": {}}]})",
         {"x"},
         {1.0f},
         {false}},
        {"an empty name is skipped", R"({"presets": [{"name": "", "enabled": true, "description": {}}]})", {}, {}, {}},
        {"without enabled the preset is disabled",
         R"({"presets": [{"name": "x", "description": {}}]})",
         {"x"},
         {1.0f},
         {false}},
        {"null presets add nothing", R"({"presets": null})", {}, {}, {}},
        {"text after the document is ignored",
         R"({"presets": [{"name": "x", "enabled": true, "description": {}}]} {"presets": [oops)",
         {"x"},
         {1.0f},
         {true}},
        {"an object of presets is read member by member",
         R"({"presets": {"2": {"name": "b", "enabled": true, "description": {}},
                         "1": {"name": "a", "enabled": true, "description": {}}}})",
         {"a", "b"},
         {1.0f, 1.0f},
         {true, true}},
        {"an element without a description adds nothing",
         R"({"presets": [{"name": "x", "enabled": true, "description": {"specularExponent": 3}},
                         {"name": "x", "enabled": false}, {"name": "y", "enabled": true}]})",
         {"x"},
         {3.0f},
         {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ulvo::MaterialLibrary library;
        // The load succeeds in each case, also where it adds nothing: skipped elements and null
        // presets are not errors.
        EXPECT_TRUE(load(library, c.text));
        std::vector<std::string> names;
        std::vector<float> exponents;
        std::vector<bool> enabled;
        // The map is walked in name order, not file order. For the object of presets, "a" and "b"
        // come from the "name" members; the keys "1" and "2" are not used as names.
        for (const auto& [name, preset] : library.presetMap) {
            names.push_back(name);
            exponents.push_back(preset.description.specularExponent);
            enabled.push_back(preset.enabled);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(exponents, c.exponents);
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST_F(PresetLibraryFiles, ALoadAddsToTheLibraryAndReplacesPresetsOfTheSameName) {
    Ulvo::DrawCallLibrary library;
    library.presetMap["kept"].materialPresetName = "old";
    library.presetMap["replaced"].materialPresetName = "old";
    // The element has neither key nor mask and is stored all the same. A material element needs
    // its description to be stored; a draw-call element needs only its name.
    ASSERT_TRUE(load(library, R"({"presets": [{"name": "replaced", "materialPresetName": "new"}]})"));
    // Checked before the subscripts below, because a subscript would insert a missing name and
    // hide its loss.
    ASSERT_EQ(library.presetMap.size(), 2u);
    EXPECT_EQ(library.presetMap["kept"].materialPresetName, "old");
    EXPECT_EQ(library.presetMap["replaced"].materialPresetName, "new");
    // The element does not mention enabled, and a missing enabled reads as false.
    EXPECT_FALSE(library.presetMap["replaced"].enabled);
}

TEST_F(PresetLibraryFiles, NumbersConvertAsByAPlainCast) {
    // One JSON value is read twice, into an unsigned 32-bit field and into a float field, so each
    // case pins both conversions.
    struct Case {
        const char* value;
        uint32_t lightGroupMaskBits;
        float specularExponent;
    };
    // For the integer, the fraction is dropped first and the low 32 bits are kept: -2.9 becomes -2
    // and then 4294967294, and 4294967299.5 becomes 2^32 + 3 and then 3. Exactly 2^32 therefore
    // leaves 0. Booleans count as 1 and 0.
    const Case cases[] = {
        {"4294967296", 0u, 4294967296.0f},
        {"2.9", 2u, 2.9f},
        {"-2.9", 4294967294u, -2.9f},
        {"true", 1u, 1.0f},
        {"false", 0u, 0.0f},
        {"-1", 4294967295u, -1.0f},
        {"4294967299.5", 3u, 4294967299.5f},
        {"18446744073709551615", 4294967295u, 18446744073709551615.0f},
        // Beyond a float's range: the largest float of the sign, so that the value writes back
        // as a number.
        {"1e300", 0u, std::numeric_limits<float>::max()},
        {"-1e300", 0u, std::numeric_limits<float>::lowest()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Ulvo::MaterialLibrary library;
        const std::string value = c.value;
        // The value is spliced in as bare JSON, without quotes, so that it arrives as a number or
        // boolean; a quoted number would stop the load.
        ASSERT_TRUE(load(library, R"({"presets": [{"name": "x", "description": {"lightGroupMaskBits": )" + value +
                                      R"(, "specularExponent": )" + value + "}}]}"));
        EXPECT_EQ(library.presetMap["x"].description.lightGroupMaskBits, c.lightGroupMaskBits);
        // Exact equality is intended: the expected literals round to float in the same way. Near
        // 2^32 neighbouring floats are 512 apart, so 4294967299.5 is stored as 4294967296.
        EXPECT_EQ(library.presetMap["x"].description.specularExponent, c.specularExponent);
    }
}

// The description must be present for the preset to be stored, but it may be empty. Each missing
// member then gets its reading default, which is 1 for the specular colour, the exponent and both
// alpha multipliers, and zero for the rest.
TEST_F(PresetLibraryFiles, AnEmptyDescriptionReadsItsOwnDefaults) {
    Ulvo::MaterialLibrary library;
    ASSERT_TRUE(load(library, R"({"presets": [{"name": "x", "enabled": true, "description": {}}]})"));
    const PresetMaterial& read = library.presetMap.at("x");
    const Ulvo::MaterialDescription& description = read.description;
    EXPECT_EQ(description.specularColor, (Ulvo::float3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(description.specularExponent, 1.0f);
    EXPECT_EQ(description.solidAlphaMultiplier, 1.0f);
    EXPECT_EQ(description.shadowAlphaMultiplier, 1.0f);
    for (float zero : {description.rspLightDiffuseMix, description.ignoreNormalFactor, description.uvDetailScale,
                       description.reflectionFactor, description.reflectionFresnelFactor, description.roughnessFactor,
                       description.refractionFactor, description.shadowCatcherFactor, description.depthOrderBias,
                       description.depthDecalBias, description.shadowRayBias}) {
        EXPECT_EQ(zero, 0.0f);
    }
    EXPECT_EQ(description.selfLight, Ulvo::float3{});
    EXPECT_EQ(description.diffuseColorMix, Ulvo::float4{});
    EXPECT_EQ(description.lightGroupMaskBits, 0u);
    EXPECT_EQ(description.enabledAttributes, 0u);
    EXPECT_EQ(read.lightPresetName, "");
    EXPECT_EQ(read.lightPrimColorTint + read.lightPrimAlphaAttenuation + read.lightEnvColorTint +
                  read.lightEnvAlphaAttenuation,
              0.0f);
    // Outside the description, too, not all defaults are zero: the light scale reads as 1 and
    // interpolation as on.
    EXPECT_EQ(read.lightScale, 1.0f);
    EXPECT_TRUE(read.interpolationEnabled);
}

TEST_F(PresetLibraryFiles, VectorsReadTheirLeadingElements) {
    Ulvo::MaterialLibrary library;
    // Surplus elements are ignored: the fourth specularColor value and the fifth diffuseColorMix
    // value go nowhere. An array that is too short is an error instead and stops the load.
    ASSERT_TRUE(load(library, R"({"presets": [{"name": "x", "description": {
        "specularColor": [0.1, 0.2, 0.3, 0.4], "selfLight": [1, 2, 3], "diffuseColorMix": [5, 6, 7, 8, 9]}}]})"));
    const Ulvo::MaterialDescription& description = library.presetMap.at("x").description;
    EXPECT_EQ(description.specularColor, (Ulvo::float3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(description.selfLight, (Ulvo::float3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(description.diffuseColorMix, (Ulvo::float4{5.0f, 6.0f, 7.0f, 8.0f}));
}

// Fills the fields with distinct values, saves, loads into fresh libraries and compares field by
// field, so a member that is not written, not read or swapped with another shows up.
TEST_F(PresetLibraryFiles, WhatIsWrittenReadsBackTheSame) {
    Ulvo::MaterialLibrary materials;
    PresetMaterial& full = materials.presetMap["full"];
    full.enabled = false;
    Ulvo::MaterialDescription& d = full.description;
    // Each field gets its own value: 0.125, then -0.2025, then about 0.354, and so on, with the
    // sign alternating and the size growing. Two fields exchanged by the writer or the reader
    // would therefore not compare equal.
    float next = 0.125f;
    for (float* field : {&d.rspLightDiffuseMix,
                         &d.ignoreNormalFactor,
                         &d.uvDetailScale,
                         &d.reflectionFactor,
                         &d.reflectionFresnelFactor,
                         &d.roughnessFactor,
                         &d.refractionFactor,
                         &d.shadowCatcherFactor,
                         &d.specularColor.x,
                         &d.specularColor.y,
                         &d.specularColor.z,
                         &d.specularExponent,
                         &d.solidAlphaMultiplier,
                         &d.shadowAlphaMultiplier,
                         &d.depthOrderBias,
                         &d.depthDecalBias,
                         &d.shadowRayBias,
                         &d.selfLight.x,
                         &d.selfLight.y,
                         &d.selfLight.z,
                         &d.diffuseColorMix.x,
                         &d.diffuseColorMix.y,
                         &d.diffuseColorMix.z,
                         &d.diffuseColorMix.w,
                         &full.lightPrimColorTint,
                         &full.lightPrimAlphaAttenuation,
                         &full.lightEnvColorTint,
                         &full.lightEnvAlphaAttenuation,
                         &full.lightScale}) {
        *field = next;
        next = next * -1.7f + 0.01f;
    }
    // Has its top bit set, so a conversion through a signed 32-bit number on the way would show.
    d.lightGroupMaskBits = 0xDEADBEEF;
    d.enabledAttributes = 0x7FFFF;
    // Ends in a two-byte UTF-8 character, so text outside ASCII has to survive the writing and the
    // reading.
    full.lightPresetName = "lamp \xC3\xA9";
    full.interpolationEnabled = false;
    materials.presetMap["zero"];  // a new preset: its all-zero description is written, not defaulted

    Ulvo::DrawCallLibrary drawCalls;
    PresetDrawCall& call = drawCalls.presetMap["call"];
    call.enabled = false;
    // All ones in the first place and a zero between used hashes: the full 64-bit range must
    // survive, and a zero must keep its position rather than be dropped.
    call.key.tmemHashes = {0xFFFFFFFFFFFFFFFFull, 0, 3, 4, 5, 6, 7, 8};
    call.key.combineL = 0xFFFFFFFF;
    call.key.geometryMode = 0x12345678;
    // As in the test of the written text, the fourth member is not among the written keys, so the
    // comparisons below leave it out.
    call.mask = {1, 2, 3, 0, 0xFFFFFFFFFFFFFFFFull};
    call.materialPresetName = "full";

    ASSERT_TRUE(materials.save(file("materials.json")));
    ASSERT_TRUE(drawCalls.save(file("draw.json")));
    // Separate, empty libraries: since a load adds to what is there, reading back into the saved
    // ones would leave presets in place that the file lacks.
    Ulvo::MaterialLibrary materialsRead;
    Ulvo::DrawCallLibrary drawCallsRead;
    ASSERT_TRUE(materialsRead.load(file("materials.json")));
    ASSERT_TRUE(drawCallsRead.load(file("draw.json")));

    ASSERT_EQ(materialsRead.presetMap.size(), 2u);
    const PresetMaterial& fullRead = materialsRead.presetMap.at("full");
    const Ulvo::MaterialDescription& r = fullRead.description;
    EXPECT_FALSE(fullRead.enabled);
    // Floats are compared exactly. This holds because each one is written as a double with enough
    // digits to give back the same double, and so the same float.
    EXPECT_EQ(r.rspLightDiffuseMix, d.rspLightDiffuseMix);
    EXPECT_EQ(r.ignoreNormalFactor, d.ignoreNormalFactor);
    EXPECT_EQ(r.uvDetailScale, d.uvDetailScale);
    EXPECT_EQ(r.reflectionFactor, d.reflectionFactor);
    EXPECT_EQ(r.reflectionFresnelFactor, d.reflectionFresnelFactor);
    EXPECT_EQ(r.roughnessFactor, d.roughnessFactor);
    EXPECT_EQ(r.refractionFactor, d.refractionFactor);
    EXPECT_EQ(r.shadowCatcherFactor, d.shadowCatcherFactor);
    EXPECT_EQ(r.specularColor, d.specularColor);
    EXPECT_EQ(r.specularExponent, d.specularExponent);
    EXPECT_EQ(r.solidAlphaMultiplier, d.solidAlphaMultiplier);
    EXPECT_EQ(r.shadowAlphaMultiplier, d.shadowAlphaMultiplier);
    EXPECT_EQ(r.depthOrderBias, d.depthOrderBias);
    EXPECT_EQ(r.depthDecalBias, d.depthDecalBias);
    EXPECT_EQ(r.shadowRayBias, d.shadowRayBias);
    EXPECT_EQ(r.selfLight, d.selfLight);
    EXPECT_EQ(r.lightGroupMaskBits, d.lightGroupMaskBits);
    EXPECT_EQ(r.diffuseColorMix, d.diffuseColorMix);
    EXPECT_EQ(r.enabledAttributes, d.enabledAttributes);
    EXPECT_EQ(fullRead.lightPresetName, full.lightPresetName);
    EXPECT_EQ(fullRead.lightPrimColorTint, full.lightPrimColorTint);
    EXPECT_EQ(fullRead.lightPrimAlphaAttenuation, full.lightPrimAlphaAttenuation);
    EXPECT_EQ(fullRead.lightEnvColorTint, full.lightEnvColorTint);
    EXPECT_EQ(fullRead.lightEnvAlphaAttenuation, full.lightEnvAlphaAttenuation);
    EXPECT_EQ(fullRead.lightScale, full.lightScale);
    EXPECT_FALSE(fullRead.interpolationEnabled);
    const Ulvo::MaterialDescription& zero = materialsRead.presetMap.at("zero").description;
    // These three members read as 1 when they are missing, so finding 0 here proves that the
    // writer put the zeros into the file.
    EXPECT_EQ(zero.specularColor, Ulvo::float3{});
    EXPECT_EQ(zero.specularExponent, 0.0f);
    EXPECT_EQ(zero.solidAlphaMultiplier, 0.0f);

    ASSERT_EQ(drawCallsRead.presetMap.size(), 1u);
    const PresetDrawCall& callRead = drawCallsRead.presetMap.at("call");
    // The key is compared as a whole. The mask is compared member by member because its fourth
    // member does not travel through the file.
    EXPECT_EQ(callRead.key, call.key);
    EXPECT_EQ(callRead.mask.otherModeL, 1u);
    EXPECT_EQ(callRead.mask.otherModeH, 2u);
    EXPECT_EQ(callRead.mask.geometryMode, 3u);
    EXPECT_EQ(callRead.mask.attribute, call.mask.attribute);
    EXPECT_EQ(callRead.materialPresetName, "full");
    EXPECT_FALSE(callRead.enabled);
}

TEST_F(PresetLibraryFiles, OlderDrawCallForms) {
    Ulvo::DrawCallLibrary library;
    // A "filter" object stands in for both key and mask: its 64-bit combine is split into two
    // halves and its enabledAttributes becomes the mask's attribute. In "old hashes", the presence
    // of textureHashes keeps tmemHashes from being read; the string there would otherwise stop the
    // load. Of nine hashes, the first eight are kept.
    ASSERT_TRUE(load(library, R"({"presets": [
        {"name": "textures", "enabled": true,
         "filter": {"tmemHashes": [10, 11], "combine": 12, "enabledAttributes": 256}},
        {"name": "all", "enabled": true,
         "filter": {"tmemHashes": [10], "combine": 81604378637, "otherModeL": 1, "otherModeH": 2, "geometryMode": 3,
                    "enabledAttributes": -1}},
        {"name": "old hashes", "enabled": true,
         "key": {"textureHashes": [10], "tmemHashes": "not read"}, "mask": {"attribute": 256}},
        {"name": "none", "enabled": true, "filter": {}},
        {"name": "nine hashes", "key": {"tmemHashes": [1, 2, 3, 4, 5, 6, 7, 8, 9]}}
    ]})"));

    const PresetDrawCall& textures = library.presetMap.at("textures");
    // The initialiser names two hashes and leaves the other six zero, so this also checks that the
    // unused places are zero.
    EXPECT_EQ(textures.key.tmemHashes, (std::array<uint64_t, 8>{10, 11}));
    EXPECT_EQ(textures.key.combineL, 12u);
    // 12 fits in the low 32 bits, so the high half is zero.
    EXPECT_EQ(textures.key.combineH, 0u);
    // The filter gives no bit masks, so all three are filled with ones. They matter only for the
    // fields that the attribute selects: this preset selects textures only, and a call with other
    // mode values still matches it below.
    EXPECT_EQ(textures.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(textures.mask.otherModeH, 0xFFFFFFFFu);
    EXPECT_EQ(textures.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_EQ(textures.mask.attribute, DrawCallMask::textureBit);

    const PresetDrawCall& all = library.presetMap.at("all");
    EXPECT_EQ(all.key.combineL, 13u);  // 81604378637 = 19 << 32 | 13
    EXPECT_EQ(all.key.combineH, 19u);
    // -1 converts to all 64 bits set, which turns on every attribute.
    EXPECT_EQ(all.mask.attribute, 0xFFFFFFFFFFFFFFFFull);

    // Old texture hashes are not taken over as the new ones. The last hash is set to all ones
    // instead, a value that ordinary calls do not carry there, and the mask's 256 keeps the hashes
    // being compared.
    EXPECT_EQ(library.presetMap.at("old hashes").key.tmemHashes[7], 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(library.presetMap.at("none").mask.attribute, 0u);
    EXPECT_EQ(library.presetMap.at("nine hashes").key.tmemHashes, (std::array<uint64_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));

    // What each form matches.
    DrawCallKey call;
    // The same two hashes as in the "textures" preset but in reverse order; the match below shows
    // that their order does not count.
    call.tmemHashes = {11, 10};
    call.combineL = 99;  // neither half as in the presets
    call.combineH = 99;
    call.otherModeL = 1;
    call.otherModeH = 2;
    call.geometryMode = 3;
    EXPECT_TRUE(textures.matches(call));  // textures only
    DrawCallKey otherTextures = call;
    // One hash instead of two: "textures" wants both and refuses the call. The single hash equals
    // that of "all", so for that preset only combine is left to differ.
    otherTextures.tmemHashes = {10};
    EXPECT_FALSE(textures.matches(otherTextures));
    EXPECT_FALSE(all.matches(otherTextures));  // combine differs in both halves
    DrawCallKey allEqual = otherTextures;
    // Only the low half becomes equal; the high half stays 99 against the preset's 19. The call
    // matches all the same, so one equal half of combine is enough.
    allEqual.combineL = 13;
    EXPECT_TRUE(all.matches(allEqual));
    for (uint32_t DrawCallKey::*field :
         {&DrawCallKey::otherModeL, &DrawCallKey::otherModeH, &DrawCallKey::geometryMode}) {
        // Starts from the matching call each time, so the flipped top bit of a single field is the
        // sole reason for the refusal.
        DrawCallKey oneBitOff = allEqual;
        oneBitOff.*field ^= 0x80000000u;  // the full masks test every bit
        EXPECT_FALSE(all.matches(oneBitOff));
    }
    const PresetDrawCall& oldHashes = library.presetMap.at("old hashes");
    // Two hashes, one hash and none at all: the all-ones value in the last place keeps the preset
    // from matching any of these three calls.
    for (const DrawCallKey& ordinary : {call, otherTextures, DrawCallKey{}}) {
        EXPECT_FALSE(oldHashes.matches(ordinary));
    }
    // With attribute 0 no field is selected for comparison, so even a call that differs in hashes,
    // combine and modes matches.
    EXPECT_TRUE(library.presetMap.at("none").matches(call));
}

TEST_F(PresetLibraryFiles, AStoppedLoadKeepsEarlierPresetsAndPrintsTheError) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
        bool keepsFirst;  // the element before the failing one is stored
    };
    // The whole text is parsed before any element is stored, so invalid JSON keeps nothing, even
    // when a complete "first" precedes the error. A wrong type inside an element is met only when
    // that element is reached, after "first" is stored. The enabled case has no description, yet
    // still fails: enabled is checked before an element can be passed over.
    const Case cases[] = {
        {"top level array", R"([{"presets": []}])", "cannot use at() with array", false},
        {"top level number", "42", "cannot use at() with number", false},
        {"invalid JSON", R"({"presets": [{"name": "first", "description": {}},)", "parse error", false},
        {"empty file", "", "parse error", false},
        {"no presets member", R"({"present": []})", "key 'presets' not found", false},
        {"an element that is a number", R"({"presets": [{"name": "first", "description": {}}, 5]})",
         "cannot use at() with number", true},
        {"a presets member that is a string", R"({"presets": "x"})", "cannot use at() with string", false},
        {"a name that is a number", R"({"presets": [{"name": "first", "description": {}}, {"name": 5}]})",
         "type must be string, but is number", true},
        {"an element without a name", R"({"presets": [{"name": "first", "description": {}}, {"enabled": true}]})",
         "key 'name' not found", true},
        {"enabled that is a number",
         R"({"presets": [{"name": "first", "description": {}}, {"name": "b", "enabled": 1}]})",
         "type must be boolean, but is number", true},
        {"a description that is not an object",
         R"({"presets": [{"name": "first", "description": {}}, {"name": "b", "description": []}]})",
         "cannot use value() with array", true},
        {"a short colour",
         R"({"presets": [{"name": "first", "description": {}}, {"name": "b", "description": {"selfLight": [0.1, 0.2]}},
                         {"name": "c", "description": {}}]})",
         "array index 2 is out of range", true},
        {"a colour that is not an array",
         R"({"presets": [{"name": "first", "description": {}}, {"name": "b", "description": {"selfLight": {}}}]})",
         "cannot use at() with object", true},
        {"a number given as a string",
         R"({"presets": [{"name": "first", "description": {}}, {"name": "b", "description": {"uvDetailScale": "1"}}]})",
         "type must be number, but is string", true},
        {"a light preset name that is a number",
         R"({"presets": [{"name": "first", "description": {}},
                         {"name": "b", "description": {}, "lightPresetName": 1}]})",
         "type must be string, but is number", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ulvo::MaterialLibrary library;
        bool loaded = true;
        const std::string printed = loadPrinting(library, c.text, loaded);
        EXPECT_FALSE(loaded);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // One newline means that the failure is reported once, on one line.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        // A count of one also rules out a half-read "b" and, in the short colour case, the valid
        // "c" after it: the load ends at the first bad element and does not go on to later ones.
        EXPECT_EQ(library.presetMap.size(), c.keepsFirst ? 1u : 0u);
        EXPECT_EQ(library.presetMap.count("first"), c.keepsFirst ? 1u : 0u);
    }
}

TEST_F(PresetLibraryFiles, DrawCallElementsOfTheWrongShapeStopTheLoad) {
    struct Case {
        const char* element;
        const char* message;
    };
    // A missing key or mask is accepted, as "first" shows, but one that is present must be an
    // object, and null does not count as missing. The combine case shows that a "key" object may
    // hold the single combine member too.
    const Case cases[] = {
        {R"({"name": "b", "key": 5})", "cannot use value() with number"},
        {R"({"name": "b", "key": null})", "cannot use value() with null"},
        {R"({"name": "b", "mask": []})", "cannot use value() with array"},
        {R"({"name": "b", "filter": "x"})", "cannot use value() with string"},
        {R"({"name": "b", "key": {"tmemHashes": {}}})", "type must be array, but is object"},
        {R"({"name": "b", "key": {"tmemHashes": [1, "2"]}})", "type must be number, but is string"},
        {R"({"name": "b", "key": {"combine": null}})", "type must be number, but is null"},
        {R"({"name": "b", "mask": {"attribute": [1]}})", "type must be number, but is array"},
        {R"({"name": "b", "filter": {"enabledAttributes": {}}})", "type must be number, but is object"},
        {R"({"name": "b", "materialPresetName": false})", "type must be string, but is boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Ulvo::DrawCallLibrary library;
        bool loaded = true;
        // "first" consists of a name alone, which is enough for a draw-call preset, and it stands
        // before the bad element so that its survival can be checked.
        const std::string printed =
            loadPrinting(library, std::string(R"({"presets": [{"name": "first"}, )") + c.element + "]}", loaded);
        EXPECT_FALSE(loaded);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(library.presetMap.size(), 1u);
        EXPECT_EQ(library.presetMap.count("first"), 1u);
    }
}

TEST_F(PresetLibraryFiles, FilesThatCannotBeOpenedOrWritten) {
    Ulvo::DrawCallLibrary library;
    library.presetMap["kept"].materialPresetName = "m";
    // The non-ASCII name checks that the message carries the path unchanged. No save was made
    // under this name, so there is no backup to read in its place.
    const std::filesystem::path missing = file("missing \xC3\xA9.json");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(library.load(missing));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to open file at " + missing.string() + ".\n");
    // A load that cannot open its file leaves the presets in memory untouched.
    ASSERT_EQ(library.presetMap.size(), 1u);
    EXPECT_EQ(library.presetMap.at("kept").materialPresetName, "m");

    // The parent folder does not exist and saving does not create it, so the failure comes before
    // anything is written.
    const std::filesystem::path unwritable = file("no folder") / "draw.json";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(library.save(unwritable));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to save file to " + unwritable.string() + ".\n");
    EXPECT_FALSE(std::filesystem::exists(unwritable));

    // A write that fails after it has begun (the file size limit makes the writes fail): the line,
    // and the library's file as it was.
    const std::filesystem::path saved = file("draw.json");
    ASSERT_TRUE(library.save(saved));
    const std::string before = readFile(saved);
    // Adds more than 4,096 characters, well above the 100 bytes that the limit below allows beyond
    // the old size, so the new text cannot fit.
    library.presetMap["added"].materialPresetName = std::string(4096, 'm');
    // Run in a child because the size limit and the ignored signal apply to a whole process and
    // would otherwise carry over into later tests.
    test_support::ChildOutcome limited = test_support::run_in_child([&] {
        // By default this signal ends the process when a file would pass the limit. Once it is
        // ignored, the write returns an error that save can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{before.size() + 100, before.size() + 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The result reaches the parent as text on standard output, since the child's memory is
        // its own: 0 stands for a failed save.
        std::printf("%d", library.save(saved) ? 1 : 0);
    });
    ASSERT_TRUE(limited.exited);
    EXPECT_EQ(limited.out, "0");
    EXPECT_EQ(limited.err, "Error when saving file to " + saved.string() + ".\n");
    EXPECT_EQ(readFile(saved), before);
}

// Saving goes through the safe writer: the previous library is kept as <file>.bak, and a file
// that is gone is read from it.
TEST_F(PresetLibraryFiles, ASaveKeepsThePreviousLibraryAsItsBackup) {
    Ulvo::DrawCallLibrary library;
    library.presetMap["first"].materialPresetName = "one";
    ASSERT_TRUE(library.save(file("draw.json")));
    // The second save turns the file with one preset into the backup and writes a file with two.
    library.presetMap["second"].materialPresetName = "two";
    ASSERT_TRUE(library.save(file("draw.json")));
    EXPECT_FALSE(std::filesystem::exists(file("draw.json.temp")));

    // With the file gone, the load has to turn to the backup. Finding only "first" proves that the
    // backup is the state before the last save and not a copy of the newest.
    std::filesystem::remove(file("draw.json"));
    Ulvo::DrawCallLibrary loaded;
    EXPECT_TRUE(loaded.load(file("draw.json")));
    EXPECT_EQ(loaded.presetMap.size(), 1u);
    EXPECT_EQ(loaded.presetMap.at("first").materialPresetName, "one");
}

// The generation of a library the saver below writes: 200 presets named after it.
Ulvo::DrawCallLibrary generationLibrary(int generation) {
    Ulvo::DrawCallLibrary library;
    for (int index = 0; index < 200; ++index) {
        // Each name carries its generation, such as "g27-5", and the value repeats one letter
        // chosen by it: 27 % 26 is 1, so 'b'. The values alone come to 40,000 characters, which
        // gives a kill time to land during a write.
        library.presetMap["g" + std::to_string(generation) + "-" + std::to_string(index)].materialPresetName =
            std::string(200, static_cast<char>('a' + generation % 26));
    }
    return library;
}

// Whether the file holds one whole generation of the saver's library.
::testing::AssertionResult holdsAWholeGeneration(const std::filesystem::path& path) {
    Ulvo::DrawCallLibrary loaded;
    ::testing::internal::CaptureStderr();
    // Goes through the normal load, so what is judged is what a user of the library would get,
    // including the backup when the file is gone.
    const bool read = loaded.load(path);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // An empty library counts as a failure even when the load succeeds, and the code below needs a
    // first preset to look at.
    if (!read || loaded.presetMap.empty()) {
        return ::testing::AssertionFailure() << "nothing could be read: " << printed;
    }
    const std::string& first = loaded.presetMap.begin()->first;
    // Takes the digits between the "g" and the dash: for "g12-0" the dash is at 3, so two
    // characters from position 1 give 12. That preset decides which generation all the others must
    // belong to.
    const int generation = std::stoi(first.substr(1, first.find('-') - 1));
    const Ulvo::DrawCallLibrary expected = generationLibrary(generation);
    // The form with both end iterators also compares the lengths, so a library with presets
    // missing fails, as does one mixed from two generations. Name and material name are the only
    // members that the saver sets.
    const bool whole = std::equal(loaded.presetMap.begin(), loaded.presetMap.end(), expected.presetMap.begin(),
                                  expected.presetMap.end(), [](const auto& read, const auto& written) {
                                      return read.first == written.first &&
                                             read.second.materialPresetName == written.second.materialPresetName;
                                  });
    if (!whole) {
        return ::testing::AssertionFailure() << "not one whole generation (" << loaded.presetMap.size() << " presets)";
    }
    return ::testing::AssertionSuccess();
}

// "Save library" killed at random moments: the library's file is always one whole library, the
// old or the new, never empty or cut short. Here 200 kills of a saver that writes one
// generation after another; the same test at 1,000 kills (PRESET_LIBRARY_KILLS=1000) ran clean
// by hand, as the controller pak's and the safe writer's do.
TEST_F(PresetLibraryFiles, ASaveKilledAtRandomMomentsLeavesTheOldOrTheNewLibrary) {
    const std::filesystem::path path = file("draw.json");
    // Puts a whole library in place first, so a child killed before its first save is complete
    // still leaves something to read.
    ASSERT_TRUE(generationLibrary(0).save(path));
    const char* requested = std::getenv("PRESET_LIBRARY_KILLS");
    // The variable replaces the default count; text that does not start with a number converts to
    // 0, and then no round runs.
    const int kills = requested != nullptr ? std::atoi(requested) : 200;
    // The fixed seed repeats the same delays from run to run, though where in a save each kill
    // lands still depends on scheduling.
    std::mt19937 random(233);
    // From no delay up to 20 milliseconds, both ends included, so kills can fall before, during
    // and between saves.
    std::uniform_int_distribution<int> microseconds(0, 20000);
    for (int round = 0; round < kills; ++round) {
        test_support::kill_child_after(
            [&] {
                // Has no end of its own; the kill is what stops it. Each child counts from 1
                // again, so a later round may find a higher generation on disk than the one it
                // writes.
                for (int generation = 1;; ++generation) {
                    generationLibrary(generation).save(path);
                }
            },
            std::chrono::microseconds(microseconds(random)));
        // Checked after every kill, and the first failure ends the test. The folder is not reset
        // between rounds, so each saver starts from whatever files the last kill left behind.
        ASSERT_TRUE(holdsAWholeGeneration(path)) << "round " << round;
    }
}

}  // namespace

}  // namespace preset_library_test
