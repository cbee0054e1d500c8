#pragma once
// The test game's run of the game's multiplayer set-up page: instead of its own scene, the test
// game gives the page's routines the data they read (the project's game data, the page's
// pictures and model files served by a file device of its own, its tables), opens the page for
// 2 to 4 players with the page's own start-up and enter routines and then draws it once per
// retrace through the game's frame start, the page's draw routine and the game's frame end. The
// display lists of the first frames are written to a file, then the run ends.
#include <cstdint>
#include <string>

#include "recomp/context.h"

namespace test_support {

// What a page run does: the players, how many frames it draws and where their lists go.
struct MultiplayerSetupRun {
    uint32_t players = 0;
    uint32_t frames = 0;
    std::string list_file;
};

// How the list file reads: a line "frame <n>" before each frame's commands, then a line
// "scene" with 38 decimal floats as the frame left them: the scene view's eye (3), view matrix
// and projection (16 each, row by row) and the position the characters are placed at (3); then
// one line per command, its two words as 8 upper-case hexadecimal digits each
// ("ED060040 004A0380").
inline constexpr const char* list_file_frame_prefix = "frame ";
inline constexpr const char* list_file_scene_prefix = "scene";

// Has the test game run the page instead of its scene. Call before the game starts.
void request_multiplayer_setup_run(const MultiplayerSetupRun& run);
bool multiplayer_setup_run_requested();

// The console address of the run's file device driver, which the test game puts into the
// function table with its threads, and the driver itself.
inline constexpr uint32_t page_file_driver_address = 0x80600080;
void page_file_driver(uint8_t* rdram, recomp_context* ctx);

// On the main thread before the first frame: the game data, heap, file layer, frame buffers and
// text the page relies on, then the page's start-up and enter routines.
void open_multiplayer_setup_page(uint8_t* rdram, recomp_context* ctx, uint32_t framebuffer_first,
                                 uint32_t framebuffer_second);

// One frame of the page: the game's frame start, the page's draw, the game's frame end. Returns
// the frame's display list; after the last frame the run ends with status 0.
struct FrameList {
    uint32_t address = 0;
    uint32_t size = 0;  // bytes
};
FrameList draw_multiplayer_setup_frame(uint8_t* rdram, recomp_context* ctx);

}  // namespace test_support
