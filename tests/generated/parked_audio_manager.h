#pragma once
// The music player's initialisation creates the audio manager, which starts a console thread, so
// a test that runs it does so on a console thread under the real runtime, in a child process of
// its own. There the audio manager's game data is planted with a routine table whose entries
// join nothing and wait for a retrace that never comes: once started, the manager's thread stays
// parked, and the synthesizer stays as the creation built it.
#include <cstdint>
#include <functional>
#include <vector>

#include "game_runtime.h"
#include "recomp/context.h"
#include "support/child_process.h"

namespace generated_test {

// The audio manager's game data: its routine table at `table` naming `join`, `wait` and `task`,
// no descriptor submitted yet, the frame-size rule steady, the synthesizer not set up, one plain
// delay reverb preset for its set-up (no chorus, no low-pass) and the synthesizer's constants.
void plant_audio_manager_data(uint8_t* rdram, uint32_t table, uint32_t join, uint32_t wait, uint32_t task);

// The test routines of the parked table, for a test that installs a function map of its own.
std::vector<TestRoutine> parked_audio_manager_routines();

// Runs `body` on a console thread of priority 10 (below the manager's 12) under a fresh runtime
// in a child process, with the parked audio manager's data planted. A test assertion that fails
// in the child ends it with status 1; its output holds the failure.
test_support::ChildOutcome run_with_parked_audio_manager(
    const std::function<void(uint8_t* rdram, recomp_context* ctx)>& body);

}  // namespace generated_test
