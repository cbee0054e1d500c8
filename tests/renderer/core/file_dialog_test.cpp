// The file dialogs' common behaviour (the open flag, the three kinds) on the scripted dialog,
// and the desktop dialog where none can be shown.
#include "ulvo/file_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/child_process.h"
#include "support/scripted_file_dialog.h"

namespace file_dialog_test {

namespace {

using Kind = Ulvo::FileDialog::Kind;
using test_support::ScriptedFileDialog;

// Shared by the tests, and compared by value with what the scripted dialog recorded.
const std::vector<Ulvo::FileFilter> packFilters{{"UVZ Files", "uvz"}};

TEST(FileDialog, EachKindIsShownWithItsFiltersAndCountsAsOpenMeanwhile) {
    ScriptedFileDialog dialog;
    // Answers are handed out in order, one per dialog shown, so they have to match the order of
    // the three calls below.
    dialog.answers = {"/packs/world.uvz", "/presets/scene.json", "/dumps"};
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_EQ(dialog.getOpenFilename(packFilters), "/packs/world.uvz");
    EXPECT_EQ(dialog.getSaveFilename({{"JSON Files", "json"}, {"All", "json,txt"}}), "/presets/scene.json");
    EXPECT_EQ(dialog.getDirectoryPath(), "/dumps");
    EXPECT_FALSE(dialog.isOpen());

    // Stops the test on a wrong count, because the lines below index the requests.
    ASSERT_EQ(dialog.requests.size(), 3u);
    EXPECT_EQ(dialog.requests[0].kind, Kind::Open);
    EXPECT_EQ(dialog.requests[0].filters, packFilters);
    EXPECT_EQ(dialog.requests[1].kind, Kind::Save);
    EXPECT_EQ(dialog.requests[1].filters.size(), 2u);
    EXPECT_EQ(dialog.requests[2].kind, Kind::Directory);
    EXPECT_TRUE(dialog.requests[2].filters.empty());
    for (const ScriptedFileDialog::Request& request : dialog.requests) {
        // Recorded while the dialog was being shown. The checks of isOpen before and after the
        // calls can't see that moment.
        EXPECT_TRUE(request.openMeanwhile);
    }
}

TEST(FileDialog, ACancelIsAnEmptyPath) {
    ScriptedFileDialog dialog;
    // One answer for two dialogs: the first gets the scripted empty path, and the second finds
    // none left and must return an empty path too.
    dialog.answers = {""};
    EXPECT_TRUE(dialog.getOpenFilename(packFilters).empty());
    EXPECT_TRUE(dialog.getDirectoryPath().empty());
    EXPECT_FALSE(dialog.isOpen());
}

TEST(FileDialog, TheDesktopDialogWithoutADisplayAnswersAnEmptyPathAtOnce) {
    // Runs in a child process, so removing the display variables doesn't affect the other tests,
    // and both output streams can be compared exactly.
    auto outcome = test_support::run_in_child([] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::unique_ptr<Ulvo::FileDialog> dialog = Ulvo::createDesktopFileDialog();
        std::printf("[%s] [%s] [%s] %d\n", dialog->getOpenFilename(packFilters).c_str(),
                    dialog->getSaveFilename(packFilters).c_str(), dialog->getDirectoryPath().c_str(), dialog->isOpen());
    });
    EXPECT_EQ(outcome.out, "[] [] [] 0\n");
    EXPECT_EQ(outcome.err, "");
}

}  // namespace

}  // namespace file_dialog_test
