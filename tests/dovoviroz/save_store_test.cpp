// The save thread's coalescing, its file writes and their failures, file changes, stop and flush.
#include "recomp/save_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/console_fixture.h"
#include "support/temporary_folder.h"

namespace save_store_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recomp::SavePass;
using recomp::SaveStore;
using Clock = std::chrono::steady_clock;

constexpr auto generous = 20s;  // waits that only a broken store would reach

// The passes a store reports, with the time each ended, for tests to await.
class PassLog {
public:
    std::function<void(const SavePass&)> observer() {
        return [this](const SavePass& pass) {
            std::lock_guard lock(mutex_);
            passes_.push_back({pass, Clock::now()});
            changed_.notify_all();
        };
    }
    bool wait_for_passes(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, generous, [&] {
            return passes_.size() >= count;
        });
    }
    bool wait_for_writes_taken(uint32_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, generous, [&] {
            return writes_taken_locked() >= count;
        });
    }
    struct Entry {
        SavePass pass;
        Clock::time_point ended;
    };
    std::vector<Entry> entries() {
        std::lock_guard lock(mutex_);
        return passes_;
    }
    std::vector<uint32_t> writes_taken_per_pass() {
        std::vector<uint32_t> taken;
        for (const Entry& entry : entries()) {
            taken.push_back(entry.pass.writes_taken);
        }
        return taken;
    }

private:
    uint32_t writes_taken_locked() const {
        uint32_t total = 0;
        for (const Entry& entry : passes_) {
            total += entry.pass.writes_taken;
        }
        return total;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> passes_;
};

std::vector<uint8_t> bytes_of(std::initializer_list<uint8_t> values) {
    return values;
}

class SaveStoreTest : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t source = 0x80100000;  // console bytes the tests write into the save memory
    static constexpr uint32_t save_size = 16;

    void SetUp() override {
        ConsoleTest::SetUp();
        file = folder.path() / "saves" / "korvel.bin";
    }

    // Puts `content` at `source` and writes it into the save memory at `offset`.
    void write(SaveStore& store, uint32_t offset, const std::vector<uint8_t>& content) {
        recomp::copy_to_console(rdram, source, content.data(), static_cast<uint32_t>(content.size()));
        ASSERT_TRUE(store.write(rdram, source, offset, static_cast<uint32_t>(content.size())));
    }

    std::vector<uint8_t> save_memory(SaveStore& store) {
        std::vector<uint8_t> content(save_size);
        EXPECT_TRUE(store.read(rdram, 0x80200000, 0, save_size));
        recomp::copy_from_console(content.data(), rdram, 0x80200000, save_size);
        return content;
    }

    std::vector<uint8_t> padded(std::vector<uint8_t> content) {
        content.resize(save_size, 0);
        return content;
    }

    test_support::TemporaryFolder folder;
    fs::path file;
};

TEST_F(SaveStoreTest, TwoWritesFiveMillisecondsApartGiveOneFileWriteAfterTheQuietTime) {
    // Only an attempt whose two writes really came less than the quiet time apart shows the
    // coalescing; a machine too busy to keep the 5 ms gets another attempt. The times bracket the
    // writes (taken before the first and after the second), so a pause of this thread just
    // after a write can only make an attempt look slower than it was, never faster.
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::remove_all(file.parent_path());
        PassLog log;  // outlives the store, whose thread reports to it
        SaveStore store;
        store.set_pass_observer(log.observer());
        store.open(file, save_size);
        store.start();
        Clock::time_point before_first = Clock::now();
        write(store, 0, {1, 2, 3, 4});
        std::this_thread::sleep_for(5ms);
        Clock::time_point before_second = Clock::now();
        write(store, 8, {5, 6});
        Clock::time_point after_second = Clock::now();
        if (after_second - before_first >= SaveStore::quiet_time - 1ms) {
            continue;
        }
        ASSERT_TRUE(log.wait_for_passes(1));
        store.stop();  // writes nothing more: nothing is pending

        std::vector<PassLog::Entry> passes = log.entries();
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(passes[0].pass.writes_taken, 2u);
        EXPECT_TRUE(passes[0].pass.written);
        EXPECT_GE(passes[0].ended - before_second, SaveStore::quiet_time);
        EXPECT_EQ(platform::read_file(file), bytes_of({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 0, 0, 0, 0}));
        return;
    }
    FAIL() << "the two writes never came less than the quiet time apart";
}

