// Finding mods in the mods folder and among the embedded mods, and opening them: manifests or
// default manifests, duplicate ids, games, content, stored option values and thumbnails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mod_archives.h"
#include "mod_context_fixture.h"
#include "recomp/game.h"
#include "recomp/mods/mod_context.h"
#include "support/temporary_folder.h"

namespace mod_opening_test {

namespace {

namespace fs = std::filesystem;
using recomp::mods::ModContentTypeId;
using recomp::mods::ModContext;
using recomp::mods::ModContextTestAccess;
using recomp::mods::ModOpenError;
using recomp::mods::ModOpenFailure;
using test_support::ArchiveMember;
using test_support::manifest_text;
using test_support::write_text;
using test_support::write_zip;

// No test here registers a content type, so both ids must match what a new ModContext already
// holds: the tests expect 0 for mod_syms.bin and 1 for patch.bps.
constexpr ModContentTypeId code_content = 0;
constexpr ModContentTypeId patch_content = 1;

// Gives each test its own folder and its own manager. Mods and configuration sit in sibling
// folders, so a scan of the mods folder never lists the configuration files.
class ModOpening : public ::testing::Test {
protected:
    // The configuration path is set through a free function, not on the manager, so each test
    // points it at its new folder before opening anything. The game "korvel" is the one
    // manifest_text names when it gets no second argument.
    ModOpening() {
        recomp::set_config_path(folder.path() / "config");
        manager.register_game("korvel");
    }

    fs::path mods() const {
        return folder.path() / "mods";
    }

    // Scans the mods folder, keeping what it printed.
    std::vector<ModOpenFailure> scan(const fs::path& mods_folder) {
        ::testing::internal::CaptureStdout();
        std::vector<ModOpenFailure> failures = manager.scan_mod_folder(mods_folder);
        // Replaces the text of the previous scan, so a check on printed sees only the latest one.
        printed = ::testing::internal::GetCapturedStdout();
        return failures;
    }

    // Turns the failures into a map so that tests compare them without relying on the order in
    // which the folder is listed. The emplace check also fails the test if one path is reported
    // twice, which a plain map would hide.
    std::map<fs::path, ModOpenError> errors_by_path(const std::vector<ModOpenFailure>& failures) const {
        std::map<fs::path, ModOpenError> errors;
        for (const ModOpenFailure& failure : failures) {
            EXPECT_TRUE(errors.emplace(failure.mod_path, failure.error).second) << failure.mod_path;
        }
        return errors;
    }

    // A set ignores the order of opening but also merges repeated ids, so tests that care about
    // duplicates check num_opened_mods as well.
    std::set<std::string> opened_ids() {
        std::set<std::string> ids;
        for (std::size_t i = 0; i < manager.num_opened_mods(); ++i) {
            ids.insert(manager.get_mod_id(i));
        }
        return ids;
    }

    const recomp::mods::ModHandle& opened(const std::string& mod_id) {
        for (std::size_t i = 0; i < manager.num_opened_mods(); ++i) {
            if (manager.get_mod_id(i) == mod_id) {
                return ModContextTestAccess::opened_mod(manager, i);
            }
        }
        // ADD_FAILURE records the failure without leaving the function, so a reference still has
        // to be returned afterwards.
        ADD_FAILURE() << mod_id << " is not opened";
        return ModContextTestAccess::opened_mod(manager, 0);
    }

    // The newline ties the match to the end of a printed line: "Opening mod a" is not satisfied by
    // "Opening mod abc".
    bool printed_line(const std::string& line) const {
        return printed.find(line + "\n") != std::string::npos;
    }

