// The configuration files: the written layout, the encoding of each option type, the fallback to
// the ".bak" copy, rejected documents, values that cannot be encoded, and mod ids that are not
// plain file names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_seeds.h"
#include "recomp/game.h"
#include "recomp/mods/mod_config.h"
#include "support/temporary_folder.h"

// Declared at global scope, before the namespace opens, because a declaration inside the namespace
// would name a different function and the link would fail.
int fuzz_mod_config(const uint8_t* data, std::size_t size);

namespace mod_config_file_test {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using recomp::config::Config;
using recomp::config::ConfigChangeKind;
using recomp::config::ConfigValue;

// Both the file name and the "mod_id" member inside the file are built from this one value.
// Loading needs the two to agree, since a document that carries another id is rejected.
const std::string mod_id = "korvel.tweaks";

// Binary mode keeps the bytes as they are on disk, which the layout tests compare exactly. A
// missing file gives an empty string, just like an empty file, so a test that must tell them apart
// uses fs::exists.
std::string read_text(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Creates the parent folders, then replaces the former content. The stream is a temporary that
// closes at the end of the statement, so the text is on disk before the caller's next call reads
// it.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file below `root` with its content.
std::map<fs::path, std::string> tree_of(const fs::path& root) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are entered too, under a marker in place of content, so a folder that appears or
        // vanishes changes the map just as a file would.
        files[entry.path()] = entry.is_regular_file() ? read_text(entry.path()) : std::string("<folder>");
    }
    return files;
}

// A mod's configuration as the mod opening builds it: "quality" (Enum, default Medium), "speed"
// (Number, precision 1, default 25), "count" (Number, precision 0, default 3), "title" (String)
// and "enabled" (Bool, default true).
Config mod_config(const std::string& id = mod_id) {
    Config config;
    config.add_enum_option("quality", "Quality", "", {{0, "Low", "Low"}, {1, "Medium", "Medium"}, {2, "High", "High"}},
                           1, false);
    // The default 25 lies outside the range 0 to 10 on purpose of the checks below: a file that
    // shows 25.0 proves that saving does not clamp it.
    config.add_number_option("speed", "Speed", "", 0.0, 10.0, 0.5, 1, false, 25.0, false);
    // Precision 0 makes the saved form an integer, 3 rather than 3.0, while the value in memory
    // stays a double.
    config.add_number_option("count", "Count", "", 0.0, 10.0, 1.0, 0, false, 3.0, false);
    config.add_string_option("title", "Title", "", "Korvel", false);
    config.add_bool_option("enabled", "Enabled", "", true, false);
    config.set_id(id);
    config.set_mod_version("1.2.3-beta");
    return config;
}

// The storage text is pasted in without being parsed, so a caller can pass broken JSON, such as a
// trailing comma, and get a damaged file with an intact beginning.
std::string mod_file_text(const std::string& storage, const std::string& id = mod_id) {
    return R"({"mod_id": ")" + id + R"(", "mod_version": "1.0.0", "recomp_version": "1.0.0", "storage": )" + storage +
           "}";
}

// GoogleTest builds a new fixture object for each test, so each works in its own folder. The
// configuration path is set through a free function and outlives the object, but a test may point
// it elsewhere without restoring it, because SetUp sets it again for the next test of this
// fixture.
class ModConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        recomp::set_config_path(folder.path() / "config");
        // Saving does not create a missing configuration folder, it fails, so the folder has to
        // exist before a test saves.
        fs::create_directories(mod_config_folder());
    }
    fs::path mod_config_folder() const {
        return folder.path() / "config" / "mod_config";
    }
    fs::path mod_file() const {
        return mod_config_folder() / (mod_id + ".json");
    }
    // The suffix is added after ".json" instead of replacing it.
    fs::path backup_file() const {
        return mod_config_folder() / (mod_id + ".json.bak");
    }
    // Parses the main file directly and not through the loader, which could fall back to the
    // backup and hide a bad save. A missing or invalid file makes json::parse throw, which fails
    // the test.
    json saved_storage() const {
        return json::parse(read_text(mod_file())).at("storage");
    }

    // A fresh mod configuration loaded from the current file.
    Config loaded() {
        // Starts from the defaults, so an option missing from the file shows its default. The
        // check is an EXPECT because ASSERT macros return without a value and cannot be used in a
        // function that returns a Config. It also holds when neither file exists, since that
        // counts as a successful load.
        Config config = mod_config();
        EXPECT_TRUE(recomp::mods::parse_mod_config_storage(mod_id, config));
        return config;
    }

    test_support::TemporaryFolder folder;
};

