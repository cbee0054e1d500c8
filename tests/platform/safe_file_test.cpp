#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/safe_file.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using platform::SafeWriteResult;
using platform::SafeWriteStep;

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// What a reader of the file sees: the file's content, or its backup's when the file cannot
// be opened; nothing when neither opens.
std::optional<std::vector<uint8_t>> read_with_backup(const fs::path& file) {
    std::ifstream stream = platform::open_with_backup(file, std::ios::binary);
    if (!stream.is_open()) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("korvel-safe-file-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "korvel.bin";
        temp = folder / "korvel.bin.temp";
        backup = folder / "korvel.bin.bak";
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder, file, temp, backup;
};

TEST_F(SafeFileTest, FirstWriteCreatesTheFileWithoutBackupAndLaterWritesKeepThePreviousVersion) {
    ASSERT_EQ(platform::write_file_safely(file, bytes("first")), SafeWriteResult::ok);
    EXPECT_EQ(platform::read_file(file), bytes("first"));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(temp));

    ASSERT_EQ(platform::write_file_safely(file, bytes("second, longer")), SafeWriteResult::ok);
    ASSERT_EQ(platform::write_file_safely(file, bytes("third")), SafeWriteResult::ok);
    EXPECT_EQ(platform::read_file(file), bytes("third"));
    EXPECT_EQ(platform::read_file(backup), bytes("second, longer"));
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(SafeFileTest, StreamWritersFinishThroughTheSameSteps) {
    {
        std::ofstream out = platform::open_temp_for_write(file, std::ios::binary);
        ASSERT_TRUE(out.is_open());
        out << "streamed";
        out.close();
        ASSERT_FALSE(out.fail());
    }
    std::vector<SafeWriteStep> steps;
    ASSERT_TRUE(platform::finish_safe_write(file, [&](SafeWriteStep step) { steps.push_back(step); }));
    EXPECT_EQ(platform::read_file(file), bytes("streamed"));
    EXPECT_FALSE(fs::exists(backup));  // a new file has nothing to back up
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(steps, (std::vector<SafeWriteStep>{SafeWriteStep::temp_on_disk, SafeWriteStep::backup_made,
                                                 SafeWriteStep::replaced, SafeWriteStep::folder_flushed}));

    // Without a temporary file there is nothing to finish, and the file stays as it is.
    EXPECT_FALSE(platform::finish_safe_write(file));
    EXPECT_EQ(platform::read_file(file), bytes("streamed"));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(SafeFileTest, ReadersFallBackToTheBackupWhenTheFileIsGone) {
    EXPECT_FALSE(read_with_backup(file).has_value());
    EXPECT_FALSE(platform::open_backup_for_read(file, std::ios::binary).is_open());

    ASSERT_EQ(platform::write_file_safely(file, bytes("older save")), SafeWriteResult::ok);
    ASSERT_EQ(platform::write_file_safely(file, bytes("newer save")), SafeWriteResult::ok);
    EXPECT_EQ(read_with_backup(file), bytes("newer save"));

    fs::remove(file);
    EXPECT_EQ(read_with_backup(file), bytes("older save"));
    std::ifstream backup_stream = platform::open_backup_for_read(file, std::ios::binary);
    ASSERT_TRUE(backup_stream.is_open());
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(backup_stream), {}), bytes("older save"));

    // The next write starts over from the missing file: nothing to back up, the backup stays.
    ASSERT_EQ(platform::write_file_safely(file, bytes("after the loss")), SafeWriteResult::ok);
    EXPECT_EQ(platform::read_file(file), bytes("after the loss"));
    EXPECT_EQ(platform::read_file(backup), bytes("older save"));
}

TEST_F(SafeFileTest, FailedStepsAreReportedAndKeepTheGoodFileAndItsBackup) {
    ASSERT_EQ(platform::write_file_safely(file, bytes("good backup")), SafeWriteResult::ok);
    ASSERT_EQ(platform::write_file_safely(file, bytes("good file")), SafeWriteResult::ok);

    // A folder that does not exist: the temporary file cannot even be created.
    EXPECT_EQ(platform::write_file_safely(folder / "missing" / "korvel.bin", bytes("x")),
              SafeWriteResult::temp_not_written);

    // A write that runs out of room half-way (file size limit: the write itself fails).
    test_support::ChildOutcome limited = test_support::run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<uint8_t> large(4096, 0xAB);
        std::printf("%d", static_cast<int>(platform::write_file_safely(file, large)));
    });
    ASSERT_TRUE(limited.exited);
    EXPECT_EQ(limited.out, std::to_string(static_cast<int>(SafeWriteResult::temp_not_written)));
    EXPECT_FALSE(fs::exists(temp));  // no debris left behind
    EXPECT_EQ(platform::read_file(file), bytes("good file"));
    EXPECT_EQ(platform::read_file(backup), bytes("good backup"));

    // The backup cannot be made (its name is taken by a folder): the file is not replaced.
    fs::remove(backup);
    fs::create_directories(backup / "inside");
    EXPECT_EQ(platform::write_file_safely(file, bytes("new")), SafeWriteResult::backup_failed);
    EXPECT_EQ(platform::read_file(file), bytes("good file"));
    EXPECT_FALSE(fs::exists(temp));
}

