/*
 * Builds folder trees in a temporary folder and checks which folder the host picks as its data
 * root. make_checkout lays out a checkout with chosen parts missing, and below adds nested folders
 * to start a search from. The last test uses the running test program's own folders instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/paths.h"
#include "support/temporary_folder.h"

namespace paths_test {

namespace {

namespace fs = std::filesystem;
using host::find_data_root;
using host::is_source_checkout;

// Makes `folder` look like the top of a source checkout, less what the flags leave out.
void make_checkout(const fs::path& folder, bool with_cmake_file = true, bool with_host = true,
                   bool with_config = true) {
    // Made whatever the flags say, so with_host false leaves a source folder that lacks only its
    // host subfolder.
    fs::create_directories(folder / "source");
    if (with_cmake_file) {
        std::ofstream(folder / "CMakeLists.txt") << "project(x)\n";
    }
    if (with_host) {
        fs::create_directories(folder / "source" / "host");
    }
    if (with_config) {
        fs::create_directories(folder / "config");
    }
}

// `levels` folders below `top`.
fs::path below(const fs::path& top, int levels) {
    fs::path folder = top;
    for (int i = 0; i < levels; ++i) {
        // The names are the same in each call, so below(top, 8) reuses the d0 to d6 of below(top,
        // 7) and adds d7.
        folder /= "d" + std::to_string(i);
    }
    fs::create_directories(folder);
    return folder;
}

TEST(SourceCheckout, NeedsTheCMakeFileTheHostSourcesAndTheConfigFolder) {
    test_support::TemporaryFolder temporary;
    struct Case {
        const char* name;
        bool cmake_file, host, config, expected;
    };
    const Case cases[] = {
        {"complete", true, true, true, true},
        {"no-cmake-file", false, true, true, false},
        {"no-source-host", true, false, true, false},
        {"no-config", true, true, false, false},
    };
    for (const Case& c : cases) {
        fs::path folder = temporary.path() / c.name;
        make_checkout(folder, c.cmake_file, c.host, c.config);
        EXPECT_EQ(is_source_checkout(folder), c.expected) << c.name;
    }
    // The CMake file must be a file and source/host a folder.
    fs::path odd = temporary.path() / "odd";
    make_checkout(odd, false, false, true);
    fs::create_directories(odd / "CMakeLists.txt");
    std::ofstream(odd / "source" / "host") << "not a folder\n";
    EXPECT_FALSE(is_source_checkout(odd));
}

TEST(DataRoot, TheNearestCheckoutWithinEightFoldersIsTheDataRoot) {
    test_support::TemporaryFolder temporary;
    fs::path checkout = temporary.path() / "checkout";
    make_checkout(checkout);
    EXPECT_EQ(find_data_root(checkout), checkout);
    fs::path release = checkout / "build" / "bin" / "Release";
    fs::create_directories(release);
    EXPECT_EQ(find_data_root(release), checkout);
    // The starting folder counts as one of the eight: from d6 the checkout is the eighth folder
    // looked at, from d7 the ninth, and then the start itself comes back.
    EXPECT_EQ(find_data_root(below(checkout, 7)), checkout);
    fs::path too_deep = below(checkout, 8);
    EXPECT_EQ(find_data_root(too_deep), too_deep);

    // A checkout nested in another one wins over the outer one.
    fs::path inner = checkout / "d0" / "inner";
    make_checkout(inner);
    fs::create_directories(inner / "build");
    EXPECT_EQ(find_data_root(inner / "build"), inner);
}

TEST(DataRoot, WithoutACheckoutTheExecutableFolderStaysTheDataRoot) {
    test_support::TemporaryFolder temporary;
    fs::path not_a_checkout = temporary.path() / "almost";
    make_checkout(not_a_checkout, true, false, true);
    // The search passes "almost" and climbs into the temporary folder's parents, so none of those
    // within reach may be a checkout.
    fs::path exe_dir = below(not_a_checkout, 2);
    EXPECT_EQ(find_data_root(exe_dir), exe_dir);
    // The root has no parent to climb to, so the search must end there.
    EXPECT_EQ(find_data_root("/"), "/");
}

TEST(ProgramPaths, AreDerivedFromTheExecutableFolder) {
    fs::path exe_dir = host::find_exe_dir();
    EXPECT_TRUE(fs::exists(exe_dir / "host_tests"));
    EXPECT_EQ(host::get_exe_dir(), exe_dir);
    EXPECT_EQ(host::get_data_root(), find_data_root(exe_dir));
    // The runtime folder hangs off the data root but screenshots off the executable's folder; the
    // two differ when the program runs inside a checkout.
    EXPECT_EQ(host::get_runtime_dir(), host::get_data_root() / "runtime");
    EXPECT_EQ(host::get_screenshots_dir(), exe_dir / "screenshots");
}

}  // namespace

}  // namespace paths_test