TEST_F(ModConfigFile, WritesSortedMembersWithFourSpaceIndentationAndNoFinalNewline) {
    Config config = mod_config();
    ASSERT_TRUE(config.save());
    const std::string version = recomp::version_to_string(recomp::get_project_version());
    // The members come out in alphabetical order, although mod_config() declares "quality" first.
    // Comparing the raw text also pins the spaces, the missing final newline and the difference
    // between 3 and 25.0, which a comparison of parsed documents would miss.
    EXPECT_EQ(read_text(mod_file()),
              "{\n"
              "    \"mod_id\": \"korvel.tweaks\",\n"
              "    \"mod_version\": \"1.2.3-beta\",\n"
              "    \"recomp_version\": \"" +
                  version +
                  "\",\n"
                  "    \"storage\": {\n"
                  "        \"count\": 3,\n"
                  "        \"enabled\": true,\n"
                  "        \"quality\": \"Medium\",\n"
                  "        \"speed\": 25.0,\n"
                  "        \"title\": \"Korvel\"\n"
                  "    }\n"
                  "}");
    // The first save had no earlier file to keep, so there is no backup yet.
    EXPECT_FALSE(fs::exists(backup_file()));

    // The second save keeps the former content as the backup: the main file then says "Dunmere"
    // and the copy still says "Korvel".
    config.set_option_value("title", std::string("Dunmere"));
    ASSERT_TRUE(config.save());
    EXPECT_EQ(saved_storage().at("title"), "Dunmere");
    EXPECT_EQ(json::parse(read_text(backup_file())).at("storage").at("title"), "Korvel");
}

TEST_F(ModConfigFile, WrittenValuesReadBackAndEveryLoadRunsTheCallbacks) {
    Config config = mod_config();
    // The type of each literal picks the alternative held by the ConfigValue: unsigned for an
    // Enum, double for a Number, then string and bool. Without the u suffix this would not be the
    // unsigned value that an Enum option holds.
    config.set_option_value("quality", 2u);
    config.set_option_value("speed", 7.25);
    // The bytes are UTF-8 for a three-letter word with two accented letters, so the round trip
    // covers text outside ASCII.
    config.set_option_value("title", std::string("\xC3\xA9t\xC3\xA9"));
    config.set_option_value("enabled", false);
    ASSERT_TRUE(config.save());

    Config reread = mod_config();
    std::vector<std::tuple<ConfigValue, ConfigValue, ConfigChangeKind>> changes;
    reread.set_option_change_callback("count", [&](ConfigValue now, ConfigValue before, ConfigChangeKind kind) {
        changes.emplace_back(now, before, kind);
    });
    EXPECT_TRUE(recomp::mods::parse_mod_config_storage(mod_id, reread));
    EXPECT_TRUE(reread.is_loaded());
    EXPECT_EQ(reread.get_storage(), config.get_storage());
    // An unchanged value still reaches the callback on a load.
    EXPECT_EQ(
        changes,
        (std::vector<std::tuple<ConfigValue, ConfigValue, ConfigChangeKind>>{{3.0, 3.0, ConfigChangeKind::Load}}));
}

// The range matters after truncation, not before. 2147483647.9 becomes 2147483647 and still fits,
// and -2147483648.9 becomes -2147483648 and fits as well. 2147483648.0, 1e300 and NaN have no
// signed 32-bit value and are all written as -2147483648.
TEST_F(ModConfigFile, IntegerNumbersAreTruncatedTowardZeroIntoSigned32Bits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::tuple<double, std::string, double>> cases = {
        {2.7, "2", 2.0},
        {-2.7, "-2", -2.0},
        {-0.5, "0", 0.0},
        {2147483647.9, "2147483647", 2147483647.0},
        {-2147483648.9, "-2147483648", -2147483648.0},
        {2147483648.0, "-2147483648", -2147483648.0},
        {1e300, "-2147483648", -2147483648.0},
        {nan, "-2147483648", -2147483648.0},
    };
    for (const auto& [stored, written, read_back] : cases) {
        Config config = mod_config();
        config.set_option_value("count", stored);
        ASSERT_TRUE(config.save());
        // Compares the dumped text, because "2" and "2.0" would be equal as JSON numbers. The text
        // also shows that -0.5 is written as 0 without a sign.
        EXPECT_EQ(saved_storage().at("count").dump(), written) << stored;
        // The expected value is listed apart from the stored one since the fraction is lost in the
        // file, and since NaN would not compare equal even to itself.
        EXPECT_EQ(loaded().get_option_value("count"), ConfigValue{read_back}) << stored;
    }
}