// A crash (SIGKILL) after each step of a safe write leaves the old content readable before
// the rename and the new content after it; the next write then succeeds normally.
TEST_F(SafeFileTest, ACrashAfterAnyStepLeavesTheOldOrTheNewContent) {
    struct Case {
        SafeWriteStep crash_after;
        bool new_content_expected;
    };
    for (Case c : {Case{SafeWriteStep::temp_on_disk, false}, Case{SafeWriteStep::backup_made, false},
                   Case{SafeWriteStep::replaced, true}, Case{SafeWriteStep::folder_flushed, true}}) {
        SCOPED_TRACE(static_cast<int>(c.crash_after));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(platform::write_file_safely(file, bytes("old save")), SafeWriteResult::ok);

        test_support::ChildOutcome crashed = test_support::run_in_child([&] {
            platform::write_file_safely(file, bytes("new save, longer than the old one"), [&](SafeWriteStep step) {
                if (step == c.crash_after) {
                    raise(SIGKILL);
                }
            });
        });
        ASSERT_EQ(crashed.signal, SIGKILL);

        EXPECT_EQ(read_with_backup(file),
                  bytes(c.new_content_expected ? "new save, longer than the old one" : "old save"));
        ASSERT_EQ(platform::write_file_safely(file, bytes("next save")), SafeWriteResult::ok);
        EXPECT_EQ(read_with_backup(file), bytes("next save"));
        EXPECT_FALSE(fs::exists(temp));
    }
}

// A crash at an arbitrary moment: a child rewrites the file again and again with contents of
// one repeated byte and is killed, in odd rounds at a random time (also in the middle of
// writing the temporary file or the backup), in even rounds just after it reports that the
// backup is made, so that the kill lands while the file itself is being replaced. Afterwards
// the file read with the backup fallback is always one complete version. The files live in
// memory (/dev/shm) when it exists, so that the rounds are quick.
TEST_F(SafeFileTest, KillingAWriterAtRandomMomentsNeverLeavesAHalfWrittenFile) {
    std::error_code error;
    fs::path memory_folder = fs::path("/dev/shm") / folder.filename();
    if (fs::is_directory("/dev/shm", error) && fs::create_directories(memory_folder, error)) {
        file = memory_folder / file.filename();
    }
    struct RemoveFolder {
        fs::path path;
        ~RemoveFolder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{memory_folder};

    constexpr std::size_t content_size = 1024 * 1024;
    ASSERT_EQ(platform::write_file_safely(file, std::vector<uint8_t>(content_size, 0)), SafeWriteResult::ok);
    std::mt19937 random(12345);
    for (int round = 1; round <= 40; ++round) {
        int backups[2];
        ASSERT_EQ(pipe(backups), 0);
        std::fflush(nullptr);
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            close(backups[0]);
            auto announce = [&](SafeWriteStep step) {
                if (step == SafeWriteStep::backup_made) {
                    (void)!write(backups[1], "b", 1);
                }
            };
            for (uint8_t generation = static_cast<uint8_t>(round * 16);; ++generation) {
                platform::write_file_safely(file, std::vector<uint8_t>(content_size, generation), announce);
            }
        }
        close(backups[1]);
        bool announced = true;
        if (round % 2 == 0) {
            pollfd ready{backups[0], POLLIN, 0};
            char mark;
            announced = poll(&ready, 1, 30000) == 1 && read(backups[0], &mark, 1) == 1;
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        }
        kill(writer, SIGKILL);
        int status = 0;
        waitpid(writer, &status, 0);
        close(backups[0]);
        ASSERT_TRUE(announced) << "the writer never made a backup";
        ASSERT_TRUE(WIFSIGNALED(status));

        std::optional<std::vector<uint8_t>> content = read_with_backup(file);
        ASSERT_TRUE(content.has_value()) << "round " << round;
        ASSERT_EQ(content->size(), content_size) << "round " << round;
        ASSERT_EQ(std::count(content->begin(), content->end(), content->front()),
                  static_cast<std::ptrdiff_t>(content_size))
            << "round " << round << ": the file mixes two versions";
    }
}

}  // namespace
