// The configuration save thread: requests merged until a quiet period passes, one write per file
// with the values of that moment, mods.json only when asked for, mods removed meanwhile left
// out, silent failures, and the writes still pending when the manager goes (at process exit
// too).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "mod_context_fixture.h"
#include "recomp/game.h"
#include "recomp/mod_bridge.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

namespace mod_config_save_thread_test {

namespace {

namespace fs = std::filesystem;
using recomp::mods::ModContext;
using test_support::add_opened_mod;

nlohmann::json read_json(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return nlohmann::json::parse(stream);
}

// Written once: the file is there and no earlier version was kept as its backup.
bool written_once(const fs::path& file) {
    return fs::exists(file) && !fs::exists(file.string() + ".bak");
}

// Two opened mods, "alpha" and "beta", in a fresh configuration folder with mods.json set.
class ModConfigSaveThread : public ::testing::Test {
protected:
    void SetUp() override {
        recomp::set_config_path(folder.path());
        fs::create_directories(folder.path() / "mod_config");
    }

    void open_mods(ModContext& manager) {
        add_opened_mod(manager, {.mod_id = "alpha"});
        add_opened_mod(manager, {.mod_id = "beta"});
        manager.set_mods_json_path(mods_json);
    }
    fs::path config_file(const std::string& mod_id) const {
        return folder.path() / "mod_config" / (mod_id + ".json");
    }

    test_support::TemporaryFolder folder;
    fs::path mods_json = folder.path() / "mods.json";
};

// The manager's save thread waits through ManualQuietPeriod.
class ManuallyTimedSaveThread : public ModConfigSaveThread {
protected:
    void SetUp() override {
        ModConfigSaveThread::SetUp();
        open_mods(manager);
    }

