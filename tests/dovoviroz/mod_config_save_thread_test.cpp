// The configuration save thread: requests merged until a quiet period passes, one write per file
// with the values of that moment, mods.json only when asked for, mods removed meanwhile left
// out, silent failures, the writes still pending when the manager goes (at process exit too),
// and the pending mods.json that a quick exit writes without waiting for the mod lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "mod_context_fixture.h"
#include "osrt/errors.h"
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

// The exits below run in a fresh process of this binary that runs the same test alone, told
// by its environment the configuration folder to use and the case to run; there the test runs
// its exiting part first, which ends the process.
constexpr const char* exit_folder_variable = "KORVEL_EXIT_WRITE_FOLDER";
constexpr const char* exit_case_variable = "KORVEL_EXIT_CASE";

struct ExitingProcess {
    fs::path folder;
    std::string case_name;
};

// Set in the process that is to exit.
std::optional<ExitingProcess> exiting_process() {
    const char* folder = std::getenv(exit_folder_variable);
    const char* case_name = std::getenv(exit_case_variable);
    if (folder == nullptr) {
        return std::nullopt;
    }
    return ExitingProcess{folder, case_name != nullptr ? case_name : ""};
}

test_support::ChildOutcome run_exiting_process(const fs::path& folder, const std::string& case_name = "") {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = fs::read_symlink("/proc/self/exe").string();
    return test_support::run_executable(
        "/usr/bin/env",
        {std::string(exit_folder_variable) + "=" + folder.string(), std::string(exit_case_variable) + "=" + case_name,
         self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
}

std::string file_bytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The program's own manager ends with the process's static objects; its last writes must not
// need anything destroyed before it (the configuration folder's path, the file writer's locks).
TEST(ModConfigSaveThreadAtExit, TheProgramsManagerWritesWhatIsPending) {
    if (std::optional<ExitingProcess> exiting = exiting_process()) {
        recomp::set_config_path(exiting->folder);
        recomp::set_mods_json_path(exiting->folder / "mods.json");
        recomp::set_latest_game_mode("vanilla");
        std::exit(0);
    }
    test_support::TemporaryFolder folder;
    test_support::ChildOutcome outcome = run_exiting_process(folder.path());
    ASSERT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
    ASSERT_TRUE(written_once(folder.path() / "mods.json")) << outcome.out << outcome.err;
    EXPECT_EQ(read_json(folder.path() / "mods.json")["latest_game_mode"], "vanilla");
}

// A fatal error ends the program by quick exit, which runs no destructor: the game mode stored
// by the game start just before is still written. (Should the process stall for the quiet
// period before its exit, the save thread writes it instead; the file is the same.)
TEST(ModConfigSaveThreadAtExit, AFatalErrorOfTheProgramStillWritesItsPendingModsJson) {
    if (std::optional<ExitingProcess> exiting = exiting_process()) {
        recomp::set_config_path(exiting->folder);
        recomp::set_mods_json_path(exiting->folder / "mods.json");
        recomp::set_latest_game_mode("vanilla");
        osrt::quick_exit_with_location("tests/dovoviroz/mod_config_save_thread_test", __LINE__, "a fatal error", 1);
    }
    test_support::TemporaryFolder folder;
    test_support::ChildOutcome outcome = run_exiting_process(folder.path());
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.out << outcome.err;
    ASSERT_EQ(outcome.exit_status, 1) << outcome.out << outcome.err;
    ASSERT_TRUE(written_once(folder.path() / "mods.json")) << outcome.out << outcome.err;
    EXPECT_EQ(read_json(folder.path() / "mods.json")["latest_game_mode"], "vanilla");
}

// In the exiting process: a manager whose save thread writes only when the test says so, with
// mods.json in the configuration folder. So whatever a quick exit finds in the file was written
// by the exit itself.
struct ExitingManager {
    explicit ExitingManager(const fs::path& folder) : mods_json(folder / "mods.json") {}
    // Opens "alpha" (with the given content) and "beta".
    void open_mods(std::vector<recomp::mods::ModContentTypeId> alpha_content = {}) {
        add_opened_mod(manager, {.mod_id = "alpha", .content_types = std::move(alpha_content)});
        add_opened_mod(manager, {.mod_id = "beta"});
        manager.set_mods_json_path(mods_json);
    }
    fs::path mods_json;
    recomp::mods::ManuallyTimedManager timed;
    ModContext& manager = *timed.manager;
};

TEST(ModConfigSaveThreadAtQuickExit, ChangesTheSaveThreadHasNotWrittenAreWritten) {
    if (std::optional<ExitingProcess> exiting = exiting_process()) {
        ExitingManager exiting_manager(exiting->folder);
        exiting_manager.open_mods();
        ModContext& manager = exiting_manager.manager;
        manager.enable_mod("beta", true, true);
        manager.set_mod_index("", "beta", 0);
        manager.set_latest_game_mode("story");
        std::quick_exit(4);
    }
    test_support::TemporaryFolder folder;
    test_support::ChildOutcome outcome = run_exiting_process(folder.path());
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.out << outcome.err;
    ASSERT_EQ(outcome.exit_status, 4) << outcome.out << outcome.err;
    const fs::path mods_json = folder.path() / "mods.json";
    ASSERT_TRUE(written_once(mods_json)) << outcome.out << outcome.err;
    nlohmann::json document = read_json(mods_json);
    EXPECT_EQ(document["enabled_mods"], nlohmann::json::array({"beta"}));
    EXPECT_EQ(document["mod_order"], nlohmann::json::array({"beta", "alpha"}));
    EXPECT_EQ(document["latest_game_mode"], "story");
}

// Nothing pending: the file the manager read at start-up, or the one the save thread wrote
// last, stays as it is (a write would also have made its ".bak").
TEST(ModConfigSaveThreadAtQuickExit, NothingPendingLeavesModsJsonAsItWas) {
    const std::string earlier_file = R"({"enabled_mods": ["alpha"], "latest_game_mode": "story", "mod_order": []})";
    if (std::optional<ExitingProcess> exiting = exiting_process()) {
        ExitingManager exiting_manager(exiting->folder);
        exiting_manager.open_mods();
        ModContext& manager = exiting_manager.manager;
        if (exiting->case_name == "read at start-up") {
            manager.load_mods_config();  // enables "alpha" without asking for a write
        } else {
            manager.enable_mod("beta", true, true);
            manager.set_latest_game_mode("vanilla");
            exiting_manager.timed.waits->end_quiet_period_and_wait_for_writes();
        }
        std::quick_exit(4);
    }
    for (const std::string case_name : {"read at start-up", "written by the save thread"}) {
        SCOPED_TRACE(case_name);
        test_support::TemporaryFolder folder;
        const fs::path mods_json = folder.path() / "mods.json";
        if (case_name == "read at start-up") {
            std::ofstream(mods_json, std::ios::binary) << earlier_file;
        }
        test_support::ChildOutcome outcome = run_exiting_process(folder.path(), case_name);
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.out << outcome.err;
        ASSERT_EQ(outcome.exit_status, 4) << outcome.out << outcome.err;
        ASSERT_TRUE(written_once(mods_json));
        if (case_name == "read at start-up") {
            EXPECT_EQ(file_bytes(mods_json), earlier_file);
        } else {
            EXPECT_EQ(read_json(mods_json)["enabled_mods"], nlohmann::json::array({"beta"}));
            EXPECT_EQ(read_json(mods_json)["latest_game_mode"], "vanilla");
        }
    }
}

// The exit never waits for the mod lock: held by the exiting thread in the middle of a change
// (a content type's reorder callback ends the program), or by another thread that never lets
// it go. Nothing is written then, since the state under the lock may be half changed.
TEST(ModConfigSaveThreadAtQuickExit, ALockedModStateIsNeitherWaitedForNorWritten) {
    if (std::optional<ExitingProcess> exiting = exiting_process()) {
        ExitingManager exiting_manager(exiting->folder);
        ModContext& manager = exiting_manager.manager;
        exiting_manager.open_mods({manager.register_content_type({.file_name = "ends.bin",
                                                                  .runtime_toggleable = true,
                                                                  .on_loaded = {},
                                                                  .on_disabled = {},
                                                                  .on_reordered = [](ModContext&) {
                                                                      std::quick_exit(4);
                                                                  }})});
        manager.enable_mod("beta", true, true);
        if (exiting->case_name == "by the exiting thread") {
            manager.set_mod_index("", "alpha", 1);
        } else {
            std::promise<void> locked;
            std::thread holder([&] {
                auto locks = recomp::mods::ModContextTestAccess::lock_as_save_thread(manager);
                locked.set_value();
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::hours(1));  // until the exit ends the process
                }
            });
            holder.detach();
            locked.get_future().wait();
            std::quick_exit(4);
        }
        std::quick_exit(3);
    }
    for (const std::string case_name : {"by the exiting thread", "by another thread"}) {
        SCOPED_TRACE(case_name);
        test_support::TemporaryFolder folder;
        test_support::ChildOutcome outcome = run_exiting_process(folder.path(), case_name);
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.out << outcome.err;
        EXPECT_EQ(outcome.exit_status, 4) << outcome.out << outcome.err;
        EXPECT_FALSE(fs::exists(folder.path() / "mods.json"));
    }
}

// A forked copy of the process has no save thread of the program's manager to end or join, nor
// lock state of its own: its exits must not wait for either.
TEST(ModConfigSaveThreadAtExit, AForkedCopyOfTheProcessExitsWithoutWaitingForTheSaveThread) {
    for (bool quick : {false, true}) {
        test_support::ChildOutcome outcome = test_support::run_in_child([quick] {
            ModContext manager;  // a manager of the child's own goes through the quick exit too
            manager.set_latest_game_mode("vanilla");
            if (quick) {
                std::quick_exit(3);
            }
            std::exit(3);
        });
        EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
        EXPECT_EQ(outcome.exit_status, 3);
    }
}

}  // namespace

}  // namespace mod_config_save_thread_test
