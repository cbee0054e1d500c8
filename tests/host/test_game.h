#pragma once
// The test host's stand-in for the game: a boot routine and two console threads written like
// recompiled code, which draw one frame per retrace through the console library's bound
// routines. Only the test host runs it; the product's boot routine is func_80000400.
#include "recomp/context.h"

namespace test_support {

// Puts the test game's thread entries into the function table (as registered patch code),
// so that the runtime finds them by console address. Call before the game starts.
void register_test_game_routines();

// The boot routine: creates and starts the idle thread, which starts the main thread; the
// main thread registers for every retrace and submits one graphics task after each.
void test_game_boot(uint8_t* rdram, recomp_context* ctx);

}  // namespace test_support