// Choice names match without regard to ASCII case, so "high" gives 2 and "LOW" gives 0, but a
// choice's number is not accepted in place of its name. A "count" of 2.7 stays 2.7 after loading,
// because truncation happens when saving. An empty title is a real value and does not bring back
// the default. 18446744073709551615 is rounded to the nearest double, as is the literal it is
// compared with.
TEST_F(ModConfigFile, MembersOfTheWrongKindFallBackToTheDefaultOneByOne) {
    // {member text in "storage", option, value read}
    const std::vector<std::tuple<std::string, std::string, ConfigValue>> cases = {
        {R"({"quality": "high"})", "quality", 2u},
        {R"({"quality": "LOW"})", "quality", 0u},
        {R"({"quality": "Ultra"})", "quality", 1u},
        {R"({"quality": 2})", "quality", 1u},
        {R"({"quality": "h\u00c9gh"})", "quality", 1u},
        {R"({"speed": "5"})", "speed", 25.0},
        {R"({"speed": 7})", "speed", 7.0},
        {R"({"speed": -3})", "speed", -3.0},
        {R"({"speed": 18446744073709551615})", "speed", 18446744073709551615.0},
        {R"({"speed": 99.5})", "speed", 99.5},  // not clamped to the range
        {R"({"speed": null})", "speed", 25.0},
        {R"({"count": 2.7})", "count", 2.7},
        {R"({"title": 5})", "title", std::string("Korvel")},
        {R"({"title": ""})", "title", std::string("")},
        {R"({"enabled": "false"})", "enabled", true},
        {R"({"enabled": 0})", "enabled", true},
        {R"({"enabled": false})", "enabled", false},
        {R"({})", "enabled", true},
    };
    for (const auto& [storage, option, expected] : cases) {
        write_text(mod_file(), mod_file_text(storage));
        // A new Config in each round keeps a value read in one case from passing for the default
        // in the next.
        Config config = loaded();
        EXPECT_EQ(config.get_option_value(option), expected) << storage;
        // The other options keep their defaults.
        EXPECT_EQ(config.get_option_value("title"), option == "title" ? expected : ConfigValue{std::string("Korvel")});
    }
}

TEST_F(ModConfigFile, EnumMembersAreWrittenInTheKeysSpellingOrLeftOut) {
    // Loading turns "hIGH" into the value 2, and saving looks up the name of choice 2, so the
    // file's own spelling is not carried over.
    write_text(mod_file(), mod_file_text(R"({"quality": "hIGH", "retired": 4})"));
    Config config = loaded();
    EXPECT_EQ(config.get_option_value("quality"), ConfigValue{2u});
    ASSERT_TRUE(config.save());
    EXPECT_EQ(saved_storage().at("quality"), "High");
    // Saving writes the declared options, not the document that was loaded, so a member without an
    // option disappears at the next save.
    EXPECT_FALSE(saved_storage().contains("retired"));  // an option the schema no longer declares

    config.set_option_value("quality", 9u);  // no choice has this value
    ASSERT_TRUE(config.save());
    // An unknown choice has no name to write. The member is left out and the save still succeeds,
    // so the next load gives the default 1.
    EXPECT_FALSE(saved_storage().contains("quality"));
    EXPECT_EQ(loaded().get_option_value("quality"), ConfigValue{1u});
}

