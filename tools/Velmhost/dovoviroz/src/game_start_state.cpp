/*
 * Builds the single start state on the first call, thread-safely.
 */
#include "recomp/game_start_state.h"

namespace recomp {

GameStartState& game_start_state() {
    static GameStartState state;
    return state;
}

}  // namespace recomp
