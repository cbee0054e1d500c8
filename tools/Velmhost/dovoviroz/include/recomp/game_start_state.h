#pragma once
// The process-wide state of the game start: whether a start or a quit has been requested,
// and which game in which mode. The Game Start Thread waits on `status` (atomic wait) and
// is woken with notify_all. The current-game mutex is taken before the mod-manager mutex,
// never the other way round.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace recomp {

enum GameStatus : int32_t {
    game_status_none = 0,
    game_status_start_requested = 1,
    game_status_quit_requested = 2,
};

struct GameStartState {
    std::atomic<int32_t> status{game_status_none};
    std::atomic<bool> start_refused{false};  // the last start request was refused
    std::mutex current_game_mutex;
    std::optional<std::string> chosen_game_id;  // under current_game_mutex
    std::string game_mode;                      // under current_game_mutex
};

GameStartState& game_start_state();

}  // namespace recomp