TEST_F(ModConfigFile, DocumentsOfAnotherModOrShapeAreIgnoredWholeAndLeftUnchanged) {
    // In order: another id, no id, an id that is not a string, a storage that is not an object, no
    // storage, and two documents that are not objects at all. Each one is valid JSON, which is
    // what separates them from the damaged files of the next test.
    const std::vector<std::string> rejected = {
        mod_file_text(R"({"title": "Other"})", "other.mod"),
        R"({"storage": {"title": "Other"}})",
        R"({"mod_id": 5, "storage": {"title": "Other"}})",
        R"({"mod_id": "korvel.tweaks", "storage": [1]})",
        R"({"mod_id": "korvel.tweaks"})",
        R"(["korvel.tweaks"])",
        R"("korvel.tweaks")",
    };
    // The backup is consulted only when the file itself cannot be read.
    write_text(backup_file(), mod_file_text(R"({"title": "From backup"})"));
    for (const std::string& text : rejected) {
        write_text(mod_file(), text);
        Config config = mod_config();
        // A value other than the default, set before the load. It must survive, which shows that a
        // rejected document does not even reset the options to their defaults.
        config.set_option_value("enabled", false);
        EXPECT_FALSE(recomp::mods::parse_mod_config_storage(mod_id, config)) << text;
        EXPECT_FALSE(config.is_loaded()) << text;
        EXPECT_EQ(config.get_option_value("title"), ConfigValue{std::string("Korvel")}) << text;
        EXPECT_EQ(config.get_option_value("enabled"), ConfigValue{false}) << text;
        EXPECT_EQ(read_text(mod_file()), text);
    }
}

