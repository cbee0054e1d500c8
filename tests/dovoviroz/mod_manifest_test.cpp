// The mod.json reader: its strictness, the top-level keys and their errors, versions and
// dependency strings, native libraries, the configuration options and their dependencies.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_seeds.h"
#include "recomp/mods/mod_manifest.h"

// Feeds mod.json texts to parse_mod_manifest and checks the error it returns, the detail string
// and, on success, the filled ModManifest and Config. Most tests start from one small valid
// manifest, change it as a json value, dump it and parse the resulting text. The syntax and UTF-8
// tests build their text by hand, because a json value cannot carry broken syntax. A Config is
// passed where options are to be stored and read back; without one the pointer is null. The
// closing tests cut and damage shared seed inputs, and the replay hands its damaged forms to the
// fuzz entry point declared here, at global scope so that it names the global function.
int fuzz_mod_manifest(const uint8_t* data, std::size_t size);

namespace mod_manifest_test {

namespace {

using nlohmann::json;
using recomp::config::Config;
using recomp::config::ConfigOptionBool;
using recomp::config::ConfigOptionEnum;
using recomp::config::ConfigOptionNumber;
using recomp::config::ConfigOptionType;
using recomp::config::ConfigValue;
using recomp::mods::ModManifest;
using recomp::mods::ModOpenError;

// Builds a new value on each call, so a test may erase or overwrite keys without affecting the
// next one.
json valid_manifest() {
    // nlohmann reads a brace list as an object only when each element is a pair that starts with a
    // string. The outer list qualifies, while {"Ada", "Brin"} holds plain strings and so becomes
    // an array.
    return {
        {"game_id", "korvel"}, {"id", "test_mod"},           {"display_name", "Test Mod"},
        {"version", "1.0.0"},  {"authors", {"Ada", "Brin"}}, {"minimum_recomp_version", "0.9.0"},
    };
}

struct Parsed {
    ModOpenError error = ModOpenError::Good;
    // Starts as a text no test expects, so that an expected empty detail proves the reader cleared
    // the string and did not merely leave it alone.
    std::string detail = "unset";
    ModManifest manifest;
};

// The manifest and the detail are filled through the arguments, the error comes from the return
// value. After a failure the manifest is still returned, which lets a test look at what was left
// in it.
Parsed parse_text(const std::string& text, Config* config = nullptr) {
    Parsed parsed;
    parsed.error = recomp::mods::parse_mod_manifest(parsed.manifest, text, parsed.detail, config);
    return parsed;
}

// dump() writes object keys in sorted order, so the reader sees them alphabetically and not as the
// test listed them. It also throws on strings that are not UTF-8, so such bytes have to go through
// parse_text.
Parsed parse_json(const json& manifest, Config* config = nullptr) {
    return parse_text(manifest.dump(), config);
}

// A valid manifest whose "config_schema" holds `options`.
json manifest_with_options(const json& options) {
    json manifest = valid_manifest();
    // The doubled braces make an object with the one key "options"; a single pair of braces would
    // give a two-element array.
    manifest["config_schema"] = {{"options", options}};
    return manifest;
}

// Separates two failures: text that is not exactly one JSON value fails to parse, while a
// well-formed value that is not an object has an invalid schema. A leading byte order mark is
// accepted; comments, a trailing comma and a second value are not.
TEST(ModManifest, OnlyOneStrictJsonObjectIsAccepted) {
    const std::string valid = valid_manifest().dump();
    struct Case {
        std::string text;
        ModOpenError error;
    };
    const Case cases[] = {
        {valid, ModOpenError::Good},
        {"\xEF\xBB\xBF" + valid, ModOpenError::Good},
        {valid.substr(0, valid.size() - 1) + ",}", ModOpenError::FailedToParseManifest},
        {"// mod\n" + valid, ModOpenError::FailedToParseManifest},
        {valid + " {}", ModOpenError::FailedToParseManifest},
        {"", ModOpenError::FailedToParseManifest},
        {"[" + valid + "]", ModOpenError::InvalidManifestSchema},
        {"\"mod\"", ModOpenError::InvalidManifestSchema},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse_text(c.text);
        EXPECT_EQ(parsed.error, c.error) << c.text;
        // Syntax errors and a wrong top-level type have no key to name, so the detail must be
        // empty. It is not checked on success.
        if (c.error != ModOpenError::Good) {
            EXPECT_EQ(parsed.detail, "") << c.text;
        }
    }
}

// Bytes that are not UTF-8 cannot be JSON: the parse fails as any syntax error does, but the
// detail names the offset of the first byte at fault, so the author can find it.
TEST(ModManifest, TextThatIsNotUtf8IsNamedByTheOffsetOfItsFirstBadByte) {
    // Ends just after the opening quote of display_name, so the first byte of a case's name lies
    // at offset head.size() in the whole text.
    const std::string head = R"({"game_id": "korvel", "id": "test_mod", "display_name": ")";
    const std::string tail = R"(", "version": "1.0.0", "authors": [], "minimum_recomp_version": "0.9.0"})";
    struct Case {
        const char* what;
        std::string name;
        std::string detail;  // "" when the manifest parses
    };
    // The offset is that of the byte starting the bad sequence, not of the byte that exposes it.
    // In "Caf\xE9" three good bytes come first, giving head.size() + 3. In "\xE2\x82" the sequence
    // breaks at the closing quote, yet the offset stays at E2, head.size().
    const Case cases[] = {
        {"Latin-1", "Caf\xE9", "invalid UTF-8 at offset " + std::to_string(head.size() + 3)},
        {"lone continuation byte", "a\x80", "invalid UTF-8 at offset " + std::to_string(head.size() + 1)},
        {"overlong slash", "\xC0\xAF", "invalid UTF-8 at offset " + std::to_string(head.size())},
        {"surrogate", "\xED\xA0\x80", "invalid UTF-8 at offset " + std::to_string(head.size())},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "invalid UTF-8 at offset " + std::to_string(head.size())},
        {"cut short", "\xE2\x82", "invalid UTF-8 at offset " + std::to_string(head.size())},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse_text(head + c.name + tail);
        // An empty detail also marks the case that must parse, so the expected error follows from
        // it and needs no field of its own.
        EXPECT_EQ(parsed.error, c.detail.empty() ? ModOpenError::Good : ModOpenError::FailedToParseManifest) << c.what;
        if (!c.detail.empty()) {
            EXPECT_EQ(parsed.detail, c.detail) << c.what;
        }
    }
    // Invalid UTF-8 that ends the text where a value was still expected is named too.
    EXPECT_EQ(parse_text("{\"a\": \xFF").detail, "invalid UTF-8 at offset 6");
}

