#pragma once
// The host's hooks inside recompiled routines: the enhancement hooks that the one-player frame
// routine calls at fixed points (the frame's begin and end, and the opening and closing of the
// renderer-extension commands in its display list), and the music hooks at the start of the
// game's music request and music-volume setter. The host installs them before the game starts;
// a hook left null is not called, and the routine is then the game's own.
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
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_frame_enhancement_hooks(const FrameEnhancementHooks& hooks);
const FrameEnhancementHooks& frame_enhancement_hooks();

struct GameMusicHooks {
    // First thing in the music request func_800038A8, with its a0 (track) and a1 (fade time in
    // milliseconds) in place; setting a0 to 0 turns the request into a stop of the game's music.
    void (*play_music)(uint8_t* rdram, recomp_context* ctx) = nullptr;
    // First thing in the music-volume setter func_800040AC, with the setting (0..10) in a0.
    void (*volume_setting)(uint8_t* rdram, recomp_context* ctx) = nullptr;
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_game_music_hooks(const GameMusicHooks& hooks);
const GameMusicHooks& game_music_hooks();

}  // namespace generated
