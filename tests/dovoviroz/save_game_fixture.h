#pragma once
// A game started as far as its save memory goes: a configuration folder, a registered game of
// a chosen save type picked to start, and the save thread running, stopped after the test.
// The registry lives for the whole process, so each game id is registered once with one save type.
#include <filesystem>
#include <mutex>
#include <string>

#include "recomp/game.h"
#include "recomp/game_start_state.h"
#include "recomp/saves.h"
#include "support/console_fixture.h"
#include "support/temporary_folder.h"

namespace test_support {

class SaveGameTest : public ConsoleTest {
protected:
    void TearDown() override {
        recomp::stop_save_thread();
        recomp::GameStartState& state = recomp::game_start_state();
        std::lock_guard lock(state.current_game_mutex);
        state.chosen_game_id.reset();
    }

    void register_and_choose(const std::string& game_id, recomp::SaveType type, uint64_t digest = 0) {
        recomp::set_config_path(folder.path());
        recomp::GameEntry entry;
        entry.game_id = game_id;
        entry.display_name = "Korvel";
        entry.save_type = type;
        entry.cartridge_digest = digest;
        recomp::register_game(entry);
        recomp::GameStartState& state = recomp::game_start_state();
        std::lock_guard lock(state.current_game_mutex);
        state.chosen_game_id = game_id;
    }

    void start_game(const std::string& game_id, recomp::SaveType type) {
        register_and_choose(game_id, type);
        recomp::init_save_thread(rdram);
    }

    std::filesystem::path saves() const {
        return folder.path() / "saves";
    }

    TemporaryFolder folder;
};

}  // namespace test_support
