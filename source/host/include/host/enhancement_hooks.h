#pragma once
// The enhancement hooks that the recompiled one-player frame calls at fixed points (widescreen
// camera and draw distance for one frame, the renderer-extension commands around its 3D pass).
#include <cstdint>

#include "recomp/context.h"

namespace host {

void enhancement_begin_frame(uint8_t* rdram, recomp_context* ctx);
void enhancement_push_display_list_extension(uint8_t* rdram);
void enhancement_pop_display_list_extension(uint8_t* rdram);
void enhancement_end_frame(uint8_t* rdram);

}  // namespace host
