/*
 * Maps a small file from a temporary folder and reads it back through the pointer and size, then
 * checks that closing resets both. Failed opens are run as a table of paths, each with the exact
 * stderr line expected and no mapping left open.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/temporary_folder.h"
#include "ulvo/memory_mapped_file.h"

namespace memory_mapped_file_test {

namespace {

TEST(MemoryMappedFile, MapsAndClosesAWholeFile) {
    test_support::TemporaryFolder folder;
    // The stream is a temporary, so it is destroyed at the end of this statement; that flushes and
    // closes the file before it is mapped.
    std::ofstream(folder.path() / "pack.uvz", std::ios::binary) << "zip bytes";
    Ulvo::MemoryMappedFile file(folder.path() / "pack.uvz");
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), static_cast<std::size_t>(file.size())),
              "zip bytes");
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.data(), nullptr);
    EXPECT_EQ(file.size(), 0);
    EXPECT_FALSE(Ulvo::MemoryMappedFile().isOpen());
}

TEST(MemoryMappedFile, EachFailedStepPrintsItsLine) {
    test_support::TemporaryFolder folder;
    std::ofstream(folder.path() / "empty.uvz", std::ios::binary).flush();
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    // The cases stop at successive steps: opening the file, checking its size, creating the
    // mapping. The later two fail with a file already opened, yet isOpen() must still be false.
    const std::vector<Case> cases = {
        {folder.path() / "missing.uvz",
         "CreateFileW for " + (folder.path() / "missing.uvz").string() + " failed with error 2.\n"},
        // The system cannot map an empty file; the user is told that it is empty.
        {folder.path() / "empty.uvz", "Texture pack " + (folder.path() / "empty.uvz").string() + " is empty.\n"},
        {folder.path(), "CreateFileMappingW failed with error 19.\n"},  // a folder cannot be mapped
    };
    for (const Case& c : cases) {
        Ulvo::MemoryMappedFile file;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(file.open(c.path));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(file.isOpen());
    }
}

}  // namespace

}  // namespace memory_mapped_file_test
