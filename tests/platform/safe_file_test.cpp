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
#include "support/planted_links.h"

namespace safe_file_test {

namespace {

namespace fs = std::filesystem;
using platform::SafeWriteResult;
using platform::SafeWriteStep;

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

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
        folder = fs::temp_directory_path() / ("korvel-safe-file-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "korvel.bin";
        temp = folder / "korvel.bin.temp";
        backup = folder / "korvel.bin.bak";
    }
    void TearDown() override {
        fs::remove_all(folder);
    }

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
        platform::SafeWriteStream out = platform::open_temp_for_write(file, std::ios::binary);
        ASSERT_TRUE(out.is_open());
        out << "streamed";
        out.close();
        ASSERT_FALSE(out.fail());
    }
    std::vector<SafeWriteStep> steps;
    ASSERT_TRUE(platform::finish_safe_write(file, [&](SafeWriteStep step) {
        steps.push_back(step);
    }));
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

// A link planted at the writer's temporary names (<file>.temp, and <file>.bak.temp of the
// backup's copy) is removed, never written through: a symbolic link, a dangling one, and a hard
// link to a file elsewhere all leave that file as it was, and the write succeeds, by the stream
// writers too. A <file>.bak that is a symbolic link is refused: the write fails with
// backup_failed and leaves the link, its target and the file as they were.
TEST_F(SafeFileTest, LinksPlantedAtTheTemporaryNamesAreNeverWrittenThroughAndALinkedBackupIsRefused) {
    const fs::path outside = folder / "outside";
    const fs::path victim = outside / "victim";
    fs::create_directories(outside);
    const fs::path backup_temp = folder / "korvel.bin.bak.temp";
    int round = 0;
    for (const test_support::PlantedLink& plant : test_support::planted_links(victim, outside / "created")) {
        for (const fs::path& name : {temp, backup_temp}) {
            for (bool stream : {false, true}) {
                SCOPED_TRACE(std::string(plant.what) + " at " + name.filename().string() + (stream ? ", stream" : ""));
                ASSERT_TRUE(platform::write_file_and_flush(victim, bytes("the victim's own")));
                fs::remove(name);
                plant.plant(name);
                const std::string content = "save " + std::to_string(++round);
                if (stream) {
                    platform::SafeWriteStream writer = platform::open_temp_for_write(file, std::ios::binary);
                    ASSERT_TRUE(writer.is_open());
                    writer << content;
                    writer.close();
                    EXPECT_TRUE(platform::finish_safe_write(file));
                } else {
                    EXPECT_EQ(platform::write_file_safely(file, bytes(content)), SafeWriteResult::ok);
                }
                EXPECT_EQ(platform::read_file(file), bytes(content));
                EXPECT_EQ(platform::read_file(victim), bytes("the victim's own"));
                EXPECT_FALSE(fs::exists(outside / "created"));
                EXPECT_EQ(fs::hard_link_count(victim), 1u);
                EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
            }
        }
    }

    ASSERT_TRUE(platform::write_file_and_flush(victim, bytes("the victim's own")));
    fs::remove(backup);
    fs::create_symlink(victim, backup);
    EXPECT_EQ(platform::write_file_safely(file, bytes("refused")), SafeWriteResult::backup_failed);
    EXPECT_EQ(platform::read_file(file), bytes("save " + std::to_string(round)));
    EXPECT_TRUE(fs::is_symlink(backup));
    EXPECT_EQ(platform::read_file(victim), bytes("the victim's own"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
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

// The files of the tests that write many times live in memory (/dev/shm) when it exists, so
// that their rounds are quick.
class MemoryFolderTest : public SafeFileTest {
protected:
    void SetUp() override {
        SafeFileTest::SetUp();
        std::error_code error;
        fs::path memory_folder = fs::path("/dev/shm") / folder.filename();
        if (fs::is_directory("/dev/shm", error) && fs::create_directories(memory_folder, error)) {
            moved_folder = memory_folder;
            file = memory_folder / file.filename();
            temp = memory_folder / temp.filename();
            backup = memory_folder / backup.filename();
        }
    }
    void TearDown() override {
        std::error_code ignored;
        if (!moved_folder.empty()) {
            fs::remove_all(moved_folder, ignored);
        }
        SafeFileTest::TearDown();
    }

    fs::path moved_folder;
};

class KilledWriterTest : public MemoryFolderTest {
protected:
    std::size_t content_size = 1024 * 1024;

    // Starts a child that rewrites the file again and again with contents of one repeated byte
    // (starting from `generation`), waits until it reports `step` (or nothing when `step` is
    // empty), then a random time of up to `delay_limit` microseconds, and kills it.
    void kill_writer(uint8_t generation, std::optional<SafeWriteStep> step, unsigned delay_limit) {
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        std::fflush(nullptr);
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            close(reports[0]);
            auto announce = [&](SafeWriteStep reached) {
                if (reached == step) {
                    (void)!write(reports[1], "s", 1);
                }
            };
            for (;; ++generation) {
                platform::write_file_safely(file, std::vector<uint8_t>(content_size, generation), announce);
            }
        }
        close(reports[1]);
        bool announced = true;
        if (step) {
            pollfd ready{reports[0], POLLIN, 0};
            char mark;
            announced = poll(&ready, 1, 30000) == 1 && read(reports[0], &mark, 1) == 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (delay_limit + 1)));
        kill(writer, SIGKILL);
        int status = 0;
        waitpid(writer, &status, 0);
        close(reports[0]);
        ASSERT_TRUE(announced) << "the writer never reached the step";
        ASSERT_TRUE(WIFSIGNALED(status));
    }

    // Whether `content` is one whole version: the full size, one repeated byte.
    ::testing::AssertionResult is_whole_version(const std::optional<std::vector<uint8_t>>& content) {
        if (!content) {
            return ::testing::AssertionFailure() << "nothing could be read";
        }
        if (content->size() != content_size) {
            return ::testing::AssertionFailure() << content->size() << " bytes instead of " << content_size;
        }
        if (std::count(content->begin(), content->end(), content->front()) !=
            static_cast<std::ptrdiff_t>(content_size)) {
            return ::testing::AssertionFailure() << "it mixes two versions";
        }
        return ::testing::AssertionSuccess();
    }

    std::mt19937 random{12345};
};

// A crash at an arbitrary moment: the writer is killed, in odd rounds at a random time (also in
// the middle of writing the temporary file or the backup), in even rounds just after it reports
// that the backup is made, so that the kill lands while the file itself is being replaced.
// Afterwards the file read with the backup fallback is always one complete version.
TEST_F(KilledWriterTest, KillingAWriterAtRandomMomentsNeverLeavesAHalfWrittenFile) {
    ASSERT_EQ(platform::write_file_safely(file, std::vector<uint8_t>(content_size, 0)), SafeWriteResult::ok);
    for (int round = 1; round <= 40; ++round) {
        SCOPED_TRACE(round);
        if (round % 2 == 0) {
            kill_writer(static_cast<uint8_t>(round * 16), SafeWriteStep::backup_made, 300);
        } else {
            kill_writer(static_cast<uint8_t>(round * 16), std::nullopt, 20000);
        }
        ASSERT_TRUE(is_whole_version(read_with_backup(file)));
    }
}

// The backup is replaced in one step as well: a writer killed at 500 random moments, half of
// them just after its new content is on disk (while the old file is being copied to the
// backup), never leaves a backup that is cut short or mixes two versions.
TEST_F(KilledWriterTest, KillingAWriterAtRandomMomentsNeverLeavesAHalfWrittenBackup) {
    content_size = 256 * 1024;
    ASSERT_EQ(platform::write_file_safely(file, std::vector<uint8_t>(content_size, 0)), SafeWriteResult::ok);
    ASSERT_EQ(platform::write_file_safely(file, std::vector<uint8_t>(content_size, 1)), SafeWriteResult::ok);
    for (int round = 1; round <= 500; ++round) {
        SCOPED_TRACE(round);
        if (round % 2 == 0) {
            kill_writer(static_cast<uint8_t>(round), SafeWriteStep::temp_on_disk, 200);
        } else {
            kill_writer(static_cast<uint8_t>(round), std::nullopt, 3000);
        }
        ASSERT_TRUE(is_whole_version(platform::read_file(backup)));
        ASSERT_TRUE(is_whole_version(platform::read_file(file)));
    }
}

// Two writers of one file at once, as threads of one process and as two processes, 200 writes
// each: they share the one temporary name, so they take turns; every write succeeds and the
// file (and its backup) is always one writer's whole content.
TEST_F(MemoryFolderTest, WritersOfOneFileAtOnceTakeTurnsAndAllSucceed) {
    constexpr int writes = 200;
    auto contents_of = [](char writer) {
        return std::vector<uint8_t>(64 * 1024 + (writer - 'a') * 1000, writer);
    };
    // Writes `writes` times; the number of writes that did not succeed.
    auto write_many = [&](char writer) {
        int failed = 0;
        for (int i = 0; i < writes; ++i) {
            failed += platform::write_file_safely(file, contents_of(writer)) != SafeWriteResult::ok;
        }
        return failed;
    };
    auto check_files = [&] {
        for (const fs::path& path : {file, backup}) {
            std::optional<std::vector<uint8_t>> content = platform::read_file(path);
            ASSERT_TRUE(content.has_value()) << path;
            ASSERT_FALSE(content->empty()) << path;
            EXPECT_EQ(*content, contents_of(static_cast<char>(content->front()))) << path;
        }
        EXPECT_FALSE(fs::exists(temp));
    };

    {
        SCOPED_TRACE("threads");
        int failed_a = 0, failed_b = 0;
        std::thread a([&] {
            failed_a = write_many('a');
        });
        std::thread b([&] {
            failed_b = write_many('b');
        });
        a.join();
        b.join();
        EXPECT_EQ(failed_a, 0);
        EXPECT_EQ(failed_b, 0);
        check_files();
    }
    {
        SCOPED_TRACE("processes");
        fs::remove(file);
        fs::remove(backup);
        std::fflush(nullptr);
        std::vector<pid_t> children;
        for (char writer : {'c', 'd'}) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                _exit(write_many(writer) == 0 ? 0 : 1);
            }
            children.push_back(child);
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer process saw failed writes";
        }
        check_files();
    }
}

}  // namespace

}  // namespace safe_file_test
