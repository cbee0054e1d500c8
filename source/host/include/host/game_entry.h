#pragma once
// The game as the host registers it with the runtime core.
#include <cstdint>

#include "recomp/game.h"

namespace host {

inline constexpr const char* korvel_game_id = "korvel-dunmere.us.1.0";

// The game entry; `cartridge_digest` is the XXH3-64 of the accepted edition's big-endian image.
recomp::GameEntry make_game_entry(uint64_t cartridge_digest);

// Hands the game's section table and overlay table to the runtime core's function table.
void register_game_overlays();

// Connects the host functions the recompiled game calls (the enhancement and controller-pak
// hooks).
void install_game_hooks();

}  // namespace host