    // Declared before the manager, so it is constructed first and destroyed last; the folder
    // outlives the manager that works in it.
    test_support::TemporaryFolder folder;
    ModContext manager;
    std::string printed;
};

// Puts eight entries in one folder: two that open, four that fail and two that are skipped.
// Skipped entries only print a line and do not appear among the failures.
TEST_F(ModOpening, ScanOpensModsAndReportsEachFailure) {
    write_text(mods() / "MyMod" / "mod.json", manifest_text("my_mod"));
    write_zip(mods() / "a.ztk", {{.name = "mod.json", .content = manifest_text("a_mod"), .deflated = true}});
    write_text(mods() / "readme.txt", "read me");
    // A well-formed archive whose only difference is its upper-case extension: extensions are
    // matched by case, so it is skipped and b_mod never opens.
    write_zip(mods() / "B.ZTK", {{.name = "mod.json", .content = manifest_text("b_mod")}});
    write_text(mods() / "bad.ztk", "plain text, not an archive");
    // Starts with the signature of a zip end record but is 10 bytes long, while such a record
    // takes at least 22. A matching signature alone must not get it past InvalidZip.
    write_text(mods() / "tiny.ztk", "PK\x05\x06 short");
    // The manifest name is matched by case too, so on a case-sensitive file system this folder has
    // no manifest.
    write_text(mods() / "nomanifest" / "Mod.json", manifest_text("no_mod"));
    // The manifest has to lie at the root of the archive; one inside a subfolder is not searched
    // for.
    write_zip(mods() / "nested.ztk", {{.name = "MyMod/mod.json", .content = manifest_text("nested_mod")}});

    std::vector<ModOpenFailure> failures = scan(mods());

    const std::map<fs::path, ModOpenError> expected = {
        {mods() / "bad.ztk", ModOpenError::InvalidZip},
        {mods() / "tiny.ztk", ModOpenError::InvalidZip},
        {mods() / "nomanifest", ModOpenError::NoManifest},
        {mods() / "nested.ztk", ModOpenError::NoManifest},
    };
    EXPECT_EQ(errors_by_path(failures), expected);
    for (const ModOpenFailure& failure : failures) {
        EXPECT_EQ(failure.detail, "") << failure.mod_path;
    }
    EXPECT_EQ(opened_ids(), (std::set<std::string>{"my_mod", "a_mod"}));
    EXPECT_EQ(opened("my_mod").manifest.mod_root_path, mods() / "MyMod");
    EXPECT_EQ(opened("a_mod").manifest.mod_root_path, mods() / "a.ztk");
    // Folders and skipped files are printed under their full names, while an archive being opened
    // loses its extension: a.ztk gives "Opening mod a".
    for (const char* line :
         {"Opening mod MyMod", "Opening mod a", "Opening mod bad", "Opening mod tiny", "Opening mod nomanifest",
          "Opening mod nested", "Skipping non-mod readme.txt", "Skipping non-mod B.ZTK"}) {
        EXPECT_TRUE(printed_line(line)) << line << " in:\n" << printed;
    }

    // A second scan replaces the first: the same mods, no duplicates of the first scan's ids.
    failures = scan(mods());
    // Had the ids of the first scan stayed claimed, my_mod and a_mod would turn up here as
    // DuplicateMod.
    EXPECT_EQ(errors_by_path(failures), expected);
    // Counts the mods instead of comparing ids, because opened_ids would merge a mod that was
    // listed twice.
    EXPECT_EQ(manager.num_opened_mods(), 2u);
}

// Covers a path that does not exist and one that names a regular file. Both give no failure, no
// mod and no printed line, so a player without a mods folder sees no error.
TEST_F(ModOpening, MissingFolderGivesNothing) {
    write_text(mods() / "not_a_folder", "file");
    for (const fs::path& path : {mods() / "absent", mods() / "not_a_folder"}) {
        EXPECT_TRUE(scan(path).empty()) << path;
        EXPECT_EQ(manager.num_opened_mods(), 0u) << path;
        EXPECT_EQ(printed, "") << path;
    }
}

// A link to itself cannot be followed and is skipped with a line; a link to the mods folder is a
// folder without mod.json. Neither stops the scan, which does not descend into folders.
TEST_F(ModOpening, LinkLoopsNeitherHangNorEndTheScan) {
    // Creating a symbolic link does not create its parent folder, so the mods folder has to exist
    // first.
    fs::create_directories(mods());
    // Following this link ends in an error, whereas the link to the absent gone.ztk below merely
    // resolves to "not found". That is why the two are expected to print different lines.
    fs::create_symlink(mods() / "loop", mods() / "loop");
    fs::create_directory_symlink(mods(), mods() / "up");
    // The extension fits but there is no file behind it, so the entry counts as a non-mod and not
    // as an InvalidZip failure.
    fs::create_symlink(mods() / "gone.ztk", mods() / "broken.ztk");
    // A sound archive among the links shows that the scan carries on past them, whatever the
    // listing order.
    write_zip(mods() / "a.ztk", {{.name = "mod.json", .content = manifest_text("a_mod")}});

    std::vector<ModOpenFailure> failures = scan(mods());

    EXPECT_EQ(errors_by_path(failures), (std::map<fs::path, ModOpenError>{{mods() / "up", ModOpenError::NoManifest}}));
    EXPECT_EQ(opened_ids(), (std::set<std::string>{"a_mod"}));
    EXPECT_TRUE(printed_line("Skipping unreadable mods folder entry loop")) << printed;
    EXPECT_TRUE(printed_line("Skipping non-mod broken.ztk")) << printed;
}

TEST_F(ModOpening, ScanIsRefusedWhileModsAreLoaded) {
    write_text(mods() / "MyMod" / "mod.json", manifest_text("my_mod"));
    scan(mods());
    ASSERT_EQ(manager.num_opened_mods(), 1u);
    write_text(mods() / "Other" / "mod.json", manifest_text("other_mod"));
    // From here on the scan must leave the opened list alone. It returns no failures, and
    // other_mod, which would otherwise open, stays out.
    ModContextTestAccess::mark_loaded(manager, "my_mod", 0);
    EXPECT_TRUE(scan(mods()).empty());
    EXPECT_EQ(opened_ids(), (std::set<std::string>{"my_mod"}));
}

TEST_F(ModOpening, OpenFromPathResults) {
    write_text(mods() / "file.ztk", "text");
    fs::create_directories(mods());
    struct Case {
        fs::path path;
        ModOpenError expected;
    };
    // Each path gets one step further than the one before: nothing there, neither file nor folder
    // (a device), a file that is not an archive, and a folder without mod.json.
    const Case cases[] = {
        {mods() / "missing", ModOpenError::DoesNotExist},
        {"/dev/null", ModOpenError::NotFileOrFolder},
        {mods() / "file.ztk", ModOpenError::InvalidZip},
        {mods(), ModOpenError::NoManifest},
    };
    for (const Case& c : cases) {
        // Starts with text in it so that the check below proves the call clears the detail even
        // when it has nothing to report.
        std::string detail = "left over";
        EXPECT_EQ(manager.open_mod_from_path(c.path, detail, {}, true), c.expected) << c.path;
        EXPECT_EQ(detail, "") << c.path;
    }
    std::string detail;
    std::vector<uint8_t> text = {'n', 'o', 'p', 'e'};
    EXPECT_EQ(manager.open_mod_from_memory(text, detail, {}, true), ModOpenError::InvalidZip);
    EXPECT_EQ(manager.num_opened_mods(), 0u);
}

// The first of two archives with one id (in listing order) opens; the second is a duplicate.
TEST_F(ModOpening, SecondModOfAnIdIsADuplicate) {
    write_zip(mods() / "first.ztk", {{.name = "mod.json", .content = manifest_text("same")}});
    write_zip(mods() / "second.ztk", {{.name = "mod.json", .content = manifest_text("same")}});
    std::vector<fs::path> listed;
    // The order of a directory listing is unspecified, so the test takes it from the file system
    // instead of assuming that first.ztk comes before second.ztk.
    for (const fs::directory_entry& entry : fs::directory_iterator(mods())) {
        listed.push_back(entry.path());
    }
    ASSERT_EQ(listed.size(), 2u);

    std::vector<ModOpenFailure> failures = scan(mods());

    // Fatal, because the checks below index into the list; the same goes for the size of listed
    // above.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mod_path, listed[1]);
    EXPECT_EQ(failures[0].error, ModOpenError::DuplicateMod);
    EXPECT_EQ(failures[0].detail, "same");
    ASSERT_EQ(manager.num_opened_mods(), 1u);
    EXPECT_EQ(manager.get_mod_path(0), listed[0]);
}

// A mod for an unregistered game fails, but its id stays claimed for the rest of the scan.
TEST_F(ModOpening, WrongGameKeepsTheIdClaimed) {
    write_text(mods() / "Wrong" / "mod.json", manifest_text("the_mod", "elsewhere"));
    write_text(mods() / "Right" / "mod.json", manifest_text("the_mod"));
    std::string detail;
    // The mods are opened directly, without a scan, so the claim on the id has to last from one
    // call to the next.
    EXPECT_EQ(manager.open_mod_from_path(mods() / "Wrong", detail, {}, true), ModOpenError::WrongGame);
    EXPECT_EQ(detail, "elsewhere");
    // Right has a registered game and would open on its own; only the id claimed by the failed
    // Wrong stops it.
    EXPECT_EQ(manager.open_mod_from_path(mods() / "Right", detail, {}, true), ModOpenError::DuplicateMod);
    EXPECT_EQ(detail, "the_mod");
    EXPECT_EQ(manager.num_opened_mods(), 0u);
}

TEST_F(ModOpening, ManifestErrorsComeBackWithTheirDetail) {
    write_text(mods() / "NoId" / "mod.json", R"({"game_id": "korvel"})");
    // Cut-off JSON fails in parsing, before any field is looked up, so it is told apart from the
    // well-formed manifest above that lacks its id.
    write_text(mods() / "Broken" / "mod.json", "{");
    std::string detail;
    EXPECT_EQ(manager.open_mod_from_path(mods() / "NoId", detail, {}, true), ModOpenError::MissingManifestField);
    EXPECT_EQ(detail, "id");
    EXPECT_EQ(manager.open_mod_from_path(mods() / "Broken", detail, {}, true), ModOpenError::FailedToParseManifest);
    EXPECT_EQ(manager.num_opened_mods(), 0u);
}

TEST_F(ModOpening, ContentTypesDecideWhetherAModIsToggleable) {
    // A .pak may carry only patch content and must have a manifest. Code files inside one are
    // therefore not counted as content.
    ASSERT_TRUE(manager.register_container_type("pak", {patch_content}, true));
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* extension;  // empty: a folder
        // Compared as a vector, so order matters: "both" lists patch.bps first and still expects
        // code (0) before patch (1).
        std::vector<ModContentTypeId> content;
        bool toggleable;
    };
    // A mod is toggleable at run time exactly when no content type was found in it. The same
    // mod_syms.bin makes the folder "symbols" fixed but leaves "code_archive" toggleable, since a
    // .pak does not admit code.
    const Case cases[] = {
        {"binary_only", {"mod_binary.bin"}, "", {}, true},
        {"symbols", {"mod_syms.bin", "mod_binary.bin"}, "", {code_content}, false},
        {"patch", {"patch.bps"}, "", {patch_content}, false},
        {"both", {"patch.bps", "mod_syms.bin"}, "", {code_content, patch_content}, false},
        {"patch_archive", {"patch.bps", "mod_syms.bin"}, ".pak", {patch_content}, false},
        {"code_archive", {"mod_syms.bin"}, ".pak", {}, true},
        {"ztk_archive", {"patch.bps", "mod_syms.bin"}, ".ztk", {code_content, patch_content}, false},
    };
    for (const Case& c : cases) {
        std::vector<ArchiveMember> members = {{.name = "mod.json", .content = manifest_text(c.name)}};
        for (const std::string& file : c.files) {
            members.push_back({.name = file, .content = "content of " + file});
        }
        if (std::string(c.extension).empty()) {
            for (const ArchiveMember& member : members) {
                write_text(mods() / c.name / member.name, member.content);
            }
        } else {
            write_zip(mods() / (std::string(c.name) + c.extension), members);
        }
    }

