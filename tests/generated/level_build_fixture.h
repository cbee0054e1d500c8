#pragma once
// Level builds under the real runtime, each in a child process of its own: the child loads the
// test's cartridge, mounts its file directory behind the ROM device of the file layer, creates
// the cartridge DMA queue, copies the level-data overlay into memory as the level preparation
// does, creates the game heap, runs the test's own preparation and calls the level build with
// stand-ins for the routines not built yet. When the build returns, the child hands its
// console memory and what it saw back: afterwards this fixture's console memory holds the
// child's, so tests read the result with the usual helpers.
#include <cstdint>
#include <functional>
#include <vector>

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

// The routines not built yet that the level build calls, stood in during every build: the
// material-call table's clear and registration (recorded only), and the display-list walk
// steps (acting as they do, display_list_walk_stand_ins.h).
inline constexpr uint32_t material_call_clear = 0x8002423C;
inline constexpr uint32_t material_call_registration = 0x80024248;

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

class LevelBuildTest : public test_support::ConsoleTest {
protected:
    // Builds `level` from `cartridge` in a child. When the build returned, this fixture's
    // console memory holds the child's as the build left it.
    LevelBuildResult build(const std::vector<uint8_t>& cartridge, uint32_t level, const LevelBuildSetUp& set_up = {});
};

}  // namespace level_testing
