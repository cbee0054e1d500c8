#pragma once
// Level builds and level preparations under the real runtime, each in a child process of its
// own: the child loads the test's cartridge, mounts its file directory behind the ROM device of
// the file layer, creates the cartridge DMA queue and the game heap, runs the test's own
// preparation and calls the level build (after copying the level-data overlay into memory as
// the level preparation does) or the level preparation itself, with stand-ins for the routines
// not built yet. When the routine returns, the child hands its console memory and what it saw
// back: afterwards this fixture's console memory holds the child's, so tests read the result
// with the usual helpers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"

namespace level_testing {

// Where the child puts things.
inline constexpr uint32_t memory_top = 0x80800000;
inline constexpr uint32_t index_block = memory_top - 0x20000;
inline constexpr uint32_t index_block_end = index_block + 0x1AE18;
inline constexpr uint32_t heap_start = 0x80640000;  // above the runtime's helper records
inline constexpr uint32_t colour_buffer_a = 0x80380000;
inline constexpr uint32_t colour_buffer_b = 0x80381000;
inline constexpr uint32_t count_word = 0x80390000;   // the build's a1
inline constexpr uint32_t offset_word = 0x80390004;  // the build's a2
inline constexpr uint32_t unwritten = 0xA5A5A5A5;    // what both words hold before the build

struct LevelBuildSetUp {
    uint32_t screen_width = 16;
    uint32_t screen_height = 8;
    // The game heap: created over [heap_start, heap_end) unless heap_end is 0, when `prepare`
    // creates it.
    uint32_t heap_end = index_block;
    // Runs on the console thread right before the build.
    std::function<void(uint8_t* rdram, recomp_context* ctx)> prepare = nullptr;
};

struct LevelBuildResult {
    test_support::ChildOutcome child;
    bool returned = false;  // the build returned (else it ended the program)
    uint32_t v0 = 0;
    std::vector<test_support::StandInCall> stand_in_calls;

    std::vector<test_support::StandInCall> calls_to(uint32_t address) const;
};

// The level preparation runs with current_level set to the level asked for and with what the
// start-up and the play state leave it: the object pool, the spatial tree's node array and the
// next video context at these addresses (the context's state halfword at +0 as the test sets it).
inline constexpr uint32_t object_pool_block = 0x80400000;
inline constexpr uint32_t tree_nodes_block = 0x80398000;
inline constexpr uint32_t next_video_context = 0x8039C000;
// A test routine that stands for a level's optional routine (GameState +0xA4): each call adds
// the line "level routine" to the preparation's log.
inline constexpr uint32_t level_routine = generated_test::test_routine_base + 0x10;
// A test routine that a test may name as a group type's spawn routine: each call adds the line
// "group unit spawned" to the preparation's log and runs the set-up's `on_group_spawn`.
inline constexpr uint32_t group_spawn_routine = generated_test::test_routine_base + 0x20;

// The preparation's levels have no nodes.
struct LevelPreparationSetUp {
    LevelBuildSetUp build;  // the screen, the heap and the test's own preparation
    // The routines not built yet that the preparation calls: stood in, every call logged.
    std::vector<generated_test::LoggedRoutine> logged;
    // Runs before the preparation, to give logged routines their actions.
    std::function<void(generated_test::CallLog& log, const uint8_t* rdram)> on_calls = nullptr;
    // Runs in group_spawn_routine.
    std::function<void(generated_test::CallLog& log, uint8_t* rdram)> on_group_spawn = nullptr;
};

struct LevelPreparationResult {
    test_support::ChildOutcome child;
    bool returned = false;           // the preparation returned (else it ended the program)
    std::vector<std::string> lines;  // the log: the build's stand-ins' calls, the logged routines' and the notes
};

class LevelBuildTest : public test_support::ConsoleTest {
protected:
    // Builds `level` from `cartridge` in a child. When the build returned, this fixture's
    // console memory holds the child's as the build left it.
    LevelBuildResult build(const std::vector<uint8_t>& cartridge, uint32_t level, const LevelBuildSetUp& set_up = {});
    // Prepares `level` from `cartridge` in a child: the preparation loads the overlay itself.
    // When it returned, this fixture's console memory holds the child's as it left it.
    LevelPreparationResult prepare_level(const std::vector<uint8_t>& cartridge, uint32_t level,
                                         const LevelPreparationSetUp& set_up = {});
};

}  // namespace level_testing
