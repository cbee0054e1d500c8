/*
 * Exercises a file mapping through its whole life: mapped, read as bytes, moved, unmapped, mapped
 * again, and refused. Each test writes its own files into a temporary folder, maps them with
 * map_read_only and compares the view with what was written. An empty optional from map_read_only
 * means success; otherwise it carries the step that failed and the errno value.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mapped_file.h"
#include "support/temporary_folder.h"

namespace mapped_file_test {

namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test maps it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string as_text(std::span<const uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(MappedFile, MapsTheWholeFileReadOnly) {
    test_support::TemporaryFolder folder;
    // 12305 bytes, not a multiple of 4096, with a last byte unlike the rest, so a view that is cut
    // short or rounded up fails the comparison.
    std::string content(3 * 4096 + 17, 'x');
    content.back() = 'y';
    write_text(folder.path() / "archive.uvz", content);

    platform::MappedFile file;
    EXPECT_FALSE(file.is_mapped());
    EXPECT_TRUE(file.bytes().empty());
    ASSERT_EQ(file.map_read_only(folder.path() / "archive.uvz"), std::nullopt);
    ASSERT_TRUE(file.is_mapped());
    EXPECT_EQ(as_text(file.bytes()), content);

    // Moving hands the view over; the moved-from object holds nothing.
    platform::MappedFile moved = std::move(file);
    EXPECT_FALSE(file.is_mapped());
    EXPECT_EQ(as_text(moved.bytes()), content);
    moved.unmap();
    EXPECT_FALSE(moved.is_mapped());
    EXPECT_TRUE(moved.bytes().empty());
}

TEST(MappedFile, MappingAgainReplacesTheView) {
    test_support::TemporaryFolder folder;
    write_text(folder.path() / "a", "first");
    write_text(folder.path() / "b", "second file");
    platform::MappedFile file;
    ASSERT_EQ(file.map_read_only(folder.path() / "a"), std::nullopt);
    ASSERT_EQ(file.map_read_only(folder.path() / "b"), std::nullopt);
    EXPECT_EQ(as_text(file.bytes()), "second file");
    // A failed attempt leaves nothing mapped, not the previous file.
    ASSERT_NE(file.map_read_only(folder.path() / "missing"), std::nullopt);
    EXPECT_FALSE(file.is_mapped());
}

TEST(MappedFile, FailuresNameTheStepAndTheSystemError) {
    test_support::TemporaryFolder folder;
    write_text(folder.path() / "empty", "");
    struct Case {
        fs::path path;
        platform::MappingStep step;
        int error;
    };
    // A folder can be opened for reading but not mapped, so it fails one step later than the
    // missing path.
    const std::vector<Case> cases = {
        {folder.path() / "missing", platform::MappingStep::OpenFile, ENOENT},
        {folder.path() / "empty", platform::MappingStep::EmptyFile, EINVAL},
        {folder.path(), platform::MappingStep::CreateMapping, ENODEV},
    };
    for (const Case& c : cases) {
        platform::MappedFile file;
        std::optional<platform::MappingFailure> failure = file.map_read_only(c.path);
        ASSERT_TRUE(failure.has_value()) << c.path;
        EXPECT_EQ(failure->step, c.step) << c.path;
        EXPECT_EQ(failure->error, c.error) << c.path;
        EXPECT_FALSE(file.is_mapped());
    }
}

}  // namespace

}  // namespace mapped_file_test