    recomp::mods::ManuallyTimedManager timed;
    ModContext& manager = *timed.manager;
    recomp::mods::ManualQuietPeriod& waits = *timed.waits;
};

TEST_F(ManuallyTimedSaveThread, ABurstOfChangesIsWrittenOnceAfterTheQuietPeriodWithTheLastValues) {
    for (int i = 1; i <= 10; ++i) {
        manager.set_mod_config_value(0, "speed", static_cast<double>(i));
    }
    EXPECT_EQ(waits.requests_until_marker(manager).size(), 10u);  // the thread has them all...
    EXPECT_FALSE(fs::exists(config_file("alpha")));               // ...and has written nothing yet

    waits.end_quiet_period_and_wait_for_writes();
    ASSERT_TRUE(written_once(config_file("alpha")));
    nlohmann::json document = read_json(config_file("alpha"));
    EXPECT_EQ(document["mod_id"], "alpha");
    EXPECT_EQ(document["storage"]["speed"], 10.0);
    EXPECT_FALSE(fs::exists(config_file("beta")));
    EXPECT_FALSE(fs::exists(mods_json));
}

TEST_F(ManuallyTimedSaveThread, TwoModsAndASaveOfTheEnableStateAreWrittenInOneFlush) {
    manager.set_mod_config_value(0, "fast", true);
    manager.set_mod_config_value(1, "title", std::string("B"));
    manager.enable_mod("beta", true, true);
    manager.set_mod_config_value(1, "title", std::string("B2"));
    waits.end_quiet_period_and_wait_for_writes();
    EXPECT_TRUE(written_once(config_file("alpha")));
    EXPECT_TRUE(written_once(config_file("beta")));
    ASSERT_TRUE(written_once(mods_json));
    EXPECT_EQ(read_json(config_file("alpha"))["storage"]["fast"], true);
    EXPECT_EQ(read_json(config_file("beta"))["storage"]["title"], "B2");
    EXPECT_EQ(read_json(mods_json)["enabled_mods"], nlohmann::json::array({"beta"}));
    EXPECT_EQ(read_json(mods_json)["mod_order"], nlohmann::json::array({"alpha", "beta"}));
}

TEST_F(ManuallyTimedSaveThread, ALoneGameModeChangeWritesOnlyModsJson) {
    manager.set_latest_game_mode("vanilla");
    waits.end_quiet_period_and_wait_for_writes();
    ASSERT_TRUE(written_once(mods_json));
    EXPECT_EQ(read_json(mods_json)["latest_game_mode"], "vanilla");
    EXPECT_TRUE(fs::is_empty(folder.path() / "mod_config"));
}

TEST_F(ManuallyTimedSaveThread, AModThatARescanRemovedIsLeftOutAndTheOthersAreWritten) {
    manager.set_mod_config_value(0, "speed", 1.0);
    manager.set_mod_config_value(1, "speed", 2.0);
    ASSERT_TRUE(manager.close_mods());            // as a rescan begins...
    add_opened_mod(manager, {.mod_id = "beta"});  // ...and finds only beta again
    manager.set_mod_config_value(0, "speed", 3.0);
    waits.end_quiet_period_and_wait_for_writes();
    EXPECT_FALSE(fs::exists(config_file("alpha")));
    ASSERT_TRUE(written_once(config_file("beta")));
    EXPECT_EQ(read_json(config_file("beta"))["storage"]["speed"], 3.0);
}

TEST_F(ManuallyTimedSaveThread, FailedWritesAreSilentAndTheNextRequestIsWritten) {
    fs::remove(folder.path() / "mod_config");
    std::ofstream(folder.path() / "mod_config") << "a file where the folder belongs";
    manager.set_mods_json_path(folder.path() / "mod_config" / "mods.json");
    manager.set_mod_config_value(0, "speed", 4.0);
    manager.set_latest_game_mode("vanilla");
    waits.end_quiet_period_and_wait_for_writes();

    fs::remove(folder.path() / "mod_config");
    fs::create_directory(folder.path() / "mod_config");
    manager.set_mods_json_path(mods_json);
    manager.set_mod_config_value(0, "speed", 5.0);
    manager.set_latest_game_mode("story");
    waits.end_quiet_period_and_wait_for_writes();
    EXPECT_EQ(read_json(config_file("alpha"))["storage"]["speed"], 5.0);
    EXPECT_EQ(read_json(mods_json)["latest_game_mode"], "story");
}

// The manager's end writes what is pending at once, whatever the quiet period.
TEST_F(ModConfigSaveThread, WhatIsPendingWhenTheManagerGoesIsWritten) {
    {
        ModContext manager;
        open_mods(manager);
        manager.set_mod_config_value(1, "speed", 9.0);
        manager.set_latest_game_mode("vanilla");
    }
    ASSERT_TRUE(written_once(config_file("beta")));
    EXPECT_EQ(read_json(config_file("beta"))["storage"]["speed"], 9.0);
    ASSERT_TRUE(written_once(mods_json));
    EXPECT_EQ(read_json(mods_json)["latest_game_mode"], "vanilla");
}

// The program's own waits: a change is written once a second passed without another. Only the
// lower bound is checked; a loaded machine may write later.
TEST_F(ModConfigSaveThread, TheProgramsQuietPeriodIsOneSecond) {
    ModContext manager;
    open_mods(manager);
    auto changed = std::chrono::steady_clock::now();
    manager.set_mod_config_value(0, "speed", 6.0);
    auto deadline = changed + std::chrono::seconds(60);
    while (!fs::exists(config_file("alpha")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto seen = std::chrono::steady_clock::now();
    ASSERT_TRUE(written_once(config_file("alpha")));
    EXPECT_GE(seen - changed, std::chrono::milliseconds(900));
    EXPECT_EQ(read_json(config_file("alpha"))["storage"]["speed"], 6.0);
}

// The program's own manager ends with the process's static objects; its last writes must not
// need anything destroyed before it (the configuration folder's path, the file writer's locks).
// The exit runs in a fresh process of this binary, started with the folder in its environment.
TEST(ModConfigSaveThreadAtExit, TheProgramsManagerWritesWhatIsPending) {
    if (const char* exit_folder = std::getenv("KORVEL_EXIT_WRITE_FOLDER")) {
        recomp::set_config_path(exit_folder);
        recomp::set_mods_json_path(fs::path(exit_folder) / "mods.json");
        recomp::set_latest_game_mode("vanilla");
        std::exit(0);
    }
    test_support::TemporaryFolder folder;
    std::string self = fs::read_symlink("/proc/self/exe").string();
    test_support::ChildOutcome outcome = test_support::run_executable(
        "/usr/bin/env", {"KORVEL_EXIT_WRITE_FOLDER=" + folder.path().string(), self,
                         "--gtest_filter=ModConfigSaveThreadAtExit.TheProgramsManagerWritesWhatIsPending"});
    ASSERT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
    ASSERT_TRUE(written_once(folder.path() / "mods.json")) << outcome.out << outcome.err;
    EXPECT_EQ(read_json(folder.path() / "mods.json")["latest_game_mode"], "vanilla");
}

// A forked copy of the process has no save thread of the program's manager to end or join: its
// exit must not wait for one.
TEST(ModConfigSaveThreadAtExit, AForkedCopyOfTheProcessExitsWithoutWaitingForTheSaveThread) {
    test_support::ChildOutcome outcome = test_support::run_in_child([] {
        std::exit(3);
    });
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_status, 3);
}

}  // namespace

}  // namespace mod_config_save_thread_test
