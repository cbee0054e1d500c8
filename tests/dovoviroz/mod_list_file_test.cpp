// mods.json: what the reader takes from good, damaged and oddly typed files and their backups,
// the exact form the writer produces, and writes that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"
#include "recomp/mods/mod_config.h"
#include "recomp/mods/mod_list_file.h"
#include "support/temporary_folder.h"

// Declared at global scope, so the call in the replay test at the end links to the fuzz target's
// own function. Moved inside the test namespace, the declaration would name a different function
// and the link would fail.
int fuzz_mods_json(const uint8_t* data, std::size_t size);

namespace mod_list_file_test {

namespace {

namespace fs = std::filesystem;
using recomp::mods::load_mods_json;
using recomp::mods::ModIdSet;
using recomp::mods::save_mods_json;

// Binary mode writes the bytes exactly, without line break translation, which the size tests need.
// The temporary stream closes at the end of the statement, so the text is on disk before the next
// read. An existing file is replaced.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a comparison
// with this text does not prove by itself that the file exists.
std::string read_text(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// What one read gave, starting from outputs that show what was left untouched.
struct Read {
    bool parsed = false;
    // "before" marks an output the reader did not assign. It tells a mode left alone from one
    // emptied: a number as the mode must give "", while a missing member must keep "before".
    std::string latest_game_mode = "before";
    // Starts empty and has no marker, so an untouched set and a cleared one look the same here.
    std::vector<std::string> enabled;  // sorted
    std::vector<std::string> order = {"before"};

    // Compares all the members, so one EXPECT_EQ also proves that the outputs a case does not
    // mention kept their markers.
    bool operator==(const Read&) const = default;
};

Read read_mods_json(const fs::path& file) {
    Read read;
    ModIdSet enabled;
    // The result tells whether a text parsed, not whether a member was taken: the text 42 gives
    // true and leaves the outputs as they were.
    read.parsed = load_mods_json(file, read.latest_game_mode, enabled, read.order);
    read.enabled.assign(enabled.begin(), enabled.end());
    // ModIdSet's own iteration order is not relied on, so the ids are sorted before they are
    // compared with an expected list.
    std::sort(read.enabled.begin(), read.enabled.end());
    return read;
}

// GoogleTest finds this operator through the namespace of Read and uses it for failure messages,
// so it has to stay in the same namespace as the type.
std::ostream& operator<<(std::ostream& out, const Read& read) {
    out << (read.parsed ? "parsed" : "not parsed") << ", mode \"" << read.latest_game_mode << "\", enabled";
    for (const std::string& id : read.enabled) {
        out << " " << id;
    }
    out << ", order";
    for (const std::string& id : read.order) {
        out << " " << id;
    }
    return out;
}

class ModsJsonFile : public ::testing::Test {
protected:
    // Must stay declared before the two paths: members are initialised in declaration order, and
    // both paths are built from it. GoogleTest makes a new fixture object for each test, so tests
    // do not see one another's files.
    test_support::TemporaryFolder folder;
    fs::path file = folder.path() / "mods.json";
    fs::path backup = folder.path() / "mods.json.bak";
};

// No backup is written in this test, so a text that does not parse has nothing to fall back on and
// must report false with the markers in place.
TEST_F(ModsJsonFile, EachMemberIsTakenOnlyInItsOwnType) {
    struct Case {
        const char* name;
        std::string text;
        Read expected;
    };
    // The two lists treat a wrong element differently from a wrong type. An order given as a
    // string is ignored and keeps "before", but ["a", 2] is an array, so the old order is dropped
    // and the result is empty, not ["a"]. Likewise, one number among the enabled ids discards the
    // valid "a" and "b" with it.
    const Case cases[] = {
        {"every member",
         R"({"enabled_mods": ["b", "a"], "latest_game_mode": "story", "mod_order": ["c", "a"]})",
         {true, "story", {"a", "b"}, {"c", "a"}}},
        {"no members", "{}", {true, "before", {}, {"before"}}},
        {"extra text after the object", R"({"latest_game_mode": "story"} and more {)", {true, "story", {}, {"before"}}},
        {"a byte-order mark", "\xEF\xBB\xBF{\"latest_game_mode\": \"story\"}", {true, "story", {}, {"before"}}},
        {"a number among the enabled ids", R"({"enabled_mods": ["a", 1, "b"]})", {true, "before", {}, {"before"}}},
        {"enabled ids as a string", R"({"enabled_mods": "a"})", {true, "before", {}, {"before"}}},
        {"the order as a string", R"({"mod_order": "a"})", {true, "before", {}, {"before"}}},
        {"a number in the order", R"({"mod_order": ["a", 2]})", {true, "before", {}, {}}},
        {"an empty order", R"({"mod_order": []})", {true, "before", {}, {}}},
        {"a number as the game mode", R"({"latest_game_mode": 5})", {true, "", {}, {"before"}}},
        {"null as the game mode", R"({"latest_game_mode": null})", {true, "", {}, {"before"}}},
        {"unknown members", R"({"other": [1, {"x": 2}], "mod_order": ["a"]})", {true, "before", {}, {"a"}}},
        {"an array, not an object", R"(["a", "b"])", {true, "before", {}, {"before"}}},
        {"a number, not an object", "42", {true, "before", {}, {"before"}}},
        {"a comment", "{\"mod_order\": [\"a\"] // note\n}", {false, "before", {}, {"before"}}},
        {"an empty file", "", {false, "before", {}, {"before"}}},
        {"a cut file", R"({"enabled_mods": ["a")", {false, "before", {}, {"before"}}},
    };
    for (const Case& c : cases) {
        write_text(file, c.text);
        EXPECT_EQ(read_mods_json(file), c.expected) << c.name;
    }
}

TEST_F(ModsJsonFile, AFileThatDoesNotReadGivesWayToItsBackup) {
    const std::string good_backup = R"({"latest_game_mode": "from backup"})";
    struct Case {
        const char* name;
        // Optional, because a missing file and an empty one are different cases: nullopt writes
        // nothing, while "" creates a file of zero bytes.
        std::optional<std::string> file_text;  // none: no file
        std::optional<std::string> backup_text;
        Read expected;
    };
    const Case cases[] = {
        {"an empty file, no backup", "", std::nullopt, {false, "before", {}, {"before"}}},
        {"an empty file, a good backup", "", good_backup, {true, "from backup", {}, {"before"}}},
        {"no file, a good backup", std::nullopt, good_backup, {true, "from backup", {}, {"before"}}},
        {"a damaged file, a damaged backup", "{", "[", {false, "before", {}, {"before"}}},
        {"a good file wins over the backup",
         R"({"latest_game_mode": "file"})",
         good_backup,
         {true, "file", {}, {"before"}}},
        {"neither", std::nullopt, std::nullopt, {false, "before", {}, {"before"}}},
    };
    for (const Case& c : cases) {
        // Leftovers of the previous case must go, or "neither" would read the good file written
        // just before it. Removing a path that does not exist is not an error.
        fs::remove(file);
        fs::remove(backup);
        if (c.file_text) {
            write_text(file, *c.file_text);
        }
        if (c.backup_text) {
            write_text(backup, *c.backup_text);
        }
        EXPECT_EQ(read_mods_json(file), c.expected) << c.name;
    }
}

TEST_F(ModsJsonFile, TheWrittenFileHasItsKeysInOrderFourSpaceIndentationAndNoFinalLineBreak) {
    ASSERT_TRUE(save_mods_json(file, "vanilla", {"only"}, {"b", "a", "caf\xC3\xA9"}));
    EXPECT_EQ(read_text(file),
              "{\n"
              "    \"enabled_mods\": [\n"
              "        \"only\"\n"
              "    ],\n"
              "    \"latest_game_mode\": \"vanilla\",\n"
              "    \"mod_order\": [\n"
              "        \"b\",\n"
              "        \"a\",\n"
              "        \"caf\xC3\xA9\"\n"
              "    ]\n"
              "}");
    // Saving over the first file checks two things at once: empty lists stay on one line as [],
    // and the first file becomes the backup examined below.
    ASSERT_TRUE(save_mods_json(file, "", {}, {}));
    EXPECT_EQ(read_text(file),
              "{\n"
              "    \"enabled_mods\": [],\n"
              "    \"latest_game_mode\": \"\",\n"
              "    \"mod_order\": []\n"
              "}");
    EXPECT_TRUE(read_text(backup).starts_with("{\n    \"enabled_mods\": [\n        \"only\""));  // the previous file
}

TEST_F(ModsJsonFile, AnIdThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    // The byte FF cannot occur in UTF-8, and C3 opens a two-byte sequence that is cut short here.
    // Each becomes U+FFFD, the bytes EF BF BD, so such an id reads back different from the one
    // that was saved.
    ASSERT_TRUE(save_mods_json(file, "mode\xFF", {"bad\xC3"}, {"bad\xC3"}));
    EXPECT_EQ(read_mods_json(file), (Read{true, "mode\xEF\xBF\xBD", {"bad\xEF\xBF\xBD"}, {"bad\xEF\xBF\xBD"}}));
}

// The write goes through the safe writer: when it cannot complete, mods.json and its backup
// keep what they held.
TEST_F(ModsJsonFile, AFailedWriteKeepsTheFileAndItsBackup) {
    write_text(file, R"({"latest_game_mode": "current"})");
    write_text(backup, R"({"latest_game_mode": "older"})");
    fs::create_directory(folder.path() / "mods.json.temp");  // the writer's temporary file cannot be made
    EXPECT_FALSE(save_mods_json(file, "new", {"a"}, {"a"}));
    EXPECT_EQ(read_text(file), R"({"latest_game_mode": "current"})");
    // The backup must still say "older". A writer that moved the current file to the backup before
    // it had its temporary file would leave "current" here.
    EXPECT_EQ(read_text(backup), R"({"latest_game_mode": "older"})");
}

// A mods.json one byte above the ceiling is refused before it is read, with a line giving both
// sizes, and its backup is read instead; one at the ceiling is read. A folder in its place is
// named too.
TEST_F(ModsJsonFile, AFileAboveTheCeilingOrAFolderIsRefusedWithALineAndTheBackupRead) {
    const std::size_t ceiling = recomp::config::configuration_file_ceiling;
    const std::string head = R"({"latest_game_mode": "kept")";
    // The object is stretched with spaces before its closing brace. The head has 27 bytes, so
    // ceiling - 27 - 1 spaces and the brace make exactly the ceiling.
    const std::string at_ceiling = head + std::string(ceiling - head.size() - 1, ' ') + "}";
    write_text(file, at_ceiling);
    EXPECT_EQ(read_mods_json(file).latest_game_mode, "kept");

    // Written only after the first read, so the "kept" above cannot have come from a backup.
    write_text(backup, R"({"latest_game_mode": "from the backup"})");
    // One more space after the brace leaves the JSON valid, so size is the only ground for
    // refusing it.
    write_text(file, at_ceiling + " ");
    ::testing::internal::CaptureStdout();
    Read read = read_mods_json(file);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Skipped " + file.string() + ": " +
                                                            std::to_string(ceiling + 1) + " bytes, more than the " +
                                                            std::to_string(ceiling) + " bytes of the mod list\n");
    EXPECT_EQ(read.latest_game_mode, "from the backup");

    // The regular file has to go first, since a folder cannot be created under a name that a file
    // holds.
    fs::remove(file);
    fs::create_directory(file);
    ::testing::internal::CaptureStdout();
    read = read_mods_json(file);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Skipped " + file.string() + ": a folder, not a file\n");
    EXPECT_EQ(read.latest_game_mode, "from the backup");
}

// Refused or absurd places and contents: nothing is read, nothing crashes, nothing is written.
TEST(ModsJsonBadInput, FoldersFilesAndRandomBytesInItsPlaceAreSurvived) {
    test_support::TemporaryFolder folder;
    fs::create_directory(folder.path() / "mods.json");  // a folder named mods.json
    ::testing::internal::CaptureStdout();
    // There is no backup in this folder, so the result is the untouched default. The line about
    // the folder is captured only to keep it out of the test output.
    EXPECT_EQ(read_mods_json(folder.path() / "mods.json"), Read{});
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(save_mods_json(folder.path() / "mods.json", "m", {}, {}));
    EXPECT_TRUE(fs::is_directory(folder.path() / "mods.json"));

    write_text(folder.path() / "plain", "a file, not a folder");
    EXPECT_FALSE(save_mods_json(folder.path() / "plain" / "mods.json", "m", {}, {}));  // a folder that cannot exist

    // The seed is fixed and the standard defines this generator's sequence, so a failing round
    // fails again on the next run.
    std::mt19937 random(192);
    for (int round = 0; round < 50; ++round) {
        // The length is 0 to 511 bytes, so an empty file is among the possible inputs.
        std::string bytes(static_cast<std::size_t>(random() % 512), '\0');
        std::generate(bytes.begin(), bytes.end(), [&] {
            return static_cast<char>(random());
        });
        write_text(folder.path() / "random.json", bytes);
        Read read = read_mods_json(folder.path() / "random.json");
        Read untouched;
        // Random bytes can happen to be valid JSON, a lone digit for instance, so either parse
        // result is accepted. The other members must still hold their starting values.
        untouched.parsed = read.parsed;
        EXPECT_EQ(read, untouched) << round;  // nothing taken from noise
    }
}

// Seeds and their damaged forms through the fuzz target, which aborts when what was read does
// not save and read back the same, or the mods' state does not survive a save and restore.
TEST(ModsJsonFuzzReplay, DamagedFilesLoadAndSaveBackConsistently) {
    std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs("mods_json");
    // Without seeds the loops below would not run and the test would pass without checking
    // anything.
    ASSERT_FALSE(seeds.empty());
    for (const fuzz_support::Input& seed : seeds) {
        for (const fuzz_support::Input& damaged : fuzz_support::with_damaged_forms(seed, 4)) {
            EXPECT_EQ(fuzz_mods_json(damaged.data(), damaged.size()), 0);
        }
    }
    // The first text nests 20000 arrays to strain a parser that recurses. The second has an id
    // holding a zero character, written as a JSON escape because the literal is raw, and a
    // repeated "e" in the order. The third needs the count constructor, since a plain literal
    // would end at its first zero byte.
    const std::string inputs[] = {std::string(20000, '[') + std::string(20000, ']'),
                                  R"({"enabled_mods": ["\u0000", "a"], "mod_order": ["e", "e", "a"]})",
                                  std::string(3, '\0')};
    for (const std::string& input : inputs) {
        EXPECT_EQ(fuzz_mods_json(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
    }
}

}  // namespace

}  // namespace mod_list_file_test
