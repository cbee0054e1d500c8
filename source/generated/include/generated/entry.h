#pragma once
// Where the host starts the game: the console address of the boot routine func_80000400.
#include <cstdint>

namespace generated {

// 0x80000400 sign-extended to 64 bits, as the runtime keeps console addresses.
uint64_t game_entry_address();

}  // namespace generated
