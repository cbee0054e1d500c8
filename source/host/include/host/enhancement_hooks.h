#pragma once
// The enhancements the recompiled game code calls at fixed points: enhanced widescreen (the
// one-player camera and view fill the window, without letterbox bars), highest-detail meshes,
// an extended one-player draw distance and persistent remains. They patch a handful of game
// words for one frame and restore them, rerun the game's view set-up, add renderer-extension
// commands to the display list, change the calling routine's registers, or make it return
// early. The game window's aspect ratio, which the widescreen camera takes, lives here too.
#include <cstddef>
#include <cstdint>

#include "recomp/context.h"

namespace host {

// One 8-byte display-list command: its two words.
struct DisplayListCommand {
    uint32_t first;
    uint32_t second;
};

// Appends `count` commands at the game's display-list write pointer. A pointer below
// 0x80000400, not a multiple of 8, or with no room for the commands before 0x80800000 prints
// "[graphics] invalid display-list cursor <cursor>" and ends the process at once (abnormally):
// every later write of the game's lists would corrupt memory.
void write_display_list_commands(uint8_t* rdram, const DisplayListCommand* commands, std::size_t count);

// The one-player frame (func_8000185C): begin, the extension commands around its 3D pass, end.
void enhancement_begin_frame(uint8_t* rdram, recomp_context* ctx);
void enhancement_push_display_list_extension(uint8_t* rdram);
void enhancement_pop_display_list_extension(uint8_t* rdram);
void enhancement_end_frame(uint8_t* rdram);
// True while this frame's widescreen camera patch is applied.
bool enhancement_widescreen_applied();
// The scene's 2D pass marks its rectangle call; the widescreen frame then skips that draw.
void enhancement_set_pass_flag(bool flag);
bool enhancement_pass_skips_draw();
// Highest-detail meshes: f0 = the largest finite float when s0 is 0 (func_8005571C); s1 = the
// model's first mesh (func_80068324), each only inside a one-player frame with the option on.
void enhancement_force_max_lod_distance(uint8_t* rdram, recomp_context* ctx);
void enhancement_select_top_lod_mesh(uint8_t* rdram, recomp_context* ctx);
// Persistent remains (option bit 6, always clear at run time): true, with v0 = 0, makes the
// caller return at once.
bool persistent_remains_keep_body(uint8_t* rdram, recomp_context* ctx);
bool persistent_remains_hold_counter(uint8_t* rdram, recomp_context* ctx);

// Width over height of the game window's client area, never below 4:3; 16:9 until the
// window first reports its size. Any thread.
float window_aspect();

// The main window on every size change: width / height, floored at 4:3; a zero width or
// height (a minimised window) leaves the aspect as it was.
void set_enhancement_aspect_ratio(uint32_t width, uint32_t height);

}  // namespace host
