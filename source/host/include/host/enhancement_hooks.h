#pragma once
// The enhancement hooks that the recompiled one-player frame calls at fixed points (widescreen
// camera and draw distance for one frame, the renderer-extension commands around its 3D pass),
// the widescreen query of the game's view clears, the 2D pass's skip query of the flat
// rectangle, and the game window's aspect ratio that the widescreen camera takes.
#include <cstdint>

#include "recomp/context.h"

namespace host {

void enhancement_begin_frame(uint8_t* rdram, recomp_context* ctx);
void enhancement_push_display_list_extension(uint8_t* rdram);
void enhancement_pop_display_list_extension(uint8_t* rdram);
void enhancement_end_frame(uint8_t* rdram);
// True while this frame's widescreen camera patch is applied.
bool enhancement_widescreen_applied();
// True while the scene's 2D pass of a widescreen frame is drawing: the game's flat rectangle
// is then left out.
bool enhancement_pass_skips_draw();

// Width over height of the game window's client area, never below 4:3; 16:9 until the
// window first reports its size. Any thread.
float window_aspect();

// The main window on every size change: width / height, floored at 4:3; a zero width or
// height (a minimised window) leaves the aspect as it was.
void set_enhancement_aspect_ratio(uint32_t width, uint32_t height);

}  // namespace host
