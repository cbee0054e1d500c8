// The data folder, its paths, and ulvo.json on disk: loading, saving through the safe file
// writer, and what a crash or an unwritable folder leaves behind.
#include "ulvo/configuration_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/safe_file.h"
#include "support/child_process.h"
#include "support/scoped_environment.h"
#include "support/temporary_folder.h"

namespace configuration_file_test {

namespace {

namespace fs = std::filesystem;
using Ulvo::UserConfiguration;

// A file that can't be read gives a marker text instead of an empty string, so a missing file and
// an empty one compare differently.
std::string textOf(const fs::path& file) {
    std::optional<std::vector<uint8_t>> bytes = platform::read_file(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// text can be read back on return. A failed open goes unreported, and the parent folder must exist
// already.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Takes the expected file text from the configuration's own writer, so the tests compare whole
// files without spelling out the format.
std::string documentOf(const UserConfiguration& config) {
    std::ostringstream stream;
    config.write(stream);
    return stream.str();
}

// Has to differ from a default UserConfiguration: the tests tell old from new, and read from
// unread, by comparing the two.
UserConfiguration developerConfiguration() {
    UserConfiguration config;
    config.developerMode = true;
    config.refreshRateTarget = 120;
    return config;
}

class ConfigurationFileTest : public ::testing::Test {
protected:
    // Declaration order matters, since members are initialised from top to bottom: paths_ is built
    // from folder_, and backup_ from paths_. Neither "data" nor "data/ulvo" exists when a test
    // starts, so the first save has two levels to create.
    test_support::TemporaryFolder folder_;
    Ulvo::ApplicationPaths paths_ = Ulvo::buildPaths(folder_.path() / "data" / "ulvo");
    // Appended to the whole name, which gives ulvo.json.bak; replacing the extension would give
    // ulvo.bak.
    fs::path backup_ = fs::path(paths_.userConfigPath.string() + ".bak");
};

TEST(ApplicationPaths, AreBuiltInTheDataFolderAndStayEmptyWithoutOne) {
    Ulvo::ApplicationPaths paths = Ulvo::buildPaths("/data/ulvo");
    EXPECT_EQ(paths.dataPath, "/data/ulvo");
    EXPECT_EQ(paths.gamesPath, "/data/ulvo/games");
    EXPECT_EQ(paths.userConfigPath, "/data/ulvo/ulvo.json");
    EXPECT_EQ(paths.imguiPath, "/data/ulvo/ulvo-imgui.ini");
    EXPECT_EQ(paths.logPath, "/data/ulvo/ulvo.log");

    // Joining a name to an empty path gives a relative path such as "games", which would land in
    // the working directory. Each path therefore has to stay empty.
    Ulvo::ApplicationPaths none = Ulvo::buildPaths("");
    EXPECT_TRUE(none.dataPath.empty());
    EXPECT_TRUE(none.gamesPath.empty());
    EXPECT_TRUE(none.userConfigPath.empty());
    EXPECT_TRUE(none.imguiPath.empty());
    EXPECT_TRUE(none.logPath.empty());
}

TEST(ApplicationPaths, LocalAppDataFollowsTheXdgFolderThenHome) {
    struct Case {
        // Null stands for an unset variable. An empty or relative XDG_DATA_HOME is passed over in
        // the same way, and with no absolute HOME either the result is an empty path.
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/xdg/data", "/home/player", "/xdg/data/ulvo"},
        {nullptr, "/home/player", "/home/player/.local/share/ulvo"},
        {"", "/home/player", "/home/player/.local/share/ulvo"},
        {"relative/data", "/home/player", "/home/player/.local/share/ulvo"},
        {nullptr, nullptr, ""},
        {nullptr, "relative-home", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        test_support::ScopedEnvironment xdg("XDG_DATA_HOME", c.xdgDataHome);
        test_support::ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(Ulvo::localAppDataPath("ulvo"), fs::path(c.expected));
    }
}

TEST_F(ConfigurationFileTest, CreateDataPathMakesMissingParentsAndAcceptsAnExistingFolder) {
    Ulvo::createDataPath(paths_);
    EXPECT_TRUE(fs::is_directory(paths_.dataPath));
    writeText(paths_.dataPath / "kept", "x");
    // The second call meets an existing folder, which must be neither an error nor a reason to
    // clear it: the file inside survives.
    Ulvo::createDataPath(paths_);
    EXPECT_EQ(textOf(paths_.dataPath / "kept"), "x");
}

TEST_F(ConfigurationFileTest, CreateDataPathRaisesFilesystemErrorsNamingTheFailedStep) {
    // A file where a folder should be: the folder cannot be created.
    writeText(folder_.path() / "data", "not a folder");
    try {
        // Here the path itself can be examined, but it is a file, so the failure comes from the
        // creating step and the error text has to name that step.
        Ulvo::createDataPath(Ulvo::buildPaths(folder_.path() / "data"));
        ADD_FAILURE() << "nothing thrown";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("create_directories"), std::string::npos) << error.what();
    }
    // A link that points to itself cannot be examined.
    fs::create_symlink("loop", folder_.path() / "loop");
    // The link's target is relative to its own folder, so following it leads back to the link. The
    // examining step fails before any folder is created, and the message names "status" instead.
    try {
        Ulvo::createDataPath(Ulvo::buildPaths(folder_.path() / "loop"));
        ADD_FAILURE() << "nothing thrown";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("status"), std::string::npos) << error.what();
    }
}

TEST_F(ConfigurationFileTest, NothingIsReadOrWrittenWhenTheFileIsOffOrThereIsNoFolder) {
    UserConfiguration config = developerConfiguration();
    EXPECT_FALSE(Ulvo::saveConfiguration(paths_, false, config));
    EXPECT_FALSE(Ulvo::saveConfiguration(Ulvo::buildPaths(""), true, config));
    EXPECT_FALSE(fs::exists(paths_.dataPath));

    // A real file has to exist here, or the loads below would fail just for lack of one. It holds
    // the defaults while config holds the developer values, so a read that did happen would show
    // in the comparison.
    ASSERT_TRUE(Ulvo::saveConfiguration(paths_, true, UserConfiguration()));
    EXPECT_FALSE(Ulvo::loadConfiguration(paths_, false, config));
    EXPECT_FALSE(Ulvo::loadConfiguration(Ulvo::buildPaths(""), true, config));
    EXPECT_EQ(config, developerConfiguration());
}

TEST_F(ConfigurationFileTest, SaveCreatesTheFolderAndLoadReadsAndValidates) {
    UserConfiguration config;
    EXPECT_FALSE(Ulvo::loadConfiguration(paths_, true, config)) << "no file yet";

    ASSERT_TRUE(Ulvo::saveConfiguration(paths_, true, developerConfiguration()));
    EXPECT_EQ(textOf(paths_.userConfigPath), documentOf(developerConfiguration()));
    EXPECT_FALSE(fs::exists(backup_)) << "nothing to keep at the first write";
    EXPECT_TRUE(Ulvo::loadConfiguration(paths_, true, config));
    EXPECT_EQ(config, developerConfiguration());

    // Values that can't be used are corrected, not refused: load still returns true, 50 is brought
    // down to 32, and the graphics API ends as Automatic.
    writeText(paths_.userConfigPath, R"({"configuration": {"resolutionMultiplier": 50, "graphicsAPI": "Metal"}})");
    EXPECT_TRUE(Ulvo::loadConfiguration(paths_, true, config));
    EXPECT_EQ(config.resolutionMultiplier, 32.0);
    EXPECT_EQ(config.graphicsAPI, UserConfiguration::GraphicsAPI::Automatic);
}

// An unreadable ulvo.json gives the defaults, and writing them back keeps the unreadable file
// as ulvo.json.bak instead of losing it.
TEST_F(ConfigurationFileTest, AnUnreadableFileIsKeptAsTheBackupWhenTheDefaultsAreWritten) {
    ASSERT_TRUE(Ulvo::saveConfiguration(paths_, true, UserConfiguration()));
    // The text is well-formed JSON, yet loading reports a parsing error. Its developerMode value
    // must not survive either: the result is the full defaults, not a half-read mixture.
    const std::string broken = R"({"configuration": {"developerMode": true, "displayBuffering": "Triple"}})";
    writeText(paths_.userConfigPath, broken);

    UserConfiguration config = developerConfiguration();
    ::testing::internal::CaptureStderr();
    // False here doesn't mean that config is untouched: it goes in with developer values and comes
    // out with the defaults. With the file turned off, the same return value leaves it alone.
    EXPECT_FALSE(Ulvo::loadConfiguration(paths_, true, config));
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("JSON parsing error: ", 0), 0u);
    EXPECT_EQ(config, UserConfiguration());

    ASSERT_TRUE(Ulvo::saveConfiguration(paths_, true, config));
    EXPECT_EQ(textOf(paths_.userConfigPath), documentOf(UserConfiguration()));
    EXPECT_EQ(textOf(backup_), broken);
    EXPECT_FALSE(fs::exists(paths_.userConfigPath.string() + ".temp"));
}

TEST_F(ConfigurationFileTest, LoadFallsBackToTheBackupWhenTheFileIsGone) {
    ASSERT_TRUE(Ulvo::saveConfiguration(paths_, true, developerConfiguration()));
    // The second save moves the first document into the backup, so the two files now hold
    // different configurations and the load below shows which one it read.
    ASSERT_TRUE(Ulvo::saveConfiguration(paths_, true, UserConfiguration()));
    EXPECT_EQ(textOf(backup_), documentOf(developerConfiguration()));
    fs::remove(paths_.userConfigPath);

    UserConfiguration config;
    EXPECT_TRUE(Ulvo::loadConfiguration(paths_, true, config));
    EXPECT_EQ(config, developerConfiguration());
}

TEST_F(ConfigurationFileTest, AnUnwritableFolderMakesSaveReturnFalseWithoutThrowing) {
    // The data folder's place is taken by a file.
    writeText(folder_.path() / "data", "not a folder");
    // The folder can't be created under a file. createDataPath throws in such a case, but a save
    // has to turn the failure into a false return.
    EXPECT_FALSE(Ulvo::saveConfiguration(paths_, true, UserConfiguration()));

    // The folder exists but the temporary file cannot be created.
    Ulvo::ApplicationPaths paths = Ulvo::buildPaths(folder_.path() / "other");
    ASSERT_TRUE(Ulvo::saveConfiguration(paths, true, developerConfiguration()));
    // A folder now holds the temporary file's name, so it can't be opened for writing, and as it
    // isn't empty a plain remove can't clear it away.
    fs::create_directories(paths.userConfigPath.string() + ".temp/occupied");
    EXPECT_FALSE(Ulvo::saveConfiguration(paths, true, UserConfiguration()));
    EXPECT_EQ(textOf(paths.userConfigPath), documentOf(developerConfiguration()));
    // The only successful save so far was the first, which makes no backup. One found here would
    // mean that the failed save had gone past its temporary file.
    EXPECT_FALSE(fs::exists(fs::path(paths.userConfigPath.string() + ".bak")));
}

// A process killed after any step of a save leaves the old or the new configuration.
TEST_F(ConfigurationFileTest, ASaveKilledAfterAnyStepLeavesTheOldOrTheNewFile) {
    using platform::SafeWriteStep;
    struct Case {
        SafeWriteStep killedAfter;
        bool newExpected;
    };
    // Until the replace step is done, a load must give the old configuration, whether from
    // ulvo.json or through the fallback to the backup.
    for (Case c : {Case{SafeWriteStep::temp_on_disk, false}, Case{SafeWriteStep::backup_made, false},
                   Case{SafeWriteStep::replaced, true}}) {
        SCOPED_TRACE(static_cast<int>(c.killedAfter));
        // Clears what the previous round left, as its backup could otherwise supply the
        // configuration this round is looking for.
        fs::remove_all(paths_.dataPath);
        ASSERT_TRUE(Ulvo::saveConfiguration(paths_, true, UserConfiguration()));

        // SIGKILL can't be caught, so the write runs in a child process; in this one it would end
        // the whole test run.
        test_support::ChildOutcome killed = test_support::run_in_child([&] {
            std::string document = documentOf(developerConfiguration());
            // Called directly because the step callback is needed to stop at a chosen point, with
            // the same target path and document text that a save would use.
            platform::write_file_safely(paths_.userConfigPath,
                                        {reinterpret_cast<const uint8_t*>(document.data()), document.size()},
                                        [&](SafeWriteStep step) {
                                            if (step == c.killedAfter) {
                                                raise(SIGKILL);
                                            }
                                        });
        });
        // Makes sure that the child died at the chosen step. Had it finished normally, the write
        // would be complete and the case would prove nothing about a crash.
        ASSERT_EQ(killed.signal, SIGKILL);

        UserConfiguration config;
        EXPECT_TRUE(Ulvo::loadConfiguration(paths_, true, config));
        EXPECT_EQ(config, c.newExpected ? developerConfiguration() : UserConfiguration());
        // A save after the crash must also work with the leftovers in place, and clear away a
        // temporary file the killed process left behind.
        ASSERT_TRUE(Ulvo::saveConfiguration(paths_, true, developerConfiguration()));
        EXPECT_FALSE(fs::exists(paths_.userConfigPath.string() + ".temp"));
    }
}

}  // namespace

}  // namespace configuration_file_test
