#pragma once
// The test host's stand-in for the game: a boot routine and two console threads written like
// recompiled code, which read the controllers and draw one frame of the test scene
// (test_scene.h) per retrace through the console library's bound routines, or, in a page run,
// one frame of the game's multiplayer set-up page (multiplayer_setup_run.h). Only the test host
// runs it; the product's boot routine is func_80000400.
#include <cstdint>

#include "recomp/context.h"

namespace test_support {

// The microcode the game's graphics tasks name: text and data segments of made-up words,
// written by the game's main thread before its first task. No renderer knows it unless it is
// told (the test host's windowed renderer is, as an F3DEX2 build).
inline constexpr uint32_t test_microcode_text = 0x80451000;
inline constexpr uint32_t test_microcode_text_size = 0x200;
inline constexpr uint32_t test_microcode_data = 0x80452000;
inline constexpr uint32_t test_microcode_data_size = 0x100;
inline constexpr uint32_t test_microcode_text_word(uint32_t index) {
    return 0x9E3779B9u * (index + 1);
}
inline constexpr uint32_t test_microcode_data_word(uint32_t index) {
    return 0x85EBCA6Bu * (index + 7);
}

// Puts the test game's thread entries into the function table (as registered patch code),
// so that the runtime finds them by console address. Call before the game starts.
void register_test_game_routines();

// The boot routine: creates and starts the idle thread, which starts the main thread; the
// main thread registers for every retrace and submits one graphics task after each, drawing
// the test scene into the framebuffer it shows.
void test_game_boot(uint8_t* rdram, recomp_context* ctx);

}  // namespace test_support