    std::vector<ModOpenFailure> failures = scan(mods());

    EXPECT_TRUE(failures.empty());
    for (const Case& c : cases) {
        const recomp::mods::ModHandle& mod = opened(c.name);
        EXPECT_EQ(mod.content_types, c.content) << c.name;
        EXPECT_EQ(mod.runtime_toggleable, c.toggleable) << c.name;
    }
}

TEST_F(ModOpening, ThumbnailPrefersDdsThenPng) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string thumbnail;
    };
    // The first case stores the PNG ahead of the DDS, so the expected DDS shows a fixed preference
    // and not the order in the archive. A mod with neither gives empty bytes.
    const Case cases[] = {
        {"both", {"thumb.png", "thumb.dds"}, "bytes of thumb.dds"},
        {"png", {"thumb.png"}, "bytes of thumb.png"},
        {"none", {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<ArchiveMember> members = {{.name = "mod.json", .content = manifest_text(c.name)}};
        for (const std::string& file : c.files) {
            members.push_back({.name = file, .content = "bytes of " + file, .deflated = true});
        }
        write_zip(mods() / (std::string(c.name) + ".ztk"), members);
    }
    EXPECT_TRUE(scan(mods()).empty());
    for (const Case& c : cases) {
        const std::vector<char>& thumbnail = manager.get_mod_thumbnail(c.name);
        EXPECT_EQ(std::string(thumbnail.begin(), thumbnail.end()), c.thumbnail) << c.name;
    }
}

// A thumbnail is read when it is first asked for, not when the mod is opened: the mods of a run
// hold no thumbnail that is never shown, and a folder mod shows the picture it has by then.
// Once read it is kept.
TEST_F(ModOpening, ThumbnailIsReadWhenFirstAskedFor) {
    write_text(mods() / "Pictured" / "mod.json", manifest_text("pictured"));
    write_text(mods() / "Pictured" / "thumb.png", "at the scan");
    EXPECT_TRUE(scan(mods()).empty());
    EXPECT_FALSE(opened("pictured").thumbnail.has_value());
    // The three contents tell the moments of reading apart: "at the scan" would mean the picture
    // was read on opening, and "later" that it was read again instead of kept.
    write_text(mods() / "Pictured" / "thumb.png", "when shown");
    const std::vector<char>& shown = manager.get_mod_thumbnail("pictured");
    EXPECT_EQ(std::string(shown.begin(), shown.end()), "when shown");
    write_text(mods() / "Pictured" / "thumb.png", "later");
    const std::vector<char>& again = manager.get_mod_thumbnail("pictured");
    EXPECT_EQ(std::string(again.begin(), again.end()), "when shown");
}

// An id names the mod's configuration file, so one that is not a plain file name is refused when
// the mod is opened, with the key as detail, and nothing is written.
TEST_F(ModOpening, IdsThatAreNotPlainFileNamesAreRefused) {
    // The configuration file is the id plus ".json" in config/mod_config, so "../../escape" would
    // climb to escape.json in the test's own folder, the same file the absolute id would reach. In
    // JSON text, the last two values stand for a backslash and a NUL character inside the id.
    const std::vector<std::pair<std::string, std::string>> ids = {{"parent", ".."},
                                                                  {"dot", "."},
                                                                  {"absolute", (folder.path() / "escape").string()},
                                                                  {"climbing", "../../escape"},
                                                                  {"empty", ""},
                                                                  {"backslash", "a\\\\b"},
                                                                  {"nul", "a\\u0000b"}};
    for (const auto& [name, id] : ids) {
        write_zip(mods() / (name + ".ztk"), {{.name = "mod.json", .content = manifest_text(id)}});
    }
    // Dots and hyphens within a name are allowed; only an id that is "." or ".." as a whole is
    // refused for its dots.
    write_zip(mods() / "plain.ztk", {{.name = "mod.json", .content = manifest_text("plain.name-1")}});
    std::vector<ModOpenFailure> failures = scan(mods());
    ASSERT_EQ(failures.size(), ids.size());
    for (const ModOpenFailure& failure : failures) {
        EXPECT_EQ(failure.error, ModOpenError::IncorrectManifestFieldType) << failure.mod_path;
        EXPECT_EQ(failure.detail, "id") << failure.mod_path;
    }
    EXPECT_EQ(opened_ids(), (std::set<std::string>{"plain.name-1"}));
    EXPECT_FALSE(fs::exists(folder.path() / "escape.json"));
}

// A manifest is read only when its declared size is within its ceiling; one byte more is
// refused before anything is read, with both sizes in the detail, in an archive (whatever its
// compression) and in a folder alike.
TEST_F(ModOpening, AManifestAboveItsCeilingIsRefusedWithBothSizes) {
    const uint64_t ceiling = recomp::mods::mod_manifest_ceiling;
    const std::string manifest = manifest_text("at_ceiling");
    // Takes off the closing brace, pads with spaces, which JSON ignores, and puts the brace back.
    // With a 200-byte manifest and a ceiling of 1000 that is 199 + 800 + 1 = 1000 bytes. The
    // unpadded manifest must be smaller than the ceiling, or the unsigned subtraction wraps.
    const std::string padded =
        manifest.substr(0, manifest.size() - 1) + std::string(ceiling - manifest.size(), ' ') + "}";
    write_zip(mods() / "at.ztk", {{.name = "mod.json", .content = padded, .deflated = true}});
    // All three mods share one id. The oversized ones must fail before they claim it, or at.ztk
    // could end up as a duplicate, depending on the listing order.
    write_zip(mods() / "above.ztk", {{.name = "mod.json", .content = padded + " ", .deflated = true}});
    write_text(mods() / "AboveFolder" / "mod.json", padded + "\n");
    std::vector<ModOpenFailure> failures = scan(mods());
    const std::string detail = "mod.json: " + std::to_string(ceiling + 1) + " bytes, more than the " +
                               std::to_string(ceiling) + " bytes of a mod manifest";
    ASSERT_EQ(failures.size(), 2u);
    for (const ModOpenFailure& failure : failures) {
        EXPECT_EQ(failure.error, ModOpenError::FileError) << failure.mod_path;
        EXPECT_EQ(failure.detail, detail) << failure.mod_path;
    }
    EXPECT_EQ(opened_ids(), (std::set<std::string>{"at_ceiling"}));
}

TEST_F(ModOpening, ContainerWithoutManifestRequirementGetsADefaultManifest) {
    manager.register_game("sequel");
    // The false lifts the need for a manifest. The empty type list does not rule content out, as
    // the patch is still found below.
    ASSERT_TRUE(manager.register_container_type("ext", {}, false));
    // Only the last extension is removed to form the id and display name, so Cool.Mod.ext becomes
    // "Cool.Mod".
    write_zip(mods() / "Cool.Mod.ext", {{.name = "patch.bps", .content = "patch"}});
    // The same content in a .ztk still fails, so the default manifest depends on the container
    // type and not on what is inside.
    write_zip(mods() / "plain.ztk", {{.name = "patch.bps", .content = "patch"}});

    std::vector<ModOpenFailure> failures = scan(mods());

    EXPECT_EQ(errors_by_path(failures),
              (std::map<fs::path, ModOpenError>{{mods() / "plain.ztk", ModOpenError::NoManifest}}));
    const recomp::mods::ModHandle& mod = opened("Cool.Mod");
    EXPECT_EQ(mod.manifest.display_name, "Cool.Mod");
    EXPECT_EQ(mod.manifest.authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(recomp::version_to_string(mod.manifest.version), "0.0.0");
    EXPECT_EQ(recomp::version_to_string(mod.manifest.minimum_recomp_version), "0.0.0");
    EXPECT_EQ(mod.manifest.description, "");
    EXPECT_TRUE(mod.manifest.enabled_by_default);
    EXPECT_FALSE(mod.manifest.custom_gamemode);
    EXPECT_TRUE(mod.manifest.dependencies.empty());
    EXPECT_EQ(mod.manifest.mod_root_path, mods() / "Cool.Mod.ext");
    // A default manifest names no game of its own choosing, so it covers all registered games; the
    // set leaves their order open.
    EXPECT_EQ(std::set<std::string>(mod.manifest.mod_game_ids.begin(), mod.manifest.mod_game_ids.end()),
              (std::set<std::string>{"korvel", "sequel"}));
    EXPECT_TRUE(mod.is_for_game(0));
    EXPECT_TRUE(mod.is_for_game(1));
    EXPECT_EQ(mod.content_types, std::vector<ModContentTypeId>{patch_content});
    EXPECT_TRUE(mod.config.get_schema().options.empty());
    EXPECT_TRUE(printed_line("Opening mod Cool.Mod")) << printed;
}

TEST_F(ModOpening, StoredOptionValuesAreLoaded) {
    const std::string manifest = R"({"game_id": "korvel", "id": "valued", "display_name": "Valued",
        "version": "2.0.0", "authors": [], "minimum_recomp_version": "0.1.0",
        "config_schema": {"options": [{"id": "speed", "name": "Speed", "type": "Number", "default": 2.5}]}})";
    write_text(mods() / "Valued" / "mod.json", manifest);
    // The stored values are found by mod id, in a file named after it. The integer 7 in the file
    // comes back as the number 7.0, in place of the default 2.5.
    write_text(folder.path() / "config" / "mod_config" / "valued.json",
               R"({"mod_id": "valued", "mod_version": "2.0.0", "recomp_version": "1.0.0", "storage": {"speed": 7}})");
    write_text(mods() / "Fresh" / "mod.json", R"({"game_id": "korvel", "id": "fresh", "display_name": "Fresh",
        "version": "1.0.0", "authors": [], "minimum_recomp_version": "0.1.0",
        "config_schema": {"options": [{"id": "speed", "name": "Speed", "type": "Number", "default": 2.5}]}})");
    // A stored file that cannot be parsed does not stop the mod from opening: the scan reports no
    // failure and the option keeps its default of 2.5.
    write_text(folder.path() / "config" / "mod_config" / "fresh.json", "not json");

    EXPECT_TRUE(scan(mods()).empty());

    EXPECT_EQ(manager.get_mod_config_value_by_id("valued", "speed"), recomp::config::ConfigValue(7.0));
    EXPECT_EQ(manager.get_mod_config_value_by_id("fresh", "speed"), recomp::config::ConfigValue(2.5));
}