TEST_F(ModConfigFile, AFileThatDoesNotParseGivesWayToItsBackup) {
    const std::string backup = mod_file_text(R"({"title": "From backup"})");
    // {file text, title read}
    const std::vector<std::tuple<std::string, std::string>> cases = {
        {mod_file_text(R"({"title": "Damaged",})"), "From backup"},  // trailing comma
        {mod_file_text(R"({"title": "Commented" /* note */})"), "From backup"},
        {mod_file_text(R"({"title": "Cut)"), "From backup"},
        {"", "From backup"},
        {mod_file_text(R"({"title": "Main"})") + " trailing words {", "Main"},  // text after the object is ignored
    };
    // Written once for the whole loop, so each round also depends on the earlier loads having left
    // the backup in place.
    write_text(backup_file(), backup);
    for (const auto& [text, title] : cases) {
        write_text(mod_file(), text);
        EXPECT_EQ(loaded().get_option_value("title"), ConfigValue{title}) << text;
    }
    // A main file that is absent gives way to the backup just like one that does not parse.
    fs::remove(mod_file());
    EXPECT_EQ(loaded().get_option_value("title"), ConfigValue{std::string("From backup")});
    fs::remove(backup_file());
    // With both files gone the load still succeeds and the configuration counts as loaded, holding
    // its defaults.
    Config defaults = loaded();
    EXPECT_TRUE(defaults.is_loaded());
    EXPECT_EQ(defaults.get_option_value("title"), ConfigValue{std::string("Korvel")});
    EXPECT_FALSE(fs::exists(mod_file()));  // a mod configuration writes nothing on a missing file
}

// Each option gets a value its encoding cannot express: a string for a Bool, bytes that are not
// UTF-8, an infinite number, a double for an Enum and a bool for a Number. The save must succeed
// all the same, with each default standing in for the value.
TEST_F(ModConfigFile, ValuesThatCannotBeEncodedSaveTheirDefaultsInAValidFile) {
    Config config = mod_config();
    config.set_option_value("enabled", std::string("yes"));
    config.set_option_value("title", std::string("bad \xFF\xFE text"));
    config.set_option_value("speed", std::numeric_limits<double>::infinity());
    config.set_option_value("quality", 1.5);
    config.set_option_value("count", true);
    ASSERT_TRUE(config.save());
    json storage = saved_storage();
    EXPECT_EQ(storage,
              json::parse(R"({"count": 3, "enabled": true, "quality": "Medium", "speed": 25.0, "title": "Korvel"})"));
    // The file is loaded again to show that the loader accepts it, beyond the JSON parser having
    // done so.
    Config reread = loaded();
    EXPECT_EQ(reread.get_option_value("title"), ConfigValue{std::string("Korvel")});
    EXPECT_EQ(reread.get_option_value("enabled"), ConfigValue{true});
}

TEST_F(ModConfigFile, ModIdsThatAreNotPlainFileNamesTouchNoFile) {
    // The configuration folder lies two levels down, so that "../../x" stays inside the test's
    // folder; every place an id could reach holds a valid file of that id.
    recomp::set_config_path(folder.path() / "a" / "config");
    // The subfolder "a" exists so that the id "a/b" would find a real place to read from and write
    // to.
    fs::create_directories(folder.path() / "a" / "config" / "mod_config" / "a");
    // From a/config/mod_config the id "../../x" leads to a/x.json. The last id needs the explicit
    // length 4, as a string built from the literal alone would stop at the NUL after "n".
    const std::vector<std::string> ids = {"../../x", "a/b", ".", "", "..", "a\\b", std::string("n\0ul", 4)};
    for (const std::string& id : ids) {
        if (id.find('\0') != std::string::npos) {
            continue;  // no file name holds a NUL byte
        }
        fs::path target = folder.path() / "a" / "config" / "mod_config" / (id + ".json");
        write_text(target, mod_file_text(R"({"title": "Planted"})", id));
        write_text(target.string() + ".bak", mod_file_text(R"({"title": "Planted"})", id));
    }
    // Taken after planting, so the comparison at the end catches a file or folder that was
    // created, changed or removed under the test's folder, for the whole list of ids at once.
    const std::map<fs::path, std::string> before = tree_of(folder.path());

    for (const std::string& id : ids) {
        Config config = mod_config(id);
        // Both save calls below return false, yet each runs the callback, hence the expected count
        // of 2.
        int saves = 0;
        config.set_on_save([&saves] {
            ++saves;
        });
        ::testing::internal::CaptureStderr();
        // An unusable id behaves like a missing file: the load reports success and the title stays
        // "Korvel" instead of "Planted".
        EXPECT_TRUE(recomp::mods::parse_mod_config_storage(id, config));
        EXPECT_EQ(config.get_option_value("title"), ConfigValue{std::string("Korvel")});
        config.set_option_value("title", std::string("Changed"));
        EXPECT_FALSE(config.save());
        EXPECT_FALSE(recomp::mods::save_mod_config_file(id, {1, 0, 0, ""}, config, config.storage_to_json()));
        std::string reports = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(saves, 2);
        // Joined as std::string, so the id with a NUL byte is compared in full. The capture spans
        // one load and two saves, and a single line is expected from the three.
        const std::string report =
            "The configuration of mod \"" + id + "\" is neither read nor saved: its id is not a plain file name\n";
        EXPECT_EQ(reports, report) << "reported once per configuration";
    }
    EXPECT_EQ(tree_of(folder.path()), before);
}

TEST_F(ModConfigFile, SaveModConfigFileWrapsAStorageObjectWithTheVersions) {
    Config config = mod_config();
    json storage = json::parse(R"({"title": "Given", "extra": [1, 2]})");
    // The storage is written as given, with the undeclared "extra" and without the values held by
    // the config. The version comes from the argument too, not from the "1.2.3-beta" set on the
    // config, and its suffix is joined without a separator: "2.0.65535+build".
    ASSERT_TRUE(recomp::mods::save_mod_config_file(mod_id, {2, 0, 65535, "+build"}, config, storage));
    json document = json::parse(read_text(mod_file()));
    EXPECT_EQ(document.at("mod_id"), mod_id);
    EXPECT_EQ(document.at("mod_version"), "2.0.65535+build");
    EXPECT_EQ(document.at("recomp_version"), recomp::version_to_string(recomp::get_project_version()));
    EXPECT_EQ(document.at("storage"), storage);
}

TEST_F(ModConfigFile, StandaloneConfigurationsKeepTheStorageObjectAloneAndWriteDefaultsWhenUnreadable) {
    // A standalone configuration lies directly in the configuration folder, not in mod_config.
    const fs::path file = folder.path() / "config" / "graphics.json";
    // {file text or empty for none, whether the file is applied}
    const std::vector<std::tuple<std::string, bool>> cases = {
        {"", false},
        {"[1, 2]", false},  // not an object: unreadable
        {"7", false},
        {R"({"scale": 4.5, "api": "Vulkan"})", true},
    };
    for (const auto& [text, applied] : cases) {
        // The round before may have left a file with defaults. It and its backup have to go, or
        // the case without a file would find something to load.
        fs::remove(file);
        fs::remove(file.string() + ".bak");
        if (!text.empty()) {
            write_text(file, text);
        }
        // The last argument makes the configuration two-stage: it keeps temporary values beside
        // the applied ones, and the check below requires the two to agree after a load.
        Config config("Graphics", "graphics", true);
        config.add_number_option("scale", "", "", 1, 8, 1, 1, false, 2.0, false);
        config.add_string_option("api", "", "", "Auto", false);
        int loads = 0;
        config.set_on_load([&loads] {
            ++loads;
        });
        EXPECT_TRUE(config.load()) << text;
        EXPECT_TRUE(config.is_loaded());
        // The load callback runs when a file was applied, not when the defaults were written,
        // although load() returns true in both cases.
        EXPECT_EQ(loads, applied ? 1 : 0) << text;
        EXPECT_EQ(config.get_option_value("scale"), ConfigValue{applied ? 4.5 : 2.0}) << text;
        EXPECT_EQ(config.get_temp_option_value("scale"), config.get_option_value("scale")) << text;
        // An applied file keeps its text byte for byte, compact form included. An unreadable one
        // is replaced by the defaults, unlike a mod's file, which is left alone.
        EXPECT_EQ(read_text(file), applied ? text : std::string("{\n    \"api\": \"Auto\",\n    \"scale\": 2.0\n}"))
            << text;
    }
}

TEST_F(ModConfigFile, SavingATwoStageConfigurationAppliesItsTemporaryValuesFirst) {
    Config config("Graphics", "graphics", true);
    config.add_bool_option("vsync", "", "", true, false);
    config.add_string_option("api", "", "", "Auto", false);
    // In a two-stage configuration this changes the temporary value, which the next check sees as
    // a pending modification.
    config.set_option_value("api", std::string("Vulkan"));
    EXPECT_TRUE(config.has_modified_options());
    ASSERT_TRUE(config.save());
    EXPECT_EQ(config.get_option_value("api"), ConfigValue{std::string("Vulkan")});
    EXPECT_FALSE(config.has_modified_options());
    // The file must hold "Vulkan". Had the save written the values before applying the temporary
    // ones, it would say "Auto".
    EXPECT_EQ(read_text(folder.path() / "config" / "graphics.json"),
              "{\n    \"api\": \"Vulkan\",\n    \"vsync\": true\n}");
}

TEST_F(ModConfigFile, SavingInAMissingFolderFailsButStillNotifies) {
    // This folder is never created, so the save has nowhere to write.
    recomp::set_config_path(folder.path() / "nowhere");
    Config config("Graphics", "graphics", false);
    config.add_bool_option("vsync", "", "", true, false);
    int saves = 0;
    config.set_on_save([&saves] {
        ++saves;
    });
    EXPECT_FALSE(config.save());
    // The save callback runs after a failure too, so a handler cannot take the call as proof that
    // a file was written.
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
}

TEST_F(ModConfigFile, CustomReadersAndWritersReplaceTheEncodingOfTheirOption) {
    Config config = mod_config();
    // The writer turns 6.0 into {"fast": true}, as 6 is above 5, and the reader turns that object
    // into 10.0. Getting 10 back instead of 6 shows that both replacements ran.
    config.set_value_writer("speed", [](const ConfigValue& value) {
        return json{{"fast", std::get<double>(value) > 5}};
    });
    config.set_value_reader("speed", [](const json& value) {
        // The object check has to come first, because value() throws when called on JSON that is
        // not an object.
        return ConfigValue{value.is_object() && value.value("fast", false) ? 10.0 : 0.0};
    });
    config.set_option_value("speed", 6.0);
    ASSERT_TRUE(config.save());
    EXPECT_EQ(saved_storage().at("speed"), json::parse(R"({"fast": true})"));
    EXPECT_TRUE(recomp::mods::parse_mod_config_storage(mod_id, config));
    EXPECT_EQ(config.get_option_value("speed"), ConfigValue{10.0});
}

// The first value of a file is read; a missing file and one that does not parse give nothing
// without a word; a folder, a pipe, a file above the limit (one byte more than it) and an
// unreadable file give nothing with one line naming it and why.
TEST(ReadJsonFile, ReadsTheFirstValueOfAFileWithinItsLimit) {
    test_support::TemporaryFolder folder;
    const fs::path file = folder.path() / "doc.json";
    write_text(file, R"({"a": [1, 2]} {"b": 3})");
    json document;
    EXPECT_TRUE(recomp::config::read_json_file(file, 1000, "a test file", document));
    EXPECT_EQ(document, json::parse(R"({"a": [1, 2]})"));

    // One bracket, 998 spaces and one bracket make exactly 1000 bytes, which is still accepted.
    // The extra space in above.json makes 1001 and is refused.
    const std::string at_limit = "[" + std::string(998, ' ') + "]";
    write_text(folder.path() / "at.json", at_limit);
    write_text(folder.path() / "above.json", at_limit + " ");
    // A comment is a syntax error for this reader, so the file counts as one that does not parse
    // and is passed over silently.
    write_text(folder.path() / "commented.json", "{\"a\": 1 // comment\n}");
    fs::create_directory(folder.path() / "folder.json");
    // Opening a pipe for reading blocks until a writer appears. A reader that opened it before
    // checking its type would hang here instead of failing.
    ASSERT_EQ(mkfifo((folder.path() / "pipe.json").c_str(), 0600), 0);
    write_text(folder.path() / "locked.json", "{}");
    fs::permissions(folder.path() / "locked.json", fs::perms::none);
    const bool root = geteuid() == 0;  // root reads a file without permissions all the same
    struct Case {
        const char* name;
        bool parsed;
        // The reason expected after "Skipped", the path and a colon. Empty means that nothing at
        // all may be printed.
        std::string line;
    };
    const Case cases[] = {
        {"at.json", true, ""},
        {"missing.json", false, ""},
        {"commented.json", false, ""},
        {"above.json", false, "1001 bytes, more than the 1000 bytes of a test file"},
        {"folder.json", false, "a folder, not a file"},
        {"pipe.json", false, "not a regular file"},
        {"locked.json", root, root ? "" : "Permission denied"},
    };
    for (const Case& c : cases) {
        const fs::path path = folder.path() / c.name;
        ::testing::internal::CaptureStdout();
        // The description passed here ends up in the message about the size limit, which is why
        // that line ends in "a test file".
        EXPECT_EQ(recomp::config::read_json_file(path, 1000, "a test file", document), c.parsed) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  c.line.empty() ? std::string() : "Skipped " + path.string() + ": " + c.line + "\n")
            << c.name;
    }
}

