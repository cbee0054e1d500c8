#pragma once
// Inside the runtime core: the ids of every registered game, for the checks at start.
#include <string>
#include <vector>

namespace recomp {

std::vector<std::string> registered_game_ids();

}  // namespace recomp