// Embedded mods come after the folder; one named after an opened id steps aside silently.
TEST_F(ModOpening, EmbeddedModsAfterTheFolder) {
    write_text(mods() / "MyMod" / "mod.json", manifest_text("my_mod"));
    // The manifest is broken on purpose. If this mod were opened in spite of its taken name, a
    // parse failure would be reported, so its absence shows that the name is checked first.
    const std::vector<uint8_t> same_name =
        test_support::zip_bytes(folder.path(), {{.name = "mod.json", .content = "{"}});
    // Its registered name "copy" is free, so it gets as far as its manifest, whose id is taken.
    // This clash is reported, unlike the one by name.
    const std::vector<uint8_t> same_id =
        test_support::zip_bytes(folder.path(), {{.name = "mod.json", .content = manifest_text("my_mod")}});
    const std::vector<uint8_t> fresh =
        test_support::zip_bytes(folder.path(), {{.name = "mod.json", .content = manifest_text("fresh_mod")}});
    const std::vector<uint8_t> junk = {'j', 'u', 'n', 'k'};
    manager.register_embedded_mod("my_mod", same_name);
    manager.register_embedded_mod("copy", same_id);
    manager.register_embedded_mod("fresh", fresh);
    manager.register_embedded_mod("junk", junk);

    std::vector<ModOpenFailure> failures = scan(mods());

    ASSERT_EQ(failures.size(), 2u);
    std::map<fs::path, ModOpenFailure> by_path;
    for (const ModOpenFailure& failure : failures) {
        // An embedded mod has no file, so its failure carries the name it was registered under as
        // the path.
        by_path[failure.mod_path] = failure;
    }
    EXPECT_EQ(by_path["copy"].error, ModOpenError::DuplicateMod);
    EXPECT_EQ(by_path["copy"].detail, "my_mod");
    EXPECT_EQ(by_path["junk"].error, ModOpenError::InvalidZip);
    EXPECT_EQ(opened_ids(), (std::set<std::string>{"my_mod", "fresh_mod"}));
    // With no file or folder behind it, an opened embedded mod has an empty root path.
    EXPECT_EQ(opened("fresh_mod").manifest.mod_root_path, fs::path());
    EXPECT_EQ(manager.get_mod_path(0), mods() / "MyMod");
    // Compares the whole output, which shows that embedded mods print no line, whether they open,
    // fail or step aside.
    EXPECT_EQ(printed, "Opening mod MyMod\n");
}

}  // namespace

}  // namespace mod_opening_test
