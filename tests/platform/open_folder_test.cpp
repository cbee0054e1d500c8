// Opening a folder through xdg-open, with a stand-in xdg-open on PATH that records its
// arguments.
#include "platform/open_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/temporary_folder.h"

namespace open_folder_test {

namespace {

namespace fs = std::filesystem;

class OpenFolderTest : public ::testing::Test {
protected:
    // PATH belongs to the whole process, so it is copied here and put back in TearDown; the
    // pointer from getenv may not outlive a later setenv.
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_path = path ? path : "";
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
    }

    // Puts an xdg-open on PATH that writes each argument on its own line into `record`.
    void install_recording_xdg_open() {
        // The script writes to a .part file and renames it when done, so wait_for_record, which
        // only checks that the record exists, can't read half the arguments. PATH will hold
        // nothing but this bin folder, hence the full path to mv.
        fs::path bin = folder.path() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                        << record.string() << ".part\"\n/bin/mv \"" << record.string() << ".part\" \""
                                        << record.string() << "\"\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        setenv("PATH", bin.c_str(), 1);
    }

    // Polls every 10 ms for up to 30 seconds, since the script runs in another process. If no
    // record appears, the stream doesn't open and the result is an empty string, which fails the
    // caller's comparison.
    std::string wait_for_record() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test_support::TemporaryFolder folder;
    // Initialized from folder, so it must stay declared after it.
    fs::path record = folder.path() / "arguments.txt";
    std::string saved_path;
};

// Characters a shell would act on stay part of the one path argument.
TEST_F(OpenFolderTest, ThePathIsHandedOverWholeWithoutAShell) {
    install_recording_xdg_open();
    const fs::path target = folder.path() / "shots $(touch injected); `touch injected2` & 'x' \"y\"";
    fs::create_directories(target);
    ASSERT_TRUE(platform::open_folder(target));
    // One line in the record means one argument; a path split at its spaces would give several.
    EXPECT_EQ(wait_for_record(), target.string() + "\n");
    EXPECT_FALSE(fs::exists(folder.path() / "injected"));
    EXPECT_FALSE(fs::exists("injected2"));
}

TEST_F(OpenFolderTest, ARelativePathBecomesAbsoluteSoItCannotPassForAnOption) {
    install_recording_xdg_open();
    // The folder need not exist: only the argument passed on is compared.
    const fs::path relative = "-screenshots";
    ASSERT_TRUE(platform::open_folder(relative));
    EXPECT_EQ(wait_for_record(), (fs::current_path() / relative).string() + "\n");
}

TEST_F(OpenFolderTest, WithoutXdgOpenItFails) {
    setenv("PATH", folder.path().c_str(), 1);  // an empty folder
    EXPECT_FALSE(platform::open_folder(folder.path()));
}

}  // namespace

}  // namespace open_folder_test
