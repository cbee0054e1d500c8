#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace files_test {

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("korvel-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
    }

    static std::vector<uint8_t> bytes(const std::string& text) {
        return {text.begin(), text.end()};
    }

    fs::path folder;
};

TEST_F(FilesTest, WriteReadAndReplaceAtomically) {
    fs::path target = folder / "options.json";
    fs::path temporary = folder / "options.json.temp";
    ASSERT_TRUE(platform::write_file_and_flush(target, bytes("old")));
    ASSERT_TRUE(platform::write_file_and_flush(temporary, bytes("new content")));
    ASSERT_TRUE(platform::flush_file(temporary));
    ASSERT_TRUE(platform::replace_file_atomically(temporary, target));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(platform::read_file(target), bytes("new content"));
}

TEST_F(FilesTest, FailuresAreReportedNotHidden) {
    EXPECT_FALSE(platform::write_file_and_flush(folder / "missing" / "x.bin", bytes("x")));
    EXPECT_FALSE(platform::replace_file_atomically(folder / "nothing", folder / "x"));
    EXPECT_FALSE(platform::read_file(folder / "nothing").has_value());
    EXPECT_FALSE(platform::read_file(folder).has_value());  // a folder is not a file
    EXPECT_FALSE(platform::copy_file_and_flush(folder / "nothing", folder / "y"));
    EXPECT_FALSE(platform::flush_file(folder / "nothing"));
}

// Why a bounded read gave nothing, for callers that report it: the system's error, and the
// size of a file above the limit (a sparse one, so nothing of it is read).
TEST_F(FilesTest, ABoundedReadSaysWhyItGaveNothing) {
    ASSERT_TRUE(platform::write_file_and_flush(folder / "small", bytes("abc")));
    fs::create_symlink(folder / "loop", folder / "loop");
    {
        ASSERT_TRUE(platform::write_file_and_flush(folder / "sparse", bytes("")));
        fs::resize_file(folder / "sparse", uint64_t{1} << 40);
    }
    platform::FileRead read = platform::read_file_explained(folder / "small", 3);
    EXPECT_EQ(read.content, bytes("abc"));
    EXPECT_FALSE(read.error);
    struct Case {
        const char* name;
        std::errc error;
        uint64_t size;
    };
    for (const Case& c :
         {Case{"nothing", std::errc::no_such_file_or_directory, 0},
          Case{"loop", std::errc::too_many_symbolic_link_levels, 0}, Case{"", std::errc::is_a_directory, 0},
          Case{"sparse", std::errc::file_too_large, uint64_t{1} << 40}}) {
        read = platform::read_file_explained(folder / c.name, 1 << 20);
        EXPECT_FALSE(read.content.has_value()) << c.name;
        EXPECT_EQ(read.error, c.error) << c.name << ": " << read.error.message();
        EXPECT_EQ(read.size, c.size) << c.name;
    }
    read = platform::read_file_explained(folder / "small", 2);
    EXPECT_EQ(read.error, std::errc::file_too_large);
    EXPECT_EQ(read.size, 3u);
}

TEST_F(FilesTest, CopyReplacesTheTarget) {
    ASSERT_TRUE(platform::write_file_and_flush(folder / "a", bytes("abc")));
    ASSERT_TRUE(platform::write_file_and_flush(folder / "b", bytes("longer old text")));
    ASSERT_TRUE(platform::copy_file_and_flush(folder / "a", folder / "b"));
    EXPECT_EQ(platform::read_file(folder / "b"), bytes("abc"));
}

TEST_F(FilesTest, ExclusiveFileKeepsASecondOpenerAway) {
    fs::path pak = folder / "controller-pak-1.mpk";
    auto first = platform::ExclusiveFile::open(pak, true);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(platform::ExclusiveFile::open(pak, true).has_value());

    std::vector<uint8_t> block = bytes("0123456789");
    ASSERT_TRUE(first->write_at_and_flush(4, block));
    EXPECT_EQ(first->size(), 14u);
    std::vector<uint8_t> back(10);
    ASSERT_TRUE(first->read_at(4, back));
    EXPECT_EQ(back, block);
    std::vector<uint8_t> past_end(4);
    EXPECT_FALSE(first->read_at(12, past_end));  // short read
    ASSERT_TRUE(first->truncate(32768));
    EXPECT_EQ(first->size(), 32768u);

    first.reset();  // closing releases the lock
    EXPECT_TRUE(platform::ExclusiveFile::open(pak, false).has_value());
    EXPECT_FALSE(platform::ExclusiveFile::open(folder / "absent", false).has_value());
}

}  // namespace

}  // namespace files_test
