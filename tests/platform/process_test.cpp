/*
 * Checks that the path reported for the running executable is absolute, names a regular file and
 * ends in this test binary's name.
 */
#include <gtest/gtest.h>

#include "platform/process.h"

namespace process_test {

namespace {

TEST(ProcessTest, RunningExecutableIsThisTestBinary) {
    std::optional<std::filesystem::path> path = platform::running_executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

}  // namespace

}  // namespace process_test
