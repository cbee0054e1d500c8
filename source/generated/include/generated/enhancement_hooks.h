#pragma once
// The host's enhancement hooks that the game's frame routines call at fixed points: the
// one-player frame's begin and end and the opening and closing of the renderer-extension
// commands in its display list, the widescreen query of the view clears and the 2D pass's
// skip query of the flat rectangle. The host installs
// them before the game starts; a hook left null is not called, and the frame is then the
// game's own.
#include <cstdint>

#include "recomp/context.h"

namespace generated {

struct FrameEnhancementHooks {
    // After the frame's camera is chosen, before its aspect is read; a0 holds the word at
    // 0x800B9A5C, as for the display-list start that follows.
    void (*begin_frame)(uint8_t* rdram, recomp_context* ctx) = nullptr;
    // Right after the display-list start.
    void (*push_display_list_extension)(uint8_t* rdram) = nullptr;
    // After the frame's 2D overlay.
    void (*pop_display_list_extension)(uint8_t* rdram) = nullptr;
    // At the frame's end, after its graphics task was handed over.
    void (*end_frame)(uint8_t* rdram) = nullptr;
    // True while this frame's widescreen camera patch is applied: the fog-colour clear then
    // draws no letterbox bands and the edge rows are left out.
    bool (*widescreen_applied)() = nullptr;
    // True while the scene's 2D pass draws under this frame's widescreen camera patch: the flat
    // rectangle routine then writes nothing.
    bool (*pass_skips_draw)() = nullptr;
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_frame_enhancement_hooks(const FrameEnhancementHooks& hooks);
const FrameEnhancementHooks& frame_enhancement_hooks();

}  // namespace generated