// For a missing key or a wrong type the detail is the key; for a bad version or dependency it is
// the offending string itself.
TEST(ModManifest, TopLevelKeysFailWithTheirErrorAndDetail) {
    struct Case {
        const char* what;
        // Damages a fresh valid manifest in place, so that a case shows only what differs from an
        // accepted one.
        std::function<void(json&)> change;
        ModOpenError error;
        std::string detail;
    };
    const Case cases[] = {
        {"no game id",
         [](json& m) {
             m.erase("game_id");
         },
         ModOpenError::MissingManifestField, "game_id"},
        {"no minimum version",
         [](json& m) {
             m.erase("minimum_recomp_version");
         },
         ModOpenError::MissingManifestField, "minimum_recomp_version"},
        {"no authors",
         [](json& m) {
             m.erase("authors");
         },
         ModOpenError::MissingManifestField, "authors"},
        {"numeric id",
         [](json& m) {
             m["id"] = 7;
         },
         ModOpenError::IncorrectManifestFieldType, "id"},
        {"author number",
         [](json& m) {
             // One wrong element fails the whole list, and the detail names the key, not the
             // element.
             m["authors"] = {"Ada", 3};
         },
         ModOpenError::IncorrectManifestFieldType, "authors"},
        {"flag as text",
         [](json& m) {
             m["enabled_by_default"] = "yes";
         },
         ModOpenError::IncorrectManifestFieldType, "enabled_by_default"},
        {"version 1.2",
         [](json& m) {
             // All three numbers are required; "1.2" has only two.
             m["version"] = "1.2";
         },
         ModOpenError::InvalidVersionString, "1.2"},
        {"version 1.2.3beta",
         [](json& m) {
             // A suffix has to be set off from the numbers: "1.2.3-beta" is accepted in
             // ValidManifestFillsEveryField, the same text without the hyphen is not.
             m["version"] = "1.2.3beta";
         },
         ModOpenError::InvalidVersionString, "1.2.3beta"},
        {"version 70000.0.0",
         [](json& m) {
             // The shape is right, but 70000 is beyond the range accepted for a component. It must
             // fail and not wrap to a smaller number.
             m["version"] = "70000.0.0";
         },
         ModOpenError::InvalidVersionString, "70000.0.0"},
        {"minimum 1",
         [](json& m) {
             // The minimum version has an error code of its own, so the author can tell which of
             // the two version keys is wrong.
             m["minimum_recomp_version"] = "1";
         },
         ModOpenError::InvalidMinimumRecompVersionString, "1"},
        {"type before version",
         [](json& m) {
             // Two faults at once fix the order of the checks: the wrong type of custom_gamemode
             // is reported although the version string is bad too.
             m["version"] = "1.2";
             m["custom_gamemode"] = 1;
         },
         ModOpenError::IncorrectManifestFieldType, "custom_gamemode"},
        {"dependency 9lives",
         [](json& m) {
             m["dependencies"] = {"9lives"};
         },
         ModOpenError::InvalidDependencyString, "9lives"},
        {"dependency a-b",
         [](json& m) {
             // The valid "ok" comes first, so the detail shows that the failing entry is named and
             // not simply the first one.
             m["dependencies"] = {"ok", "a-b"};
         },
         ModOpenError::InvalidDependencyString, "a-b"},
        {"empty dependency",
         [](json& m) {
             // The detail here is the empty entry itself. Since it started as "unset", the
             // comparison still shows that the reader wrote it.
             m["optional_dependencies"] = {""};
         },
         ModOpenError::InvalidDependencyString, ""},
        {"dependency without id",
         [](json& m) {
             m["dependencies"] = {":1.0.0"};
         },
         ModOpenError::InvalidDependencyString, ":1.0.0"},
        {"dependency bad version",
         [](json& m) {
             // The id is fine and only the version is short, yet the detail is the whole entry,
             // "other:1.0", as the author wrote it.
             m["dependencies"] = {"other:1.0"};
         },
         ModOpenError::InvalidDependencyString, "other:1.0"},
        {"libraries array",
         [](json& m) {
             m["native_libraries"] = json::array();
         },
         ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        {"library of numbers",
         [](json& m) {
             m["native_libraries"] = {{"zlib", {1}}};
         },
         ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        // A library is a file beside the mod: its name is a plain file name. One with a NUL could
        // name no file, and would cut short every text it were printed in.
        {"library name with a NUL",
         [](json& m) {
             // The length 10 is needed: three letters, the NUL and six letters. Built from the
             // literal alone, the string would end at the NUL and be the harmless name "lib".
             m["native_libraries"] = {{"zlib", {"inflate"}}, {std::string("lib\0hidden", 10), {"f"}}};
         },
         ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        {"climbing library name",
         [](json& m) {
             m["native_libraries"] = {{"../audio", {"volume"}}};
         },
         ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        {"library path",
         [](json& m) {
             // An empty function list is allowed, as the "audio" library of
             // ValidManifestFillsEveryField shows, so only the name can cause this error.
             m["native_libraries"] = {{"/usr/lib/audio", json::array()}};
         },
         ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        {"empty library name",
         [](json& m) {
             m["native_libraries"] = {{"", json::array()}};
         },
         ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        {"schema array",
         [](json& m) {
             m["config_schema"] = json::array();
         },
         ModOpenError::IncorrectManifestFieldType, "config_schema"},
        {"schema without options",
         [](json& m) {
             // The schema itself is optional, but once present it must have "options". A missing
             // list and one of the wrong type give different errors with the same detail.
             m["config_schema"] = json::object();
         },
         ModOpenError::MissingConfigSchemaField, "options"},
        {"options object",
         [](json& m) {
             m["config_schema"] = {{"options", json::object()}};
         },
         ModOpenError::IncorrectManifestFieldType, "options"},
    };
    for (const Case& c : cases) {
        json manifest = valid_manifest();
        c.change(manifest);
        Parsed parsed = parse_json(manifest);
        EXPECT_EQ(parsed.error, c.error) << c.what;
        EXPECT_EQ(parsed.detail, c.detail) << c.what;
    }
    json manifest = valid_manifest();
    manifest["authors"] = {"Ada", 3};
    // "Ada" was valid and came before the number, yet the field stays empty: a list that fails
    // leaves no partial result in the manifest.
    EXPECT_TRUE(parse_json(manifest).manifest.authors.empty());
}

// Uses odd but legal values, such as surrounding spaces, an unknown key and repeated entries, to
// show that they are kept or ignored and not rejected or tidied up.
TEST(ModManifest, ValidManifestFillsEveryField) {
    json source = valid_manifest();
    source["description"] = " Long text ";
    source["short_description"] = "";
    source["version"] = "1.2.3-beta";
    source["minimum_recomp_version"] = "0.9.0+build";
    source["custom_gamemode"] = true;
    source["unknown_key"] = {{"ignored", 1}};
    // The repeated other_mod is deliberate: both entries must stay in the list, while the index by
    // id can hold only one position.
    source["dependencies"] = {"other_mod", "*", "other_mod:2.0.0"};
    source["optional_dependencies"] = {".", "_extra9:3.4.5-rc"};
    source["native_libraries"] = {{"zlib", {"inflate", "inflate"}}, {"audio", json::array()}};
    Parsed parsed = parse_json(source);
    ASSERT_EQ(parsed.error, ModOpenError::Good);
    const ModManifest& m = parsed.manifest;
    // The single game_id string of the manifest becomes a list with one element.
    EXPECT_EQ(m.mod_game_ids, std::vector<std::string>{"korvel"});
    EXPECT_EQ(m.mod_id, "test_mod");
    EXPECT_EQ(m.display_name, "Test Mod");
    EXPECT_EQ(m.description, " Long text ");
    EXPECT_EQ(m.authors, (std::vector<std::string>{"Ada", "Brin"}));
    EXPECT_EQ(recomp::version_to_string(m.version), "1.2.3-beta");
    // The suffix keeps its leading separator, "-" here and "+" for the minimum version below.
    EXPECT_EQ(m.version.suffix, "-beta");
    EXPECT_EQ(m.minimum_recomp_version.suffix, "+build");
    EXPECT_EQ(m.minimum_recomp_version.minor, 9);
    EXPECT_TRUE(m.enabled_by_default);
    EXPECT_TRUE(m.custom_gamemode);

    struct Expected {
        std::string id;
        std::string version;
        bool optional;
    };
    // Required entries come first and optional ones after them, each group in its written order.
    // An entry without a version gets 0.0.0.
    const std::vector<Expected> dependencies = {
        {"other_mod", "0.0.0", false}, {"*", "0.0.0", false},         {"other_mod", "2.0.0", false},
        {".", "0.0.0", true},          {"_extra9", "3.4.5-rc", true},
    };
    // The loop below indexes both lists, so a difference in size has to end the test here.
    ASSERT_EQ(m.dependencies.size(), dependencies.size());
    for (std::size_t i = 0; i < dependencies.size(); ++i) {
        EXPECT_EQ(m.dependencies[i].mod_id, dependencies[i].id) << i;
        EXPECT_EQ(recomp::version_to_string(m.dependencies[i].version), dependencies[i].version) << i;
        EXPECT_EQ(m.dependencies[i].optional, dependencies[i].optional) << i;
    }
    // The first entry of an id is the one indexed.
    const std::map<std::string, std::size_t> first_positions = {{"*", 1}, {".", 3}, {"_extra9", 4}, {"other_mod", 0}};
    // other_mod stands at positions 0 and 2 and must map to 0. The positions count through both
    // groups, so "." from the optional list is at 3.
    EXPECT_EQ(m.dependencies_by_id, first_positions);

    ASSERT_EQ(m.native_libraries.size(), 2u);
    // "zlib" was written first in the test, but the libraries arrive in key order, so "audio"
    // leads. The repeated "inflate" is kept.
    EXPECT_EQ(m.native_libraries[0].name, "audio");
    EXPECT_TRUE(m.native_libraries[0].function_names.empty());
    EXPECT_EQ(m.native_libraries[1].name, "zlib");
    EXPECT_EQ(m.native_libraries[1].function_names, (std::vector<std::string>{"inflate", "inflate"}));
}

// enabled_by_default is the one flag that is true when absent; a mod has to opt out of it, but opt
// in to custom_gamemode.
TEST(ModManifest, OptionalKeysHaveTheirDefaults) {
    Parsed parsed = parse_json(valid_manifest());
    ASSERT_EQ(parsed.error, ModOpenError::Good);
    EXPECT_TRUE(parsed.manifest.enabled_by_default);
    EXPECT_FALSE(parsed.manifest.custom_gamemode);
    EXPECT_EQ(parsed.manifest.description, "");
    EXPECT_TRUE(parsed.manifest.dependencies.empty());
    EXPECT_TRUE(parsed.manifest.native_libraries.empty());
}

// "*" and "." are accepted only as the whole id: "**", ".." and "a.b" fail. A digit may follow but
// not lead, so "A9" passes and "9lives" does not.
TEST(DependencyIds, LettersDigitsAndUnderscoresAfterALetterOrUnderscore) {
    const std::pair<const char*, bool> cases[] = {
        {"other_mod", true}, {"_x", true},   {"A9", true},   {"*", true},   {".", true},   {"", false},
        {"9lives", false},   {"a-b", false}, {"a.b", false}, {"**", false}, {"..", false}, {"mod é", false},
    };
    for (const auto& [id, valid] : cases) {
        EXPECT_EQ(recomp::mods::validate_dependency_id(id), valid) << id;
    }
}

TEST(ConfigOptions, EachTypeReadsItsDetailsAndDefaults) {
    Config config;
    // The default "LOW" differs in case from the choice "Low" and must still find it, at position
    // 0. The "empty" option has neither choices nor a default.
    json options = json::array({
        {{"id", "quality"}, {"name", "Quality"}, {"type", "Enum"}, {"options", {"Low", "High"}}, {"default", "LOW"}},
        {{"id", "empty"}, {"name", "Empty"}, {"type", "Enum"}},
        {{"id", "flag"}, {"name", "Flag"}, {"type", "Bool"}},
        {{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"default", 2.5}},
        {{"id", "title"}, {"name", "Title"}, {"description", "Shown"}, {"type", "String"}, {"default", "K"}},
    });
    ASSERT_EQ(parse_json(manifest_with_options(options), &config).error, ModOpenError::Good);
    ASSERT_EQ(config.get_schema().options.size(), 5u);

    const auto& quality = std::get<ConfigOptionEnum>(config.get_option("quality").details);
    ASSERT_EQ(quality.options.size(), 2u);
    // A choice's value is its position in the list, and its one string serves as both key and
    // name.
    EXPECT_EQ(quality.options[1].value, 1u);
    EXPECT_EQ(quality.options[1].key, "High");
    EXPECT_EQ(quality.options[1].name, "High");
    EXPECT_EQ(quality.default_value, 0u);
    // Nothing has been set, so the value read is the default, held as the unsigned position and
    // not as the text "Low".
    EXPECT_EQ(config.get_option_value("quality"), ConfigValue{0u});

    const auto& empty = std::get<ConfigOptionEnum>(config.get_option("empty").details);
    EXPECT_TRUE(empty.options.empty());
    // Without choices the default is still 0, although no choice has that position; code that
    // indexes the choices with it must check for an empty list.
    EXPECT_EQ(empty.default_value, 0u);

    EXPECT_EQ(config.get_option("flag").type, ConfigOptionType::Bool);
    EXPECT_FALSE(std::get<ConfigOptionBool>(config.get_option("flag").details).default_value);

    const auto& speed = std::get<ConfigOptionNumber>(config.get_option("speed").details);
    EXPECT_EQ(speed.default_value, 2.5);
    // Absent limits are 0 and do not clamp the default: 2.5 is stored although min and max are
    // both 0.
    EXPECT_EQ(speed.min, 0.0);
    EXPECT_EQ(speed.max, 0.0);
    EXPECT_EQ(speed.step, 0.0);
    EXPECT_EQ(speed.precision, 0);
    EXPECT_FALSE(speed.percent);

    EXPECT_EQ(config.get_option("title").description, "Shown");
    EXPECT_EQ(config.get_option_value("title"), ConfigValue{std::string("K")});
}

// The fraction is dropped towards zero, so 2.7 gives 2 and -2.7 gives -2. Values beyond int32_t
// stop at its limits, since in C++ converting an out-of-range double to an integer is undefined.
// 2147483647.5 sits on the edge: its whole part is exactly the maximum. The last case is held by
// nlohmann as an unsigned integer, not a double.
TEST(ConfigOptions, PrecisionIsTruncatedAndSaturated) {
    const std::pair<json, int32_t> cases[] = {
        {2.7, 2},
        {-2.7, -2},
        {3, 3},
        {1e300, std::numeric_limits<int32_t>::max()},
        {-1e300, std::numeric_limits<int32_t>::min()},
        {2147483647.5, std::numeric_limits<int32_t>::max()},
        {-2147483648.9, std::numeric_limits<int32_t>::min()},
        {json(18446744073709551615ull), std::numeric_limits<int32_t>::max()},
    };
    for (const auto& [precision, stored] : cases) {
        Config config;
        json option = {{"id", "n"}, {"name", "N"}, {"type", "Number"}, {"precision", precision}};
        Parsed parsed = parse_json(manifest_with_options(json::array({option})), &config);
        ASSERT_EQ(parsed.error, ModOpenError::Good) << precision;
        EXPECT_EQ(std::get<ConfigOptionNumber>(config.get_option("n").details).precision, stored) << precision;
    }
}

// A bad option fails the parse with the option's own key as the detail, and nothing of it may
// reach the Config.
TEST(ConfigOptions, BadOptionsFailWithTheirErrorAndDetail) {
    const json base = {{"id", "o"}, {"name", "O"}, {"type", "Number"}};
    struct Case {
        const char* what;
        json option;
        ModOpenError error;
        std::string detail;
    };
    // update() replaces keys that exist and adds the others, so a case can change the type and add
    // keys in one step.
    auto with = [&base](const json& changes) {
        json option = base;
        option.update(changes);
        return option;
    };
    auto without = [&base](const char* key) {
        json option = base;
        option.erase(key);
        return option;
    };
    // An entry that is not an object counts as one without an id. The choices "Low" and "low" are
    // duplicates because defaults are matched without regard to case, which would leave "LOW"
    // ambiguous. An Enum default must be given as text: the number 0 is refused even though
    // positions are what is stored.
    const Case cases[] = {
        {"not an object", json("o"), ModOpenError::MissingConfigSchemaField, "id"},
        {"no id", without("id"), ModOpenError::MissingConfigSchemaField, "id"},
        {"no name", without("name"), ModOpenError::MissingConfigSchemaField, "name"},
        {"no type", without("type"), ModOpenError::MissingConfigSchemaField, "type"},
        {"numeric name", with({{"name", 1}}), ModOpenError::IncorrectConfigSchemaType, "name"},
        {"numeric description", with({{"description", 1}}), ModOpenError::IncorrectConfigSchemaType, "description"},
        {"lower-case type", with({{"type", "number"}}), ModOpenError::IncorrectConfigSchemaType, "type"},
        {"numeric type", with({{"type", 2}}), ModOpenError::IncorrectConfigSchemaType, "type"},
        {"text min", with({{"min", "0"}}), ModOpenError::IncorrectConfigSchemaType, "min"},
        {"text precision", with({{"precision", "2"}}), ModOpenError::IncorrectConfigSchemaType, "precision"},
        {"numeric percent", with({{"percent", 1}}), ModOpenError::IncorrectConfigSchemaType, "percent"},
        {"bool default", with({{"default", true}}), ModOpenError::IncorrectConfigSchemaType, "default"},
        {"Bool with text default", with({{"type", "Bool"}, {"default", "true"}}),
         ModOpenError::IncorrectConfigSchemaType, "default"},
        {"String with numeric default", with({{"type", "String"}, {"default", 1}}),
         ModOpenError::IncorrectConfigSchemaType, "default"},
        {"Enum choices Low and low", with({{"type", "Enum"}, {"options", {"Low", "low"}}}),
         ModOpenError::DuplicateEnumStrings, "options"},
        {"Enum choices of numbers", with({{"type", "Enum"}, {"options", {"Low", 1}}}),
         ModOpenError::IncorrectConfigSchemaType, "options"},
        {"Enum default naming no choice", with({{"type", "Enum"}, {"options", {"Low"}}, {"default", "Medium"}}),
         ModOpenError::InvalidConfigSchemaDefault, "default"},
        {"Enum numeric default", with({{"type", "Enum"}, {"options", {"Low"}}, {"default", 0}}),
         ModOpenError::IncorrectConfigSchemaType, "default"},
    };
    for (const Case& c : cases) {
        // A new Config for each case, so the check for an empty schema cannot be disturbed by an
        // earlier case.
        Config config;
        Parsed parsed = parse_json(manifest_with_options(json::array({c.option})), &config);
        EXPECT_EQ(parsed.error, c.error) << c.what;
        EXPECT_EQ(parsed.detail, c.detail) << c.what;
        EXPECT_TRUE(config.get_schema().options.empty()) << c.what;
    }
}

TEST(ConfigOptions, WithoutAConfigOptionsAreCheckedButNotKept) {
    // The dependency names an option that does not exist. That passes here, because without a
    // Config the source of a dependency is not looked up.
    json options = json::array({
        {{"id", "a"}, {"name", "A"}, {"type", "Bool"}, {"disabled_from", {{"id", "missing"}, {"matches", true}}}},
    });
    EXPECT_EQ(parse_json(manifest_with_options(options)).error, ModOpenError::Good);
    // The options themselves are still checked without a Config: the unknown type is an error,
    // reported after the valid first option.
    options.push_back({{"id", "b"}, {"name", "B"}, {"type", "Colour"}});
    Parsed parsed = parse_json(manifest_with_options(options));
    EXPECT_EQ(parsed.error, ModOpenError::IncorrectConfigSchemaType);
    EXPECT_EQ(parsed.detail, "type");
}

// An Enum "mode" (fast, slow), a Bool "turbo", a Number "level", and the option "target" whose
// dependency entries the cases set.
json dependency_options(const json& target_entries) {
    json target = {{"id", "target"}, {"name", "Target"}, {"type", "Bool"}};
    target.update(target_entries);
    return json::array({
        target,
        {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"fast", "slow"}}},
        {{"id", "turbo"}, {"name", "Turbo"}, {"type", "Bool"}},
        {{"id", "level"}, {"name", "Level"}, {"type", "Number"}},
    });
}

// The two maps run in opposite directions: dependents_of goes from the source option to those that
// depend on it, trigger_values from the dependent option to the values that trigger it.
TEST(OptionDependencies, ValidEntriesRecordTheirSourceAndValues) {
    const uint64_t target = 0;
    const uint64_t mode = 1;
    const uint64_t turbo = 2;
    Config config;
    json entries = {
        {"disabled_from", {{"id", "mode"}, {"matches", {"FAST", "nonexistent", "slow"}}}},
        {"hidden_from", {{"id", "turbo"}, {"matches", false}}},
    };
    Parsed parsed = parse_json(manifest_with_options(dependency_options(entries)), &config);
    ASSERT_EQ(parsed.error, ModOpenError::Good) << parsed.detail;
    const auto& schema = config.get_schema();
    EXPECT_EQ(schema.disable_dependencies.dependents_of.at(mode), std::set<uint64_t>{target});
    // Of "FAST", "nonexistent" and "slow" only position 0 is kept: "FAST" matches fast without
    // regard to case, the unknown name ends the list, and "slow" after it is not recorded.
    EXPECT_EQ(schema.disable_dependencies.trigger_values.at(target), std::vector<ConfigValue>{ConfigValue{0u}});
    EXPECT_EQ(schema.hidden_dependencies.dependents_of.at(turbo), std::set<uint64_t>{target});
    // A Bool source takes a plain true or false, which becomes a list of one value.
    EXPECT_EQ(schema.hidden_dependencies.trigger_values.at(target), std::vector<ConfigValue>{ConfigValue{false}});
}

// When both entries are wrong, the disabled_from error is the one reported.
TEST(OptionDependencies, InvalidEntriesFailWithTheirKindFirstDisabled) {
    const json valid_disable = {{"id", "turbo"}, {"matches", true}};
    struct Case {
        const char* what;
        json entries;
        ModOpenError error;
        std::string detail;
    };
    // The type of the source decides what "matches" may be: a plain bool for a Bool, an array of
    // choice names for an Enum, and nothing for a Number, which cannot be a source. An unknown
    // name in first place is an error, because no value would have been recorded before it.
    const Case cases[] = {
        {"hidden from a Number",
         {{"hidden_from", {{"id", "level"}, {"matches", true}}}},
         ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from"},
        {"hidden without matches",
         {{"hidden_from", {{"id", "turbo"}}}},
         ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from"},
        {"both invalid",
         {{"disabled_from", {{"id", "nowhere"}, {"matches", true}}}, {"hidden_from", 5}},
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {"disabled from an array",
         {{"disabled_from", json::array()}},
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {"numeric source id",
         {{"disabled_from", {{"id", 2}, {"matches", true}}}},
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {"Bool matched by an array",
         {{"disabled_from", {{"id", "turbo"}, {"matches", {true}}}}},
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {"Enum matched by a text",
         {{"disabled_from", {{"id", "mode"}, {"matches", "fast"}}}},
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {"Enum whose first match is unknown",
         {{"disabled_from", {{"id", "mode"}, {"matches", {"medium", "fast"}}}}},
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {"valid disable, hidden from a Bool matched by texts",
         {{"disabled_from", valid_disable}, {"hidden_from", {{"id", "target"}, {"matches", {"x"}}}}},
         ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from"},
    };
    for (const Case& c : cases) {
        Config config;
        Parsed parsed = parse_json(manifest_with_options(dependency_options(c.entries)), &config);
        EXPECT_EQ(parsed.error, c.error) << c.what;
        EXPECT_EQ(parsed.detail, c.detail) << c.what;
    }
}

// target is at 0 and its source turbo at 2, so sources can be looked up only once all options are
// known. An option that is its own source is accepted, and position 0 then lists itself.
TEST(OptionDependencies, AnOptionMayDependOnALaterOneOrOnItself) {
    Config config;
    json entries = {
        {"disabled_from", {{"id", "turbo"}, {"matches", true}}},
        {"hidden_from", {{"id", "target"}, {"matches", true}}},
    };
    Parsed parsed = parse_json(manifest_with_options(dependency_options(entries)), &config);
    ASSERT_EQ(parsed.error, ModOpenError::Good) << parsed.detail;
    EXPECT_EQ(config.get_schema().disable_dependencies.dependents_of.at(2), std::set<uint64_t>{0});
    EXPECT_EQ(config.get_schema().hidden_dependencies.dependents_of.at(0), std::set<uint64_t>{0});
}

// Input no manifest author writes: each gives one of the reader's errors or passes, and never
// undefined behaviour (these run under the address and undefined-behaviour sanitizers too).
TEST(ModManifestBadInput, ExtremeNumbersAndDeepNestingGiveAResult) {
    Config config;
    json huge_precision = {{"id", "n"}, {"name", "N"}, {"type", "Number"}, {"precision", 1e300}, {"min", -1e308}};
    EXPECT_EQ(parse_json(manifest_with_options(json::array({huge_precision})), &config).error, ModOpenError::Good);

    std::string text = valid_manifest().dump();
    // Well-formed nesting 100000 levels deep; a reader that recursed once per level could run out
    // of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Position 1 is just after the opening brace, so the nested value becomes the first member,
    // and the trailing comma joins it to the rest.
    text.insert(1, "\"unknown\": " + deep + ", ");
    EXPECT_EQ(parse_text(text, &config).error, ModOpenError::Good);
    // The same nesting as the whole text is valid JSON but an array, hence the schema error. The
    // next line drops the closing brackets, which makes it a syntax error.
    EXPECT_EQ(parse_text(deep).error, ModOpenError::InvalidManifestSchema);
    EXPECT_EQ(parse_text(std::string(100000, '[')).error, ModOpenError::FailedToParseManifest);
}

TEST(ModManifestBadInput, RandomTruncationsOfAValidManifestGiveAResult) {
    std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs("mod_manifest");
    // With no seeds the loop would run no checks and the test would pass without testing anything.
    ASSERT_FALSE(seeds.empty());
    // A fixed seed makes the cuts repeatable, so a failing truncation can be reproduced by running
    // the test again.
    std::mt19937 random(189);
    for (const fuzz_support::Input& seed : seeds) {
        const std::string text(seed.begin(), seed.end());
        // Every cut before the closing brace leaves the object unfinished.
        std::uniform_int_distribution<std::size_t> length(0, text.rfind('}'));
        for (int cut = 0; cut < 200; ++cut) {
            // The length is at most the index of the last brace, and substr stops before that
            // index. For the text {} the index is 1, so the cuts are the empty text and a lone
            // opening brace, both syntax errors.
            const std::string truncated = text.substr(0, length(random));
            Config config;
            EXPECT_EQ(parse_text(truncated, &config).error, ModOpenError::FailedToParseManifest) << truncated;
        }
    }
}

// The seeds and their damaged forms through the fuzz target, which aborts on an error outside the
// reader's list, a passing manifest that is not whole, or a different verdict without a
// configuration.
TEST(ModManifestFuzzReplay, SeedsAndDamagedFormsGiveConsistentVerdicts) {
    std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs("mod_manifest");
    // The exact count notices a seed that was lost or not found; it has to change whenever a seed
    // is added or removed.
    ASSERT_EQ(seeds.size(), 3u);
    for (const fuzz_support::Input& seed : seeds) {
        Parsed parsed = parse_text(std::string(seed.begin(), seed.end()));
        // The undamaged seeds must pass without a Config. Otherwise their damaged forms would
        // start from input that is already rejected and would reach little of the reader.
        EXPECT_EQ(parsed.error, ModOpenError::Good) << parsed.detail;
        for (const fuzz_support::Input& damaged : fuzz_support::with_damaged_forms(seed, 2)) {
            // The return value is the lesser check: a broken rule aborts the whole test process
            // instead of failing this expectation.
            EXPECT_EQ(fuzz_mod_manifest(damaged.data(), damaged.size()), 0);
        }
    }
}

}  // namespace

}  // namespace mod_manifest_test