TEST_F(SaveStoreTest, WritesThatKeepComingAreWrittenAtLeastEvery129Writes) {
    PassLog log;  // outlives the store, whose thread reports to it
    SaveStore store;
    store.set_pass_observer(log.observer());
    store.open(file, save_size);
    // A burst already waiting when the thread starts: exactly 129 writes per pass.
    for (int i = 0; i < 3 * 129; ++i) {
        write(store, 0, {static_cast<uint8_t>(i)});
    }
    store.start();
    ASSERT_TRUE(log.wait_for_passes(3));
    EXPECT_EQ(log.writes_taken_per_pass(), (std::vector<uint32_t>{129, 129, 129}));

    // A steady stream, each write well within the quiet time of the one before.
    std::thread game([&] {
        for (int i = 0; i < 300; ++i) {
            write(store, 1, {static_cast<uint8_t>(i)});
            std::this_thread::sleep_for(1ms);
        }
    });
    game.join();
    ASSERT_TRUE(log.wait_for_writes_taken(3 * 129 + 300));
    store.stop();
    std::vector<uint32_t> taken = log.writes_taken_per_pass();
    for (uint32_t count : taken) {
        EXPECT_LE(count, SaveStore::max_writes_per_pass);
    }
    EXPECT_EQ(std::accumulate(taken.begin(), taken.end(), 0u), 3u * 129 + 300);
    EXPECT_EQ(platform::read_file(file), padded({static_cast<uint8_t>(3 * 129 - 1), static_cast<uint8_t>(299)}));
}

TEST_F(SaveStoreTest, AFailedWriteIsShownAndKeepsTheFileAndItsBackupUntilAWriteSucceeds) {
    SaveStore store;
    store.open(file, save_size);
    store.start();
    write(store, 0, {'A'});
    ASSERT_TRUE(store.flush(generous));
    write(store, 0, {'B'});
    ASSERT_TRUE(store.flush(generous));

    // A folder in the way of <file>.temp: the temporary file cannot be written.
    fs::path temp = fs::path(file) += ".temp";
    fs::create_directories(temp / "in-the-way");
    write(store, 0, {'C'});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.flush(generous));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(SaveStore::write_failed_message) + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[saves] " + file.string() + ": the temporary file could not be written\n"), std::string::npos)
        << err;
    EXPECT_EQ(platform::read_file(file), padded({'B'}));
    EXPECT_EQ(platform::read_file(fs::path(file) += ".bak"), padded({'A'}));
    EXPECT_EQ(save_memory(store), padded({'C'}));

    fs::remove_all(temp);
    EXPECT_TRUE(store.flush(generous));
    EXPECT_EQ(platform::read_file(file), padded({'C'}));
    EXPECT_EQ(platform::read_file(fs::path(file) += ".bak"), padded({'B'}));
}

TEST_F(SaveStoreTest, ChangingTheFileSendsPendingWritesToTheOldOneAndLoadsTheNewOne) {
    fs::path other = folder.path() / "saves" / "mod" / "slot.bin";
    ASSERT_TRUE(platform::write_file_and_flush(folder.path() / "other.bin", padded({'N', 'E', 'W'})));
    SaveStore store;
    store.open(file, save_size);
    store.start();
    fs::create_directories(other.parent_path());
    fs::copy_file(folder.path() / "other.bin", other);

    write(store, 0, {'O', 'L', 'D'});
    store.change_file(other);  // at once, well within the quiet time of the write
    EXPECT_EQ(platform::read_file(file), padded({'O', 'L', 'D'}));
    EXPECT_EQ(store.file(), other);
    EXPECT_EQ(save_memory(store), padded({'N', 'E', 'W'}));

    write(store, 3, {'!'});
    store.stop();
    EXPECT_EQ(platform::read_file(other), padded({'N', 'E', 'W', '!'}));
    EXPECT_EQ(platform::read_file(file), padded({'O', 'L', 'D'}));

    // Without a thread the change happens at once; a file that opens nowhere gives zeros.
    store.change_file(folder.path() / "saves" / "new-folder" / "empty.bin");
    EXPECT_EQ(save_memory(store), padded({}));
    EXPECT_TRUE(fs::is_directory(folder.path() / "saves" / "new-folder"));
}

TEST_F(SaveStoreTest, StopWritesWhatIsPendingAndFlushSaysWhetherEverythingIsOnDisk) {
    PassLog log;  // outlives the store, whose thread reports to it
    SaveStore store;
    store.set_pass_observer(log.observer());
    store.open(file, save_size);
    EXPECT_TRUE(store.flush(1ms));  // nothing written yet

    store.start();
    write(store, 2, {7});
    store.stop();  // long before the quiet time has passed
    EXPECT_EQ(platform::read_file(file), padded({0, 0, 7}));
    EXPECT_EQ(log.writes_taken_per_pass(), std::vector<uint32_t>{1});
    EXPECT_TRUE(store.flush(1ms));

    write(store, 2, {8});
    EXPECT_FALSE(store.flush(1ms));  // no thread to write it
    store.start();
    EXPECT_TRUE(store.flush(generous));
    EXPECT_EQ(platform::read_file(file), padded({0, 0, 8}));
}

}  // namespace

}  // namespace save_store_test
