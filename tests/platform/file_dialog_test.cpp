// The desktop's file dialogs, with a stand-in zenity on PATH that records its arguments and
// answers as scripted.
#include "platform/file_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/temporary_folder.h"

namespace file_dialog_test {

namespace {

namespace fs = std::filesystem;
using platform::FileDialogKind;

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& [name, value] : saved_) {
            // The value is copied into a string at once, because a later setenv may invalidate the
            // pointer from getenv. A variable that is not set keeps nullopt.
            if (const char* current = std::getenv(name)) {
                value = current;
            }
        }
        // The stand-in needs no display, but the dialog is only started when one is named.
        setenv("DISPLAY", ":0", 1);
        fs::create_directories(bin_);
        setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            // nullopt means the variable was not set before the test, so it is removed again; one
            // that was set but empty is put back as empty.
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        }
    }

    // A zenity that writes each argument on its own line into the record, prints `answer`
    // and ends with `status`.
    void installZenity(const std::string& answer, int status) {
        // The redirection covers the whole loop, so each run replaces the record of the run
        // before. The answer stands between single quotes in the script and so must not contain
        // one itself; line breaks in it are kept.
        std::ofstream(bin_ / "zenity") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                       << record_.string() << "\"\nprintf '%s' '" << answer << "'\nexit " << status
                                       << "\n";
        // A file made by ofstream is not executable, so the script could not be started without
        // this.
        fs::permissions(bin_ / "zenity", fs::perms::owner_all);
    }

    // Gives an empty string when there is no record.
    std::string recordedArguments() const {
        std::ifstream in(record_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test_support::TemporaryFolder folder_;
    // Members are initialized in the order they are declared, so folder_ has to stay above the two
    // paths built from it.
    fs::path bin_ = folder_.path() / "bin";
    fs::path record_ = folder_.path() / "arguments.txt";
    std::pair<const char*, std::optional<std::string>> saved_[3] = {
        {"PATH", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
};

TEST_F(FileDialogTest, EachKindStartsTheToolWithItsOptionsAndReturnsTheChoice) {
    struct Case {
        FileDialogKind kind;
        const char* arguments;
    };
    // The second filter has two extensions: "png,jpg" must arrive as "*.png *.jpg". The same
    // filters go to every kind, and choose_folder is expected to leave them out.
    const std::vector<platform::FileDialogFilter> filters{{"UVZ Files", "uvz"}, {"Images", "png,jpg"}};
    const Case cases[] = {
        {FileDialogKind::open_file,
         "--file-selection\n--file-filter=UVZ Files | *.uvz\n--file-filter=Images | *.png *.jpg\n"},
        {FileDialogKind::save_file,
         "--file-selection\n--save\n--confirm-overwrite\n--file-filter=UVZ Files | *.uvz\n"
         "--file-filter=Images | *.png *.jpg\n"},
        {FileDialogKind::choose_folder, "--file-selection\n--directory\n"},
    };
    installZenity("/packs/my pack.uvz\n", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(platform::run_file_dialog(c.kind, filters), "/packs/my pack.uvz");
        EXPECT_EQ(recordedArguments(), c.arguments);
    }
}

// Characters a shell would act on stay part of their argument.
TEST_F(FileDialogTest, FiltersAreHandedOverWithoutAShell) {
    installZenity("/chosen\n", 0);
    EXPECT_EQ(platform::run_file_dialog(FileDialogKind::open_file, {{"Packs $(touch injected); `x` & \"y\"", "uvz"}}),
              "/chosen");
    EXPECT_EQ(recordedArguments(), "--file-selection\n--file-filter=Packs $(touch injected); `x` & \"y\" | *.uvz\n");
    EXPECT_FALSE(fs::exists(bin_ / "injected"));
    EXPECT_FALSE(fs::exists("injected"));
}

TEST_F(FileDialogTest, OnlyTheToolsFinalLineBreakIsRemoved) {
    // The answer holds two line breaks. The last one ends the tool's output; the first is part of
    // the path, since a file name may contain one.
    installZenity("/odd\nname\n", 0);
    EXPECT_EQ(platform::run_file_dialog(FileDialogKind::save_file, {}), "/odd\nname");
}

TEST_F(FileDialogTest, CancelNoDisplayAndNoToolGiveAnEmptyPath) {
    installZenity("", 1);
    EXPECT_TRUE(platform::run_file_dialog(FileDialogKind::open_file, {}).empty()) << "cancelled";
    // The record proves that the tool ran, so the empty path came from its exit status of 1 and
    // empty output, not from a failed start.
    EXPECT_EQ(recordedArguments(), "--file-selection\n");

    installZenity("/never\n", 0);
    // The cancelled run left a record; with it gone, the file's existence shows whether the tool
    // was started again.
    fs::remove(record_);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_TRUE(platform::run_file_dialog(FileDialogKind::open_file, {}).empty()) << "no display";
    EXPECT_FALSE(fs::exists(record_)) << "the tool was started";

    // With a display named again, the missing tool is the one reason left for an empty path.
    setenv("DISPLAY", ":0", 1);
    fs::remove(bin_ / "zenity");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(platform::run_file_dialog(FileDialogKind::choose_folder, {}).empty()) << "no tool";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[platform] the file dialog could not be started (zenity: No such file or directory)\n");
}

}  // namespace

}  // namespace file_dialog_test
