/*
 * Runs the file helpers against real files: flushed writes, atomic replacement, reads with a size
 * limit, copies and exclusively opened files. The fixture gives each test a folder of its own, and
 * results are read back with read_file or checked through std::filesystem. The longest test pairs
 * every planted file or link with every writer and checks after each round that a separate victim
 * file is unchanged.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "support/planted_links.h"

namespace files_test {

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("korvel-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown may have left under the same name; a folder
        // that does not exist is no error.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
    }

    // Takes the characters without a terminating zero, so "abc" is exactly 3 bytes, which the size
    // checks count on.
    static std::vector<uint8_t> bytes(const std::string& text) {
        return {text.begin(), text.end()};
    }

    fs::path folder;
};

TEST_F(FilesTest, WriteReadAndReplaceAtomically) {
    fs::path target = folder / "options.json";
    // The temporary file lies beside its target because a rename is atomic only within one file
    // system.
    fs::path temporary = folder / "options.json.temp";
    ASSERT_TRUE(platform::write_file_and_flush(target, bytes("old")));
    ASSERT_TRUE(platform::write_file_and_flush(temporary, bytes("new content")));
    ASSERT_TRUE(platform::flush_file(temporary));
    ASSERT_TRUE(platform::replace_file_atomically(temporary, target));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(platform::read_file(target), bytes("new content"));
}

TEST_F(FilesTest, FailuresAreReportedNotHidden) {
    // The parent folder does not exist, and the write must fail rather than create it.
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
    // The link points to itself, so resolving it never reaches a file and ends in the error for
    // too many link levels.
    fs::create_symlink(folder / "loop", folder / "loop");
    {
        ASSERT_TRUE(platform::write_file_and_flush(folder / "sparse", bytes("")));
        fs::resize_file(folder / "sparse", uint64_t{1} << 40);
    }
    // The limit is inclusive: 3 bytes pass with a limit of 3, while the same file is refused below
    // with a limit of 2 and its size still reported as 3.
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
        // The limit is 1 << 20, or 1048576 bytes, far below the sparse file's 1 << 40. The case
        // with an empty name leads to the folder itself, hence is_a_directory.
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
    // The old content is 15 bytes and the new 3, so a copy that did not shorten the target would
    // leave a visible tail.
    ASSERT_TRUE(platform::write_file_and_flush(folder / "b", bytes("longer old text")));
    ASSERT_TRUE(platform::copy_file_and_flush(folder / "a", folder / "b"));
    EXPECT_EQ(platform::read_file(folder / "b"), bytes("abc"));
}

// A new file is created at a name whatever stood there: a file left behind, a symbolic link or
// a hard link to a file elsewhere is removed first, never written through; a folder is not removed.
// Copies make their temporary file the same way, and refuse a target that is a symbolic link.
TEST_F(FilesTest, NewFilesNeverWriteThroughWhatStoodAtTheirName) {
    const fs::path victim = folder / "victim";
    const fs::path copied = folder / "copied";
    std::vector<test_support::PlantedLink> plants = {
        {"nothing", [](const fs::path&) {}},
        {"a file",
         [&](const fs::path& name) {
             ASSERT_TRUE(platform::write_file_and_flush(name, bytes("left")));
         }},
    };
    for (test_support::PlantedLink& link : test_support::planted_links(victim, folder / "created")) {
        plants.push_back(std::move(link));
    }
    ASSERT_TRUE(platform::write_file_and_flush(folder / "source", bytes("new")));
    // Each writer: the name it creates, and the file that holds its result.
    const std::vector<std::tuple<const char*, fs::path, fs::path, std::function<bool()>>> writers = {
        {"write_new_file_and_flush", folder / "new", folder / "new",
         [&] {
             return platform::write_new_file_and_flush(folder / "new", bytes("new"));
         }},
        {"ExclusiveFile::create_new", folder / "new", folder / "new",
         [&] {
             std::optional<platform::ExclusiveFile> created = platform::ExclusiveFile::create_new(folder / "new");
             // The size must be 0 whatever stood at the name, which shows that a new file was
             // made. The file is closed when the lambda returns, before its content is compared.
             return created && created->size() == 0u && created->write_at_and_flush(0, bytes("new"));
         }},
        {"copy_file_and_flush", folder / "copied.temp", copied,
         [&] {
             // The plants go to copied.temp, the name the copy uses on its way, while the result
             // is read from the target.
             return platform::copy_file_and_flush(folder / "source", copied);
         }},
    };
    for (const test_support::PlantedLink& plant : plants) {
        for (const auto& [writer, name, result, write] : writers) {
            SCOPED_TRACE(std::string(plant.what) + ", " + writer);
            // The victim is written afresh in each round, so damage done in one round is not
            // blamed on the next writer.
            ASSERT_TRUE(platform::write_file_and_flush(victim, bytes("the victim's own")));
            // The name may still hold the last round's result, and the plant needs it free.
            // Removing a link takes away the link and not the file it leads to.
            fs::remove(name);
            plant.plant(name);
            EXPECT_TRUE(write());
            EXPECT_EQ(platform::read_file(result), bytes("new"));
            EXPECT_EQ(platform::read_file(victim), bytes("the victim's own"));
            // A count of 1 shows that a hard link planted at the name is gone and that no other
            // name shares the victim's data.
            EXPECT_EQ(fs::hard_link_count(victim), 1u);
            EXPECT_FALSE(fs::exists(folder / "created"));
        }
    }
    // The last rounds left a regular file here, and create_directory would throw on it.
    fs::remove(folder / "new");
    fs::create_directory(folder / "new");
    EXPECT_FALSE(platform::write_new_file_and_flush(folder / "new", bytes("new")));
    EXPECT_FALSE(platform::ExclusiveFile::create_new(folder / "new").has_value());
    EXPECT_TRUE(fs::is_directory(folder / "new"));

    fs::create_symlink(victim, folder / "linked");
    // Cleared first, so that the ELOOP below can't be left over from an earlier call.
    errno = 0;
    EXPECT_FALSE(platform::copy_file_and_flush(folder / "source", folder / "linked"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(fs::is_symlink(folder / "linked"));
    EXPECT_EQ(platform::read_file(victim), bytes("the victim's own"));
}

TEST_F(FilesTest, ExclusiveFileKeepsASecondOpenerAway) {
    fs::path pak = folder / "controller-pak-1.mpk";
    // The file does not exist yet, so passing true lets open create it; with false, the absent
    // file at the end of this test is refused.
    auto first = platform::ExclusiveFile::open(pak, true);
    ASSERT_TRUE(first.has_value());
    // The lock also holds against a second open from the same process, for as long as first is
    // alive.
    EXPECT_FALSE(platform::ExclusiveFile::open(pak, true).has_value());

    std::vector<uint8_t> block = bytes("0123456789");
    ASSERT_TRUE(first->write_at_and_flush(4, block));
    // Ten bytes written at offset 4 of an empty file end at 14; the write may start past the end.
    EXPECT_EQ(first->size(), 14u);
    std::vector<uint8_t> back(10);
    ASSERT_TRUE(first->read_at(4, back));
    EXPECT_EQ(back, block);
    std::vector<uint8_t> past_end(4);
    // Of the 4 bytes asked for at offset 12, only bytes 12 and 13 exist, and a partial read counts
    // as a failure.
    EXPECT_FALSE(first->read_at(12, past_end));  // short read
    // Despite its name, truncate also lengthens: the file grows from 14 to 32768 bytes.
    ASSERT_TRUE(first->truncate(32768));
    EXPECT_EQ(first->size(), 32768u);

    first.reset();  // closing releases the lock
    EXPECT_TRUE(platform::ExclusiveFile::open(pak, false).has_value());
    EXPECT_FALSE(platform::ExclusiveFile::open(folder / "absent", false).has_value());
}

}  // namespace

}  // namespace files_test