// A mod's configuration file above the ceiling is refused with its line, and its backup is read.
TEST_F(ModConfigFile, AFileAboveTheCeilingGivesWayToItsBackup) {
    Config config = mod_config();
    // The backup has neither version member, so its use also shows that loading does not require
    // them.
    write_text(backup_file(),
               R"({"mod_id": ")" + mod_id + R"(", "storage": {"speed": 7, "title": "from the backup"}})");
    std::string huge = R"({"mod_id": ")" + mod_id + R"(", "storage": {"title": ")";
    // The filler alone is as long as the ceiling, so the text around it pushes the file over. The
    // document is otherwise valid, which leaves its size as the reason for refusing it.
    huge += std::string(recomp::config::configuration_file_ceiling, 'x') + "\"}}";
    write_text(mod_file(), huge);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(recomp::mods::parse_mod_config_storage(mod_id, config));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Skipped " + mod_file().string() + ": " + std::to_string(huge.size()) + " bytes, more than the " +
                  std::to_string(recomp::config::configuration_file_ceiling) + " bytes of a configuration file\n");
    // The huge file has no "speed", so 7 can come from nowhere but the backup; the default would
    // be 25.
    EXPECT_EQ(config.get_option_value("speed"), ConfigValue{7.0});
    EXPECT_EQ(config.get_option_value("title"), ConfigValue{std::string("from the backup")});
}

