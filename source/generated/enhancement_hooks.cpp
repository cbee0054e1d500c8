/*
 * Keeps one set of hooks per feature in file-local storage: each install function copies the
 * caller's struct in whole, and the matching getter hands out a reference to that copy. Installing
 * must finish before the game's threads start, as nothing here synchronises access.
 */
#include "generated/enhancement_hooks.h"

namespace generated {
namespace {

// Written before the game's threads start, read by them afterwards.
FrameEnhancementHooks installed_hooks;
ControllerPakHooks installed_pak_hooks;
GameMusicHooks installed_music_hooks;
ButtonPromptHooks installed_button_prompt_hooks;
MovieHooks installed_movie_hooks;

}  // namespace

void install_frame_enhancement_hooks(const FrameEnhancementHooks& hooks) {
    installed_hooks = hooks;
}

const FrameEnhancementHooks& frame_enhancement_hooks() {
    return installed_hooks;
}

void install_controller_pak_hooks(const ControllerPakHooks& hooks) {
    // Replaces the whole set, so a hook left unset in the argument does not keep its earlier
    // value.
    installed_pak_hooks = hooks;
}

const ControllerPakHooks& controller_pak_hooks() {
    return installed_pak_hooks;
}

void install_game_music_hooks(const GameMusicHooks& hooks) {
    installed_music_hooks = hooks;
}

const GameMusicHooks& game_music_hooks() {
    return installed_music_hooks;
}

void install_button_prompt_hooks(const ButtonPromptHooks& hooks) {
    installed_button_prompt_hooks = hooks;
}

const ButtonPromptHooks& button_prompt_hooks() {
    return installed_button_prompt_hooks;
}

void install_movie_hooks(const MovieHooks& hooks) {
    installed_movie_hooks = hooks;
}

const MovieHooks& movie_hooks() {
    // Refers to the stored object itself, so a later install shows through references already
    // held.
    return installed_movie_hooks;
}

}  // namespace generated
