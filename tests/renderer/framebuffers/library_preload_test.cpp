// Preloading libraries from the folder of the module that holds the renderer (here the test
// program itself, which links the renderer in).
#include "ulvo/library_preload.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_paths.h"

namespace library_preload_test {

namespace {

using Ulvo::DynamicLibraryEntry;

// The folder of this test program, with its trailing separator, as the system resolves it.
std::string testProgramFolder() {
    // canonical gives a folder without a trailing separator, hence the added one, and throws if
    // the folder doesn't exist.
    return std::filesystem::canonical(TEST_PROGRAM_FOLDER).string() + "/";
}

bool isLoaded(const std::string& path) {
    // RTLD_NOLOAD makes dlopen return a handle only for a library already in the process, so
    // asking never loads it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);  // drops only the reference just taken
    return true;
}

TEST(LibraryPreload, TheFolderIsCutJustAfterTheLastSeparator) {
    struct Case {
        const char* path;
        const char* folder;
    };
    // Either slash counts as a separator and the last one wins, even in mixed paths:
    // "dir\sub/lib.so" gives "dir\sub/". A path with no separator gives an empty folder.
    const Case cases[] = {
        {"dir/sub/librenderer.so", "dir/sub/"},
        {"C:\\Games\\Korvel\\ulvo.dll", "C:\\Games\\Korvel\\"},
        {"C:\\Games/Korvel\\ulvo.dll", "C:\\Games/Korvel\\"},
        {"dir\\sub/lib.so", "dir\\sub/"},
        {"/librenderer.so", "/"},
        {"/", "/"},
        {"librenderer.so", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ulvo::moduleFolder(c.path), c.folder) << c.path;
    }
}

TEST(LibraryPreload, ThisPlatformsListIsEmptyAndSucceeds) {
    EXPECT_TRUE(Ulvo::dynamicLibraryList().empty());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Ulvo::preloadDynamicLibraries());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LibraryPreload, AMissingRequiredLibraryEndsThePreloadBeforeTheNextEntry) {
    const std::string untried = testProgramFolder() + "libpreload_probe_untried.so";
    // Without the file in place, the final check that it isn't loaded would pass for the wrong
    // reason.
    ASSERT_TRUE(std::filesystem::exists(untried));
    const DynamicLibraryEntry list[] = {{"libkorvel-missing-library.so", true}, {"libpreload_probe_untried.so", true}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Ulvo::preloadDynamicLibraries(list));
    // The whole captured output is compared, so the failure is reported once, with the full path,
    // and nothing is printed for the second entry.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LoadLibraryW with path " + testProgramFolder() +
                                                          "libkorvel-missing-library.so failed with error code 0x2\n");
    EXPECT_FALSE(isLoaded(untried));
}

TEST(LibraryPreload, AMissingOptionalLibraryIsSkippedAndTheRestAreLoaded) {
    const std::string loaded = testProgramFolder() + "libpreload_probe_loaded.so";
    // Must not be loaded beforehand, or the last check would prove nothing about the preload. The
    // other test names a different probe file, so neither test depends on which runs first.
    ASSERT_FALSE(isLoaded(loaded));
    const DynamicLibraryEntry list[] = {{"libkorvel-missing-library.so", false}, {"libpreload_probe_loaded.so", true}};
    testing::internal::CaptureStderr();
    // The missing first entry differs from the failing case only in its false flag: the result
    // stays true and nothing is printed.
    EXPECT_TRUE(Ulvo::preloadDynamicLibraries(list));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(isLoaded(loaded));
}

}  // namespace

}  // namespace library_preload_test