// Damaged files through the fuzz target, which aborts when a saved file does not read back to the
// values that were loaded or does not save again identically.
TEST(ModConfigFuzzReplay, DamagedFilesLoadAndSaveBackConsistently) {
    std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs("mod_config");
    // Without seeds the loop below would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(seeds.empty());
    for (const fuzz_support::Input& seed : seeds) {
        for (const fuzz_support::Input& damaged : fuzz_support::with_damaged_forms(seed, 3)) {
            EXPECT_EQ(fuzz_mod_config(damaged.data(), damaged.size()), 0);
        }
    }
    // Valid JSON nested 20000 levels deep, where code that recursed once per level could exhaust
    // the stack.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    // The second input is a title holding a byte that is not UTF-8. The third is given an explicit
    // length, since NUL bytes in a plain literal would end the string at once.
    const std::string inputs[] = {deep, "{\"mod_id\": \"fuzz.mod\", \"storage\": {\"title\": \"\xFF\"}}",
                                  std::string(3, '\0')};
    for (const std::string& input : inputs) {
        // The size is passed along with the pointer, so the input made of NUL bytes arrives as
        // three bytes and not as an empty one.
        EXPECT_EQ(fuzz_mod_config(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
    }
}

}  // namespace

}  // namespace mod_config_file_test
