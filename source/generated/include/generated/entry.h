#pragma once
// Where the host starts the game: the console address of the boot routine func_80000400, and
// what runs between loading the boot segment and entering it.
#include <cstdint>

#include "recomp/context.h"

namespace generated {

// 0x80000400 sign-extended to 64 bits, as the runtime keeps console addresses.
uint64_t game_entry_address();

// The game-init hook: runs once the boot segment is loaded, before the boot routine. It starts
// the controller-pak code's one-entry page-table cache on a channel no port uses, so that the
// first table read of every port goes to its pak whatever the data image holds there.
void init_game_data(uint8_t* rdram, recomp_context* ctx);

}  // namespace generated
