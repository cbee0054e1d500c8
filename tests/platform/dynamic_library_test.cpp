#include <gtest/gtest.h>

#include <utility>

#include "platform/dynamic_library.h"

namespace {

using platform::DynamicLibrary;

TEST(DynamicLibrary, OpensASystemLibraryAndFindsOnlyItsExportedSymbols) {
    auto library = DynamicLibrary::open("libc.so.6");
    ASSERT_TRUE(library.has_value());
    EXPECT_NE(library->symbol("strlen"), nullptr);
    EXPECT_EQ(library->symbol("no_such_symbol_in_libc"), nullptr);

    DynamicLibrary moved = std::move(*library);
    EXPECT_NE(moved.symbol("strlen"), nullptr);
    EXPECT_EQ(library->symbol("strlen"), nullptr);  // the moved-from object holds nothing
}

TEST(DynamicLibrary, AMissingFileGivesNothing) {
    EXPECT_FALSE(DynamicLibrary::open("/nonexistent/libnothing.so").has_value());
    EXPECT_FALSE(DynamicLibrary::open("libkorvel-no-such-library.so.1").has_value());
}

}  // namespace
