/*
 * Exercises the program-wide functions that reach the mod manager, first with the program's own
 * manager holding no mods, then with other managers swapped in through install_mod_support. One
 * fixture installs a recorder, which shows that calls arrive once, in order and without
 * overlapping. The other installs a real ModContext with three mods and keeps a raw pointer to it,
 * so answers and changes seen through the functions can be compared with the same object directly.
 * Both fixtures keep the manager that install_mod_support hands back and reinstall it in TearDown,
 * so tests do not see each other's state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "mod_context_fixture.h"
#include "recomp/game.h"
#include "recomp/mod_bridge.h"
#include "recording_mod_support.h"
#include "support/temporary_folder.h"

namespace mod_bridge_test {

namespace {

using namespace recomp;

// The program's own manager, before the scan of the mods folder is built: no mod is opened, so
// none is loaded and every lookup gets the empty answer.
TEST(ProgramModManager, ReportsNoMods) {
    EXPECT_TRUE(scan_mod_folder("/nonexistent/mods").empty());
    register_mod_game("korvel");
    GameEntry game;
    game.mod_game_id = "korvel";
    // Starts non-zero so that the check for 0 shows load_mods writes the size even when nothing is
    // loaded.
    uint32_t code_size = 123;
    EXPECT_TRUE(load_mods(game, "vanilla", nullptr, 0x81000000, code_size).empty());
    EXPECT_EQ(code_size, 0u);
    EXPECT_FALSE(get_details_for_mod("any.mod").has_value());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(get_mod_config_value(0, "option")));
    EXPECT_TRUE(get_all_mod_details("").empty());
    // Position 0 is a real place in the order, so an unknown mod gets the largest size_t value
    // instead.
    EXPECT_EQ(get_mod_order_index("any.mod"), static_cast<std::size_t>(-1));
}

TEST(ModErrorTexts, KnownValuesHaveTheirTextsAndOthersSayUnknown) {
    using mods::ModLoadError;
    using mods::ModOpenError;
    EXPECT_EQ(mods::mod_open_error_to_string(ModOpenError::Good), "Good");
    EXPECT_EQ(mods::mod_open_error_to_string(ModOpenError::InvalidZip), "Mod is an invalid zip file");
    EXPECT_EQ(mods::mod_open_error_to_string(ModOpenError::DuplicateEnumStrings),
              "Duplicate enum strings found in mod.json (enum strings are case insensitive)");
    // 21 and -1 have no text of their own, so the answer ends in the value as a signed decimal.
    EXPECT_EQ(mods::mod_open_error_to_string(static_cast<ModOpenError>(21)), "Unknown mod opening error: 21");
    EXPECT_EQ(mods::mod_open_error_to_string(static_cast<ModOpenError>(-1)), "Unknown mod opening error: -1");
    EXPECT_EQ(mods::mod_load_error_to_string(ModLoadError::Good), "Good");
    EXPECT_EQ(mods::mod_load_error_to_string(ModLoadError::InvalidRomPatch), "Invalid ROM patch");
    EXPECT_EQ(mods::mod_load_error_to_string(static_cast<ModLoadError>(8)), "Unknown mod loading error 8");
}

TEST(ModErrorTexts, CodeLoadErrorsHaveTheirTextsAndOthersSayUnknown) {
    using mods::CodeModLoadError;
    struct Case {
        int32_t value;
        const char* text;
    };
    // 23 is a known value and 24 the first one after it without a text; INT32_MIN shows that the
    // number is printed with its sign over the full range.
    const Case cases[] = {
        {0, "Good"},
        {1, "Code mod loading internal error"},
        {5, "Dependency is present in mod symbols but not in the manifest"},
        {18, "Attempted to replace a function that's been patched by the base recomp"},
        {23, "Mod DLL has an unsupported API version"},
        {24, "Unknown code mod loading error: 24"},
        {-1, "Unknown code mod loading error: -1"},
        {INT32_MIN, "Unknown code mod loading error: -2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mods::code_mod_load_error_to_string(static_cast<CodeModLoadError>(c.value)), c.text) << c.value;
    }
}

TEST(BlockReasonText, EachCodeHasItsText) {
    EXPECT_EQ(block_reason_text(1), "This mod has already been integrated into the game");
    EXPECT_EQ(block_reason_text(2), "This version of the mod is known to cause issues. Please update it");
    EXPECT_EQ(block_reason_text(3), "This mod is known to cause issues. Please uninstall it");
    for (int32_t other : {0, 4, -1}) {
        EXPECT_EQ(block_reason_text(other), "Reason is unknown") << other;
    }
}

// Installs a recording mod manager for one test and puts the previous one back after it.
class ModBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto support = std::make_unique<test_support::RecordingModSupport>();
        // The pointer is taken before the move, because support is empty afterwards. It stays
        // valid while the recorder is installed.
        recorder = support.get();
        previous = install_mod_support(std::move(support));
    }
    void TearDown() override {
        // The recorder comes back as the return value, which is not kept, so it is destroyed here
        // and must not be used after this.
        install_mod_support(std::move(previous));
    }

    test_support::RecordingModSupport* recorder = nullptr;
    std::unique_ptr<mods::ModSupport> previous;
};

TEST_F(ModBridgeTest, EachQueryReachesModSupportAndReturnsItsAnswer) {
    EXPECT_EQ(std::get<uint32_t>(get_mod_config_value(2, "speed")), 7u);
    EXPECT_EQ(get_mod_display_name(2), "Display");
    EXPECT_EQ(get_mod_import_info(2, 0), (std::pair<std::string, std::string>{"dependency", "function"}));
    EXPECT_EQ(get_mod_id(2), "mod");
    EXPECT_EQ(get_mod_path(2), std::filesystem::path("/mods/mod.ztk"));
    EXPECT_EQ(get_mod_version(2).patch, 3);
    EXPECT_EQ(is_dependency_met(2, "other"), mods::DependencyStatus::WrongVersion);
    // One entry per call, in call order: a repeated, missing or misdirected call changes the list.
    // The first entry also carries the option id that was passed on.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"get_mod_config_value speed", "get_mod_display_name", "get_mod_import_info",
                                        "get_mod_id", "get_mod_path", "get_mod_version", "is_dependency_met"}));
}

TEST_F(ModBridgeTest, CallsFromManyThreadsNeverOverlapInsideModSupport) {
    constexpr int threads = 4;
    constexpr int calls_each = 2000;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([] {
            for (int i = 0; i < calls_each; ++i) {
                get_mod_id(0);
                set_latest_game_mode("vanilla");
            }
        });
    }
    // Joined before the recorder is read: its list is complete only then, and no thread is still
    // writing to it.
    for (std::thread& caller : callers) {
        caller.join();
    }
    // 4 threads with 2000 rounds of 2 calls make 16000 entries. An overlapping append to the list
    // could lose some or corrupt it.
    EXPECT_EQ(recorder->calls.size(), static_cast<std::size_t>(threads * calls_each * 2));
    EXPECT_EQ(recorder->most_inside.load(), 1);
}

// The program's mod manager holding three opened mods: "alpha" (game korvel, enabled, with a
// thumbnail), "beta" (game other, auto-enabled) and "gamma" (both games, custom game mode).
class ModManagerFacades : public ::testing::Test {
protected:
    void SetUp() override {
        set_config_path(folder.path());  // where the queued option writes land
        mods::ManuallyTimedManager timed;
        waits = timed.waits;
        std::unique_ptr<mods::ModContext> owned = std::move(timed.manager);
        manager = owned.get();
        // Registration order gives the game indices used below: korvel is 0 and other is 1.
        manager->register_game("korvel");
        manager->register_game("other");
        test_support::add_opened_mod(
            *manager,
            {.mod_id = "alpha", .root_path = "/mods/alpha.ztk", .game_indices = {0}, .thumbnail = {'P', 'N', 'G'}});
        test_support::add_opened_mod(*manager, {.mod_id = "beta", .root_path = "/mods/beta", .game_indices = {1}});
        test_support::add_opened_mod(
            *manager,
            {.mod_id = "gamma", .root_path = "/mods/gamma.ztk", .game_indices = {0, 1}, .custom_gamemode = true});
        // Entries are mod indices by position: beta, gamma, alpha. This differs from the order of
        // adding, so a test can tell a position from an index.
        mods::ModContextTestAccess::set_order(*manager, {1, 2, 0});
        mods::ModContextTestAccess::enable(*manager, "alpha");
        mods::ModContextTestAccess::auto_enable(*manager, "beta");
        // A blocked mod cannot be enabled, which EachChangeReachesTheManager relies on for gamma.
        manager->block_mod("gamma", mods::ModBlockReason::VersionCausesIssues, {1, 0, 0, ""});
        previous = install_mod_support(std::move(owned));
    }
    void TearDown() override {
        // This destroys the fixture's manager while the temporary folder still exists, since the
        // fixture's members go only after TearDown.
        install_mod_support(std::move(previous));
    }

    test_support::TemporaryFolder folder;
    mods::ModContext* manager = nullptr;
    mods::ManualQuietPeriod* waits = nullptr;
    std::unique_ptr<mods::ModSupport> previous;
};

std::vector<std::string> ids_of(const std::vector<mods::ModDetails>& details) {
    std::vector<std::string> ids;
    for (const mods::ModDetails& entry : details) {
        ids.push_back(entry.mod_id);
    }
    return ids;
}

// Agreement with the manager alone would also hold if both were wrong, so many cases add a fixed
// expected value. Where the manager hands out its own object, different addresses show that the
// facade returned a copy.
TEST_F(ModManagerFacades, EachQueryAnswersAsTheManagerDoesWithCopies) {
    struct Case {
        const char* name;
        std::function<void(mods::ModContext&)> check;
    };
    const Case cases[] = {
        {"num_custom_gamemode_mods",
         [](mods::ModContext& m) {
             for (const char* game : {"", "korvel", "other", "unknown"}) {
                 for (bool include_disabled : {false, true}) {
                     EXPECT_EQ(num_custom_gamemode_mods(game, include_disabled),
                               m.num_custom_gamemode_mods(game, include_disabled));
                 }
             }
             // gamma is the one mod with a custom game mode and SetUp does not enable it, so it
             // counts here because disabled mods are included.
             EXPECT_EQ(num_custom_gamemode_mods("", true), 1u);
         }},
        {"get_all_mod_details",
         [](mods::ModContext& m) {
             for (const char* game : {"", "korvel", "other", "unknown"}) {
                 EXPECT_EQ(ids_of(get_all_mod_details(game)), ids_of(m.get_all_mod_details(game))) << game;
             }
             EXPECT_EQ(ids_of(get_all_mod_details("")), (std::vector<std::string>{"beta", "gamma", "alpha"}));
         }},
        {"get_latest_game_mode",
         [](mods::ModContext& m) {
             EXPECT_EQ(get_latest_game_mode(), m.get_latest_game_mode());
         }},
        {"get_mod_config",
         [](mods::ModContext& m) {
             std::optional<config::Config> copy = get_mod_config("alpha");
             ASSERT_TRUE(copy.has_value());
             EXPECT_NE(&*copy, m.get_mod_config("alpha"));
             EXPECT_EQ(copy->get_option_value("speed"), m.get_mod_config("alpha")->get_option_value("speed"));
             // Changing the copy to 9.0 must leave the manager's value at 5.0.
             copy->set_option_value("speed", 9.0);
             EXPECT_EQ(m.get_mod_config_value(0, "speed"), config::ConfigValue(5.0));
             EXPECT_FALSE(get_mod_config("missing").has_value());
         }},
        {"get_mod_config_schema",
         [](mods::ModContext& m) {
             config::ConfigSchema copy = get_mod_config_schema("beta");
             const config::ConfigSchema& inside = m.get_mod_config_schema("beta");
             ASSERT_EQ(copy.options.size(), inside.options.size());
             EXPECT_EQ(copy.options[2].id, inside.options[2].id);
             // Equal contents at different addresses: the options vector itself was copied, so the
             // schema stays usable after the mutex is released.
             EXPECT_NE(copy.options.data(), inside.options.data());
             EXPECT_TRUE(get_mod_config_schema("missing").options.empty());
         }},
        {"get_mod_config_value_by_id",
         [](mods::ModContext& m) {
             EXPECT_EQ(get_mod_config_value_by_id("gamma", "title"), m.get_mod_config_value_by_id("gamma", "title"));
             EXPECT_EQ(get_mod_config_value_by_id("gamma", "title"), config::ConfigValue(std::string("gamma")));
         }},
        {"block reason and version",
         [](mods::ModContext& m) {
             EXPECT_EQ(get_mod_block_reason("gamma"), m.get_mod_block_reason("gamma"));
             EXPECT_EQ(get_mod_block_reason("gamma"), mods::ModBlockReason::VersionCausesIssues);
             EXPECT_EQ(version_to_string(get_mod_block_version("gamma")), "1.0.0");
             // alpha is not blocked, and its answer is the version with -1 in each part.
             EXPECT_EQ(version_to_string(get_mod_block_version("alpha")), "-1.-1.-1");
         }},
        {"paths and file names",
         [](mods::ModContext& m) {
             EXPECT_EQ(get_mod_path_by_id("beta"), m.get_mod_path_by_id("beta"));
             EXPECT_EQ(get_mod_path_by_id("beta"), std::filesystem::path("/mods/beta"));
             EXPECT_EQ(get_mod_id_from_filename("gamma.ztk"), "gamma");
             EXPECT_EQ(get_mod_id_from_filename("missing.ztk"), "");
         }},
        {"order",
         [](mods::ModContext& m) {
             for (const char* id : {"alpha", "beta", "gamma", "missing"}) {
                 EXPECT_EQ(get_mod_order_index(id), m.get_mod_order_index(id)) << id;
             }
             EXPECT_EQ(get_mod_order_index("alpha"), 2u);
             // The argument is a mod index, not a position: index 1 is beta, which stands at
             // position 0.
             EXPECT_EQ(get_mod_order_index_at(1), 0u);
         }},
        {"get_mod_thumbnail",
         [](mods::ModContext& m) {
             std::vector<char> copy = get_mod_thumbnail("alpha");
             EXPECT_EQ(copy, m.get_mod_thumbnail("alpha"));
             EXPECT_NE(copy.data(), m.get_mod_thumbnail("alpha").data());
             EXPECT_TRUE(get_mod_thumbnail("missing").empty());
         }},
        {"enable and block states",
         [](mods::ModContext& m) {
             for (const char* id : {"alpha", "beta", "gamma"}) {
                 EXPECT_EQ(is_mod_enabled(id), m.is_mod_enabled(id)) << id;
                 EXPECT_EQ(is_mod_auto_enabled(id), m.is_mod_auto_enabled(id)) << id;
                 EXPECT_EQ(is_mod_blocked(id, {1, 0, 0, ""}), m.is_mod_blocked(id, {1, 0, 0, ""})) << id;
             }
             EXPECT_TRUE(is_mod_enabled("alpha"));
             EXPECT_TRUE(is_mod_auto_enabled("beta"));
             // The block at 1.0.0 reaches back to older versions such as 0.9.0 but not on to
             // 1.0.1.
             EXPECT_TRUE(is_mod_blocked("gamma", {0, 9, 0, ""}));
             EXPECT_FALSE(is_mod_blocked("gamma", {1, 0, 1, ""}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object passed here is the one the facades use, so both sides of a comparison read
        // the same state. The cases share it and must leave it unchanged for the next.
        c.check(*manager);
    }
}

TEST_F(ModManagerFacades, EachChangeReachesTheManager) {
    set_mod_config_value(1, "speed", 7.0);
    set_mod_config_value_by_id("gamma", "fast", true);
    set_mod_config_value(3, "speed", 1.0);  // no such mod
    EXPECT_EQ(manager->get_mod_config_value(1, "speed"), config::ConfigValue(7.0));
    EXPECT_EQ(manager->get_mod_config_value(2, "fast"), config::ConfigValue(true));
    std::vector<mods::ModConfigQueueItem> queued = waits->requests_until_marker(*manager);
    // Two requests for three calls: the change to index 3 was dropped. ASSERT guards the indexing
    // below.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(std::get<mods::ModConfigQueueSaveMod>(queued[0]).mod_id, "beta");
    EXPECT_EQ(std::get<mods::ModConfigQueueSaveMod>(queued[1]).mod_id, "gamma");

    enable_mod("beta", true, true);
    enable_mod("gamma", true, true);  // blocked: refused, nothing queued
    EXPECT_TRUE(manager->is_mod_enabled("beta"));
    EXPECT_FALSE(manager->is_mod_enabled("gamma"));
    // Moving alpha from position 2 to 0 pushes the others back by one: beta, gamma, alpha becomes
    // alpha, beta, gamma.
    set_mod_index("", "alpha", 0);
    EXPECT_EQ(ids_of(manager->get_all_mod_details("")), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    queued = waits->requests_until_marker(*manager);
    // One request comes from enabling beta and one from the move. They are of the general kind,
    // not the per-mod kind that an option change queues.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<mods::ModConfigQueueSave>(queued[0]));
    EXPECT_TRUE(std::holds_alternative<mods::ModConfigQueueSave>(queued[1]));

    // With -1.-1.-1 the block has no upper version, so even 9.9.9 is blocked.
    block_mod("alpha", mods::ModBlockReason::CausesIssues, {-1, -1, -1, ""});
    EXPECT_TRUE(manager->is_mod_blocked("alpha", {9, 9, 9, ""}));
    const uint8_t archive[3] = {'P', 'K', 3};
    register_embedded_mod("builtin", archive);
    // Equal addresses show that the manager refers to the caller's bytes and does not copy them,
    // so they must outlive their use.
    EXPECT_EQ(mods::ModContextTestAccess::embedded_mod(*manager, "builtin").data(), archive);
    EXPECT_TRUE(register_container_type("pak", {1}, false));
    EXPECT_FALSE(register_container_type("pak", {}, true));
    // The returned id is the index in registered_content_types(): two types were there before, so
    // this one gets 2.
    EXPECT_EQ(register_content_type({"extra.bin", true, {}, {}, {}}), 2u);
    EXPECT_EQ(manager->registered_content_types()[2].file_name, "extra.bin");

    EXPECT_TRUE(close_mods());
    // Closing removes the mods but leaves the manager installed, so the facade call below still
    // gets an answer.
    EXPECT_EQ(manager->num_opened_mods(), 0u);
    EXPECT_FALSE(is_mod_enabled("alpha"));
}

// A facade holds the mod-manager mutex for its call: one made while the mutex is held elsewhere
// answers only after it was released, with what the holder changed meanwhile.
TEST_F(ModManagerFacades, AFacadeWaitsForTheMutexHolder) {
    std::atomic<bool> started{false};
    // Not atomic: it is written by the caller thread and read here only after join, which orders
    // the two.
    mods::ModBlockReason seen = mods::ModBlockReason::NotBlocked;
    // Declared outside the block so that the join comes after the lock is released; joining while
    // holding it would deadlock, as the caller waits for the same mutex.
    std::thread caller;
    {
        std::unique_lock<std::mutex> held = lock_mod_manager();
        caller = std::thread([&] {
            started = true;
            seen = get_mod_block_reason("late");
        });
        while (!started) {
            std::this_thread::yield();
        }
        // started shows only that the thread runs, not that it waits on the mutex. The yields give
        // it time to get there; an early answer would be NotBlocked and fail the check.
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        // Called on the manager directly, because the block_mod facade would lock the mutex this
        // thread already holds.
        manager->block_mod("late", mods::ModBlockReason::AlreadyIntegrated, {-1, -1, -1, ""});
    }
    caller.join();
    EXPECT_EQ(seen, mods::ModBlockReason::AlreadyIntegrated);
}

}  // namespace

}  // namespace mod_bridge_test
