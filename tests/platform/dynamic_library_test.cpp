/*
 * Loads the system C library through the wrapper, looks up symbols in it, and traces addresses
 * back to the module that holds them and to that module's file. An address from symbol() or of a
 * function in this program goes to module_containing, and the module found goes on to
 * module_file_path. Error codes start at -1, so a 0 seen afterwards must have been written by the
 * call.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "platform/dynamic_library.h"
#include "support/temporary_folder.h"

namespace dynamic_library_test {

namespace {

using platform::DynamicLibrary;

TEST(DynamicLibrary, OpensASystemLibraryAndFindsOnlyItsExportedSymbols) {
    auto library = DynamicLibrary::open("libc.so.6");
    ASSERT_TRUE(library.has_value());
    EXPECT_NE(library->symbol("strlen"), nullptr);
    EXPECT_EQ(library->symbol("no_such_symbol_in_libc"), nullptr);

    // Moving out of *library leaves the optional engaged, so library-> below still reaches an
    // object: the moved-from one.
    DynamicLibrary moved = std::move(*library);
    EXPECT_NE(moved.symbol("strlen"), nullptr);
    EXPECT_EQ(library->symbol("strlen"), nullptr);  // the moved-from object holds nothing
}

TEST(DynamicLibrary, AMissingFileGivesNothing) {
    EXPECT_FALSE(DynamicLibrary::open("/nonexistent/libnothing.so").has_value());
    EXPECT_FALSE(DynamicLibrary::open("libkorvel-no-such-library.so.1").has_value());
}

void function_of_the_test_program() {}

TEST(ModuleContaining, FindsTheProgramAndItsFileForItsOwnFunction) {
    auto module = platform::module_containing(reinterpret_cast<const void*>(&function_of_the_test_program));
    ASSERT_TRUE(module.has_value());
    // The main program has an empty loader name, so its path must be found by other means than
    // that name.
    EXPECT_TRUE(module->loader_name.empty());
    EXPECT_NE(module->base, 0u);
    int error_code = -1;
    auto path = platform::module_file_path(*module, error_code);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(error_code, 0);
    // The program's real file, whatever name it was started by.
    EXPECT_TRUE(std::filesystem::path(*path).is_absolute());
    EXPECT_EQ(std::filesystem::path(*path).filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(ModuleContaining, FindsTheLibraryThatExportsAFunction) {
    auto libc = DynamicLibrary::open("libc.so.6");
    ASSERT_TRUE(libc.has_value());
    auto module = platform::module_containing(libc->symbol("strlen"));
    ASSERT_TRUE(module.has_value());
    int error_code = -1;
    auto path = platform::module_file_path(*module, error_code);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(std::filesystem::path(*path).filename(), "libc.so.6");
    EXPECT_TRUE(std::filesystem::exists(*path));
    auto program = platform::module_containing(reinterpret_cast<const void*>(&function_of_the_test_program));
    ASSERT_TRUE(program.has_value());
    // Both modules are loaded at once, so their bases must differ; a lookup that gave the same
    // module for every address would fail here.
    EXPECT_NE(module->base, program->base);
}

TEST(ModuleContaining, AnAddressOutsideEveryModuleGivesNothing) {
    // A live heap address is not null and yet lies in no loaded module, so a mere null check is
    // not enough to pass.
    auto heap = std::make_unique<int>(0);
    EXPECT_FALSE(platform::module_containing(nullptr).has_value());
    EXPECT_FALSE(platform::module_containing(heap.get()).has_value());
}

TEST(DynamicLibrary, LoadForProcessLifetimeGivesTheReasonOfAFailure) {
    int error_code = -1;
    EXPECT_TRUE(DynamicLibrary::load_for_process_lifetime("libc.so.6", error_code));
    EXPECT_EQ(error_code, 0);

    EXPECT_FALSE(DynamicLibrary::load_for_process_lifetime("/nonexistent/libnothing.so", error_code));
    EXPECT_EQ(error_code, ENOENT);

    test_support::TemporaryFolder folder;
    std::filesystem::path text = folder.path() / "libnot-a-library.so";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded. The file exists, so the error is about its content and not ENOENT.
    std::ofstream(text) << "not a shared library";
    EXPECT_FALSE(DynamicLibrary::load_for_process_lifetime(text.string(), error_code));
    EXPECT_EQ(error_code, ENOEXEC);
}

}  // namespace

}  // namespace dynamic_library_test
