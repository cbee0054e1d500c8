/*
 * Checks how games are registered and where the mods folder lies. Registration outlasts a single
 * test within the process, so each test uses game ids of its own. Mod support is shared as well,
 * so the test that swaps in a recorder puts the former one back.
 */
#include <gtest/gtest.h>

#include "recomp/game.h"
#include "recomp/mod_bridge.h"
#include "recording_mod_support.h"
#include "support/child_process.h"

namespace registry_test {

namespace {

using namespace recomp;

GameEntry game_entry(const std::string& game_id, const std::string& display_name, const std::string& mod_game_id) {
    GameEntry entry;
    entry.game_id = game_id;
    entry.display_name = display_name;
    entry.mod_game_id = mod_game_id;
    entry.internal_name = "Korvel Tamsk";
    entry.enabled = true;
    return entry;
}

TEST(GameRegistry, EmptyDisplayNameShowsTheMessageThenEndsThroughTheFatalExit) {
    // register_game ends the process here, so it runs in a child. The printf would reach the
    // child's output only if the call returned, which is why that output must be empty.
    auto outcome = test_support::run_in_child([] {
        register_game(game_entry("nameless", "", "korvel"));
        std::printf("register_game returned\n");
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Game display name was not set.\n"
              "Exiting with exit status '1'. Function register_game, at file tools/Velmhost/dovoviroz/src/recomp:80\n");
}

TEST(GameRegistry, SameIdTwiceKeepsTheFirstEntry) {
    EXPECT_TRUE(register_game(game_entry("twice", "First", "")));
    // A repeated id still returns true, although its entry is dropped.
    EXPECT_TRUE(register_game(game_entry("twice", "Second", "")));
    const GameEntry* found = find_registered_game("twice");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->display_name, "First");
    EXPECT_EQ(find_registered_game("never-registered"), nullptr);
}

TEST(GameRegistry, OnlyANonEmptyModGameIdReachesModSupport) {
    auto recorder = std::make_unique<test_support::RecordingModSupport>();
    // Taken before ownership moves away, and not used after the former support is restored.
    test_support::RecordingModSupport* seen = recorder.get();
    std::unique_ptr<mods::ModSupport> previous = install_mod_support(std::move(recorder));

    register_game(game_entry("no-mods", "No mods", ""));
    register_game(game_entry("with-mods", "With mods", "korvel"));
    EXPECT_EQ(seen->calls, std::vector<std::string>{"register_game korvel"});

    install_mod_support(std::move(previous));
}

TEST(ConfigFolder, ModsFolderLiesInsideTheConfigFolder) {
    set_config_path("/data/runtime");
    EXPECT_EQ(get_config_path(), std::filesystem::path("/data/runtime"));
    EXPECT_EQ(get_mods_directory(), std::filesystem::path("/data/runtime/mods"));
}

}  // namespace

}  // namespace registry_test
